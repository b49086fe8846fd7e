#pragma once
// GCommandValue: an on/off value whose target is a command, so that a switch or button
// bound to it runs the command when the user presses it. The edit report of a press
// (the interface's setValue) reaches the command as update(value, 1); the command runs
// itself when the value is on, so a button that sets 1 on every press runs it on every
// press and a switch set back to 0 runs nothing.
//
// The value holds a reference of its own to the command: the command manager releases a
// command it removes, and a button must never reach a freed command.
//
// Threading: values belong to the UI thread (see UValue).

#include "frame/source/gui/uvalue.h"

class GCommand;

class GCommandValue : public UValue {
    CM_DECLARE_CLASS(GCommandValue, UValue)
public:
    // An off value whose target is the command (tag 0); no target for null.
    explicit GCommandValue(GCommand* command = nullptr);
    // The command of the global command manager with that category and name; no target
    // when there is no manager or no such command.
    GCommandValue(const char* category, const char* name);
    GCommandValue(const GCommandValue& other) = default;
    ~GCommandValue() override = default;

    // The target when it is a command, else null (no reference added).
    GCommand* getCommand() const;
};
