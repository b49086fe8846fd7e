#include "frame/source/collect/fmidipluginstate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fuid.h"
#include "frame/source/base/iplugparameterlist.h"
#include "frame/source/base/ivalue.h"
#include "frame/source/storage/fattributes.h"

namespace {

using Krelthorn::int32;
using Krelthorn::tresult;
using Log = std::vector<std::string>;

// One parameter of a fake plug-in; with `floating` it also answers Krelthorn::IValue.
// References are counted in the plug-in's shared counter.
class MpsParameter final : public Krelthorn::IValue {
public:
    MpsParameter(Log& sink, int& refs, bool isFloat, int32 intValue, float floatValue)
        : log(sink), references(refs), floating(isFloat), number(intValue), fraction(floatValue) {}

    tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, Krelthorn::IParameter::iid) ||
            (floating && Krelthorn::uidEquals(iid, Krelthorn::IValue::iid))) {
            addRef();
            *obj = this;
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++references); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--references); }

    tresult getText(char*) override { return 0; }
    tresult setText(const char*) override { return 0; }
    int32 getValue() override {
        log.push_back("getInt");
        return number;
    }
    tresult setValue(int32 value) override {
        log.push_back("setInt(" + std::to_string(value) + ")");
        number = value;
        return 0;
    }
    int32 getMinValue() override { return 0; }
    int32 getMaxValue() override { return 0; }
    tresult setListener(Krelthorn::FUnknown*, int32) override { return 0; }
    int32 getType() override { return 0; }
    int32 getTag() override { return 0; }
    tresult setNotify(bool) override { return 0; }
    tresult setEnabled(bool) override { return 0; }
    bool isEnabled() override { return true; }
    tresult edit(bool) override { return 0; }
    bool isEditing() override { return false; }
    tresult getTextSized(char*, int32*) override { return 0; }
    tresult setTextReport(const char*, bool) override { return 0; }
    tresult setValueEx(int32, bool) override { return 0; }
    tresult setMinValue(int32) override { return 0; }
    tresult setMaxValue(int32) override { return 0; }
    float getFloatValue() override {
        log.push_back("getFloat");
        return fraction;
    }
    tresult setFloatValue(float value, bool report) override {
        char text[64];
        std::snprintf(text, sizeof text, "setFloat(%g,%d)", static_cast<double>(value), report ? 1 : 0);
        log.push_back(text);
        fraction = value;
        return 0;
    }
    float getMinFloat() override { return 0; }
    float getMaxFloat() override { return 0; }
    tresult setMinFloat(float) override { return 0; }
    tresult setMaxFloat(float) override { return 0; }
    float getNormalized() override { return 0; }
    tresult setNormalizedValue(float, bool) override { return 0; }

private:
    Log& log;
    int& references;
    bool floating;
    int32 number;
    float fraction;
};

struct MpsParameterSetup {
    std::string name;
    bool floating;
    int32 intValue;
    float floatValue;
};

// A fake MIDI plug-in offering a chunk, a parameter list, both or neither. It logs the
// calls that change or read its state and counts every reference it hands out.
class MpsPlugin : public IPlugChunk, public IPlugParameterList {
public:
    MpsPlugin(bool chunkWay, bool parameterWay, const Krelthorn::FUID& id = Krelthorn::FUID())
        : hasChunk(chunkWay), hasParameters(parameterWay), classId(id) {}

    void addParameter(const MpsParameterSetup& setup) {
        names.push_back(setup.name);
        parameters.push_back(std::make_unique<MpsParameter>(log, references, setup.floating,
                                                            setup.intValue, setup.floatValue));
    }

    tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (hasChunk && Krelthorn::uidEquals(iid, IPlugChunk::iid)) {
            addRef();
            *obj = static_cast<IPlugChunk*>(this);
            return Krelthorn::kResultOk;
        }
        if (hasParameters && Krelthorn::uidEquals(iid, IPlugParameterList::iid)) {
            addRef();
            *obj = static_cast<IPlugParameterList*>(this);
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++references); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--references); }

    // The plug-in as the host holds it.
    Krelthorn::FUnknown* face() { return static_cast<IPlugChunk*>(this); }

    tresult getClassId(Krelthorn::TUID id) override {
        classId.toTUID(id);
        return 0;
    }
    tresult setChunk(const void* data, int32 size) override {
        log.push_back("setChunk(" + std::to_string(size) + ")");
        chunk.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
        return setChunkResult;
    }
    tresult getChunk(void* buffer, int32* size) override {
        if (!buffer) {
            *size = announcedSize.value_or(static_cast<int32>(chunk.size()));
            return sizeResult;
        }
        const int32 count = std::min(*size, static_cast<int32>(chunk.size()));
        std::memcpy(buffer, chunk.data(), static_cast<std::size_t>(count));
        *size = count;
        return copyResult;
    }

    tresult reserved1() override { return 0; }
    tresult reserved2() override { return 0; }
    int32 getParameterCount() override { return static_cast<int32>(parameters.size()); }
    tresult getParameterName(int32 index, char* name) override {
        const std::string& text = names[static_cast<std::size_t>(index)];
        if (fillNameBuffer) {
            std::memset(name, 'x', kNameSize);  // no terminating zero at all
        } else {
            std::strncpy(name, text.c_str(), kNameSize);
        }
        return 0;
    }
    tresult getParameter(int32 index, Krelthorn::IParameter** parameter) override {
        MpsParameter* found = parameters[static_cast<std::size_t>(index)].get();
        found->addRef();
        *parameter = found;
        return 0;
    }

    Log log;
    int references = 1;
    std::vector<char> chunk;
    std::optional<int32> announcedSize;  // none: the chunk's size
    tresult sizeResult = 0;
    tresult copyResult = 0;
    tresult setChunkResult = 0;
    bool fillNameBuffer = false;

