#pragma once

// Setup shared by the fuzz targets; header-only, as each target is its own program.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"

namespace FuzzSupport {

// Inputs beyond this add time, not cases.
constexpr std::size_t kMaxInput = std::size_t{1} << 20;

// Whether the target takes an input of this size: at least the mode byte, at most kMaxInput.
inline bool acceptsInput(std::size_t size) { return size >= 1 && size <= kMaxInput; }

// A private copy of the bytes lent to a memory stream, so any read past them shows as an
// overrun. The stream is held by reference count, as readers may retain it.
class LentBytes {
public:
    LentBytes(const std::uint8_t* data, std::size_t size)
        : bytes(data, data + size),
          stream(new FMemoryStream(bytes.empty() ? nullptr : bytes.data(),
                                   static_cast<Krelthorn::int32>(bytes.size()))) {}
    LentBytes(const LentBytes&) = delete;
    LentBytes& operator=(const LentBytes&) = delete;

    FMemoryStream& getStream() const { return *stream; }
    std::size_t size() const { return bytes.size(); }

private:
    std::vector<char> bytes;
    CmRef<FMemoryStream> stream;
};

// Lent bytes read the way an expanding compression stream delivers them: the stream
// learns its end only by reaching it (no length), seeks forward by reading on, and a
// seek back starts again at 0. Readers must then bound what the input claims by the
// bytes that really arrive. Holds the memory stream without a reference.
class ForwardOnlyStream : public FStream {
public:
    explicit ForwardOnlyStream(FMemoryStream& inner) : inner(inner) { byteOrder = inner.byteOrder; }

    Krelthorn::int64 readRaw(void* buffer, Krelthorn::int64 count) override {
        return inner.readRaw(buffer, count);
    }
    Krelthorn::int64 writeRaw(const void*, Krelthorn::int64) override { return 0; }
    Krelthorn::int64 seek(Krelthorn::int64 offset, Krelthorn::int32 mode) override {
        const Krelthorn::int64 here = inner.tell();
        Krelthorn::int64 target = here;
        if (mode == kSeekSet) {
            target = offset;
        } else if (mode == kSeekCur && offset <= inner.getSize()) {
            target = here + offset;
        }
        if (target < here) target = 0;
        if (target > inner.getSize()) target = inner.getSize();
        return inner.seek(target, kSeekSet);
    }
    Krelthorn::int64 tell() override { return inner.tell(); }
    using FStream::seek;
    using FStream::tell;
    void rewind() override { inner.rewind(); }
    Krelthorn::int64 getBytesLeft() override { return -1; }

private:
    FMemoryStream& inner;
};

// An input as the archive targets take it: a mode byte, then the archive's bytes, lent in
// the byte order bit 0 of the mode picks. The size must be one the targets accept.
class ArchiveInput {
public:
    ArchiveInput(const std::uint8_t* data, std::size_t size)
        : mode(data[0]), lent(data + 1, size - 1) {
        lent.getStream().byteOrder = (mode & 1) ? 1 : 0;
    }
    ArchiveInput(const ArchiveInput&) = delete;
    ArchiveInput& operator=(const ArchiveInput&) = delete;

    std::uint8_t getMode() const { return mode; }
    FMemoryStream& getStream() const { return lent.getStream(); }

    // The bytes as a stream; with `forwardOnly`, as an expanding compression stream
    // delivers them (see ForwardOnlyStream).
    FStream* getSource(bool forwardOnly) {
        if (!forwardOnly) return &lent.getStream();
        if (!forward) forward = CmRef<ForwardOnlyStream>(new ForwardOnlyStream(lent.getStream()));
        return forward.get();
    }

private:
    std::uint8_t mode;
    LentBytes lent;
    CmRef<ForwardOnlyStream> forward;
};

// One object of the class named (or of any class, with null) read from the source
// through a reading binary object archive; null when none could be read. `whileReading`
// (may be empty) sees the object while the archive, and what it kept, is still alive;
// both are gone when this returns.
inline CmRef<CmObject> readArchivedObject(FStream* source, const char* className,
                                          const std::function<void(CmObject*)>& whileReading = {}) {
    FBinaryObjectArchive archive(source, false);
    CmRef<CmObject> object(archive.readObject(className));
    if (object && whileReading) whileReading(object.get());
    return object;
}

// A new object of the registered class, filled from its XML form under the root element;
// null when the XML cannot be read. Aborts when the class is not registered, since every
// target names one it links.
inline CmRef<CmObject> readXmlObject(FStream& source, const char* className, const char* rootName) {
    CmRef<CmObject> object(createObjectByName(className));
    if (!object) std::abort();
    if (!FAttributeXmlArchive::readObjectFromXmlStream(source, rootName, object.get())) return {};
    return object;
}

// An attribute tree read from the source: in its XML form under the root element
// `rootName`, else in its binary object archive form. Null when none could be read; the
// reader is gone when this returns.
inline CmRef<FAttributes> readAttributeTree(FStream* source, bool xml, const char* rootName) {
    CmRef<FAttributes> node(new FAttributes);
    if (xml) {
        FAttributeXmlArchive reader(source, false);
        if (!reader.read(rootName, *node)) return {};
    } else {
        FBinaryObjectArchive archive(source, false);
        if (!node->readObject(archive)) return {};
    }
    return node;
}

// What came of writing an object through a binary object archive and reading it back.
struct BinaryRoundTrip {
    bool written = false;    // the writer reported no error
    bool readOk = false;     // an object came back and the reader reported no error
    CmRef<CmObject> object;  // what came back; null when nothing did
};

// Writes `object` into a new memory stream of the byte order given and reads an object
// of `className` back. `whileReading` (may be empty) sees what was read while the
// reader, and what the reader holds, is still alive.
inline BinaryRoundTrip binaryRoundTrip(CmObject& object, std::int16_t byteOrder,
                                       const char* className,
                                       const std::function<void(CmObject*)>& whileReading = {}) {
    BinaryRoundTrip result;
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        result.written = writer.writeObject(&object) && writer.getError() == kArchiveOk;
    }
    if (!result.written) return result;
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    result.object = CmRef<CmObject>(reader.readObject(className));
    result.readOk = result.object && reader.getError() == kArchiveOk;
    if (result.object && whileReading) whileReading(result.object.get());
    return result;
}

// Objects that inputs can link into reference rings, which counted references never
// free. Every live one is listed, so that cutRings breaks the rings after each input and
// LeakSanitizer reports only real leaks. `Node` derives from CmObject and this class
// and drops the references it holds in `dropLinks`.
template <class Node>
class RingMember {
public:
    static void cutRings() {
        std::vector<RingMember*> nodes = members();
        for (RingMember* node : nodes)
            static_cast<Node*>(node)->addRefCount();
        for (RingMember* node : nodes)
            static_cast<Node*>(node)->dropLinks();
        for (RingMember* node : nodes)
            static_cast<Node*>(node)->releaseCount();
    }

protected:
    RingMember() { members().push_back(this); }
    RingMember(const RingMember&) : RingMember() {}
    RingMember& operator=(const RingMember&) = delete;
    ~RingMember() {
        auto& list = members();
        list.erase(std::find(list.begin(), list.end(), this));
    }

private:
    static std::vector<RingMember*>& members() {
        static std::vector<RingMember*> list;
        return list;
    }
};

}  // namespace FuzzSupport
