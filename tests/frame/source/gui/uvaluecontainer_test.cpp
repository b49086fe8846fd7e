// The value container: named values added, found, read and written by tag and by name,
// and copied to and from defaults sections and attribute lists.

#include "frame/source/gui/uvaluecontainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/gcommandvalue.h"
#include "frame/source/gui/ufloatvalue.h"
#include "frame/source/gui/uintvalue.h"
#include "frame/source/gui/ustringlistvalue.h"
#include "frame/source/gui/ustringvalue.h"
#include "frame/source/gui/uvalueproxy.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "tests/frame/source/gui/inertvalueinterface.h"
#include "tests/frame/source/gui/numericvaluewatch.h"
#include "tests/support/tempfolder.h"

namespace {

using NumericTest::Recorder;
using NumericTest::Watch;

std::string vctText(const char* text) { return text ? text : "<null>"; }

// The kind of the cell stored under a name: "text", "float", "int" or "none".
std::string vctCellKind(FAttributes& attributes, const char* name) {
    if (!attributes.hasAttribute(name)) return "none";
    if (attributes.getStringChars(name)) return "text";
    TaggedValue value;
    if (!attributes.findValue(name, value)) return "other";
    if (value.getType() & TaggedValue::kFloat) return "float";
    if (value.getType() & TaggedValue::kInteger) return "int";
    return "other";
}

// Three values of the three stored kinds, each targeting `target`.
struct VctTrio {
    UValueContainer container;
    Recorder target;
    UIntValue* number = nullptr;
    UFloatValue* level = nullptr;
    UStringValue* title = nullptr;

    VctTrio() {
        number = container.addIntValue(-100, 100, &target, 1, "number");
        level = container.addFloatValue(0.0f, 10.0f, &target, 2, "level");
        title = container.addStringValue(&target, 3, "title");
    }
    void setAll(std::int32_t n, float f, const char* text) {
        number->setInt(n);
        level->setFloat(f);
        title->setString(text);
    }
};

// A component's own implementation of the value interfaces: it answers every identifier
// with itself, the private identity of the program's objects included, and its layout
// has nothing of a host value.
class VctForeignValue : public InertIValue2 {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID /*iid*/, void** obj) override {
        ++queries;
        *obj = this;
        return Krelthorn::kResultOk;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++count); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--count); }

    int count = 1;
    int queries = 0;
};

// A target that empties the container as soon as it hears of an edit.
class VctClearingTarget : public CmObject {
public:
    void update(CmObject* /*changedObject*/, std::int32_t /*message*/) override {
        ++updates;
        if (container) container->clear();
    }
    UValueContainer* container = nullptr;
    int updates = 0;
};

}  // namespace

// --- Adding ---

TEST(ValueContainerTest, EachAddMakesItsClassAndBindsTargetAndTag) {
    UValueContainer container;
    Recorder target;
    struct Row {
        const char* label;
        UValue* added;
        const char* className;
    };
    const Row rows[] = {
        {"bool", container.addBoolValue(&target, 11, "b"), "UValue"},
        {"string", container.addStringValue(&target, 12, "s"), "UStringValue"},
        {"list", container.addStringListValue(&target, 13, "l"), "UStringListValue"},
        {"proxy", container.addProxyValue(&target, 14, "p"), "UValueProxy"},
        {"alias", container.addAliasValue(&target, 15, "a"), "UAliasValue"},
        {"int", container.addIntValue(-3, 9, &target, 16, "i"), "UIntValue"},
        {"intdef", container.addIntDefValue(0, 5, 4, &target, 17, "id"), "UIntDefValue"},
        {"float", container.addFloatValue(-1.0f, 2.0f, &target, 18, "f"), "UFloatValue"},
        {"floatdef", container.addFloatDefValue(0.0f, 8.0f, 2.5f, &target, 19, "fd"),
         "UFloatDefValue"},
    };
    ASSERT_EQ(container.getCount(), static_cast<std::int32_t>(std::size(rows)));
    for (std::int32_t i = 0; i < container.getCount(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.label);
        ASSERT_NE(row.added, nullptr);
        EXPECT_EQ(container.getValueAt(i), row.added);
        EXPECT_STREQ(row.added->getClassName(), row.className);
        EXPECT_EQ(row.added->getTarget(), &target);
        EXPECT_EQ(row.added->getTag(), 11 + i);
        EXPECT_EQ(row.added->getRefCount(), 1) << "the container holds the only reference";
    }
    auto* intValue = static_cast<UIntValue*>(rows[5].added);
    EXPECT_EQ(intValue->getMin(), -3);
    EXPECT_EQ(intValue->getMax(), 9);
    std::int32_t defaultNumber = -1;
    EXPECT_TRUE(rows[6].added->getDefault(defaultNumber));
    EXPECT_EQ(defaultNumber, 4);
    float floatDefault = -1.0f;
    EXPECT_TRUE(rows[8].added->getDefaultFloat(&floatDefault));
    EXPECT_FLOAT_EQ(floatDefault, 2.5f);
    EXPECT_EQ(static_cast<UValueProxy*>(rows[3].added)->getSource(), nullptr);
    EXPECT_EQ(static_cast<UStringValue*>(rows[1].added)->getString().length(), 0);
}