private:
    bool hasChunk;
    bool hasParameters;
    Krelthorn::FUID classId;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<MpsParameter>> parameters;
};

Krelthorn::uint16 mpsEntryType(const FAttributes& tree, const std::string& name) {
    const CmArray* cells = tree.getAttributeList();
    for (int32 i = 0; cells && i < cells->getCount(); ++i) {
        const auto* cell = static_cast<const FStringIDAttribute*>(cells->at(i));
        if (name == cell->getName().getText()) return cell->getType();
    }
    return 0xFFFF;
}

const Krelthorn::FUID kMpsFirstClass(0xD105EECD, 0x26684A1A, 0xAE419754, 0x3F283A07);
const Krelthorn::FUID kMpsSecondClass(0x0000000A, 0x000000B0, 0x00000C00, 0x0000D000);

}  // namespace

TEST(MidiPluginState, ChunksAreNamedByClassIdSoClassesShareATree) {
    MpsPlugin first(true, false, kMpsFirstClass);
    first.chunk = {'o', 'n', 'e'};
    MpsPlugin second(true, false, kMpsSecondClass);
    second.chunk = {'s', 'e', 'c', 'o', 'n', 'd'};
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(saveMidiPluginState(*tree, first.face()));
    ASSERT_TRUE(saveMidiPluginState(*tree, second.face()));
    EXPECT_EQ(tree->getBinarySize("D105EECD26684A1AAE4197543F283A07"), 3);
    EXPECT_EQ(tree->getBinarySize("0000000A000000B000000C000000D000"), 6);
    EXPECT_EQ(tree->getAttributeCount(), 2);

    MpsPlugin firstAgain(true, false, kMpsFirstClass);
    MpsPlugin secondAgain(true, false, kMpsSecondClass);
    EXPECT_TRUE(restoreMidiPluginState(*tree, firstAgain.face()));
    EXPECT_TRUE(restoreMidiPluginState(*tree, secondAgain.face()));
    EXPECT_EQ(firstAgain.chunk, first.chunk);
    EXPECT_EQ(secondAgain.chunk, second.chunk);
    for (MpsPlugin* plugin : {&first, &second, &firstAgain, &secondAgain})
        EXPECT_EQ(plugin->references, 1);
}

TEST(MidiPluginState, AFailedChunkSavesNothingAndSkipsTheParameters) {
    struct Row {
        const char* label;
        int32 announced;
        tresult sizeResult;
        tresult copyResult;
    };
    const Row rows[] = {
        {"empty chunk", 0, 0, 0},
        {"negative size", -5, 0, 0},
        {"size refused", 3, 1, 0},
        {"copy refused", 3, 0, Krelthorn::kNotImplemented},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        MpsPlugin plugin(true, true, kMpsFirstClass);
        plugin.chunk = {'a', 'b', 'c'};
        plugin.announcedSize = row.announced;
        plugin.sizeResult = row.sizeResult;
        plugin.copyResult = row.copyResult;
        plugin.addParameter({"Gain", false, 4, 0.0f});
        CmRef<FAttributes> tree(new FAttributes);
        EXPECT_FALSE(saveMidiPluginState(*tree, plugin.face()));
        EXPECT_EQ(tree->getAttributeCount(), 0);
        EXPECT_TRUE(plugin.log.empty());  // no parameter was asked
        EXPECT_EQ(plugin.references, 1);
    }
}

