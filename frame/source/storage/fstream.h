#pragma once
// FStream: the stream object of the class system. One object is at the same time a
// counted CmObject, a typed reader and writer (Krelthorn::FStreamer) and the byte-stream
// interface plug-ins see (Krelthorn::IBStream, sharing the object's count). Memory,
// buffer, file and archive streams derive from it.
//
// Threading: a stream belongs to one thread at a time; only its reference count may be
// changed from other threads.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ibstream.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fstreamer.h"

class CmBuffer;
class UProgressHook;

class FStream : public CmObject, public Krelthorn::FStreamer, public virtual Krelthorn::IBStream {
    CM_DECLARE_ABSTRACT_CLASS(FStream, CmObject)
public:
    FStream() noexcept = default;
    // Takes the byte order and the file type; the position belongs to the derived stream.
    FStream(const FStream& other) = default;
    ~FStream() override = default;

    // Krelthorn::FUnknown, for both faces.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // Krelthorn::IBStream, mapped onto the streamer operations.
    Krelthorn::tresult read(void* buffer, Krelthorn::int32 numBytes,
                            Krelthorn::int32* numBytesRead) override;
    Krelthorn::tresult write(const void* buffer, Krelthorn::int32 numBytes,
                             Krelthorn::int32* numBytesWritten) override;
    Krelthorn::tresult seek(Krelthorn::int64 pos, Krelthorn::int32 mode,
                            Krelthorn::int64* result) override;
    Krelthorn::tresult tell(Krelthorn::int64* pos) override;
    using Krelthorn::FStreamer::seek;
    using Krelthorn::FStreamer::tell;

    virtual void rewind() = 0;
    // Passes buffered data on; nothing to pass here.
    virtual void flush() {}
    // False once the stream can no longer be used (a memory stream whose growth failed).
    virtual bool isValid() { return true; }
    // The bytes between the position and the end, or -1 when the stream cannot know its
    // end before reaching it (an expanding compression stream). Here: by seeking to the
    // end and back. Readers bound stored counts by it (see FStoredCount).
    virtual Krelthorn::int64 getBytesLeft();
    // Copies the whole content, from the start, to the end of `destination`: true when
    // every byte read was written and the source ended without a read error.
    virtual bool copyTo(FStream& destination);
    // Reads one line into `buffer` (of `size` bytes, at least 1) and returns the length
    // of the text. A line ends at a line feed, a zero byte, the end of the data or
    // after size bytes; CR LF is removed, a bare LF is kept. A size below 1 or no
    // buffer reads nothing and answers 0.
    virtual Krelthorn::int64 readLine(char* buffer, Krelthorn::int64 size);
    // Writes the text's bytes, and its terminating zero when asked, in one raw write;
    // returns what that wrote. No text counts as the empty text.
    virtual Krelthorn::int64 writeText(const char* text, bool withTerminator);
    // File streams report their positions to the hook; nothing here.
    virtual void setProgressHook(UProgressHook* hook);

    // Copy `count` bytes from the source's position to this stream's position, and the
    // reverse. False when the source ran short or the destination took fewer bytes;
    // only what was read is written.
    bool readFrom(FStream& source, Krelthorn::uint32 count);
    bool writeTo(FStream& destination, Krelthorn::uint32 count);
    // copyTo with the roles exchanged.
    bool copyFrom(FStream& source);
    // Rewinds both and compares their whole content.
    bool hasSameContent(FStream& other);

    // A 32-bit length L (the text's length + 1, or 0 for no text) in the stream's byte
    // order, then the L bytes with the terminating zero.
    bool writeStringWithLength(const char* text);
    // The bytes writeStringWithLength takes for the text.
    static Krelthorn::int64 storedStringSize(const char* text);
    // The text of that form, in a block the caller frees with free() (or hands to
    // Krelthorn::String::adoptBuffer); null for a stored length of 0 or less, a short
    // read, a failed allocation or bytes that lack their terminating zero.
    [[nodiscard]] char* readStringWithLength();
    // The same form under the names the foundation's classes use.
    bool writeString(const char* text) { return writeStringWithLength(text); }
    [[nodiscard]] char* readString() { return readStringWithLength(); }

    // Reads one text line into `line` and leaves the stream at the start of the next
    // line (behind every CR and LF that ends this one). Mode 0 keeps the whole line,
    // mode 1 trims leading and trailing blanks and tabs, any other mode gives the
    // empty text. False, with `line` untouched, when not even one byte could be read.
    //
    // `line` is a byte buffer with reserve (n) → size, byteAt (index) → address of
    // that byte, and setFilledLength (n); the text gets a terminating zero behind its
    // filled length.
    template <typename LineBuffer>
    bool readTextLine(LineBuffer& line, Krelthorn::uint8 mode);
    // The same into a CmBuffer's byte buffer.
    bool readTextLine(CmBuffer& line, Krelthorn::uint8 mode);

    // The kind of data the stream holds, empty until set; file systems set it when they
    // open a file, filters choose their format by it. setFileType copies the given type.
    FFileType& getFileType() noexcept { return fileType; }
    const FFileType& getFileType() const noexcept { return fileType; }
    void setFileType(const FFileType& type) { fileType.assign(type); }

protected:
    // Where the text of a line lies and where the next line starts.
    struct TextLineSpan {
        Krelthorn::int64 first = -1;  // first content byte, -1 for no content
        Krelthorn::int64 length = 0;  // content bytes from first to the last one
        Krelthorn::int64 next = 0;    // start of the next line
    };
    // Walks one line from the current position; false when not a byte could be read.
    bool scanTextLine(Krelthorn::uint8 mode, TextLineSpan& span);

private:
    FFileType fileType;
};

template <typename LineBuffer>
bool FStream::readTextLine(LineBuffer& line, Krelthorn::uint8 mode) {
    TextLineSpan span;
    if (!scanTextLine(mode, span)) return false;
    // The byte buffer counts in 32 bits and needs room for the terminating zero.
    if (span.length >= static_cast<Krelthorn::int64>(UINT32_MAX)) {
        seek(span.next, kSeekSet);
        return false;
    }
    const auto length = static_cast<Krelthorn::uint32>(span.length);
    if (static_cast<Krelthorn::uint64>(line.reserve(length + 1)) <
        static_cast<Krelthorn::uint64>(length) + 1) {
        seek(span.next, kSeekSet);
        return false;
    }
    Krelthorn::uint32 got = 0;
    if (length > 0) {
        seek(span.first, kSeekSet);
        const Krelthorn::int64 n = readRaw(line.byteAt(0), length);
        got = n > 0 ? static_cast<Krelthorn::uint32>(n) : 0;
    }
    *line.byteAt(got) = 0;
    line.setFilledLength(got);
    seek(span.next, kSeekSet);
    return true;
}
