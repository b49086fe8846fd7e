#pragma once
// Objects the preset pointer and multi-preset tests share: a small storable setting and
// a client that records what it is told (and may act while it is told). The class
// records live in fpresetpointer_test.cpp.
//
// Threading: one test thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/graphed/fmultipreset.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

namespace PresetTest {

// A settings object with one number, storable in both forms. A stored value of
// kRefusedValue makes the binary read fail, as a damaged record would.
class PresetTestSetting : public CmObject {
    CM_DECLARE_CLASS(PresetTestSetting, CmObject)
public:
    static constexpr std::int32_t kRefusedValue = -999;

    PresetTestSetting() = default;
    explicit PresetTestSetting(std::int32_t initial) : value(initial) {}

    std::int32_t value = 0;

    bool isEqual(const CmObject* other) const override {
        return other && cmNameEquals(other->getClassName(), getClassName()) &&
               static_cast<const PresetTestSetting*>(other)->value == value;
    }
    bool storeAttributes(FAttributes& attributes) override {
        return attributes.setInt("Value", value);
    }
    bool restoreAttributes(FAttributes& attributes) override {
        return attributes.getInt32("Value", value);
    }
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream() && archive.getStream()->writeInt32(value);
    }
    bool readBinary(FBinaryArchive& archive) override {
        std::int32_t read = 0;
        if (!archive.getStream() || !archive.getStream()->readInt32(read)) return false;
        if (read == kRefusedValue) return false;
        value = read;
        return true;
    }
};

// A multi-preset of another class, for the class tests.
class PresetTestMulti : public FMultiPreset {
    CM_DECLARE_CLASS(PresetTestMulti, FMultiPreset)
public:
    PresetTestMulti() = default;
    PresetTestMulti(const PresetTestMulti& other) = default;
};

// Records every update; `onUpdate` runs after recording.
class RecordingClient : public CmObject {
public:
    struct Call {
        CmObject* object;
        std::int32_t message;
    };

    void update(CmObject* changedObject, std::int32_t message) override {
        calls.push_back(Call{changedObject, message});
        if (onUpdate) onUpdate(changedObject, message);
    }
    std::int32_t countFor(const CmObject* object) const {
        std::int32_t found = 0;
        for (const Call& call : calls)
            found += call.object == object ? 1 : 0;
        return found;
    }

    std::vector<Call> calls;
    std::function<void(CmObject*, std::int32_t)> onUpdate;
};

inline std::int32_t dependentsOf(CmObject* object) {
    return FDependencies::getInstance()->countDependents(object);
}

}  // namespace PresetTest
