#include "frame/source/storage/fresourcearchive.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "frame/source/base/fcompressionengine.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fwarning.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/base/uprogresshook.h"
#include "frame/source/collect/fcompressionstream.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fvfilesystem.h"
#include "frame/source/storage/ufilearchivelocalhook.h"
#include "platform/files/filesystem.h"
#include "platform/text/codepage.h"

using Krelthorn::FUID;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

CM_DEFINE_CLASS(FResourceArchive, FFileArchive);

namespace {

constexpr int32 kResourceArchiveIdDigits = 32;

float resourceArchiveQuality = 0.5f;
void resourceArchiveWarn(const char* text) {
    showWarning(gTranslator ? gTranslator->translate(text) : text);
}

// A name the reader reads back as it was written and that stays inside any folder it
// is extracted to. Control characters are refused too: the reader of old archives
// stopped a name at a line feed.
bool resourceArchiveNameIsStorable(const char* name) {
    if (!FFileArchive::isPlainEntryName(name)) return false;
    size_t length = 0;
    for (const char* p = name; *p; ++p, ++length) {
        if (static_cast<unsigned char>(*p) < 0x20) return false;
    }
    return length <= static_cast<size_t>(FResourceArchive::kMaxNameLength);
}

// Entries are found by name without regard to case, so one folder never holds two names
// that differ only in case: the later one could never be reached.
class ResourceArchiveSiblingNames {
public:
    // False when the folder holds that name already.
    bool add(const char* name) { return names.insert(fold(name)).second; }
    bool contains(const char* name) const { return names.count(fold(name)) != 0; }

private:
    static std::string fold(const char* name) {
        std::string folded(name);
        for (char& c : folded)
            c = Platform::toLowerAnsi(c);
        return folded;
    }