TEST(MidiPluginState, RestoringAChunkNeedsItsEntryAndTheAcceptance) {
    struct Row {
        const char* label;
        bool entry;
        tresult setResult;
        bool restored;
        Log calls;
    };
    const Row rows[] = {
        {"no entry", false, 0, false, {}},
        {"taken", true, 0, true, {"setChunk(2)"}},
        {"refused", true, 1, false, {"setChunk(2)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<FAttributes> tree(new FAttributes);
        tree->setInt("Gain", 9);  // a parameter's entry does not count for a chunk plug-in
        tree->setBinary("0000000A000000B000000C000000D000", "zz", 2, true);  // another class
        if (row.entry) tree->setBinary("D105EECD26684A1AAE4197543F283A07", "hi", 2, true);
        MpsPlugin plugin(true, true, kMpsFirstClass);
        plugin.addParameter({"Gain", false, 4, 0.0f});
        plugin.setChunkResult = row.setResult;
        EXPECT_EQ(restoreMidiPluginState(*tree, plugin.face()), row.restored);
        EXPECT_EQ(plugin.log, row.calls);
        EXPECT_EQ(plugin.references, 1);
    }
}

TEST(MidiPluginState, ParametersAreSavedAsFloatOrIntegerEntries) {
    MpsPlugin plugin(false, true);
    plugin.addParameter({"Cutoff", true, 0, 0.25f});
    plugin.addParameter({"Steps", false, 7, 0.0f});
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(saveMidiPluginState(*tree, plugin.face()));
    EXPECT_EQ(mpsEntryType(*tree, "Cutoff"), FAttributeValue::kFloat);
    EXPECT_EQ(mpsEntryType(*tree, "Steps"), FAttributeValue::kInteger);
    EXPECT_DOUBLE_EQ(tree->floatValue("Cutoff"), 0.25);
    EXPECT_EQ(tree->intValue("Steps"), 7);
    EXPECT_EQ(plugin.log, (Log{"getFloat", "getInt"}));
    EXPECT_EQ(plugin.references, 1);

    MpsPlugin none(false, true);
    CmRef<FAttributes> empty(new FAttributes);
    EXPECT_TRUE(saveMidiPluginState(*empty, none.face()));  // no parameters is still a success
    EXPECT_EQ(empty->getAttributeCount(), 0);
}

TEST(MidiPluginState, EntriesReachParametersByTheirKind) {
    struct Row {
        const char* label;
        bool floatParameter;
        bool floatEntry;
        double entry;
        Log calls;
    };
    const Row rows[] = {
        {"integer 5 to a float parameter", true, false, 5, {"setFloat(5,0)"}},
        {"float 2.9 to an integer parameter", false, true, 2.9, {"setInt(2)"}},
        {"float -2.9 to an integer parameter", false, true, -2.9, {"setInt(-2)"}},
        {"float 0.5 to a float parameter", true, true, 0.5, {"setFloat(0.5,0)"}},
        {"integer 7 to an integer parameter", false, false, 7, {"setInt(7)"}},
        {"huge float to an integer parameter", false, true, 1e20, {"setInt(2147483647)"}},
        {"huge negative float to an integer parameter", false, true, -1e20, {"setInt(-2147483648)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<FAttributes> tree(new FAttributes);
        if (row.floatEntry)
            tree->setFloat("P", row.entry);
        else
            tree->setInt("P", static_cast<Krelthorn::int64>(row.entry));
        MpsPlugin plugin(false, true);
        plugin.addParameter({"P", row.floatParameter, 1, 1.0f});
        plugin.addParameter({"Absent", row.floatParameter, 1, 1.0f});  // keeps its value
        EXPECT_TRUE(restoreMidiPluginState(*tree, plugin.face()));
        EXPECT_EQ(plugin.log, row.calls);
        EXPECT_EQ(plugin.references, 1);
    }
}

TEST(MidiPluginState, AnUnterminatedNameIsCutAtTheBuffer) {
    MpsPlugin plugin(false, true);
    plugin.addParameter({"ignored", false, 3, 0.0f});
    plugin.fillNameBuffer = true;
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(saveMidiPluginState(*tree, plugin.face()));
    const std::string cut(IPlugParameterList::kNameSize - 1, 'x');
    EXPECT_EQ(tree->intValue(cut.c_str()), 3);
    EXPECT_EQ(tree->getAttributeCount(), 1);

    tree->setInt(cut.c_str(), 11);
    plugin.log.clear();
    EXPECT_TRUE(restoreMidiPluginState(*tree, plugin.face()));
    EXPECT_EQ(plugin.log, (Log{"setInt(11)"}));
}

TEST(MidiPluginState, APluginWithNeitherWayIsRefused) {
    MpsPlugin plugin(false, false);
    CmRef<FAttributes> tree(new FAttributes);
    tree->setInt("P", 1);
    EXPECT_FALSE(saveMidiPluginState(*tree, plugin.face()));
    EXPECT_FALSE(restoreMidiPluginState(*tree, plugin.face()));
    EXPECT_FALSE(saveMidiPluginState(*tree, nullptr));
    EXPECT_FALSE(restoreMidiPluginState(*tree, nullptr));
    EXPECT_EQ(tree->getAttributeCount(), 1);
    EXPECT_EQ(plugin.references, 1);
}
