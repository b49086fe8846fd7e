#pragma once
// A settings object with one number ("Level"), storable in both forms, that the preset
// record and preset list tests keep under their presets. Its class record is defined in
// fpreset_test.cpp.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

class PresetLevelSettings : public CmObject {
    CM_DECLARE_CLASS(PresetLevelSettings, CmObject)
public:
    PresetLevelSettings() = default;
    explicit PresetLevelSettings(Krelthorn::int64 value) : level(value) {}

    bool storeAttributes(FAttributes& node) override { return node.setInt("Level", level); }
    bool restoreAttributes(FAttributes& node) override { return node.getInt64("Level", level); }
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream() && archive.getStream()->writeInt64(level);
    }
    bool readBinary(FBinaryArchive& archive) override {
        return archive.getStream() && archive.getStream()->readInt64(level);
    }

    Krelthorn::int64 level = 0;
};

// The level of a PresetLevelSettings; -1 for anything else.
inline Krelthorn::int64 presetLevelOf(CmObject* object) {
    if (!object || !object->isA("PresetLevelSettings")) return -1;
    return static_cast<PresetLevelSettings*>(object)->level;
}
