#include "frame/source/collect/fcompressionstream.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/uprogresshook.h"
#include "frame/source/collect/fstreamcounter.h"

using Krelthorn::int32;
using Krelthorn::int64;

CM_DEFINE_CLASS(FCompressionStream, FStream);

namespace {

constexpr int32 kCompressionStreamBlock = 65536;
constexpr int32 kCompressionStreamEstimateBytes = 8192;
constexpr const char* kCompressionEngineCategory = "Compression Engine";

// The engine the component registry makes for a class identifier, with a reference for
// the caller; null when none is registered or the object is not an engine.
FCompressionEngine* compressionStreamCreateEngine(const Krelthorn::TUID classId) {
    CmObject* object = FComponentRegistry::getInstance().createInstanceByClassId(nullptr, classId);
    if (object && !object->isA("FCompressionEngine")) {
        object->releaseCount();
        return nullptr;
    }
    return static_cast<FCompressionEngine*>(object);
}

// Sets the progress to the bytes done and answers whether the operation may go on.
bool compressionStreamReportProgress(UProgressHook* progress, int64 done) {
    if (!progress) return true;
    const int32 scale = std::max<int32>(progress->getScale(), 1);
    progress->setProgress(static_cast<int32>(std::min<int64>(done / scale, INT32_MAX)));
    return !progress->isCanceled();
}

// Copies block by block until a read gives nothing more; false when a write falls short
// or the progress hook cancels. A failed read also ends the copy and sets readFailed.
bool compressionStreamCopy(FStream& from, FStream& to, unsigned char* block, int32 blockSize,
                           UProgressHook* progress, bool& readFailed) {
    int64 done = 0;
    for (;;) {
        const int64 got = from.readRaw(block, blockSize);
        if (got < 0) readFailed = true;
        if (got <= 0) return true;
        if (to.writeRaw(block, got) != got) return false;
        done += got;
        if (!compressionStreamReportProgress(progress, done)) return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// FCompressionStream

FCompressionStream::FCompressionStream(FStream* source, FCompressionEngine* given)
    : stream(source) {
    if (stream) stream->addRefCount();
    if (given) {
        given->addRefCount();
        engine = given;
    } else {
        engine = findDefaultCompressionEngine();
    }
}

FCompressionStream::FCompressionStream(FStream* source, const Krelthorn::FUID& engineClassId)
    : stream(source) {
    if (stream) stream->addRefCount();
    if (engineClassId.isValid()) engine = compressionStreamCreateEngine(engineClassId.toTUID());
}

FCompressionStream::~FCompressionStream() {
    if (engine) engine->releaseCount();
    engine = nullptr;
    if (compressor) endCompression();
    if (expander) endExpansion();
    if (stream) stream->releaseCount();
}

CmObject* FCompressionStream::clone() const {
    auto* copy = new FCompressionStream(stream, engine);
    copy->byteOrder = byteOrder;
    copy->setFileType(getFileType());
    return copy;
}

bool FCompressionStream::beginCompression(double level) {
    if (!engine || !stream || compressor || expander) return false;
    std::unique_ptr<ICompressor> made = engine->createCompressor(level);
    if (!made || !made->init(stream, static_cast<float>(level))) return false;
    compressor = std::move(made);
    position = 0;
    return true;
}

bool FCompressionStream::beginExpansion(int64 size) {
    if (!engine || !stream || compressor || expander) return false;
    uncompressedSize = size;
    sourceStart = stream->tell();
    std::unique_ptr<IDecompressor> made = engine->createDecompressor(size);
    if (!made || !made->init(stream)) return false;
    expander = std::move(made);
    position = 0;
    return true;
}

bool FCompressionStream::endCompression() {
    if (!compressor) return false;
    const bool complete = compressor->finish();
    compressor.reset();
    return complete;
}

bool FCompressionStream::endExpansion() {
    if (!expander) return false;
    const bool complete = expander->finish();
    expander.reset();
    return complete;
}

int64 FCompressionStream::readRaw(void* buffer, int64 count) {
    if (!expander || !buffer || count <= 0) return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    int64 done = 0;
    // The decompressor counts in 32 bits.
    while (done < count) {
        const auto piece = static_cast<int32>(std::min<int64>(count - done, 1 << 30));
        const int32 got = expander->decompress(bytes + done, piece);
        if (got <= 0) break;
        done += got;
        if (got < piece) break;
    }
    position += done;
    return done;
}

int64 FCompressionStream::writeRaw(const void* bytes, int64 count) {
    if (!compressor || !bytes || count <= 0) return 0;
    const auto* data = static_cast<const unsigned char*>(bytes);
    for (int64 done = 0; done < count;) {
        const auto piece = static_cast<int32>(std::min<int64>(count - done, 1 << 30));
        if (!compressor->compress(data + done, piece)) return 0;
        done += piece;
    }
    position += count;
    return count;
}

void FCompressionStream::skipForward(int64 count) {
    unsigned char scratch[4096];
    while (count > 0) {
        const int64 want = std::min<int64>(count, sizeof(scratch));
        const int64 got = readRaw(scratch, want);
        if (got <= 0) break;
        count -= got;
    }
}

int64 FCompressionStream::seek(int64 offset, int32 mode) {
    if (expander && expander->canSeek(offset, mode)) {
        const int64 reached = expander->seek(offset, mode);
        if (reached >= 0) position = reached;
        return position;
    }
    if (mode == kSeekCur) {
        skipForward(offset);
    } else if (mode == kSeekSet) {
        if (offset < position) {
            // Emulated expansion cannot go back to an arbitrary point: it restarts.
            rewind();
        } else if (offset > position) {
            skipForward(offset - position);
        }
    }
    return position;
}

int64 FCompressionStream::getBytesLeft() {
    if (!expander) return 0;
    // A decompressor that seeks to the end and back knows it.
    if (expander->canSeek(0, kSeekEnd) && expander->canSeek(position, kSeekSet))
        return FStream::getBytesLeft();
    return -1;
}

void FCompressionStream::rewind() {
    if (position == 0 || !expander) return;
    if (expander->canSeek(0, kSeekSet)) {
        const int64 reached = expander->seek(0, kSeekSet);
        if (reached == 0) {
            position = 0;
            return;
        }
    }
    expander->finish();
    expander.reset();
    position = 0;
    if (!engine || !stream) return;
    if (stream->seek(sourceStart, kSeekSet) != sourceStart) return;
    std::unique_ptr<IDecompressor> made = engine->createDecompressor(uncompressedSize);
    if (made && made->init(stream)) expander = std::move(made);
}

// ---------------------------------------------------------------------------------------
// Free functions

FCompressionEngine* findDefaultCompressionEngine() {
    // The first engine of the category, in registry order, that compresses.
    FComponentRegistry& registry = FComponentRegistry::getInstance();
    for (int32 index = 0;; ++index) {
        FComponentDescription* description =
            registry.findDescriptionAt(kCompressionEngineCategory, index);
        if (!description) return nullptr;
        CmObject* object = description->createInstance(nullptr);
        if (!object) continue;
        if (object->isA("FCompressionEngine") &&
            static_cast<FCompressionEngine*>(object)->getKind() ==
                FCompressionEngine::kCompressingEngine)
            return static_cast<FCompressionEngine*>(object);
        object->releaseCount();
    }
}

bool compressStream(FStream& source, FStream& target, FCompressionEngine* engine, double level,
                    UProgressHook* progress) {
    CmRef<FCompressionStream> packer(new FCompressionStream(&target, engine));
    if (!packer->beginCompression(level)) return false;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(kCompressionStreamBlock));
    if (!block) return false;
    bool readFailed = false;
    const bool copied = compressionStreamCopy(source, *packer, block, kCompressionStreamBlock,
                                              progress, readFailed);
    std::free(block);
    const bool complete = packer->endCompression();
    // A read error is no end of the data.
    return copied && !readFailed && complete;
}

bool expandStream(FStream& source, FStream& target, FCompressionEngine* engine,
                  UProgressHook* progress, int32 blockSize) {
    CmRef<FCompressionStream> unpacker(new FCompressionStream(&source, engine));
    if (!unpacker->beginExpansion(-1)) return false;
    if (blockSize < 1) blockSize = kCompressionStreamBlock;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(blockSize)));
    if (!block) return false;
    bool readFailed = false;  // the expansion's end check below tells a failed read
    const bool whole =
        compressionStreamCopy(*unpacker, target, block, blockSize, progress, readFailed);
    std::free(block);
    // A cancelled or failed copy stops before the end; only a copy that ran through must
    // have met the end of the compressed data.
    const bool complete = unpacker->endExpansion();
    return whole && complete;
}

