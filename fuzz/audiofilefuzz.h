#pragma once
// What the audio file format targets share: a failed check ends the run as a crash, an
// integer attribute reads as -1 when absent, and a header is parsed as a file being
// loaded (no modified flag from the read itself).

#include <cstdlib>

#include "frame/source/base/ftypes.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiofilehandler.h"

namespace AudioFileFuzz {

inline void check(bool condition) {
    if (!condition) std::abort();
}

inline Krelthorn::int64 intOf(AudioFile& file, const char* name) {
    Krelthorn::int64 value = -1;
    file.getIntAttribute(name, value);
    return value;
}

inline bool parse(AudioFile& file, AudioFileHandler& handler, FStream& stream) {
    file.setFileFlags(AudioFile::kLoading, true);
    const bool parsed = handler.parseHeader(stream);
    file.setFileFlags(AudioFile::kLoading, false);
    return parsed;
}

}  // namespace AudioFileFuzz
