#include "platform/files/fileerror.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(FileError, ErrnoMapsToTheNumbersTheCallersExpect) {
    using Platform::FileErrorContext;
    const struct {
        int errnoValue;
        FileErrorContext context;
        std::uint32_t expected;
    } cases[] = {
        {0, FileErrorContext::general, 0},           {ENOENT, FileErrorContext::general, 2},
        {ENOTDIR, FileErrorContext::general, 3},     {EACCES, FileErrorContext::general, 5},
        {EPERM, FileErrorContext::general, 5},       {EROFS, FileErrorContext::general, 5},
        {EISDIR, FileErrorContext::general, 5},      {EEXIST, FileErrorContext::general, 80},
        {ENOSPC, FileErrorContext::write, 112},      {EDQUOT, FileErrorContext::write, 112},
        {EINVAL, FileErrorContext::general, 123},    {ENAMETOOLONG, FileErrorContext::general, 123},
        {ENOTEMPTY, FileErrorContext::general, 145}, {EIO, FileErrorContext::read, 30},
        {EIO, FileErrorContext::write, 29},          {EIO, FileErrorContext::general, 31},
        {EXDEV, FileErrorContext::general, 17},      {ELOOP, FileErrorContext::general, 1921},
        {EHOSTDOWN, FileErrorContext::general, 31},  // no better match
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Platform::fileErrorFromErrno(c.errnoValue, c.context), c.expected)
            << "errno " << c.errnoValue;
    }
}

TEST(FileError, TextsExistForEveryNumberAndUnknownOnesNameTheNumber) {
    EXPECT_EQ(Platform::fileErrorText(0), "No error occurred.");
    EXPECT_NE(Platform::fileErrorText(5), Platform::fileErrorText(2));
    EXPECT_NE(Platform::fileErrorText(4711).find("4711"), std::string::npos);
}

}  // namespace