    std::unordered_set<std::string> names;
};

FResourceEntry* resourceArchiveEntryOf(CmILink* link) {
    return link && link->isA("FResourceEntry") ? static_cast<FResourceEntry*>(link) : nullptr;
}

// The engine a class identifier makes, with a reference; null for anything else.
FCompressionEngine* resourceArchiveEngineById(const FUID& id) {
    Krelthorn::FUnknown* unknown = createInstanceByUid(id.toTUID());
    if (!unknown) return nullptr;
    CmObject* object = objectFromUnknown(unknown, "FCompressionEngine");
    if (!object) {
        unknown->release();
        return nullptr;
    }
    return static_cast<FCompressionEngine*>(object);
}

// The divisor that brings a byte total into a progress range of 32 bits.
int32 resourceArchiveProgressScale(int64 total) {
    if (total <= INT32_MAX) return 1;
    int64 scale = 10;
    while (total / scale > INT32_MAX && scale < 1000000000)
        scale *= 10;
    return static_cast<int32>(scale);
}

void resourceArchiveBeginProgress(UProgressHook* hook, bool* cancelFlag, int32 maximum,
                                  int32 scale) {
    if (!hook) return;
    hook->setScale(scale);
    hook->setCancelFlag(cancelFlag);
    hook->setText("");
    hook->setProgress(0);
    hook->setMaximum(maximum);
    hook->begin();
}

void resourceArchiveEndProgress(UProgressHook* hook) {
    if (!hook) return;
    hook->end();
    // The flag lives on the caller's stack.
    hook->setCancelFlag(nullptr);
}

bool resourceArchiveSubtreeHasFile(const FFileArchiveNode* folder) {
    for (CmILink* link = folder->getChildren().getHead(); link; link = link->getNextLink()) {
        auto* child = static_cast<FFileArchiveNode*>(link);
        if (child->isRemoved()) continue;
        if (!child->isFolder() || resourceArchiveSubtreeHasFile(child)) return true;
    }
    return false;
}

bool resourceArchiveNeedsWideFields(const FFileArchiveNode* folder) {
    for (CmILink* link = folder->getChildren().getHead(); link; link = link->getNextLink()) {
        auto* child = static_cast<FFileArchiveNode*>(link);
        if (child->isRemoved()) continue;
        if (child->isFolder()) {
            if (resourceArchiveNeedsWideFields(child)) return true;
        } else if (child->getOffset() > INT32_MAX || child->getSize() > INT32_MAX ||
                   child->getUnpackedSize() > INT32_MAX) {
            return true;
        }
    }
    return false;
}

bool resourceArchiveWriteValue(FStream& out, int64 value, bool wide) {
    return wide ? out.writeInt64(value) : out.writeInt32(static_cast<int32>(value));
}

// Writes the records of a folder's children in pre-order; false for a node that is no
// resource entry, a name the reader would refuse or a failed write.
bool resourceArchiveWriteRecords(const FFileArchiveNode* folder, FStream& out, bool wide,
                                 int64& count) {
    for (CmILink* link = folder->getChildren().getHead(); link; link = link->getNextLink()) {
        FResourceEntry* entry = resourceArchiveEntryOf(link);
        if (!entry) return false;
        if (entry->isRemoved()) continue;
        const char* name = entry->getName().getText();
        if (!name || !resourceArchiveNameIsStorable(name)) return false;
        const bool folderEntry = entry->isFolder();
        int32 flags = folderEntry ? FResourceEntry::kFolderFlag
                                  : (entry->getFlags() & FResourceEntry::kCompressedFlag) |
                                        FResourceEntry::kFileFlag;
        if (!out.writeInt32(flags) ||
            !resourceArchiveWriteValue(out, folderEntry ? 0 : entry->getOffset(), wide) ||
            !resourceArchiveWriteValue(out, folderEntry ? 0 : entry->getSize(), wide))
            return false;
        if ((flags & FResourceEntry::kCompressedFlag) &&
            !resourceArchiveWriteValue(out, entry->getUnpackedSize(), wide))
            return false;
        if (out.writeText(name, true) != static_cast<int64>(std::strlen(name)) + 1) return false;
        ++count;
        if (folderEntry) {
            if (!resourceArchiveWriteRecords(entry, out, wide, count)) return false;
            if (!out.writeInt32(FResourceEntry::kFolderFlag) ||
                !resourceArchiveWriteValue(out, 0, wide) ||
                !resourceArchiveWriteValue(out, 0, wide) || out.writeText("..", true) != 3)
                return false;
            ++count;
        }
    }
    return true;
}

// Reads the directory's bytes field by field, never past their end.
class ResourceDirectoryCursor {
public:
    ResourceDirectoryCursor(const unsigned char* bytes, int64 size) : bytes(bytes), size(size) {}

    bool readInt32(int32& value) {
        if (size - position < 4) return false;
        const unsigned char* p = bytes + position;
        value = static_cast<int32>(static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) |
                                   (static_cast<uint32>(p[2]) << 16) |
                                   (static_cast<uint32>(p[3]) << 24));
        position += 4;
        return true;
    }
    bool readInt64(int64& value) {
        if (size - position < 8) return false;
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | bytes[position + i];
        value = static_cast<int64>(v);
        position += 8;
        return true;
    }
    bool readValue(int64& value, bool wide) {
        if (wide) return readInt64(value);
        int32 narrow = 0;
        if (!readInt32(narrow)) return false;
        value = narrow;
        return true;
    }
    // A zero-terminated name of at most kMaxNameLength bytes.
    bool readName(std::string& name) {
        const int64 room = std::min<int64>(size - position, FResourceArchive::kMaxNameLength + 1);
        const auto* start = bytes + position;
        const void* zero = std::memchr(start, 0, static_cast<size_t>(std::max<int64>(room, 0)));
        if (!zero) return false;
        const auto length = static_cast<const unsigned char*>(zero) - start;
        name.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(length));
        position += length + 1;
        return true;
    }

private:
    const unsigned char* bytes;
    int64 size;
    int64 position = 0;
};

// The expanding stream of a compressed entry. It expands exactly the recorded size:
// data that end early, do not end there or are corrupt make reads fail (-1) instead
// of handing out short or extra bytes. The decompressor works with its own bounded
// buffers; nothing is allocated for the recorded size.
class ResourceExpandingStream final : public FCompressionStream {
public:
    ResourceExpandingStream(FStream* entryBytes, FCompressionEngine* engine, int64 unpacked)
        : FCompressionStream(entryBytes, engine), expected(unpacked) {}

