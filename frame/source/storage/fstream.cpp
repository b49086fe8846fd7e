#include "frame/source/storage/fstream.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "frame/source/base/cmbuffer.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::tresult;
using Krelthorn::uint32;
using Krelthorn::uint8;

CM_DEFINE_ABSTRACT_CLASS(FStream, CmObject);

namespace {

// Stream-to-stream copies and comparisons move blocks of this size on the stack, so
// they allocate nothing whatever the stream size.
constexpr int64 kStreamCopyBlock = 1024;

// Text lengths up to this are allocated at once; longer ones grow with what the
// stream really delivers, so a damaged length cannot make us allocate gigabytes.
constexpr int64 kStreamStringDirectLimit = 64 * 1024;

// Copies exactly `count` bytes from `from` to `to`, from their positions on.
bool streamCopyCount(FStream& from, FStream& to, uint32 count) {
    char block[kStreamCopyBlock];
    int64 left = count;
    while (left > 0) {
        const int64 wanted = left < kStreamCopyBlock ? left : kStreamCopyBlock;
        const int64 got = from.readRaw(block, wanted);
        if (got <= 0 || got > wanted) return false;
        if (to.writeRaw(block, got) != got) return false;
        if (got < wanted) return false;
        left -= got;
    }
    return true;
}

// Copies everything from the start of `from` to `to`.
bool streamCopyAll(FStream& from, FStream& to) {
    if (from.tell() != 0) from.rewind();
    char block[kStreamCopyBlock];
    for (;;) {
        const int64 got = from.readRaw(block, kStreamCopyBlock);
        // A file stream reports a read error as a negative count: that is no end.
        if (got < 0 || got > kStreamCopyBlock) return false;
        if (got > 0 && to.writeRaw(block, got) != got) return false;
        if (got < kStreamCopyBlock) return true;
    }
}

bool streamIsLineBreak(char c) { return c == '\r' || c == '\n'; }

bool streamIsLineContent(char c, uint8 mode) {
    if (mode == 0) return true;
    if (mode == 1) return c != ' ' && c != '\t';
    return false;
}

}  // namespace

// ---- Krelthorn::FUnknown and Krelthorn::IBStream ------------------------------------------------

tresult FStream::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IBStream::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IBStream*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

tresult FStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (!buffer || numBytes < 0) return Krelthorn::kInvalidArgument;
    const int64 got = readRaw(buffer, numBytes);
    if (got <= 0) return Krelthorn::kResultFalse;
    if (numBytesRead) *numBytesRead = static_cast<int32>(got);
    return Krelthorn::kResultOk;
}

tresult FStream::write(const void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (!buffer || numBytes < 0) return Krelthorn::kInvalidArgument;
    const int64 put = writeRaw(buffer, numBytes);
    if (put < 0 || put < numBytes) return Krelthorn::kResultFalse;
    if (numBytesWritten) *numBytesWritten = static_cast<int32>(put);
    return Krelthorn::kResultOk;
}

tresult FStream::seek(int64 pos, int32 mode, int64* result) {
    if (mode != kSeekCur && mode != kSeekEnd) mode = kSeekSet;
    const int64 position = seek(pos, mode);
    if (result) *result = position;
    return position < 0 ? Krelthorn::kResultFalse : Krelthorn::kResultOk;
}

tresult FStream::tell(int64* pos) {
    if (!pos) return Krelthorn::kInvalidArgument;
    *pos = tell();
    return Krelthorn::kResultOk;
}

// ---- FStream ------------------------------------------------------------------------------------

int64 FStream::getBytesLeft() {
    const int64 position = tell();
    if (position < 0) return -1;
    const int64 end = seek(0, kSeekEnd);
    if (end != position) seek(position, kSeekSet);
    if (end < 0) return -1;
    return end > position ? end - position : 0;
}

bool FStream::copyTo(FStream& destination) { return streamCopyAll(*this, destination); }

bool FStream::copyFrom(FStream& source) { return streamCopyAll(source, *this); }

bool FStream::readFrom(FStream& source, uint32 count) {
    return streamCopyCount(source, *this, count);
}

bool FStream::writeTo(FStream& destination, uint32 count) {
    return streamCopyCount(*this, destination, count);
}

