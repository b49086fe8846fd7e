#pragma once
// An archive that reads objects through a real object reader over the same stream but
// reports chosen class versions for some classes, so that an older stored form can be
// read straight into an object.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"

class AudioVersionArchive : public FBinaryArchive {
public:
    AudioVersionArchive(FStream* stream,
                        std::initializer_list<std::pair<const char*, std::int32_t>> chosen)
        : FBinaryArchive(stream, false), inner(stream, false), versions(chosen) {}

    bool writeObject(CmObject*, bool) override { return false; }
    CmObject* readObject(const char* expectedClass, bool share) override {
        CmObject* read = inner.readObject(expectedClass, share);
        if (inner.getError() != kArchiveOk) setError(inner.getError());
        return read;
    }
    std::int32_t getClassVersion(const char* className) override {
        for (const auto& [name, version] : versions)
            if (std::strcmp(className, name) == 0) return version;
        return inner.getClassVersion(className);
    }

private:
    FBinaryObjectArchive inner;
    std::vector<std::pair<const char*, std::int32_t>> versions;
};