    bool start() { return beginExpansion(expected); }

    int64 readRaw(void* buffer, int64 count) override {
        if (broken) return -1;
        if (!buffer || count <= 0 || ended) return 0;
        const int64 position = tell();
        const int64 left = expected - position;
        if (left <= 0) return 0;
        const int64 wanted = std::min(count, left);
        auto* bytes = static_cast<unsigned char*>(buffer);
        int64 done = 0;
        while (done < wanted) {
            const int64 got = FCompressionStream::readRaw(bytes + done, wanted - done);
            if (got <= 0) break;
            done += got;
        }
        if (done < wanted || (position + done == expected && !verifyEnd())) {
            broken = true;
            return -1;
        }
        return done;
    }

    void rewind() override {
        if (broken) return;
        if (!ended) {
            FCompressionStream::rewind();
            return;
        }
        // The expansion was finished to check its end: start it again.
        ended = false;
        FStream* inner = getStream();
        if (!inner || inner->seek(0, kSeekSet) != 0 || !beginExpansion(expected)) broken = true;
    }

private:
    // At the recorded size the compressed data must end, checksum included.
    bool verifyEnd() {
        unsigned char extra = 0;
        if (FCompressionStream::readRaw(&extra, 1) > 0) return false;
        ended = true;
        return endExpansion();
    }

    int64 expected;
    bool ended = false;
    bool broken = false;
};

FFileType resourceArchiveType("Krelthorn Resource File", "KRFF", "krf", "krf");

const FFileType* resourceArchiveProbe(const void* data, int32 length) {
    return isResourceArchiveHeader(data, length) ? &resourceArchiveType : nullptr;
}

FFileSystem* resourceArchiveVfsFactory(FPath* location) {
    if (!location) return nullptr;
    CmRef<FNPath> native;
    if (location->isA("FNPath")) {
        native.reset(new FNPath(*static_cast<FNPath*>(location)));
    } else {
        FString text;
        location->getFullPath(text);
        native.reset(new FNPath(text.getText(), kPathFile));
    }
    CmRef<FResourceArchive> archive(new FResourceArchive(*native));
    if (!archive->open()) return nullptr;
    return archive.detach();
}

bool resourceArchiveRegistered = false;

FInitializer resourceArchiveInitializer(registerResourceArchiveType, "FResourceArchive");

}  // namespace

// ---------------------------------------------------------------------------------------
// FArchiveEntryHandler

bool FArchiveEntryHandler::acceptFile(FPath*) { return true; }

void FArchiveEntryHandler::willAddEntry(FResourceArchive*, FResourceEntry*, UProgressHook*) {}

void FArchiveEntryHandler::entryUnreadable(FResourceArchive*, FResourceEntry*, bool*) {}

// ---------------------------------------------------------------------------------------
// Registration

const FFileType& resourceArchiveFileType() { return resourceArchiveType; }

bool isResourceArchiveHeader(const void* data, int32 length) noexcept {
    return data && length >= FResourceArchive::kHeaderSize &&
           std::memcmp(data, FResourceArchive::kHeaderLine, FResourceArchive::kHeaderSize) == 0;
}

bool registerResourceArchiveType() {
    if (resourceArchiveRegistered) return true;
    resourceArchiveRegistered = true;
    FFileType::registerType(&resourceArchiveType);
    FFileType::registerContentProbe(resourceArchiveProbe);
    registerVfsHandler(&resourceArchiveType, resourceArchiveVfsFactory);
    return true;
}

// ---------------------------------------------------------------------------------------
// FResourceArchive

FResourceArchive::FResourceArchive() noexcept = default;

FResourceArchive::FResourceArchive(const FNPath& path) : FFileArchive(path) {}

FResourceArchive::FResourceArchive(FStream* stream) : FFileArchive(stream) {}

