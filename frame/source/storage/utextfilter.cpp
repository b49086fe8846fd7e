#include "frame/source/storage/utextfilter.h"

#include <cstring>

#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int32;
using Krelthorn::int64;

CM_DEFINE_CLASS(UTextFilter, UFileFilter);

const FFileType& UTextFilter::textFileType() {
    static const FFileType type("Text File", "TEXT", "txt", "txt", "text/plain");
    return type;
}

UTextFilter::UTextFilter() : UFileFilter(nullptr, "CmString", textFileType()) {}

bool UTextFilter::readObject(CmObject* object) {
    if (!object || !object->isA("CmString") || !stream) return false;
    auto* text = static_cast<CmString*>(object);
    char chunk[kReadChunk];
    for (;;) {
        const int64 got = stream->readRaw(chunk, kReadChunk);
        if (got < 0) return false;
        if (got == 0) return true;
        // The terminator the writer puts behind the text ends it; whatever follows it
        // is not text.
        const void* zero = std::memchr(chunk, 0, static_cast<size_t>(got));
        const int32 take =
            zero ? static_cast<int32>(static_cast<const char*>(zero) - chunk) : static_cast<int32>(got);
        if (take > 0 && !text->appendChars(chunk, take)) return false;
        if (zero) return true;
    }
}

bool UTextFilter::writeObject(CmObject* object) {
    if (!object || !object->isA("CmString") || !stream) return false;
    const auto* text = static_cast<const CmString*>(object);
    const int64 expected = static_cast<int64>(text->length()) + 1;
    return stream->writeText(text->getText(), true) == expected;
}
