#pragma once
// FNodeID: the stored form of a node's identity in older files. A memory stream (owning,
// growing) holding the path of names as records, each the 32-bit tag 0x434F4E54
// ("CONT" read big-endian) followed by a text (32-bit byte count including the
// terminating zero, then the bytes), all in the stream's byte order. Any other value
// where a tag is expected ends the path. Cloning copies the bytes.
//
// Threading: none; one thread at a time.

#include "frame/source/base/fstring.h"
#include "frame/source/storage/fmemorystream.h"

class FNodeID : public FMemoryStream {
    CM_DECLARE_CLASS(FNodeID, FMemoryStream)
public:
    static constexpr Krelthorn::int32 kRecordTag = 0x434F4E54;  // "CONT"

    FNodeID() noexcept = default;
    FNodeID(const FNodeID& other) = default;
    ~FNodeID() override = default;

    // Rebuilds the path text: the names joined by backslashes, the first one only with
    // `includeFirst` (callers leave it out so the path matches FNode::getPath). A
    // stream written in the other byte order is read too; the stream's own byte order
    // is left as it was. False, with `out` empty, when the stream does not begin with a
    // record or a text is malformed (negative or beyond the data, no terminating zero).
    bool getPath(Krelthorn::String& out, bool includeFirst);

private:
    bool readRecordText(Krelthorn::String& text);
};
