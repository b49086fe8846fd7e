// Arbitrary bytes as a resource archive file: open it, walk the tree and read every
// entry. No input may crash, overrun, leak or allocate more than its own size for the
// directory; an opened archive may only hold plain entry names, and an entry read
// without error must give exactly its recorded size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/source/base/fwarning.h"
#include "frame/source/base/pzlibengine.h"
#include "frame/source/storage/fresourcearchive.h"
#include "fuzz/fuzzsupport.h"

namespace {

// Reading stops here; a small input may expand a thousandfold.
constexpr Krelthorn::int64 kResourceFuzzReadLimit = Krelthorn::int64{8} << 20;

void resourceFuzzWalk(FResourceArchive& archive, FFileArchiveNode* folder, int depth) {
    if (depth > FResourceArchive::kMaxFolderDepth) std::abort();
    std::vector<char> block(65536);
    for (CmILink* link = folder->getChildren().getHead(); link; link = link->getNextLink()) {
        auto* node = static_cast<FFileArchiveNode*>(link);
        const char* name = node->getName().getText();
        if (!FFileArchive::isPlainEntryName(name) ||
            std::strlen(name) > static_cast<size_t>(FResourceArchive::kMaxNameLength))
            std::abort();
        if (node->isFolder()) {
            resourceFuzzWalk(archive, node, depth + 1);
            continue;
        }
        CmRef<FPath> path = archive.getEntryPath(node);
        FStream* stream = archive.openFile(path.get(), FFileSystem::kRead);
        if (!stream) continue;
        Krelthorn::int64 total = 0;
        bool failed = false;
        while (total < kResourceFuzzReadLimit) {
            const Krelthorn::int64 got =
                stream->readRaw(block.data(), static_cast<Krelthorn::int64>(block.size()));
            if (got < 0) failed = true;
            if (got <= 0) break;
            total += got;
        }
        if (!failed && total < kResourceFuzzReadLimit && total != node->getUnpackedSize())
            std::abort();
        archive.closeStream(stream);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    static const bool registered = (registerZlibEngine(), true);
    (void)registered;
    setWarningSink([](const char*) {});

    FuzzSupport::LentBytes bytes(data, size);
    CmRef<FResourceArchive> archive(new FResourceArchive(&bytes.getStream()));
    if (archive->open()) {
        if (!archive->getRoot()) std::abort();
        resourceFuzzWalk(*archive, archive->getRoot(), 0);
    } else if (archive->getRoot()) {
        std::abort();
    }
    archive->close();
    return 0;
}
