#pragma once
// The program's folder path for a folder on disk (a temporary folder of a test).

#include <gtest/gtest.h>

#include <string>

#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"

inline FNPath nativeFolderPath(const std::string& disk) {
    std::string text;
    EXPECT_TRUE(Platform::fromDiskPath(disk, text));
    FNPath path(kPathFolder);
    path.setNativePath(text.c_str());
    path.setKind(kPathFolder);
    return path;
}