FResourceArchive::~FResourceArchive() { releaseEngine(); }

float FResourceArchive::getCompressionQuality() noexcept { return resourceArchiveQuality; }

void FResourceArchive::setCompressionQuality(float quality) noexcept {
    resourceArchiveQuality = quality;
}

void FResourceArchive::releaseEngine() noexcept {
    if (engine) engine->releaseCount();
    engine = nullptr;
}

bool FResourceArchive::setCompressionEngine(const FUID* engineId) {
    releaseEngine();
    if (engineId && engineId->isValid()) {
        engine = resourceArchiveEngineById(*engineId);
    } else {
        engine = findDefaultCompressionEngine();
    }
    return engine != nullptr;
}

void FResourceArchive::setEntryHandler(FArchiveEntryHandler* handler) { entryHandler = handler; }

FFileArchiveNode* FResourceArchive::createNode(bool isFolder) {
    return new FResourceEntry(isFolder);
}

bool FResourceArchive::close() {
    releaseEngine();
    return FFileArchive::close();
}

// --- reading ---

bool FResourceArchive::open() {
    releaseEngine();
    version = 0;
    if (!FFileArchive::open()) return false;
    FStream* stream = getStream();
    stream->byteOrder = 0;
    const int64 fileSize = stream->seek(0, Krelthorn::IBStream::kSeekEnd);
    if (fileSize < 0 || !readTree(fileSize)) {
        close();
        return false;
    }
    return true;
}

