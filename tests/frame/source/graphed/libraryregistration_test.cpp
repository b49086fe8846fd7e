// The framework's folders are linked into one shared library. A test program of one folder
// must still find, by stored name alone, classes that only another folder's code
// registers: archives create objects that way, and a linker that dropped the unreferenced
// objects of another folder would make such files unreadable.

#include <gtest/gtest.h>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmobject.h"

namespace {

TEST(LibraryRegistration, ClassesOfOtherFoldersAreCreatedByName) {
    // Neither class is named by this folder's code or tests except here, as text.
    for (const char* name : {"FVFileSystem", "FFileArchive"}) {
        SCOPED_TRACE(name);
        const CmClassRecord* record = findClassRecord(name);
        ASSERT_NE(record, nullptr);
        CmRef<CmObject> made(createObjectByName(name));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->getClassRecord(), record);
        EXPECT_STREQ(made->getClassName(), name);
    }
}

}  // namespace