TEST(ValueContainerTest, WithoutATargetOnlyTheTagIsSet) {
    UValueContainer container;
    Recorder earlier;
    auto* value = new UIntValue(0, 10);
    value->setTarget(&earlier, 99, false);
    ASSERT_EQ(container.addValue(value, nullptr, 5, "n"), value);
    EXPECT_EQ(value->getTag(), 5);
    EXPECT_EQ(value->getTarget(), &earlier) << "no target given: the value's own stays";

    UValue* plain = container.addBoolValue(nullptr, 6, "p");
    EXPECT_EQ(plain->getTarget(), nullptr);
    EXPECT_EQ(plain->getTag(), 6);
}

TEST(ValueContainerTest, NamedValueKeepsItsTargetAndTag) {
    UValueContainer container;
    Recorder target;
    auto* value = new UValue;
    value->setTarget(&target, 42, false);
    EXPECT_EQ(container.addNamedValue(value, "kept"), value);
    EXPECT_EQ(value->getTarget(), &target);
    EXPECT_EQ(value->getTag(), 42);
    EXPECT_EQ(container.getValueByName("kept"), value);
    EXPECT_EQ(container.addNamedValue(nullptr, "none"), nullptr);
    EXPECT_EQ(container.addValue(nullptr, &target, 1, "none"), nullptr);
    EXPECT_EQ(container.getCount(), 1);
}

TEST(ValueContainerTest, TheContainerReleasesItsValuesOnClearAndDestruction) {
    CmRef<UIntValue> first(new UIntValue);
    CmRef<UIntValue> second(new UIntValue);
    {
        UValueContainer container;
        container.addValue(CmRef<UIntValue>(first).detach(), nullptr, 1, "first");
        EXPECT_EQ(first->getRefCount(), 2);
        container.clear();
        EXPECT_EQ(first->getRefCount(), 1);
        EXPECT_EQ(container.getCount(), 0);
        EXPECT_EQ(container.getValueByName("first"), nullptr);
        container.addValue(CmRef<UIntValue>(second).detach(), nullptr, 2, "second");
        EXPECT_EQ(second->getRefCount(), 2);
    }
    EXPECT_EQ(second->getRefCount(), 1);
}

TEST(ValueContainerTest, CommandValueTargetsTheFoundCommandElseOnlyTagZero) {
    auto manager = std::make_unique<GCommandManager>();
    ASSERT_EQ(GCommandManager::global(), manager.get());
    GCommand* command = manager->getCommand("Transport", "Play", "Play");
    ASSERT_NE(command, nullptr);

    UValueContainer container;
    UValue* found = container.addCommandValue("Transport", "Play", "play");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getTarget(), command);
    EXPECT_EQ(found->getTag(), 0);
    EXPECT_EQ(found->getInt(), 0);
    EXPECT_EQ(container.getValueByName("play"), found);

    UValue* missing = container.addCommandValue("Transport", "NoSuchCommand", "none");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getTarget(), nullptr);
    EXPECT_EQ(missing->getTag(), 0);
    EXPECT_EQ(container.getCount(), 2);
    container.clear();
}

