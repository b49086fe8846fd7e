#pragma once
// Binary object files: one object's binary form, kept in a file "<name>.bin" of the
// per-user settings folder ("Midi Devices" names Midi Devices.bin). The file holds the
// object's own data only (no marker, class information or size in front); objects
// inside it use the binary object archive's stored form, offsets counted from the
// start of the file.
//
// Saving never leaves a half-written file: the data go to a temporary file in the same
// folder, and only a complete write is renamed over the old file. A failed write keeps
// the old file and removes the temporary one.
//
// The ...In / ...From forms take the folder explicitly; the plain forms use the UI
// controller's user settings folder (UController::getUserSettingsFolder; and, for
// loading, then the program's folder, so that the program can bring a default). Before
// a controller has named that folder the plain forms find nothing and store nothing.
//
// Threading: main thread; two saves of the same name must not run at once.

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fnpath.h"

class FFileType;

// "Krelthorn BIN File", type "DATA", extension and second extension "bin".
const FFileType& binaryObjectFileType();

bool storeBinaryObjectFile(const char* name, CmObject* object);
bool loadBinaryObjectFile(const char* name, CmObject* object);
bool removeBinaryObjectFile(const char* name);
bool binaryObjectFileExists(const char* name);

// False for a null name or object, a folder that cannot be made, an object whose
// write fails or a file that cannot be written completely.
bool storeBinaryObjectFileIn(const FNPath& folder, const char* name, CmObject* object);
// False when the file does not open or the object's read fails.
bool loadBinaryObjectFileFrom(const FNPath& folder, const char* name, CmObject* object);