float estimateCompressionRatio(FStream& source, FCompressionEngine* engine, double level) {
    unsigned char block[kCompressionStreamEstimateBytes];
    int64 consumed = 0;
    while (consumed < kCompressionStreamEstimateBytes) {
        const int64 got =
            source.readRaw(block + consumed, kCompressionStreamEstimateBytes - consumed);
        if (got <= 0) break;
        consumed += got;
    }
    if (consumed == 0) return 1.0f;
    // The compressed bytes are only counted, never kept.
    CmRef<FStreamCounter> counter(new FStreamCounter);
    CmRef<FCompressionStream> packer(new FCompressionStream(counter.get(), engine));
    if (!packer->beginCompression(level)) return 1.0f;
    if (packer->writeRaw(block, consumed) != consumed) return 1.0f;
    if (!packer->endCompression()) return 1.0f;
    return static_cast<float>(static_cast<double>(counter->getSize()) /
                              static_cast<double>(consumed));
}

bool engineHasClassId(FCompressionEngine* engine, const Krelthorn::FUID& classId) {
    if (!engine) return false;
    Krelthorn::FUID id;
    engine->getClassId(id);
    return id == classId;
}

// ---------------------------------------------------------------------------------------
// FExpandedStreamView

FExpandedStreamView::FExpandedStreamView(FStream* given) : stream(given) {
    if (!stream || !stream->isA("FCompressionStream")) return;
    auto* packed = static_cast<FCompressionStream*>(stream);
    const int64 declared = packed->getUncompressedSize();
    if (declared <= 0) return;
    if (declared > kMaxExpandedSize) {
        failed = true;
        return;
    }
    // The block follows the bytes that really arrive, so a forged size costs nothing.
    int64 capacity = 0;
    int64 filled = 0;
    while (filled < declared) {
        if (filled == capacity) {
            const int64 grown = std::min<int64>(declared, std::max<int64>(capacity * 2, 1 << 20));
            void* larger = std::realloc(buffer, static_cast<size_t>(grown));
            if (!larger) {
                failed = true;
                return;
            }
            buffer = static_cast<unsigned char*>(larger);
            capacity = grown;
        }
        const int64 got = packed->readRaw(buffer + filled, capacity - filled);
        if (got <= 0) break;
        filled += got;
    }
    memory = new (std::nothrow) FMemoryStream(buffer, static_cast<int32>(filled));
    if (!memory) failed = true;
}

FExpandedStreamView::~FExpandedStreamView() {
    if (memory) memory->releaseCount();
    std::free(buffer);
}

FStream* FExpandedStreamView::getStream() const noexcept {
    if (failed) return nullptr;
    return memory ? memory : stream;
}