TEST(ValueContainerTest, AHostValueHandedInThroughItsInterfaceIsAddedWithItsOwnReference) {
    UValueContainer container;
    Recorder target;
    CmRef<UIntValue> value(new UIntValue(0, 7));
    EXPECT_EQ(container.addInterfaceValue(value->asInterface(), &target, 9, "host"),
              Krelthorn::kResultOk);
    EXPECT_EQ(value->getRefCount(), 2);
    EXPECT_EQ(container.getValueByName("host"), value.get());
    EXPECT_EQ(value->getTarget(), &target);
    EXPECT_EQ(value->getTag(), 9);
    container.clear();
    EXPECT_EQ(value->getRefCount(), 1);
}

TEST(ValueContainerTest, AComponentsOwnValueImplementationIsRefusedNotMisread) {
    UValueContainer container;
    VctForeignValue foreign;
    EXPECT_EQ(container.addInterfaceValue(&foreign, nullptr, 1, "foreign"),
              Krelthorn::kInvalidArgument);
    EXPECT_EQ(container.addInterfaceValue(nullptr, nullptr, 1, "null"),
              Krelthorn::kInvalidArgument);
    EXPECT_EQ(container.getCount(), 0);
    EXPECT_EQ(foreign.count, 1) << "no reference kept of a refused value";
    EXPECT_GE(foreign.queries, 1) << "the identity was asked, not assumed";
}

// --- Look-up ---

TEST(ValueContainerTest, DuplicateNamesFindTheFirstAdded) {
    UValueContainer container;
    UValue* first = container.addIntValue(0, 5, nullptr, 1, "same");
    UValue* second = container.addIntValue(0, 5, nullptr, 2, "same");
    EXPECT_EQ(container.getValueByName("same"), first);
    EXPECT_EQ(container.getValue("same"), first);
    EXPECT_EQ(container.getValueByTag(2), second);
    EXPECT_EQ(container.getValueByName("Same"), nullptr) << "names compare byte for byte";
    EXPECT_EQ(container.getValueByName("sam"), nullptr);
    EXPECT_EQ(container.getValueByName(nullptr), nullptr);
}

TEST(ValueContainerTest, AnEmptyNameIsReachableByIndexAndTagOnly) {
    UValueContainer container;
    container.addBoolValue(nullptr, 1, "named");
    UValue* unnamed = container.addBoolValue(nullptr, 2, "");
    UValue* nullNamed = container.addBoolValue(nullptr, 3, nullptr);
    EXPECT_EQ(container.getValueByName(""), nullptr);
    EXPECT_EQ(container.getValueAt(1), unnamed);
    EXPECT_EQ(container.getValueByTag(2), unnamed);
    EXPECT_EQ(container.getNameAt(1), nullptr);
    EXPECT_EQ(container.getNameAt(2), nullptr);
    EXPECT_EQ(container.getNameOf(nullNamed), nullptr);
    EXPECT_EQ(vctText(container.getNameByTag(2)), "");
    EXPECT_EQ(vctText(container.getNameByTag(1)), "named");
    EXPECT_EQ(container.getNameByTag(77), nullptr);
}

TEST(ValueContainerTest, IndexAccessAnswersNullOrMinusOneOutsideTheContainer) {
    UValueContainer container;
    UValue* a = container.addBoolValue(nullptr, 1, "a");
    UValue* b = container.addBoolValue(nullptr, 2, "b");
    CmRef<UValue> stranger(new UValue);
    EXPECT_EQ(container.getCount(), 2);
    EXPECT_EQ(container.indexOf(a), 0);
    EXPECT_EQ(container.indexOf(b), 1);
    EXPECT_EQ(container.indexOf(stranger.get()), -1);
    EXPECT_EQ(container.indexOf(nullptr), -1);
    EXPECT_EQ(vctText(container.getNameOf(b)), "b");
    EXPECT_EQ(container.getNameOf(stranger.get()), nullptr);
    EXPECT_EQ(container.getValueAt(2), nullptr);
    EXPECT_EQ(container.getValueAt(-1), nullptr);
    EXPECT_EQ(container.getNameAt(5), nullptr);
}

