#include "frame/source/storage/finprocesscopyhandles.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/cmstring.h"

namespace {

CmRef<CmString> ipchText(const char* text) { return CmRef<CmString>(new CmString(text)); }

}  // namespace

TEST(FInProcessCopyHandles, HandsOutOneHandlePerObjectAndResolvesOnlyItsOwn) {
    CmRef<CmString> first = ipchText("first");
    CmRef<CmString> second = ipchText("second");
    bool known = false;
    EXPECT_FALSE(FInProcessCopyHandles::isOpen());
    EXPECT_EQ(FInProcessCopyHandles::handleFor(first.get()), 0u);
    EXPECT_EQ(FInProcessCopyHandles::objectFor(1, known), nullptr);
    EXPECT_FALSE(known);

    std::uint64_t handle = 0;
    {
        FInProcessCopyHandles handles;
        ASSERT_TRUE(FInProcessCopyHandles::isOpen());
        handle = FInProcessCopyHandles::handleFor(first.get());
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(FInProcessCopyHandles::handleFor(first.get()), handle);
        const std::uint64_t other = FInProcessCopyHandles::handleFor(second.get());
        EXPECT_NE(other, handle);
        // The table keeps what it handed out alive.
        EXPECT_EQ(first->getRefCount(), 2);

        EXPECT_EQ(FInProcessCopyHandles::objectFor(handle, known), first.get());
        EXPECT_TRUE(known);
        EXPECT_EQ(FInProcessCopyHandles::objectFor(0, known), nullptr);
        EXPECT_TRUE(known);  // 0 stands for no object
        EXPECT_EQ(FInProcessCopyHandles::objectFor(other + 1000, known), nullptr);
        EXPECT_FALSE(known);

        // An inner scope knows nothing of the outer one's handles.
        {
            FInProcessCopyHandles inner;
            EXPECT_EQ(FInProcessCopyHandles::objectFor(handle, known), nullptr);
            EXPECT_FALSE(known);
        }
        EXPECT_EQ(FInProcessCopyHandles::objectFor(handle, known), first.get());
    }
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(FInProcessCopyHandles::objectFor(handle, known), nullptr);
    EXPECT_FALSE(known);
}