bool FStream::hasSameContent(FStream& other) {
    // Reading both sides from one position would compare the content with itself
    // shifted by a block.
    if (&other == this) return true;
    if (tell() != 0) rewind();
    if (other.tell() != 0) other.rewind();
    char mine[kStreamCopyBlock];
    char theirs[kStreamCopyBlock];
    for (;;) {
        const int64 a = readRaw(mine, kStreamCopyBlock);
        const int64 b = other.readRaw(theirs, kStreamCopyBlock);
        if (a < 0 || b < 0 || a != b || a > kStreamCopyBlock) return false;
        if (a > 0 && std::memcmp(mine, theirs, static_cast<size_t>(a)) != 0) return false;
        if (a < kStreamCopyBlock) return true;
    }
}

int64 FStream::readLine(char* buffer, int64 size) {
    if (!buffer || size < 1) return 0;
    int64 stored = 0;
    while (stored < size) {
        char c = 0;
        if (readRaw(&c, 1) != 1) break;
        buffer[stored++] = c;
        if (c == '\n' || c == 0) break;
    }
    // CR LF leaves neither character in the text; a bare LF stays.
    if (stored >= 2 && buffer[stored - 1] == '\n' && buffer[stored - 2] == '\r')
        buffer[stored - 2] = 0;
    if (stored == size) {
        buffer[size - 1] = 0;
    } else {
        buffer[stored] = 0;
    }
    return static_cast<int64>(strnlen(buffer, static_cast<size_t>(size)));
}

int64 FStream::writeText(const char* text, bool withTerminator) {
    if (!text) text = "";
    const int64 count = static_cast<int64>(std::strlen(text)) + (withTerminator ? 1 : 0);
    if (count == 0) return 0;
    return writeRaw(text, count);
}

void FStream::setProgressHook(UProgressHook* /*hook*/) {}

bool FStream::writeStringWithLength(const char* text) {
    int64 length = 0;
    if (text) {
        length = static_cast<int64>(std::strlen(text)) + 1;
        // The length field has 32 bits; a longer text cannot be stored truthfully.
        if (length > INT32_MAX) return false;
    }
    if (!writeInt32(static_cast<int32>(length))) return false;
    if (length == 0) return true;
    return writeRaw(text, length) == length;
}

int64 FStream::storedStringSize(const char* text) {
    // No text is stored as the length field alone.
    if (!text) return 4;
    return static_cast<int64>(std::strlen(text)) + 5;
}

char* FStream::readStringWithLength() {
    int32 length = 0;
    if (!readInt32(length) || length <= 0) return nullptr;
    const int64 total = length;
    int64 capacity = total < kStreamStringDirectLimit ? total : kStreamStringDirectLimit;
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
    if (!text) return nullptr;
    int64 have = 0;
    while (have < total) {
        if (have == capacity) {
            const int64 grown = capacity > total - capacity ? total : capacity * 2;
            char* bigger = static_cast<char*>(std::realloc(text, static_cast<size_t>(grown)));
            if (!bigger) {
                std::free(text);
                return nullptr;
            }
            text = bigger;
            capacity = grown;
        }
        const int64 got = readRaw(text + have, capacity - have);
        if (got <= 0 || got > capacity - have) break;
        have += got;
    }
    // A short read or a missing terminating zero: never hand out an unterminated text.
    if (have < total || text[total - 1] != 0) {
        std::free(text);
        return nullptr;
    }
    return text;
}

bool FStream::readTextLine(CmBuffer& line, uint8 mode) {
    return readTextLine(line.getBuffer(), mode);
}

bool FStream::scanTextLine(uint8 mode, TextLineSpan& span) {
    span = TextLineSpan{};
    const int64 start = tell();
    char c = 0;
    if (readRaw(&c, 1) != 1) return false;
    int64 offset = 0;  // of the byte in c, from start
    int64 last = -1;
    for (;;) {
        if (streamIsLineBreak(c)) {
            // Every CR and LF that follows belongs to this line's end.
            int64 behind = offset + 1;
            while (readRaw(&c, 1) == 1 && streamIsLineBreak(c))
                ++behind;
            span.next = start + behind;
            break;
        }
        if (streamIsLineContent(c, mode)) {
            if (span.first < 0) span.first = offset;
            last = offset;
        }
        ++offset;
        if (readRaw(&c, 1) != 1) {
            span.next = start + offset;
            break;
        }
    }
    if (span.first >= 0) {
        span.length = last - span.first + 1;
        span.first += start;
    }
    return true;
}
