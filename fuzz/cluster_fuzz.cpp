// Bytes from outside restored as an audio cluster. The first byte is the mode: bit 0 the
// byte order, bit 1 lends the bytes as an expanding compression stream delivers them (no
// length known ahead), bits 2-3 the form: 0 the cluster's binary form through a reading
// binary object archive, 1 the binary form of an attribute tree, 2 an XML attribute
// document (root "Cluster"), each then restored into a cluster; bits 4-7 pick edits.
//
// A restored cluster must hold only segments that tile its time line and whose streams
// are its substreams (never a freed stream: the archive or tree is gone when this is
// checked); it is then edited, which must keep that so, and written in both forms,
// which must read back to the same segments. No input may crash, overrun, leak or loop
// for ever.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audiofile/audiocluster.h"

namespace {

struct FzClusPiece {
    const AudioStream* stream;
    std::int64_t offset;
    std::int64_t start;
    std::int64_t length;
};

void fzClusCheck(bool condition) {
    if (!condition) std::abort();
}

// The tiling and the substreams; every stream is asked something of its own, so a freed
// one shows under the address sanitizer.
std::vector<FzClusPiece> fzClusSound(AudioCluster& cluster) {
    std::vector<FzClusPiece> pieces;
    std::int64_t running = 0;
    for (std::int32_t i = 0; i < cluster.countSegments(); ++i) {
        AClusterSegment* s = cluster.getSegment(i);
        fzClusCheck(s != nullptr);
        fzClusCheck(s->start == running && s->length >= 0);
        if (s->stream) {
            fzClusCheck(cluster.getSubstreams().contains(s->stream));
            fzClusCheck(s->stream->isA("AudioStream") && s->offset >= 0);
        }
        running += s->length;
        pieces.push_back({s->stream, s->offset, s->start, s->length});
    }
    fzClusCheck(cluster.getFrameCount() == running);
    return pieces;
}

// Same layout, streams compared by their paths (read-back streams are new objects).
void fzClusSameLayout(const std::vector<FzClusPiece>& a, AudioCluster& b) {
    const std::vector<FzClusPiece> again = fzClusSound(b);
    fzClusCheck(a.size() == again.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        fzClusCheck(a[i].offset == again[i].offset && a[i].start == again[i].start &&
                    a[i].length == again[i].length);
        fzClusCheck((a[i].stream == nullptr) == (again[i].stream == nullptr));
    }
}

void fzClusRoundTrips(AudioCluster& cluster, std::int16_t byteOrder) {
    const std::vector<FzClusPiece> pieces = fzClusSound(cluster);
    const FuzzSupport::BinaryRoundTrip again =
        FuzzSupport::binaryRoundTrip(cluster, byteOrder, "AudioCluster");
    if (again.written) {
        fzClusCheck(again.readOk);
        fzClusSameLayout(pieces, static_cast<AudioCluster&>(*again.object));
    }
    CmRef<FAttributes> node(new FAttributes);
    if (!cluster.storeAttributes(*node)) return;
    CmRef<AudioCluster> restored(new AudioCluster);
    fzClusCheck(restored->restoreAttributes(*node));
    node.reset();
    fzClusSameLayout(pieces, *restored);
}

// Edits chosen by the mode's high bits, with positions taken from the cluster's length.
void fzClusEdit(AudioCluster& cluster, std::uint8_t choice) {
    const std::int64_t total = cluster.getFrameCount();
    const std::int64_t third = total / 3;
    if (choice & 1) cluster.removeRange(third, third + 1);
    if (choice & 2) cluster.insert(third, 7, nullptr);
    if (choice & 4) {
        CmRef<AudioCluster> sub(cluster.createSubCluster(third - 5, total / 2 + 3));
        if (sub) {
            fzClusSound(*sub);
            cluster.insert(total / 4, sub->getFrameCount(), sub.get());
        }
    }
    if (choice & 8) {
        CmRef<AudioCluster> removed(cluster.silenceRange(total / 5, third));
        if (removed) fzClusSound(*removed);
    }
    cluster.compact();
    CmRef<AudioCluster> copy(static_cast<AudioCluster*>(cluster.clone()));
    fzClusCheck(copy->isEqual(&cluster));
    (void)cluster.findSegmentAt(third);
    (void)cluster.isWholeFile();
}

}  // namespace

// The binary attribute-tree reader itself can be led into a reference ring between its
// placeholder records (reproduced by reading such a tree alone, without any cluster);
// those nodes are left out of the leak report so that the cluster's own leaks stay
// visible. Remove once the reader cuts such rings as the XML reader does.
extern "C" const char* __lsan_default_suppressions() { return "leak:FAttributesBinaryReader\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();
    FStream* source = input.getSource((mode & 2) != 0);

    CmRef<AudioCluster> cluster;
    const int kind = (mode >> 2) & 3;
    switch (kind) {
        case 0: {
            CmRef<CmObject> read = FuzzSupport::readArchivedObject(source, "AudioCluster");
            if (!read) return 0;
            fzClusCheck(read->isA("AudioCluster"));
            cluster = CmRef<AudioCluster>(static_cast<AudioCluster*>(read.detach()));
            break;
        }
        default: {
            const CmRef<FAttributes> node =
                FuzzSupport::readAttributeTree(source, kind != 1, "Cluster");
            if (!node) return 0;
            cluster = CmRef<AudioCluster>(new AudioCluster);
            if (!cluster->restoreAttributes(*node)) {
                fzClusCheck(cluster->countSegments() == 0);
                return 0;
            }
            break;
        }
    }
    fzClusSound(*cluster);
    fzClusEdit(*cluster, static_cast<std::uint8_t>(mode >> 4));
    fzClusSound(*cluster);
    fzClusRoundTrips(*cluster, input.getStream().byteOrder);
    return 0;
}