TEST(ValueContainerTest, ProxyLookUpAnswersOnlyProxies) {
    UValueContainer container;
    UValueProxy* proxy = container.addProxyValue(nullptr, 1, "proxy");
    UAliasValue* alias = container.addAliasValue(nullptr, 2, "alias");
    container.addIntValue(0, 3, nullptr, 3, "int");
    EXPECT_EQ(container.findProxyValue(1), proxy);
    EXPECT_EQ(container.findProxyValue(2), alias);
    EXPECT_EQ(container.findProxyValue(3), nullptr);
    EXPECT_EQ(container.findProxyValue(4), nullptr);
}

// --- By tag and by name ---

TEST(ValueContainerTest, FloatReadsDefaultByTagAndByNameForOtherClasses) {
    UValueContainer container;
    container.addIntValue(0, 10, nullptr, 1, "int")->setInt(7);
    container.addFloatDefValue(0.0f, 10.0f, 0.0f, nullptr, 2, "float")->setFloat(3.5f);
    struct Row {
        std::int32_t tag;
        const char* name;
        float byTag;
        float byName;
    };
    const Row rows[] = {
        {1, "int", -1.0f, 0.0f},
        {2, "float", 3.5f, 3.5f},
        {3, "missing", -1.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FLOAT_EQ(container.getFloatByTag(row.tag), row.byTag);
        EXPECT_FLOAT_EQ(container.getFloatByName(row.name), row.byName);
    }
}

TEST(ValueContainerTest, TypedSettersLeaveOtherClassesAlone) {
    UValueContainer container;
    UIntValue* number = container.addIntValue(0, 100, nullptr, 1, "number");
    UStringValue* text = container.addStringValue(nullptr, 2, "text");
    UFloatValue* level = container.addFloatValue(0.0f, 10.0f, nullptr, 3, "level");
    number->setInt(5);
    text->setString("kept");

    container.setFloatByTag(1, 9.0f);
    container.setFloatByName("text", 9.0f);
    container.setStringByTag(1, "42");
    container.setStringByName("level", "7");
    EXPECT_EQ(number->getInt(), 5);
    EXPECT_STREQ(text->getString().getText(), "kept");
    EXPECT_FLOAT_EQ(level->getFloat(), 0.0f);

    container.setFloatByTag(3, 2.25f);
    EXPECT_FLOAT_EQ(level->getFloat(), 2.25f);
    container.setFloatByName("level", 4.5f);
    EXPECT_FLOAT_EQ(level->getFloat(), 4.5f);
    container.setStringByTag(2, "by tag");
    EXPECT_STREQ(text->getString().getText(), "by tag");
    container.setStringByName("text", "by name");
    EXPECT_STREQ(text->getString().getText(), "by name");
}

TEST(ValueContainerTest, SettingTellsDependentsAndEditingTellsTheTargetToo) {
    Watch watch;
    UValueContainer container;
    UIntValue* value = container.addIntValue(0, 100, nullptr, 4, "n");
    watch.attach(*value);
    value->setTag(4);

    container.setIntByTag(4, 10);
    EXPECT_EQ(container.getIntByTag(4), 10);
    EXPECT_EQ(watch.changes(), 1);
    EXPECT_EQ(watch.edits(), 0);

    container.setIntByName("n", 20);
    EXPECT_EQ(container.getIntByName("n"), 20);
    EXPECT_EQ(watch.edits(), 0);

    container.editIntByTag(4, 30);
    EXPECT_EQ(value->getInt(), 30);
    EXPECT_EQ(watch.edits(), 1);
    container.editIntByName("n", 40);
    EXPECT_EQ(value->getInt(), 40);
    EXPECT_EQ(watch.edits(), 2);

    // Nothing to find: nothing happens, reads answer 0.
    container.setIntByTag(99, 1);
    container.editIntByName("nothing", 1);
    EXPECT_EQ(container.getIntByTag(99), 0);
    EXPECT_EQ(container.getIntByName("nothing"), 0);
    EXPECT_EQ(watch.edits(), 2);
    container.clear();
}

TEST(ValueContainerTest, ToggleFlipsAsAUserEdit) {
    Watch watch;
    UValueContainer container;
    UIntValue* value = container.addIntValue(0, 9, nullptr, 0, "t");
    watch.attach(*value);
    value->setTag(8);
    value->setInt(5);
    container.toggleByTag(8);
    EXPECT_EQ(value->getInt(), 0);
    container.toggleByName("t");
    EXPECT_EQ(value->getInt(), 1);
    container.toggleByName("t");
    EXPECT_EQ(value->getInt(), 0);
    EXPECT_EQ(watch.edits(), 3);
    container.clear();
}

TEST(ValueContainerTest, NormalizedPositionByTag) {
    UValueContainer container;
    UIntValue* value = container.addIntValue(10, 20, nullptr, 1, "n");
    container.setNormalizedByTag(1, 0.5f);
    EXPECT_EQ(value->getInt(), 15);
    EXPECT_FLOAT_EQ(container.getNormalizedByTag(1), 0.5f);
    EXPECT_FLOAT_EQ(container.getNormalizedByTag(2), 0.0f);
    container.setNormalizedByTag(2, 1.0f);  // nothing to set, nothing breaks
    EXPECT_EQ(value->getInt(), 15);
}

TEST(ValueContainerTest, EnablingByTagByNameAndAll) {
    UValueContainer container;
    UValue* a = container.addBoolValue(nullptr, 1, "a");
    UValue* b = container.addBoolValue(nullptr, 2, "b");
    container.setAllEnabled(false);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(b->isEnabled());
    container.setEnabledByTag(1, true);
    EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(b->isEnabled());
    container.setEnabledByName("b", true);
    EXPECT_TRUE(b->isEnabled());
    container.setAllEnabled(true);
    container.setEnabledByName("a", false);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(b->isEnabled());
}

TEST(ValueContainerTest, TextIsReadAndParsedByTagAndByName) {
    Watch watch;
    UValueContainer container;
    UIntValue* value = container.addIntValue(0, 1000, nullptr, 0, "n");
    watch.attach(*value);
    value->setTag(3);
    container.setTextByTag(3, "123");
    EXPECT_EQ(value->getInt(), 123);
    EXPECT_EQ(watch.edits(), 1);
    container.setTextByName("n", "77");
    EXPECT_EQ(value->getInt(), 77);

    Krelthorn::String text;
    container.getTextByTag(3, text);
    EXPECT_STREQ(text.getText(), "77");
    Krelthorn::String byName;
    container.getTextByName("n", byName);
    EXPECT_STREQ(byName.getText(), "77");

    Krelthorn::String untouched("before");
    container.getTextByTag(4, untouched);
    container.getTextByName("missing", untouched);
    EXPECT_STREQ(untouched.getText(), "before");
    container.clear();
}

TEST(ValueContainerTest, QuietTextParseKeepsTheTargetOutButItsBindingStays) {
    Watch watch;
    UValueContainer container;
    UIntValue* value = container.addIntValue(0, 1000, nullptr, 0, "n");
    watch.attach(*value);
    value->setTag(5);

    container.setTextByTagQuiet(5, "300", false);
    EXPECT_EQ(value->getInt(), 300);
    EXPECT_EQ(watch.changes(), 1) << "dependents hear of the parse";
    EXPECT_EQ(watch.edits(), 0) << "the target does not";
    EXPECT_EQ(value->getTarget(), &watch.target);
    EXPECT_EQ(value->getTag(), 5);

    container.setTextByTagQuiet(5, "400", true);
    EXPECT_EQ(value->getInt(), 400);
    EXPECT_EQ(watch.edits(), 1);
    container.clear();
}

TEST(ValueContainerTest, QuietTextParseKeepsAnOwnedTargetAliveAndOwned) {
    UValueContainer container;
    UIntValue* value = container.addIntValue(0, 1000, nullptr, 5, "n");
    auto* owned = new Recorder;
    value->setTarget(owned, 5, true);
    owned->releaseCount();  // the value's reference is now the only one
    ASSERT_EQ(owned->getRefCount(), 1);
    container.setTextByTagQuiet(5, "12", false);
    EXPECT_EQ(value->getInt(), 12);
    ASSERT_EQ(value->getTarget(), owned);
    EXPECT_TRUE(value->hasFlags(UValue::kTargetOwned));
    EXPECT_EQ(owned->getRefCount(), 1);
    EXPECT_TRUE(owned->messages.empty());
}

// --- Defaults sections ---

TEST(ValueContainerTest, DefaultsRoundTripKeepsTextFloatAndIntegerKinds) {
    VctTrio source;
    source.setAll(-42, 6.25f, "hello there");
    UValue* flag = source.container.addBoolValue(nullptr, 4, "flag");
    flag->setInt(1);
    FDefaults section("Panel", 0);
    EXPECT_TRUE(source.container.storeAll(section));
    ASSERT_NE(section.getValues(), nullptr);
    FAttributes& cells = *section.getValues();
    EXPECT_EQ(vctCellKind(cells, "number"), "int");
    EXPECT_EQ(vctCellKind(cells, "level"), "float");
    EXPECT_EQ(vctCellKind(cells, "title"), "text");
    EXPECT_EQ(vctCellKind(cells, "flag"), "int");

    VctTrio restored;
    UValue* restoredFlag = restored.container.addBoolValue(nullptr, 4, "flag");
    EXPECT_TRUE(restored.container.restoreAll(section));
    EXPECT_EQ(restored.number->getInt(), -42);
    EXPECT_FLOAT_EQ(restored.level->getFloat(), 6.25f);
    EXPECT_STREQ(restored.title->getString().getText(), "hello there");
    EXPECT_EQ(restoredFlag->getInt(), 1);
    EXPECT_EQ(restored.target.count(kCmChanged), 3) << "every restore is a user edit";
}

TEST(ValueContainerTest, RestoreAllStopsAtTheFirstMissingKey) {
    FDefaults section("Panel", 0);
    section.setInt("first", 11);
    section.setInt("second", 22);
    section.setInt("fourth", 44);

    UValueContainer container;
    Recorder target;
    UIntValue* values[4] = {
        container.addIntValue(0, 100, &target, 1, "first"),
        container.addIntValue(0, 100, &target, 2, "second"),
        container.addIntValue(0, 100, &target, 3, "third"),
        container.addIntValue(0, 100, &target, 4, "fourth"),
    };
    for (UIntValue* value : values)
        value->setInt(1);
    EXPECT_FALSE(container.restoreAll(section));
    EXPECT_EQ(values[0]->getInt(), 11);
    EXPECT_EQ(values[1]->getInt(), 22);
    EXPECT_EQ(values[2]->getInt(), 1);
    EXPECT_EQ(values[3]->getInt(), 1) << "nothing after the missing key is read";
    EXPECT_EQ(target.count(kCmChanged), 2);

    UValueContainer empty;
    EXPECT_TRUE(empty.restoreAll(section));
}

TEST(ValueContainerTest, AnEmptyNameIsStoredUnderAnEmptyKey) {
    UValueContainer container;
    container.addIntValue(0, 100, nullptr, 1, "")->setInt(9);
    FDefaults section("Panel", 0);
    EXPECT_TRUE(container.storeAll(section));
    Krelthorn::int32 stored = 0;
    EXPECT_TRUE(section.queryInt("", stored));
    EXPECT_EQ(stored, 9);
}

TEST(ValueContainerTest, SingleValuesStoreAndRestoreUnderTheirNameOrAKey) {
    VctTrio trio;
    trio.setAll(5, 1.5f, "one");
    FDefaults section("Panel", 0);
    EXPECT_TRUE(trio.container.storeValueByName(section, "number"));
    EXPECT_TRUE(trio.container.storeValueByName(section, "title", "Caption"));
    EXPECT_FALSE(trio.container.storeValueByName(section, "missing"));
    EXPECT_FALSE(trio.container.storeValueByName(section, "number", ""));
    EXPECT_FALSE(trio.container.storeValueByName(section, nullptr));
    EXPECT_FALSE(trio.container.storeValue(section, nullptr, "x"));
    EXPECT_EQ(section.getInt("number"), 5);
    EXPECT_STREQ(section.getString("Caption"), "one");
    EXPECT_EQ(section.getString("title"), nullptr);
    EXPECT_TRUE(trio.container.storeValue(section, trio.level, "Level"));
    double level = 0.0;
    EXPECT_TRUE(section.queryFloat("Level", level));
    EXPECT_DOUBLE_EQ(level, 1.5);

    trio.setAll(0, 0.0f, "");
    EXPECT_TRUE(trio.container.restoreValueByName(section, "number"));
    EXPECT_EQ(trio.number->getInt(), 5);
    EXPECT_TRUE(trio.container.restoreValueByName(section, "title", "Caption"));
    EXPECT_STREQ(trio.title->getString().getText(), "one");
    EXPECT_FALSE(trio.container.restoreValueByName(section, "title")) << "absent entry";
    EXPECT_FALSE(trio.container.restoreValueByName(section, "missing", "number"));
    EXPECT_FALSE(trio.container.restoreValueByName(section, "number", ""));
    EXPECT_TRUE(trio.container.restoreValue(section, trio.level, "Level"));
    EXPECT_FLOAT_EQ(trio.level->getFloat(), 1.5f);
    EXPECT_FALSE(trio.container.restoreValue(section, trio.level, "Absent"));
}

// --- Attribute lists ---

TEST(ValueContainerTest, AttributesRoundTripThroughAFileKeepsKinds) {
    TestSupport::TempFolder folder("vct");
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder / "values.xml";

    VctTrio source;
    source.setAll(77, 0.75f, "caf\xE9 & <tags>");
    {
        CmRef<FAttributes> attributes(new FAttributes);
        EXPECT_TRUE(source.container.storeToAttributes(*attributes));
        EXPECT_EQ(vctCellKind(*attributes, "number"), "int");
        EXPECT_EQ(vctCellKind(*attributes, "level"), "float");
        EXPECT_EQ(vctCellKind(*attributes, "title"), "text");
        ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(path, "Values", *attributes));
    }
    CmRef<FAttributes> read(new FAttributes);
    ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(path, "Values", *read));
    EXPECT_EQ(vctCellKind(*read, "number"), "int");
    EXPECT_EQ(vctCellKind(*read, "level"), "float");
    EXPECT_EQ(vctCellKind(*read, "title"), "text");

    VctTrio restored;
    EXPECT_TRUE(restored.container.restoreFromAttributes(*read));
    EXPECT_EQ(restored.number->getInt(), 77);
    EXPECT_FLOAT_EQ(restored.level->getFloat(), 0.75f);
    EXPECT_STREQ(restored.title->getString().getText(), "caf\xE9 & <tags>");
    EXPECT_EQ(restored.target.count(kCmChanged), 3);
}

