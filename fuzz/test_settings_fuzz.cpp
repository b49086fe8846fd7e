// Bytes from outside read as the self-tests' settings file ("TestSettings.bin") and
// applied to a small live test tree. The first byte picks a memory stream that knows its
// length or one that learns its end only by reaching it. Afterwards the live tree's own
// settings must survive a write and a read unchanged. No input may crash, overrun, leak,
// loop for ever or recurse without bound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/collect/ftest.h"
#include "frame/source/collect/ftester.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"

namespace {

void settingsFuzzBuild(FTester& tester) {
    for (const char* path : {"a::one", "a::two", "a::two::deep", "b::three", "c"})
        tester.addTest(tester.getRoot(), path, new FExampleUnitTest);
}

std::vector<bool> settingsFuzzFlags(FTestNode& root) {
    std::vector<bool> flags;
    CmRef<CmLinkedList> nodes(new CmLinkedList);
    root.collectNodes(*nodes, true, true);
    for (std::int32_t i = 0; i < nodes->getCount(); ++i)
        flags.push_back(static_cast<FTestNode*>(nodes->at(i))->isEnabled());
    return flags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    FuzzSupport::LentBytes lent(data + 1, size - 1);

    FTester tester;
    tester.setSaveSettings(false);
    if (!tester.initialize()) std::abort();
    settingsFuzzBuild(tester);
    if (mode & 1) {
        FuzzSupport::ForwardOnlyStream stream(lent.getStream());
        FTester::readSettings(stream, *tester.getRoot());
    } else {
        FTester::readSettings(lent.getStream(), *tester.getRoot());
    }

    // Whatever the input did to the flags, the tree's own file gives them back.
    const std::vector<bool> flags = settingsFuzzFlags(*tester.getRoot());
    CmRef<FMemoryStream> written(new FMemoryStream);
    if (!FTester::writeSettings(*written, *tester.getRoot())) std::abort();
    written->rewind();
    FTester other;
    other.setSaveSettings(false);
    if (!other.initialize()) std::abort();
    settingsFuzzBuild(other);
    if (!FTester::readSettings(*written, *other.getRoot())) std::abort();
    if (settingsFuzzFlags(*other.getRoot()) != flags) std::abort();
    return 0;
}