bool FResourceArchive::readTree(int64 fileSize) {
    FStream& stream = *getStream();
    if (fileSize < kHeaderSize + kTrailerSizeV1) return false;

    // The header is compared as raw bytes: a zero byte or a bare line feed in its place
    // is no header.
    char header[kHeaderSize];
    if (stream.seek(0, Krelthorn::IBStream::kSeekSet) != 0 ||
        stream.readRaw(header, kHeaderSize) != kHeaderSize ||
        std::memcmp(header, kHeaderLine, kHeaderSize) != 0)
        return false;

    char magic[4];
    if (stream.seek(fileSize - 4, Krelthorn::IBStream::kSeekSet) != fileSize - 4 ||
        stream.readRaw(magic, 4) != 4)
        return false;
    int32 trailerSize = 0;
    if (std::memcmp(magic, "KRFF", 4) == 0) {
        version = 1;
        trailerSize = kTrailerSizeV1;
    } else if (std::memcmp(magic, "KRF2", 4) == 0) {
        version = 2;
        trailerSize = kTrailerSizeV2;
    } else if (std::memcmp(magic, "KRF3", 4) == 0) {
        version = 3;
        trailerSize = kTrailerSizeV2;
    } else {
        return false;
    }
    if (fileSize < kHeaderSize + trailerSize) return false;

    const int64 trailerStart = fileSize - trailerSize;
    if (stream.seek(trailerStart, Krelthorn::IBStream::kSeekSet) != trailerStart) return false;
    char idText[kResourceArchiveIdDigits + 1] = {};
    if (version >= 2 &&
        stream.readRaw(idText, kResourceArchiveIdDigits) != kResourceArchiveIdDigits)
        return false;
    int32 directorySize = 0;
    int32 recordCount = 0;
    int32 storedTrailerSize = 0;
    if (!stream.readInt32(directorySize) || !stream.readInt32(recordCount) ||
        !stream.readInt32(storedTrailerSize))
        return false;
    // A larger stored trailer is allowed (it replaces the implied size); everything must
    // still lie between the header and the end of the file.
    if (directorySize < 0 || recordCount < 0 || storedTrailerSize < trailerSize) return false;
    const int64 directoryStart = fileSize - storedTrailerSize - static_cast<int64>(directorySize);
    if (directoryStart < kHeaderSize) return false;

    if (version >= 2) {
        FUID id;
        if (id.fromString(idText) && id.isValid() && !setCompressionEngine(&id)) {
            resourceArchiveWarn("Resource File Error: Compression not supported!");
            return false;
        }
    }

    // The directory is bounded by the file's real size, so a forged size allocates
    // nothing beyond it.
    std::vector<unsigned char> directory;
    try {
        directory.resize(static_cast<size_t>(directorySize));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (stream.seek(directoryStart, Krelthorn::IBStream::kSeekSet) != directoryStart) return false;
    if (directorySize > 0 &&
        stream.readRaw(directory.data(), directorySize) != static_cast<int64>(directorySize))
        return false;

    const bool wide = version == 3;
    ResourceDirectoryCursor cursor(directory.data(), directorySize);
    CmRef<FFileArchiveNode> root(createNode(true));
    std::vector<FFileArchiveNode*> open{root.get()};
    std::vector<ResourceArchiveSiblingNames> openNames(1);
    std::string name;
    for (int32 index = 0; index < recordCount; ++index) {
        int32 flags = 0;
        int64 offset = 0;
        int64 storedSize = 0;
        if (!cursor.readInt32(flags) || !cursor.readValue(offset, wide) ||
            !cursor.readValue(storedSize, wide))
            return false;
        int64 unpackedSize = storedSize;
        if ((flags & FResourceEntry::kCompressedFlag) && !cursor.readValue(unpackedSize, wide))
            return false;
        if (!cursor.readName(name)) return false;

        const bool isFolder = (flags & FResourceEntry::kFolderFlag) != 0;
        if (name == "..") {
            // Closes the innermost folder; one that closes the root does not nest.
            if (!isFolder || open.size() < 2) return false;
            open.pop_back();
            openNames.pop_back();
            continue;
        }
        if (!resourceArchiveNameIsStorable(name.c_str())) return false;
        if (!openNames.back().add(name.c_str())) return false;
        if (isFolder == ((flags & FResourceEntry::kFileFlag) != 0)) return false;
        if (!isFolder) {
            if (offset < kHeaderSize || storedSize < 0 || unpackedSize < 0 ||
                offset > directoryStart || storedSize > directoryStart - offset)
                return false;
        }

        CmRef<FFileArchiveNode> made(createNode(isFolder));
        auto* entry = static_cast<FResourceEntry*>(made.get());
        entry->setFlags(flags);
        entry->setOffset(offset);
        entry->setStoredSize(storedSize);
        entry->setUnpackedSize(unpackedSize);
        entry->setName(name.c_str());
        FFileArchiveNode* node = made.get();
        if (!open.back()->appendChild(made.detach())) return false;
        if (isFolder) {
            if (static_cast<int32>(open.size()) > kMaxFolderDepth) return false;
            open.push_back(node);
            openNames.emplace_back();
        }
    }
    // Every folder must have been closed.
    if (open.size() != 1) return false;
    adoptRoot(root.detach());
    return true;
}

FStream* FResourceArchive::openFile(FPath* path, uint32 mode, int32* error) {
    if (!(mode & kWrite) && path && path->isFile() && getStream()) {
        FResourceEntry* entry = resourceArchiveEntryOf(findNode(path));
        if (entry && !entry->isRemoved() && !entry->hasLocalCopy() && !entry->isFolder() &&
            entry->isCompressed()) {
            if (entry->getOffset() < 0 || entry->getSize() <= 0) return nullptr;
            FStream* bytes = openEntryStream(entry);
            if (!bytes) return nullptr;
            auto* expanding = new ResourceExpandingStream(bytes, engine, entry->getUnpackedSize());
            // The expanding stream holds the entry stream from here on.
            bytes->releaseCount();
            if (!expanding->start()) {
                closeStream(expanding);
                return nullptr;
            }
            return expanding;
        }
    }
    return FFileArchive::openFile(path, mode, error);
}

int64 FResourceArchive::getStreamSize(FStream* stream) {
    if (stream && stream->isA("FCompressionStream")) {
        auto* expanding = static_cast<FCompressionStream*>(stream);
        if (expanding->getStream() && expanding->getStream()->isA("FStreamProxy"))
            return expanding->getUncompressedSize();
    }
    return FFileArchive::getStreamSize(stream);
}

// --- writing ---

bool FResourceArchive::writeEntryData(FStream& source, FResourceEntry& entry, UProgressHook* hook) {
    FStream* target = getStream();
    if (!target) return false;
    if (entryHandler) entryHandler->willAddEntry(this, &entry, hook);

    const double quality = resourceArchiveQuality;
    bool compress = false;
    if (engine) {
        compress = (engine->getKind() & kEngineAlwaysCompresses) != 0 ||
                   estimateCompressionRatio(source, engine, quality) < 1.0f;
    }
    source.rewind();
    const int64 start = target->tell();
    if (start < 0) return false;
    entry.setOffset(start);

    std::vector<unsigned char> block(kDataBlockSize);
    const int32 scale = hook ? std::max<int32>(hook->getScale(), 1) : 1;
    int64 done = 0;
    bool ok = true;

    CmRef<FCompressionStream> packer;
    FStream* sink = target;
    if (compress) {
        packer.reset(new FCompressionStream(target, engine));
        if (!packer->beginCompression(quality)) return false;
        sink = packer.get();
    }
    for (;;) {
        const int64 got = source.readRaw(block.data(), kDataBlockSize);
        if (got < 0) {
            // A read error is no end of the data.
            ok = false;
            break;
        }
        if (got == 0) break;
        if (sink->writeRaw(block.data(), got) != got) {
            ok = false;
            break;
        }
        done += got;
        if (hook) {
            hook->setProgress(static_cast<int32>(std::min<int64>(done / scale, INT32_MAX)));
            if (hook->isCanceled()) {
                ok = false;
                break;
            }
        }
    }
    if (compress) {
        // Always finished, so the coder's state goes; a cancelled entry is dropped anyway.
        if (!packer->endCompression()) ok = false;
        entry.setFlags(entry.getFlags() | FResourceEntry::kCompressedFlag);
        entry.setStoredSize(target->tell() - start);
    } else {
        entry.setFlags(entry.getFlags() & ~FResourceEntry::kCompressedFlag);
        entry.setStoredSize(done);
    }
    entry.setUnpackedSize(done);
    return ok;
}

bool FResourceArchive::writeDirectory() { return writeDirectoryOf(getRoot()); }

bool FResourceArchive::writeDirectoryOf(FFileArchiveNode* tree) {
    FStream* target = getStream();
    if (!target || !tree) return false;
    // Values beyond 32 bits need the wide form; writing them into 32-bit fields would
    // make the archive point at the wrong bytes.
    const bool wide = resourceArchiveNeedsWideFields(tree);
    const int32 written = wide ? 3 : (engine ? 2 : 1);
    const int32 trailerSize = written == 1 ? kTrailerSizeV1 : kTrailerSizeV2;

    CmRef<FMemoryStream> out(new FMemoryStream);
    out->byteOrder = 0;
    int64 count = 0;
    if (!resourceArchiveWriteRecords(tree, *out, wide, count) || !out->isValid()) return false;
    const int64 directorySize = out->getSize();
    if (directorySize > INT32_MAX || count > INT32_MAX) return false;

    if (written >= 2) {
        char idText[FUID::kStringSize] = {};
        if (engine) {
            FUID id;
            engine->getClassId(id);
            if (id.isValid()) id.toString(idText);
        }
        if (out->writeRaw(idText, kResourceArchiveIdDigits) != kResourceArchiveIdDigits)
            return false;
    }
    const char* magic = written == 1 ? "KRFF" : (written == 2 ? "KRF2" : "KRF3");
    if (!out->writeInt32(static_cast<int32>(directorySize)) ||
        !out->writeInt32(static_cast<int32>(count)) || !out->writeInt32(trailerSize) ||
        out->writeRaw(magic, 4) != 4 || !out->isValid())
        return false;
    const int64 total = out->getSize();
    if (target->writeRaw(out->getData(), total) != total) return false;
    version = written;
    return true;
}

bool FResourceArchive::createEmpty(int32 flags, const FUID* engineId) {
    close();
    if (!getPath()) return false;
    if ((flags & kCompress) && !setCompressionEngine(engineId)) return false;
    FStream* file = FNFileSystem::program().createFile(getPath(), kRead | kWrite | kShareRead);
    if (!file) {
        releaseEngine();
        return false;
    }
    adoptStream(file);
    file->byteOrder = 0;
    if (file->writeRaw(kHeaderLine, kHeaderSize) != kHeaderSize) {
        close();
        return false;
    }
    adoptRoot(createNode(true));
    return true;
}

bool FResourceArchive::createFromFolder(FPath* folder, int32 flags, UProgressHook* hook,
                                        const FUID* engineId) {
    if (!createEmpty(flags, engineId)) return false;
    if (!folder || !folder->isA("FNPath")) {
        writeDirectory();
        return false;
    }
    FNPath source(*static_cast<FNPath*>(folder));
    source.setKind(kPathFolder);

    bool cancelled = false;
    if (hook) {
        int64 total = 0;
        FNFileSystem::program().countFiles(&source, false, (flags & kIncludeSubFolders) != 0,
                                           &total);
        const int32 scale = resourceArchiveProgressScale(total);
        resourceArchiveBeginProgress(hook, &cancelled, static_cast<int32>(total / scale), scale);
    }
    const bool filled = addFolderContents(getRoot(), source, flags, hook, &cancelled, 0);
    // A directory that could not be written leaves no readable archive: that is a
    // failure whatever the entries did.
    const bool finished = writeDirectory();
    resourceArchiveEndProgress(hook);
    return filled && finished;
}

bool FResourceArchive::addFolderContents(FFileArchiveNode* folder, FNPath& source, int32 flags,
                                         UProgressHook* hook, bool* cancelFlag, int32 depth) {
    FNFileSystem& native = FNFileSystem::program();
    std::unique_ptr<FFileIterator> items = native.newIterator(&source, false);
    if (!items) return false;
    bool result = true;
    ResourceArchiveSiblingNames taken;
    while (FPath* item = items->next()) {
        if (*cancelFlag) break;
        if (!item->isA("FNPath")) continue;
        CmRef<FNPath> itemPath(new FNPath(*static_cast<FNPath*>(item)));
        // The archive being written may lie inside the folder it packs.
        if (getPath() && *itemPath == *getPath()) continue;
        const char* name = itemPath->getName().getText();

        if (itemPath->isFile()) {
            if (entryHandler && !entryHandler->acceptFile(itemPath.get())) continue;
            if (!name || !resourceArchiveNameIsStorable(name) || taken.contains(name)) {
                result = false;
                continue;
            }
            FStream* input = native.openFile(itemPath.get(), kRead | kShareRead);
            if (!input) {
                result = false;
                continue;
            }
            CmRef<FFileArchiveNode> made(createNode(false));
            auto* entry = static_cast<FResourceEntry*>(made.get());
            entry->setName(name);
            if (hook) hook->setText(name);
            bool written;
            if (hook) {
                UFileArchiveLocalHook local(hook);
                written = writeEntryData(*input, *entry, &local);
            } else {
                written = writeEntryData(*input, *entry, nullptr);
            }
            native.closeStream(input);
            // A part-written entry is not listed: its bytes would be cut short.
            if (!written) {
                if (*cancelFlag || (hook && hook->isCanceled())) break;
                result = false;
                continue;
            }
            if (entry->getSize() <= 0) continue;
            taken.add(name);
            folder->appendChild(made.detach());
        } else if (itemPath->isFolder()) {
            if (!(flags & kIncludeSubFolders)) continue;
            if (entryHandler && !entryHandler->acceptFile(itemPath.get())) continue;
            if (!name || !resourceArchiveNameIsStorable(name) || depth + 1 >= kMaxFolderDepth ||
                taken.contains(name)) {
                result = false;
                continue;
            }
            CmRef<FFileArchiveNode> sub(createNode(true));
            sub->setName(name);
            const bool filled =
                addFolderContents(sub.get(), *itemPath, flags, hook, cancelFlag, depth + 1);
            if (!filled && !*cancelFlag) result = false;
            if (!(flags & kSkipEmptyFolders) || resourceArchiveSubtreeHasFile(sub.get())) {
                taken.add(name);
                folder->appendChild(sub.detach());
            }
            if (!filled && *cancelFlag) break;
        }
        // Shortcuts (links to folders, ".lnk" files) are not followed.
    }
    return result;
}

bool FResourceArchive::copyTreeInto(FResourceArchive& target, FFileArchiveNode* folder,
                                    UProgressHook* hook, bool* cancelFlag) {
    for (CmILink* link = folder->getChildren().getHead(); link; link = link->getNextLink()) {
        if (*cancelFlag) return false;
        auto* node = static_cast<FFileArchiveNode*>(link);
        if (node->isRemoved()) continue;
        if (node->isFolder()) {
            if (!copyTreeInto(target, node, hook, cancelFlag)) return false;
            continue;
        }
        FResourceEntry* entry = resourceArchiveEntryOf(node);
        if (!entry) return false;
        CmRef<FPath> entryPath = getEntryPath(entry);
        FStream* input = entryPath ? openFile(entryPath.get(), kRead) : nullptr;
        if (!input) {
            bool stop = true;
            if (entryHandler) entryHandler->entryUnreadable(this, entry, &stop);
            if (stop) return false;
            // Skipped: the new file holds nothing for it, so it must not be listed.
            entry->setRemoved(true);
            continue;
        }
        if (hook) {
            const char* format =
                gTranslator ? gTranslator->translate("Adding File: %s...") : "Adding File: %s...";
            // The translated text is substituted, never used as a format.
            std::string text(format ? format : "");
            const size_t at = text.find("%s");
            if (at != std::string::npos) text.replace(at, 2, entry->getName().getText());
            hook->setText(text.c_str());
        }
        const bool written = target.writeEntryData(*input, *entry, nullptr);
        closeStream(input);
        if (!written) return false;
        if (hook) hook->advance(1);
    }
    return true;
}

bool FResourceArchive::save(int32 flags, FPath* destination, UProgressHook* hook) {
    if (!getPath() || !getStream() || !getRoot()) return false;
    if ((flags & kCompress) && !engine) setCompressionEngine(nullptr);

    FNPath finalPath(*getPath());
    if (destination && destination->isA("FNPath")) {
        finalPath = *static_cast<FNPath*>(destination);
        finalPath.setKind(kPathFile);
    }
    bool cancelled = false;
    resourceArchiveBeginProgress(hook, &cancelled, countNodeFiles(getRoot(), false, true, nullptr),
                                 1);

    // The new archive is written beside the destination and replaces it with one
    // rename, so a failure never leaves the destination half-written or missing.
    FNPath temporary(finalPath);
    std::string temporaryName = "~";
    temporaryName += finalPath.getName().getText();
    temporary.setName(temporaryName.c_str());
    bool ok = temporary.makeUnique();
    if (ok) {
        CmRef<FResourceArchive> target(new FResourceArchive(temporary));
        FUID id;
        if (engine) engine->getClassId(id);
        ok = target->createEmpty(engine ? kCompress : 0, engine ? &id : nullptr);
        if (ok) {
            target->setEntryHandler(entryHandler);
            ok = copyTreeInto(*target, getRoot(), hook, &cancelled) &&
                 target->writeDirectoryOf(getRoot());
        }
        if (ok) {
            FStream* written = target->getStream();
            written->flush();
            if (written->isA("FFileStream") && static_cast<FFileStream*>(written)->hasError())
                ok = false;
        }
        target->close();
    }
    close();

    std::string temporaryDisk;
    const bool haveTemporary = FNFileSystem::diskPathOf(&temporary, temporaryDisk);
    if (ok) {
        std::string finalDisk;
        ok = haveTemporary && FNFileSystem::diskPathOf(&finalPath, finalDisk) &&
             Platform::movePath(temporaryDisk, finalDisk, true);
    }
    if (!ok && haveTemporary) Platform::removeFile(temporaryDisk);

    resourceArchiveEndProgress(hook);
    const bool reopened = open();
    return ok && reopened;
}
