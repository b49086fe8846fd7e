#pragma once
// Moves a MIDI effect plug-in's settings to and from an attribute tree, as the plug-in's
// host object stores and restores itself. A plug-in that hands out its state as one
// block (IPlugChunk) keeps it as a binary entry named by its class identifier's 32
// upper-case hexadecimal digits, so plug-ins of different classes can share one tree;
// otherwise each parameter of its IPlugParameterList is kept under its name (a float
// entry for parameters that offer Krelthorn::IValue, an integer entry for the others).
//
// Both answer true when the state went one of the two ways, false when the plug-in
// offers neither interface or the block way failed (the parameter way is then not
// tried). Every interface obtained is released before returning.
//
// Threading: the caller's thread, the one the plug-in is stored and restored on.

#include "frame/source/base/funknown.h"

class FAttributes;

bool saveMidiPluginState(FAttributes& tree, Krelthorn::FUnknown* plugin);
// A parameter without an entry keeps its value; float entries reach integer parameters
// truncated toward zero (saturated at the 32-bit limits, NaN as 0).
bool restoreMidiPluginState(FAttributes& tree, Krelthorn::FUnknown* plugin);
