#pragma once
// Default paths: where the user last looked, one folder for folder choices and one
// folder per file type for file dialogs, kept as texts (native full paths) in the
// settings group "Default Paths", keyed by text.
//
// Until the settings store exists, the group lives in memory: one program-wide
// attribute node holding a text per key. This pair of functions is the only way in and
// out, so the settings store can take the group over without touching the callers.
//
// Threading: main thread only (the node has no lock).

#include "frame/source/base/fstring.h"

class FAttributes;

// The settings group and its fixed key.
constexpr const char* kDefaultPathsGroup = "Default Paths";
constexpr const char* kGlobalDefaultPathKey = "Global Default";

// The key of a file type's default: Default Path for ".wav" Files for the extension
// "wav". False (key untouched) for a null or empty extension.
bool makeDefaultPathKey(const char* extension, FString& key);

// Stores the text under the key; false for a null or empty key.
bool writeDefaultPathText(const char* key, const char* text);
// The text stored under the key; false (text untouched) when there is none.
bool readDefaultPathText(const char* key, FString& text);

// The in-memory group itself, for the settings store that will persist it and for
// tests that need a clean group. No reference is added.
FAttributes& defaultPathsGroup();