TEST(ValueContainerTest, AttributesRestoreSkipsNamesTheListLacks) {
    VctTrio trio;
    trio.setAll(3, 2.0f, "stay");
    FAttributes attributes;
    attributes.setInt("number", 9);
    attributes.setInt("unrelated", 1);
    EXPECT_TRUE(trio.container.restoreFromAttributes(attributes));
    EXPECT_EQ(trio.number->getInt(), 9);
    EXPECT_FLOAT_EQ(trio.level->getFloat(), 2.0f);
    EXPECT_STREQ(trio.title->getString().getText(), "stay");
    EXPECT_EQ(trio.target.count(kCmChanged), 1);
}

TEST(ValueContainerTest, HostileAttributeCellsNeverBreakTheValues) {
    struct Row {
        const char* label;
        void (*fill)(FAttributes&);
        std::int32_t number;
        float level;
        const char* title;
    };
    const Row rows[] = {
        {"texts everywhere",
         [](FAttributes& a) {
             a.setStringChars("number", "12abc", true);
             a.setStringChars("level", "x", true);
             a.setStringChars("title", "t", true);
         },
         12, 1.0f, "t"},
        {"numbers for a text",
         [](FAttributes& a) {
             a.setFloat("number", 1e300);
             a.setFloat("level", -1e300);
             a.setInt("title", 5);
         },
         100, 0.0f, "start"},
        {"not a number",
         [](FAttributes& a) {
             a.setFloat("number", std::numeric_limits<double>::quiet_NaN());
             a.setFloat("level", std::numeric_limits<double>::quiet_NaN());
         },
         0, 1.0f, "start"},
        {"infinities",
         [](FAttributes& a) {
             a.setFloat("number", -std::numeric_limits<double>::infinity());
             a.setFloat("level", std::numeric_limits<double>::infinity());
         },
         -100, 10.0f, "start"},
        {"objects and nested nodes",
         [](FAttributes& a) {
             a.setObject("number", new FAttributes, true);
             a.setObject("level", new UIntValue, true);
             a.setObject("title", new FAttributes, true);
         },
         50, 1.0f, "start"},
        {"integer extremes",
         [](FAttributes& a) { a.setInt("number", std::numeric_limits<Krelthorn::int64>::min()); },
         -100, 1.0f, "start"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        VctTrio trio;
        trio.setAll(50, 1.0f, "start");
        FAttributes attributes;
        row.fill(attributes);
        EXPECT_TRUE(trio.container.restoreFromAttributes(attributes));
        EXPECT_EQ(trio.number->getInt(), row.number);
        EXPECT_FLOAT_EQ(trio.level->getFloat(), row.level);
        EXPECT_STREQ(trio.title->getString().getText(), row.title);
        EXPECT_FALSE(std::isnan(trio.level->getFloat()));
    }
}

TEST(ValueContainerTest, ATargetThatEmptiesTheContainerDuringARestoreIsSurvived) {
    UValueContainer container;
    VctClearingTarget target;
    target.container = &container;
    container.addIntValue(0, 10, &target, 1, "a");
    container.addIntValue(0, 10, &target, 2, "b");
    container.addStringValue(&target, 3, "c");

    FAttributes attributes;
    attributes.setInt("a", 1);
    attributes.setInt("b", 2);
    attributes.setStringChars("c", "x", true);
    EXPECT_TRUE(container.restoreFromAttributes(attributes));
    EXPECT_EQ(target.updates, 1);
    EXPECT_EQ(container.getCount(), 0);

    container.addIntValue(0, 10, &target, 1, "a");
    container.addIntValue(0, 10, &target, 2, "b");
    FDefaults section("Panel", 0);
    section.setInt("a", 3);
    section.setInt("b", 4);
    EXPECT_TRUE(container.restoreAll(section));
    EXPECT_EQ(target.updates, 2);
    EXPECT_EQ(container.getCount(), 0);
}

TEST(ValueContainerTest, AsAControllerItAnswersValuesByNameAndTheDefaultsOtherwise) {
    UValueContainer container;
    UValue* value = container.addBoolValue(nullptr, 1, "v");
    IController& controller = container;
    EXPECT_EQ(controller.getValue("v"), value);
    EXPECT_EQ(controller.getValue("w"), nullptr);
    EXPECT_EQ(controller.getObject(), nullptr);
    EXPECT_FALSE(controller.testCondition("v"));
    EXPECT_EQ(controller.getSubController("v"), nullptr);
    controller.retain();
    EXPECT_EQ(controller.release(), 1u);
    EXPECT_EQ(value->getRefCount(), 1) << "retain and release touch no value";
}
