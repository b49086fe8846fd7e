#include "frame/source/base/cmstring.h"

#include <cstdlib>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "frame/source/storage/fstreamer.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

CM_DEFINE_CLASS(CmString, CmObject);

CmString::CmString(const char* text, int32 count) : FString(text, count) {}

CmString::CmString(int32 count, char c) : FString(count, c) {}

CmString::CmString(const Krelthorn::String& text, int32 count) : FString(text, count) {}

CmString::CmString(const Krelthorn::StringWindow& window) : FString(window) {}

CmString::CmString(const CmString& other) : CmObject(other), FString(other) {}

bool CmString::isEqual(const CmObject* other) const {
    if (other && other->isA("CmString")) {
        return Krelthorn::String::compare(*static_cast<const CmString*>(other),
                                          Krelthorn::kCompareDefault) == 0;
    }
    return CmObject::isEqual(other);
}

std::int32_t CmString::compare(const CmObject* other) const {
    if (other && other->isA("CmString")) {
        return Krelthorn::String::compare(*static_cast<const CmString*>(other),
                                          Krelthorn::kCompareDefault);
    }
    return CmObject::compare(other);
}

std::uint32_t CmString::hash(std::uint32_t modulus) const {
    if (modulus == 0) return 0;
    uint32 h = 0;
    for (const char* p = getText(); *p; ++p)
        h = (h * 64u + static_cast<unsigned char>(*p)) % modulus;
    return h;
}

bool CmString::writeBinary(FBinaryArchive& archive) { return writeArchive(*this, archive); }

bool CmString::readBinary(FBinaryArchive& archive) { return readArchive(*this, archive); }

bool CmString::storeAttributes(FAttributes& attributes) {
    return attributes.setString("s", *this, false);
}

bool CmString::restoreAttributes(FAttributes& attributes) {
    return attributes.getString("s", *this);
}

int32 CmString::splitTextIntoList(const char* text, CmContainer& list, char separator, bool trim) {
    list.setOwnership(kCmOwning);
    FString rest(text);
    // Appends a piece when it has text; the list owns what it takes.
    auto addPiece = [&list, trim](CmString* piece) {
        if (trim) piece->trim();
        if (piece->length() == 0 || !list.add(piece)) piece->releaseCount();
    };
    for (int32 at = rest.findChar(separator); at >= 0; at = rest.findChar(separator)) {
        addPiece(new CmString(rest, at));
        rest.remove(0, at + 1);
    }
    addPiece(new CmString(rest));
    return list.getCount();
}

bool readStream(Krelthorn::String& text, Krelthorn::FStreamer& stream) {
    int32 length = 0;
    const bool haveLength = stream.readInt32(length);
    if (!haveLength || length > kStoredStringMaxLength) {
        // Step over the text so that the reader stays in step with what follows.
        if (haveLength) stream.seek(length, Krelthorn::IBStream::kSeekCur);
        return false;
    }
    if (length < 0) return false;
    if (length == 0) {
        text = Krelthorn::String();
        return true;
    }
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
    if (!block) return false;
    const int64 got = stream.readRaw(block, length);
    if (got != length) {
        // A partial text would carry bytes that were never read.
        std::free(block);
        text = Krelthorn::String();
        return false;
    }
    block[length - 1] = 0;  // a stored text without its terminator loses its last byte
    text.adoptBuffer(block);
    return true;
}

bool writeStream(const Krelthorn::String& text, Krelthorn::FStreamer& stream) {
    const int32 length = text.length();
    if (length == 0) return stream.writeInt32(0);
    const int32 stored = length + 1;
    return stream.writeInt32(stored) && stream.writeRaw(text.getText(), stored) == stored;
}

bool readArchive(Krelthorn::String& text, FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && readStream(text, *stream) && archive.getError() == kArchiveOk;
}

bool writeArchive(const Krelthorn::String& text, FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && writeStream(text, *stream) && archive.getError() == kArchiveOk;
}
