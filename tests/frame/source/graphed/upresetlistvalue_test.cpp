#include "frame/source/graphed/upresetlistvalue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/base/uhostservices.h"
#include "frame/source/graphed/fpresetlist.h"
#include "frame/source/graphed/fpresetpointer.h"
#include "frame/source/graphed/ipresetstorage.h"
#include "frame/source/graphed/ipresetvaluehook.h"
#include "frame/source/gui/ucommandmenuitem.h"
#include "frame/source/gui/umenu.h"
#include "frame/source/storage/fattributes.h"
#include "platform/ui/uidialogs.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"

// A settings object with one number: equal when the numbers are, stored as "Level".
class PlvSettings : public CmObject {
    CM_DECLARE_CLASS(PlvSettings, CmObject)
public:
    PlvSettings() = default;
    explicit PlvSettings(std::int32_t number) : level(number) {}
    PlvSettings(const PlvSettings& other) : CmObject(other), level(other.level) {}
    bool isEqual(const CmObject* other) const override {
        return other && other->isA("PlvSettings") &&
               static_cast<const PlvSettings*>(other)->level == level;
    }
    bool storeAttributes(FAttributes& attributes) override {
        return attributes.setInt("Level", level);
    }
    bool restoreAttributes(FAttributes& attributes) override {
        return attributes.getInt32("Level", level);
    }
    std::int32_t level = 0;
};
CM_DEFINE_CLASS(PlvSettings, CmObject);

namespace {

std::int32_t plvLevelOf(const CmObject* object) {
    return object && object->isA("PlvSettings") ? static_cast<const PlvSettings*>(object)->level
                                                : -1000;
}

// Counts what a dependent or a pointer client hears.
class PlvListener : public CmObject {
public:
    void update(CmObject* changedObject, std::int32_t message) override {
        if (message == kCmChanged) ++changes;
        lastObject = changedObject;
    }
    std::int32_t changes = 0;
    CmObject* lastObject = nullptr;
};

// An owner's storage: makes PlvSettings from the owner's level (or a name) and records
// what it is asked to apply.
class PlvStorage : public IPresetStorage {
public:
    CmObject* createPreset(CmObject* owner) override {
        ++created;
        if (failCreate) return nullptr;
        if (owner && owner->isA("CmString")) {
            madeFromName = static_cast<CmString*>(owner)->getText();
            return new PlvSettings(nextLevel);
        }
        return new PlvSettings(owner ? plvLevelOf(owner) : nextLevel);
    }
    bool applyPreset(CmObject* owner, CmObject* preset) override {
        appliedTo.push_back(owner);
        applied.push_back(plvLevelOf(preset));
        return true;
    }
    std::int32_t created = 0;
    bool failCreate = false;
    std::int32_t nextLevel = 77;
    std::string madeFromName;
    std::vector<CmObject*> appliedTo;
    std::vector<std::int32_t> applied;
};

// A hook with a few named entries that records what it performed.
class PlvHook : public CmObject, public IPresetValueHook {
public:
    explicit PlvHook(std::vector<std::string> names) : entryNames(std::move(names)) {}
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (obj && iid && Krelthorn::uidEquals(iid, IPresetValueHook::iid)) {
            addRefCount();
            *obj = static_cast<IPresetValueHook*>(this);
            return Krelthorn::kResultOk;
        }
        return CmObject::queryInterface(iid, obj);
    }
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    Krelthorn::FUnknown* unknown() { return static_cast<IPresetValueHook*>(this); }
    Krelthorn::int32 countEntries() override {
        return static_cast<Krelthorn::int32>(entryNames.size());
    }
    void getEntryName(Krelthorn::int32 entry, Krelthorn::String& name) override {
        name.assignChars(entryNames.at(static_cast<std::size_t>(entry)).c_str());
    }
    bool performEntry(Krelthorn::int32 entry, CmObject* target, IPresetStorage* storage) override {
        performed.push_back(entry);
        targets.push_back(target);
        storages.push_back(storage);
        return true;
    }
    std::vector<std::string> entryNames;
    std::vector<Krelthorn::int32> performed;
    std::vector<CmObject*> targets;
    std::vector<IPresetStorage*> storages;
};

class PlvNames : public IPresetNameCallback {
public:
    bool askPresetName(CmObject*, Krelthorn::String& name) override {
        ++asked;
        name.assignChars(answer.c_str());
        return accept;
    }
    std::string answer;
    bool accept = true;
    std::int32_t asked = 0;
};

// An in-memory list whose writes fail, as a full disk would make them.
class PlvFailingList : public FPresetList {
public:
    explicit PlvFailingList(const char* name) : FPresetList(name) {}
    Krelthorn::int32 addPreset(CmObject* object, const char* name, bool modifiable,
                               Krelthorn::int32 index = -1) override {
        if (failAdds) {
            if (object) object->releaseCount();
            return -1;
        }
        return FPresetList::addPreset(object, name, modifiable, index);
    }
    bool failAdds = false;
};

std::vector<std::string> plvNamesOf(FPresetList* list) {
    std::vector<std::string> names;
    for (Krelthorn::int32 at = 0; at < list->countPresets(); ++at) {
        const char* name = list->getPresetName(at);
        names.emplace_back(name ? name : "<null>");
    }
    return names;
}

std::string plvText(const UValue& value) {
    Krelthorn::String text;
    value.toString(text);
    return text.getText() ? text.getText() : "";
}

std::string plvTitle(UMenuItem* item) {
    return item && item->getTitle().getText() ? item->getTitle().getText() : "";
}

std::vector<Platform::DialogRequest> plvRequests() { return Platform::headlessDialogs().requests(); }

class UPresetListValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDependencies::getInstance();
        Platform::headlessDialogs().reset();
        // Root: A (1), B (2); sub-list S: C (3).
        root->addPreset(new PlvSettings(1), "A", true);
        root->addPreset(new PlvSettings(2), "B", true);
        sub = root->addSubList("S");
        sub->addPreset(new PlvSettings(3), "C", true);
    }
    void TearDown() override { Platform::headlessDialogs().reset(); }

    // A storage-mode value whose changes reach `listener` at once.
    CmRef<UPresetListValue> makeStorageValue(PlvStorage& storage, CmObject* owner) {
        CmRef<UPresetListValue> value(new UPresetListValue(owner, root.get(), &storage));
        value->setImmediateNotify(true);
        value->addDependent(&listener);
        return value;
    }
    void detach(UPresetListValue* value) { value->removeDependent(&listener); }

    CmRef<FPresetList> root{new FPresetList("Root")};
    FPresetList* sub = nullptr;
    PlvListener listener;
};

// ---- indexes and texts -----------------------------------------------------------------

TEST_F(UPresetListValueTest, IndexesCountTheTreeBreadthFirst) {
    EXPECT_EQ(UPresetListValue::countAllPresets(root.get()), 3);
    EXPECT_EQ(UPresetListValue::listOffset(root.get(), root.get()), 0);
    EXPECT_EQ(UPresetListValue::listOffset(root.get(), sub), 2);
    FPresetList stranger("X");
    EXPECT_EQ(UPresetListValue::listOffset(root.get(), &stranger), -1);

    // A deeper tree: S1 {B, S3 {D}}, S2 {C} under a root with A. Level by level:
    // A 0, B 1, C 2, D 3 (a depth-first walk would give D before C).
    FPresetList deep("Deep");
    deep.addPreset(new PlvSettings(1), "A", true);
    FPresetList* s1 = deep.addSubList("S1");
    FPresetList* s2 = deep.addSubList("S2");
    s1->addPreset(new PlvSettings(2), "B", true);
    FPresetList* s3 = s1->addSubList("S3");
    s3->addPreset(new PlvSettings(4), "D", true);
    s2->addPreset(new PlvSettings(3), "C", true);
    struct Case {
        Krelthorn::int32 index;
        FPresetList* list;
        Krelthorn::int32 inList;
    };
    const Case cases[] = {{0, &deep, 0}, {1, s1, 0}, {2, s2, 0}, {3, s3, 0}};
    for (const Case& c : cases) {
        FPresetList* found = nullptr;
        Krelthorn::int32 inList = -1;
        ASSERT_TRUE(UPresetListValue::resolveIndex(c.index, &deep, found, inList)) << c.index;
        EXPECT_EQ(found, c.list) << c.index;
        EXPECT_EQ(inList, c.inList) << c.index;
    }
    FPresetList* found = nullptr;
    Krelthorn::int32 inList = 0;
    EXPECT_FALSE(UPresetListValue::resolveIndex(4, &deep, found, inList));
    EXPECT_FALSE(UPresetListValue::resolveIndex(-1, &deep, found, inList));
    EXPECT_FALSE(UPresetListValue::resolveIndex(0, nullptr, found, inList));
    EXPECT_EQ(UPresetListValue::countAllPresets(&deep), 4);
    EXPECT_EQ(UPresetListValue::listOffset(&deep, s3), 3);
}

TEST_F(UPresetListValueTest, TextsNameThePresetAndItsSubList) {
    PlvStorage storage;
    CmRef<UPresetListValue> value(new UPresetListValue(nullptr, root.get(), &storage));
    EXPECT_EQ(value->getMin(), -1);
    EXPECT_EQ(value->getMax(), 2);
    EXPECT_EQ(plvText(*value), "-");
    const std::pair<std::int32_t, const char*> expected[] = {{0, "A"}, {1, "B"}, {2, "S - C"}};
    for (const auto& [index, text] : expected) {
        value->setInt(index);
        EXPECT_EQ(value->getInt(), index);
        EXPECT_EQ(plvText(*value), text);
    }
}

TEST_F(UPresetListValueTest, UnnamedPresetReadsAsNumberedPreset) {
    root->addPreset(new PlvSettings(4), "D", true);
    root->addPreset(new PlvSettings(5), "E", true);
    root->addPreset(new PlvSettings(6), "", true);  // value index 4
    PlvStorage storage;
    CmRef<UPresetListValue> value(new UPresetListValue(nullptr, root.get(), &storage));
    value->setInt(4);
    EXPECT_EQ(plvText(*value), "Preset 5");
    value->setInt(5);
    EXPECT_EQ(plvText(*value), "S - C");
    EXPECT_EQ(storage.applied, (std::vector<std::int32_t>{6, 3}));
}

// ---- hooks -----------------------------------------------------------------------------

TEST_F(UPresetListValueTest, HookEntriesFollowTheirSeparatorAfterThePresets) {
    PlvStorage storage;
    CmObject owner;
    CmRef<PlvHook> hook(new PlvHook({"Save Default", "Load Default", "Organise"}));
    CmRef<PlvHook> second(new PlvHook({"Other"}));
    {
        CmRef<UPresetListValue> value = makeStorageValue(storage, &owner);
        value->addHook(hook->unknown());
        EXPECT_EQ(hook->getRefCount(), 2);  // the value's hook list holds one
        EXPECT_EQ(value->getMax(), 6);
        value->addHook(second->unknown());
        EXPECT_EQ(value->getMax(), 8);

        value->setInt(1);
        ASSERT_EQ(listener.changes, 1);
        value->setInt(5);  // the hook's entry 1
        EXPECT_EQ(hook->performed, (std::vector<Krelthorn::int32>{1}));
        EXPECT_EQ(hook->targets.at(0), &owner);
        EXPECT_EQ(hook->storages.at(0), &storage);
        EXPECT_EQ(value->getInt(), 1);
        EXPECT_EQ(listener.changes, 1);
        value->setInt(3);  // the separator
        EXPECT_EQ(hook->performed.back(), -1);
        value->setInt(8);  // the second hook's only entry
        EXPECT_EQ(second->performed, (std::vector<Krelthorn::int32>{0}));
        value->setInt(100);  // limited to the last entry
        EXPECT_EQ(second->performed, (std::vector<Krelthorn::int32>{0, 0}));
        EXPECT_EQ(value->getInt(), 1);
        EXPECT_EQ(storage.applied, (std::vector<std::int32_t>{2}));

        // The texts of the hook group, read at positions the value only stores while
        // notification is off.
        const std::pair<std::int32_t, const char*> texts[] = {
            {3, "~-~"}, {4, "Save Default"}, {6, "Organise"}, {7, "~-~"}, {8, "Other"}};
        for (const auto& [index, text] : texts) {
            value->changeFlags(UValue::kNotifyOff, true);
            EXPECT_EQ(value->getMin(), 0);
            value->setInt(index);
            value->changeFlags(UValue::kNotifyOff, false);
            EXPECT_EQ(plvText(*value), text) << index;
        }
        detach(value.get());
    }
    EXPECT_EQ(hook->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 1);
}

TEST_F(UPresetListValueTest, HookWithoutOwnerIsPerformedForTheValue) {
    PlvStorage storage;
    CmRef<PlvHook> hook(new PlvHook({"One"}));
    CmRef<UPresetListValue> value(new UPresetListValue(nullptr, root.get(), &storage));
    value->addHook(hook->unknown());
    value->setInt(4);
    ASSERT_EQ(hook->performed, (std::vector<Krelthorn::int32>{0}));
    EXPECT_EQ(hook->targets.at(0), value.get());
}

TEST_F(UPresetListValueTest, MadeByClassNameIsEmpty) {
    CmRef<CmObject> made(createObjectByName("UPresetListValue"));
    ASSERT_TRUE(made && made->isA("UPresetListValue"));
    auto* value = static_cast<UPresetListValue*>(made.get());
    EXPECT_EQ(value->getList(), nullptr);
    EXPECT_EQ(value->getInt(), -1);
    EXPECT_EQ(value->getMax(), -1);
    EXPECT_EQ(value->countHooks(), 0);
    EXPECT_EQ(plvText(*value), "-");
    value->setInt(3);
    EXPECT_EQ(value->getInt(), -1);
    EXPECT_FALSE(value->storePreset());
    EXPECT_FALSE(value->removePreset());
    CmRef<UMenu> menu(value->buildPresetMenu());
    EXPECT_EQ(menu->countItems(), 0);
    EXPECT_EQ(Platform::headlessDialogs().requestCount(), 0u);
}

TEST_F(UPresetListValueTest, CopySharesListHooksAndCurrentSettings) {
    CmRef<PlvSettings> settings(new PlvSettings(1));
    CmRef<PlvHook> hook(new PlvHook({"Entry"}));
    CmRef<UPresetListValue> value(
        new UPresetListValue(settings.get(), root.get(), UPresetListValue::kModeObject));
    value->addHook(hook->unknown());
    {
        CmRef<CmObject> copied(value->clone());
        ASSERT_TRUE(copied && copied->isA("UPresetListValue"));
        auto* copy = static_cast<UPresetListValue*>(copied.get());
        EXPECT_EQ(copy->getList(), root.get());
        EXPECT_EQ(copy->getInt(), 0);
        EXPECT_EQ(copy->getCurrentObject(), settings.get());
        EXPECT_EQ(copy->getCurrentPointer().getClient(), copy);
        EXPECT_EQ(copy->getMax(), 4);
        EXPECT_EQ(hook->getRefCount(), 3);
        // Both follow the settings.
        settings->level = 2;
        settings->changed(kCmChanged);
        EXPECT_EQ(copy->getInt(), 1);
        EXPECT_EQ(value->getInt(), 1);
    }
    EXPECT_EQ(hook->getRefCount(), 2);
    settings->level = 1;
    settings->changed(kCmChanged);
    EXPECT_EQ(value->getInt(), 0);
}

// ---- setting and recalling -------------------------------------------------------------

TEST_F(UPresetListValueTest, SettingTheSameIndexRecallsWithoutAnnouncing) {
    PlvStorage storage;
    CmObject owner;
    CmRef<UPresetListValue> value = makeStorageValue(storage, &owner);
    value->setInt(1);
    EXPECT_EQ(listener.changes, 1);
    value->setInt(1);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(storage.applied, (std::vector<std::int32_t>{2, 2}));
    EXPECT_EQ(storage.appliedTo, (std::vector<CmObject*>{&owner, &owner}));

    value->changeFlags(UValue::kNotifyOff, true);
    value->setInt(2);
    value->changeFlags(UValue::kNotifyOff, false);
    EXPECT_EQ(value->getInt(), 2);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(storage.applied.size(), 2u);
    detach(value.get());
}

TEST_F(UPresetListValueTest, PresetWithoutObjectWarnsAndSelectsNone) {
    root->addPreset(nullptr, "Broken", true);  // value index 2; C moves to 3
    PlvStorage storage;
    CmObject owner;
    CmRef<UPresetListValue> value = makeStorageValue(storage, &owner);
    value->setInt(2);
    EXPECT_EQ(value->getInt(), -1);
    EXPECT_EQ(listener.changes, 2);  // the failure announces -1 as well
    EXPECT_TRUE(storage.applied.empty());
    const auto requests = plvRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, "Preset is invalid!");
    EXPECT_EQ(requests[0].buttons[0], "OK");
    EXPECT_FALSE(value->recallPreset());  // -1 names nothing
    detach(value.get());
}

TEST_F(UPresetListValueTest, MenuSelectMessageSetsTheTag) {
    PlvStorage storage;
    CmRef<UPresetListValue> value(new UPresetListValue(nullptr, root.get(), &storage));
    CmRef<FMessage> message(new FMessage("MenuSelect"));
    message->setInt("Tag", 2);
    EXPECT_EQ(value->handleMessage(message.get()), 1);
    EXPECT_EQ(value->getInt(), 2);
    CmRef<FMessage> other(new FMessage("Something"));
    other->setInt("Tag", 0);
    EXPECT_EQ(value->handleMessage(other.get()), 1);
    EXPECT_EQ(value->getInt(), 2);
    EXPECT_EQ(storage.applied, (std::vector<std::int32_t>{3}));
}

// ---- object and attributes mode --------------------------------------------------------

TEST_F(UPresetListValueTest, ObjectModeStartsAtTheMatchingPresetSilently) {
    CmRef<PlvSettings> settings(new PlvSettings(2));
    const std::int32_t queuedBefore = FDependencies::getInstance()->countDeferred();
    CmRef<UPresetListValue> value(
        new UPresetListValue(settings.get(), root.get(), UPresetListValue::kModeObject));
    EXPECT_EQ(value->getInt(), 1);
    EXPECT_EQ(value->getCurrentObject(), settings.get());
    EXPECT_EQ(FDependencies::getInstance()->countDeferred(), queuedBefore);
    EXPECT_FALSE(value->hasFlags(UValue::kNotifyOff));
    CmRef<PlvSettings> unmatched(new PlvSettings(42));
    CmRef<UPresetListValue> none(
        new UPresetListValue(unmatched.get(), root.get(), UPresetListValue::kModeObject));
    EXPECT_EQ(none->getInt(), -1);
}

TEST_F(UPresetListValueTest, FollowsEditsOfTheCurrentSettings) {
    CmRef<PlvSettings> settings(new PlvSettings(0));
    CmRef<UPresetListValue> value(
        new UPresetListValue(settings.get(), root.get(), UPresetListValue::kModeObject));
    value->setImmediateNotify(true);
    value->addDependent(&listener);
    EXPECT_EQ(value->getInt(), -1);

    settings->level = 2;  // now equal to B
    settings->changed(kCmChanged);
    EXPECT_EQ(value->getInt(), 1);
    EXPECT_EQ(listener.changes, 1);

    settings->changed(kCmChanged);  // still B: nothing new to announce
    EXPECT_EQ(listener.changes, 1);

    settings->level = 9;  // matches nothing
    settings->changed(kCmChanged);
    EXPECT_EQ(value->getInt(), -1);
    EXPECT_EQ(listener.changes, 2);

    // Only the root's own presets are compared: C lies in a sub-list.
    settings->level = 3;
    settings->changed(kCmChanged);
    EXPECT_EQ(value->getInt(), -1);
    detach(value.get());
}

TEST_F(UPresetListValueTest, ObjectModeRecallReplacesTheSettingsInEveryPointer) {
    CmRef<PlvSettings> settings(new PlvSettings(0));
    PlvListener otherClient;
    FPresetPointer other(settings.get(), &otherClient);
    CmRef<UPresetListValue> value(
        new UPresetListValue(settings.get(), root.get(), UPresetListValue::kModeObject));
    const std::int32_t before = settings->getRefCount();

    value->setInt(2);  // C
    CmObject* recalled = value->getCurrentObject();
    ASSERT_NE(recalled, nullptr);
    EXPECT_NE(recalled, settings.get());
    EXPECT_EQ(plvLevelOf(recalled), 3);
    // A clone: the list keeps its own object.
    EXPECT_NE(recalled, sub->getPresetObject(0));
    EXPECT_EQ(other.getObject(), recalled);
    EXPECT_EQ(otherClient.changes, 1);
    EXPECT_EQ(otherClient.lastObject, recalled);
    EXPECT_EQ(settings->getRefCount(), before - 2);

    // Editing the recalled settings reaches the value through its pointer.
    static_cast<PlvSettings*>(recalled)->level = 1;
    recalled->changed(kCmChanged);
    EXPECT_EQ(value->getInt(), 0);
}

TEST_F(UPresetListValueTest, AttributesModeStoresAndRestoresMembers) {
    CmRef<PlvSettings> settings(new PlvSettings(12));
    FPresetList attributes("Attributes");
    CmRef<UPresetListValue> value(
        new UPresetListValue(settings.get(), &attributes, UPresetListValue::kModeAttributes));
    Platform::headlessDialogs().scriptAskTextOk("Twelve");
    ASSERT_TRUE(value->storePreset());
    ASSERT_EQ(plvNamesOf(&attributes), (std::vector<std::string>{"Twelve"}));
    CmObject* stored = attributes.getPresetObject(0);
    ASSERT_NE(stored, nullptr);
    ASSERT_TRUE(stored->isA("FAttributes"));
    Krelthorn::int32 level = 0;
    EXPECT_TRUE(static_cast<FAttributes*>(stored)->getInt32("Level", level));
    EXPECT_EQ(level, 12);
    EXPECT_EQ(value->getInt(), 0);

    PlvListener client;
    FPresetPointer watcher(settings.get(), &client);
    settings->level = 5;
    settings->changed(kCmChanged);
    EXPECT_EQ(value->getInt(), 0);  // attributes mode does not follow
    const std::int32_t heardBefore = client.changes;
    value->setInt(0);
    EXPECT_EQ(settings->level, 12);
    EXPECT_EQ(value->getCurrentObject(), settings.get());  // restored in place
    EXPECT_EQ(client.changes, heardBefore + 1);
}

// ---- storing ---------------------------------------------------------------------------

TEST_F(UPresetListValueTest, StoringANewNameAppendsAndSelectsIt) {
    PlvStorage storage;
    PlvSettings owner(55);
    CmRef<UPresetListValue> value = makeStorageValue(storage, &owner);
    value->setInt(2);  // C in S: the new preset goes to S
    listener.changes = 0;
    Platform::headlessDialogs().scriptAskTextOk("Fresh");
    ASSERT_TRUE(value->storePreset());
    EXPECT_EQ(plvNamesOf(sub), (std::vector<std::string>{"C", "Fresh"}));
    EXPECT_EQ(plvLevelOf(sub->getPresetObject(1)), 55);
    EXPECT_EQ(value->getInt(), 3);
    EXPECT_EQ(listener.changes, 1);
    const auto requests = plvRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, Platform::DialogRequestKind::askText);
    EXPECT_EQ(requests[0].title, "Type In Preset Name");
    EXPECT_EQ(requests[0].text, "Name");
    EXPECT_EQ(requests[0].offeredText, "C");  // the modifiable current preset's name
    detach(value.get());
}

TEST_F(UPresetListValueTest, StoringAsksWithTheGivenPromptAndCanBeCancelled) {
    PlvStorage storage;
    PlvSettings owner(55);
    CmRef<UPresetListValue> value = makeStorageValue(storage, &owner);
    Platform::headlessDialogs().scriptAskTextCancel();
    EXPECT_FALSE(value->storePreset("Store the sound as"));
    EXPECT_EQ(plvNamesOf(root.get()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(listener.changes, 0);
    ASSERT_EQ(plvRequests().size(), 1u);
    EXPECT_EQ(plvRequests()[0].title, "Store the sound as");
    EXPECT_EQ(plvRequests()[0].offeredText, "");

    storage.failCreate = true;
    EXPECT_FALSE(value->storePreset());
    EXPECT_EQ(plvRequests().size(), 1u);  // no snapshot, no dialog
    detach(value.get());
}

TEST_F(UPresetListValueTest, OverwritingAModifiablePresetKeepsItsPlace) {
    PlvStorage storage;
    PlvSettings owner(88);
    CmRef<UPresetListValue> value = makeStorageValue(storage, &owner);
    root->addPreset(new PlvSettings(4), "Z", true);
    auto& dialogs = Platform::headlessDialogs();
    dialogs.scriptAskTextOk("B");
    dialogs.scriptMessageBox(1);  // "Overwrite"
    ASSERT_TRUE(value->storePreset());
    EXPECT_EQ(plvNamesOf(root.get()), (std::vector<std::string>{"A", "B", "Z"}));
    EXPECT_EQ(plvLevelOf(root->getPresetObject(1)), 88);
    EXPECT_EQ(value->getInt(), 1);
    const auto requests = plvRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].text,
              "There already is a preset named\n\"B\"!\nDo you want to overwrite it?");
    EXPECT_EQ(requests[1].buttons[0], "Overwrite");
    EXPECT_EQ(requests[1].buttons[1], "Cancel");

    // "Cancel" keeps the old preset.
    dialogs.reset();
    dialogs.scriptAskTextOk("A");
    dialogs.scriptMessageBox(2);
    EXPECT_FALSE(value->storePreset());
    EXPECT_EQ(plvLevelOf(root->getPresetObject(0)), 1);
    EXPECT_EQ(plvNamesOf(root.get()), (std::vector<std::string>{"A", "B", "Z"}));
    detach(value.get());
}

TEST_F(UPresetListValueTest, FixedPresetCannotBeOverwrittenAndOkAsksAgain) {
    root->addPreset(new PlvSettings(9), "Factory", false);
    PlvStorage storage;
    PlvSettings owner(31);
    CmRef<UPresetListValue> value = makeStorageValue(storage, &owner);
    value->setInt(2);  // the fixed preset: no name is proposed
    auto& dialogs = Platform::headlessDialogs();
    dialogs.reset();
    dialogs.scriptAskTextOk("Factory");
    dialogs.scriptMessageBox(1);  // "OK": ask again
    dialogs.scriptAskTextOk("Mine");
    ASSERT_TRUE(value->storePreset());
    EXPECT_EQ(plvNamesOf(root.get()), (std::vector<std::string>{"A", "B", "Factory", "Mine"}));
    EXPECT_EQ(plvLevelOf(root->getPresetObject(2)), 9);
    EXPECT_EQ(value->getInt(), 3);
    const auto requests = plvRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].offeredText, "");
    EXPECT_EQ(requests[1].text,
              "There already is a preset named\n\"Factory\"!\nIt is read only. You can not "
              "overwrite it!");
    EXPECT_EQ(requests[1].buttons[0], "OK");
    EXPECT_EQ(requests[1].buttons[1], "Cancel");
    EXPECT_EQ(requests[2].kind, Platform::DialogRequestKind::askText);
    EXPECT_EQ(requests[2].offeredText, "");  // the proposal stays the same

    // "Cancel" at the warning ends storing.
    dialogs.reset();
    dialogs.scriptAskTextOk("Factory");
    dialogs.scriptMessageBox(2);
    EXPECT_FALSE(value->storePreset());
    EXPECT_EQ(plvRequests().size(), 2u);
    detach(value.get());
}

TEST_F(UPresetListValueTest, NameCallbackClashIsRefusedWithoutDialog) {
    PlvStorage storage;
    PlvSettings owner(3);
    PlvNames names;
    CmRef<UPresetListValue> value = makeStorageValue(storage, &owner);
    value->setNameCallback(&names);
    names.answer = "B";
    EXPECT_FALSE(value->storePreset());
    names.accept = false;
    names.answer = "New";
    EXPECT_FALSE(value->storePreset());
    EXPECT_EQ(Platform::headlessDialogs().requestCount(), 0u);
    EXPECT_EQ(plvNamesOf(root.get()), (std::vector<std::string>{"A", "B"}));

    names.accept = true;
    ASSERT_TRUE(value->storePreset());
    EXPECT_EQ(names.asked, 3);
    EXPECT_EQ(plvNamesOf(root.get()), (std::vector<std::string>{"A", "B", "New"}));
    EXPECT_EQ(Platform::headlessDialogs().requestCount(), 0u);
    detach(value.get());
}

TEST_F(UPresetListValueTest, StorageMakesThePresetFromTheNameWhenAsked) {
    PlvStorage storage;
    storage.nextLevel = 64;
    CmRef<UPresetListValue> value(new UPresetListValue(nullptr, root.get(), &storage));
    Platform::headlessDialogs().scriptAskTextOk("Named");
    // Without the flag and without an owner the storage is asked for the owner's state.
    ASSERT_TRUE(value->storePreset());
    EXPECT_EQ(storage.madeFromName, "");
    value->changeFlags(UPresetListValue::kStoreFromName, true);
    Platform::headlessDialogs().scriptAskTextOk("By Name");
    ASSERT_TRUE(value->storePreset());
    EXPECT_EQ(storage.madeFromName, "By Name");
    EXPECT_EQ(plvNamesOf(root.get()), (std::vector<std::string>{"A", "B", "Named", "By Name"}));
    EXPECT_EQ(plvLevelOf(root->getPresetObject(3)), 64);
}

TEST_F(UPresetListValueTest, ObjectModeStoresACloneOfTheSettings) {
    CmRef<PlvSettings> settings(new PlvSettings(21));
    CmRef<UPresetListValue> value(
        new UPresetListValue(settings.get(), root.get(), UPresetListValue::kModeObject));
    Platform::headlessDialogs().scriptAskTextOk("Clone");
    ASSERT_TRUE(value->storePreset());
    CmObject* stored = root->getPresetObject(2);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, settings.get());
    EXPECT_EQ(plvLevelOf(stored), 21);
    EXPECT_EQ(value->getInt(), 2);
    settings->level = 22;  // the stored preset does not change with the settings
    EXPECT_EQ(plvLevelOf(stored), 21);

    CmRef<UPresetListValue> empty(new UPresetListValue(nullptr, root.get(),
                                                       UPresetListValue::kModeObject));
    Platform::headlessDialogs().scriptAskTextOk("Nothing");
    EXPECT_FALSE(empty->storePreset());
}

// Names typed by the user may become file names: separators, drive colons, control
// characters, "." and "..", edge blanks and dots and over-long names are refused.
TEST_F(UPresetListValueTest, IllegalTypedNamesAreRefused) {
    PlvStorage storage;
    PlvSettings owner(7);
    CmRef<UPresetListValue> value(new UPresetListValue(&owner, root.get(), &storage));
    const std::string tooLong(kMaxPresetNameLength + 1, 'n');
    const char* names[] = {"../escape", "a/b", "a\\b", "c:d", ".", "..", " lead", "trail ",
                           "dot.", "tab\tname", tooLong.c_str()};
    for (const char* name : names) {
        auto& dialogs = Platform::headlessDialogs();
        dialogs.reset();
        dialogs.scriptAskTextOk(name);
        dialogs.scriptMessageBox(1);
        dialogs.scriptAskTextCancel();
        EXPECT_FALSE(value->storePreset()) << name;
        const auto requests = plvRequests();
        ASSERT_EQ(requests.size(), 3u) << name;
        EXPECT_EQ(requests[1].kind, Platform::DialogRequestKind::messageBox) << name;
        EXPECT_NE(requests[1].text.find("can not be used for a preset"), std::string::npos);
        EXPECT_EQ(plvNamesOf(root.get()), (std::vector<std::string>{"A", "B"})) << name;
    }
    // The longest allowed name still goes through.
    const std::string longest(kMaxPresetNameLength, 'n');
    Platform::headlessDialogs().reset();
    Platform::headlessDialogs().scriptAskTextOk(longest);
    EXPECT_TRUE(value->storePreset());
    EXPECT_EQ(plvNamesOf(root.get()).back(), longest);

    // Typed text and the rename dialog refuse them as well.
    value->setInt(0);
    EXPECT_EQ(value->setText("x/y"), Krelthorn::kResultFalse);
    EXPECT_EQ(value->setText(".."), Krelthorn::kResultFalse);
    EXPECT_EQ(plvNamesOf(root.get()).front(), "A");
}

TEST_F(UPresetListValueTest, FailedWriteKeepsTheOverwrittenPreset) {
    CmRef<PlvFailingList> failing(new PlvFailingList("Failing"));
    failing->addPreset(new PlvSettings(1), "Keep", true);
    failing->failAdds = true;
    PlvStorage storage;
    PlvSettings owner(2);
    CmRef<UPresetListValue> value(new UPresetListValue(&owner, failing.get(), &storage));
    value->setImmediateNotify(true);
    value->addDependent(&listener);
    value->setInt(0);
    listener.changes = 0;
    auto& dialogs = Platform::headlessDialogs();
    dialogs.reset();
    dialogs.scriptAskTextOk("Keep");
    dialogs.scriptMessageBox(1);  // "Overwrite"
    dialogs.scriptMessageBox(1);  // the failure's "OK"
    EXPECT_FALSE(value->storePreset());
    EXPECT_EQ(plvNamesOf(failing.get()), (std::vector<std::string>{"Keep"}));
    EXPECT_EQ(plvLevelOf(failing->getPresetObject(0)), 1);
    EXPECT_EQ(value->getInt(), 0);
    EXPECT_EQ(listener.changes, 0);
    const auto requests = plvRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].text, "The preset could not be stored!");
    value->removeDependent(&listener);
}

TEST_F(UPresetListValueTest, NameIsNeverReadAsAFormat) {
    root->addPreset(new PlvSettings(1), "%s%n%d", true);
    PlvStorage storage;
    PlvSettings owner(2);
    CmRef<UPresetListValue> value(new UPresetListValue(&owner, root.get(), &storage));
    auto& dialogs = Platform::headlessDialogs();
    dialogs.scriptAskTextOk("%s%n%d");
    dialogs.scriptMessageBox(2);
    EXPECT_FALSE(value->storePreset());
    const auto requests = plvRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].text,
              "There already is a preset named\n\"%s%n%d\"!\nDo you want to overwrite it?");
}

// Translations come from outside files: one whose placeholders differ from the source
// text is not used (and never handed to a formatter). The translations here are all
// malformed, so the table (which lives for the whole run) changes no other test.
TEST_F(UPresetListValueTest, MalformedTranslationsFallBackToTheSourceText) {
    const std::string code = gTranslator->currentLanguageCode();
    auto entry = [&](const char* key, const char* text) {
        return std::string("<String Key=\"") + key + "\"><" + code + ">" + text + "</" + code +
               "></String>";
    };
    const std::string table =
        "<StringTable>" +
        entry("There already is a preset named\\n\\\"%s\\\"!\\nDo you want to overwrite it?",
              "%d %s %n") +
        entry("Preset %d", "%s Nr. %d") + "</StringTable>";
    ASSERT_TRUE(gTranslator->loadFromMemory(table.data(), table.size()));
    ASSERT_STREQ(gTranslator->translate("Preset %d"), "%s Nr. %d");
    ASSERT_STREQ(gTranslator->translate(
                     "There already is a preset named\n\"%s\"!\nDo you want to overwrite it?"),
                 "%d %s %n");

    root->addPreset(new PlvSettings(6), "", true);  // value index 2
    PlvStorage storage;
    PlvSettings owner(2);
    CmRef<UPresetListValue> value(new UPresetListValue(&owner, root.get(), &storage));
    value->setInt(2);
    EXPECT_EQ(plvText(*value), "Preset 3");
    auto& dialogs = Platform::headlessDialogs();
    dialogs.scriptAskTextOk("B");
    dialogs.scriptMessageBox(2);
    EXPECT_FALSE(value->storePreset());
    const auto requests = plvRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].text,
              "There already is a preset named\n\"B\"!\nDo you want to overwrite it?");
}

// ---- folder lists ----------------------------------------------------------------------

TEST_F(UPresetListValueTest, FolderListOverwriteReplacesTheFileAndLeavesNoOther) {
    TestSupport::TempFolder temp("plv-folder");
    ASSERT_FALSE(temp.path().empty());
    const std::string folder = temp / "Sounds";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    CmRef<FFilePresetList> files(new FFilePresetList(nativeFolderPath(folder)));
    PlvSettings first(1);
    PlvSettings second(2);
    ASSERT_GE(files->addPreset(&first, "Alpha", true), 0);
    ASSERT_GE(files->addPreset(&second, "Beta", true), 0);

    PlvStorage storage;
    PlvSettings owner(70);
    {
        CmRef<UPresetListValue> value(new UPresetListValue(&owner, files.get(), &storage));
        value->setInt(1);  // Beta
        EXPECT_EQ(storage.applied, (std::vector<std::int32_t>{2}));
        auto& dialogs = Platform::headlessDialogs();
        dialogs.reset();
        dialogs.scriptAskTextOk("Alpha");
        dialogs.scriptMessageBox(1);  // "Overwrite"
        ASSERT_TRUE(value->storePreset());
        // The list may hold its presets in another order until it reads the folder again;
        // the value selects the stored preset wherever it is.
        std::vector<std::string> names = plvNamesOf(files.get());
        ASSERT_EQ(names.size(), 2u);
        const Krelthorn::int32 alpha = names[0] == "Alpha" ? 0 : 1;
        EXPECT_EQ(names[static_cast<std::size_t>(alpha)], "Alpha");
        EXPECT_EQ(names[static_cast<std::size_t>(1 - alpha)], "Beta");
        EXPECT_EQ(value->getInt(), alpha);
        EXPECT_FALSE(files->isPresetRenamed(alpha));
        EXPECT_EQ(storage.created, 1);

        // A path typed as a name writes nothing anywhere.
        dialogs.reset();
        dialogs.scriptAskTextOk("../Escape");
        dialogs.scriptMessageBox(1);
        dialogs.scriptAskTextCancel();
        EXPECT_FALSE(value->storePreset());
    }
    std::vector<std::string> onDisk;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        onDisk.push_back(entry.path().filename().string());
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, (std::vector<std::string>{"Alpha.xml", "Beta.xml"}));
    std::vector<std::string> inTemp;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
        inTemp.push_back(entry.path().filename().string());
    EXPECT_EQ(inTemp, (std::vector<std::string>{"Sounds"}));

    // A new list over the folder reads the overwritten settings.
    CmRef<FFilePresetList> reread(new FFilePresetList(nativeFolderPath(folder)));
    ASSERT_EQ(plvNamesOf(reread.get()), (std::vector<std::string>{"Alpha", "Beta"}));
    CmRef<CmObject> alpha(reread->getPresetObject(0));
    EXPECT_EQ(plvLevelOf(alpha.get()), 70);
    CmRef<CmObject> beta(reread->getPresetObject(1));
    EXPECT_EQ(plvLevelOf(beta.get()), 2);
}

TEST_F(UPresetListValueTest, FolderListRecallUsesTheObjectReadFromTheFile) {
    TestSupport::TempFolder temp("plv-recall");
    ASSERT_FALSE(temp.path().empty());
    CmRef<FFilePresetList> files(new FFilePresetList(nativeFolderPath(temp.path())));
    PlvSettings stored(8);
    ASSERT_GE(files->addPreset(&stored, "Eight", true), 0);
    CmRef<PlvSettings> settings(new PlvSettings(0));
    PlvListener otherClient;
    FPresetPointer other(settings.get(), &otherClient);
    CmRef<UPresetListValue> value(
        new UPresetListValue(settings.get(), files.get(), UPresetListValue::kModeObject));
    value->setInt(0);
    CmObject* recalled = value->getCurrentObject();
    EXPECT_NE(recalled, settings.get());
    EXPECT_EQ(plvLevelOf(recalled), 8);
    EXPECT_EQ(other.getObject(), recalled);
    EXPECT_EQ(otherClient.changes, 1);
    // The pointers hold the only references: nothing of the read object leaks.
    EXPECT_EQ(recalled->getRefCount(), 2);
    // A folder list is not followed: its objects live in files.
    static_cast<PlvSettings*>(recalled)->level = 1;
    recalled->changed(kCmChanged);
    EXPECT_EQ(value->getInt(), 0);
}

// ---- removing and renaming -------------------------------------------------------------

TEST_F(UPresetListValueTest, RemovingDropsAModifiablePresetAndSelectsNone) {
    root->addPreset(new PlvSettings(9), "Fixed", false);
    PlvStorage storage;
    CmRef<UPresetListValue> value(new UPresetListValue(nullptr, root.get(), &storage));
    EXPECT_FALSE(value->removePreset());
    value->setInt(2);  // Fixed
    EXPECT_FALSE(value->isCurrentModifiable());
    EXPECT_TRUE(value->removePreset());
    EXPECT_EQ(value->getInt(), -1);
    EXPECT_EQ(plvNamesOf(root.get()), (std::vector<std::string>{"A", "B", "Fixed"}));
    value->setInt(3);  // C
    EXPECT_TRUE(value->isCurrentModifiable());
    EXPECT_TRUE(value->removePreset());
    EXPECT_EQ(value->getInt(), -1);
    EXPECT_EQ(sub->countPresets(), 0);
}

TEST_F(UPresetListValueTest, RenamingAsksForANewName) {
    root->addPreset(new PlvSettings(9), "Fixed", false);
    PlvStorage storage;
    CmRef<UPresetListValue> value(new UPresetListValue(nullptr, root.get(), &storage));
    value->setImmediateNotify(true);
    value->addDependent(&listener);
    auto& dialogs = Platform::headlessDialogs();

    EXPECT_FALSE(value->renamePreset());  // nothing selected
    value->setInt(2);
    listener.changes = 0;
    EXPECT_FALSE(value->renamePreset());  // fixed
    EXPECT_EQ(dialogs.requestCount(), 0u);

    value->setInt(0);
    listener.changes = 0;
    dialogs.scriptAskTextOk("A");  // the old name: nothing to do
    EXPECT_TRUE(value->renamePreset());
    EXPECT_EQ(listener.changes, 0);
    EXPECT_EQ(plvRequests().at(0).offeredText, "A");
    EXPECT_EQ(plvRequests().at(0).title, "Type In Preset Name");

    dialogs.reset();
    dialogs.scriptAskTextOk("");       // empty: ask again
    dialogs.scriptAskTextOk("Fixed");  // another preset's name: warning
    dialogs.scriptMessageBox(1);       // "OK": ask again
    dialogs.scriptAskTextOk("Renamed");
    EXPECT_TRUE(value->renamePreset());
    EXPECT_EQ(plvNamesOf(root.get()), (std::vector<std::string>{"Renamed", "B", "Fixed"}));
    EXPECT_TRUE(root->isPresetRenamed(0));
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(plvRequests().size(), 4u);

    dialogs.reset();
    dialogs.scriptAskTextOk("B");
    dialogs.scriptMessageBox(2);  // "Cancel"
    EXPECT_FALSE(value->renamePreset());
    EXPECT_EQ(plvNamesOf(root.get()).front(), "Renamed");

    PlvNames names;
    value->setNameCallback(&names);
    dialogs.reset();
    dialogs.scriptAskTextOk("B");
    EXPECT_FALSE(value->renamePreset());
    EXPECT_EQ(plvRequests().size(), 1u);  // no warning under a name callback
    detach(value.get());
}

TEST_F(UPresetListValueTest, TypedTextRenamesTheSelectedPresetSilently) {
    PlvStorage storage;
    CmObject owner;
    CmRef<UPresetListValue> value = makeStorageValue(storage, &owner);
    EXPECT_EQ(value->setText("Nothing"), Krelthorn::kResultFalse);
    value->setInt(2);
    listener.changes = 0;
    EXPECT_EQ(value->setText("Typed"), Krelthorn::kResultOk);
    EXPECT_EQ(plvNamesOf(sub), (std::vector<std::string>{"Typed"}));
    EXPECT_EQ(plvText(*value), "S - Typed");
    EXPECT_EQ(listener.changes, 0);
    detach(value.get());
}

// ---- the menu --------------------------------------------------------------------------

TEST_F(UPresetListValueTest, MenuPutsSubMenusFirstAndTagsFollowTheIndexes) {
    PlvStorage storage;
    CmRef<UPresetListValue> value(new UPresetListValue(nullptr, root.get(), &storage));
    value->setInt(2);
    CmRef<UMenu> menu(value->buildPresetMenu());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->hasFlags(UMenuItem::kFixedMnemonic));
    ASSERT_EQ(menu->countItems(), 3);
    UMenu* subMenu = menu->getItemAt(0)->getSubMenu();
    ASSERT_NE(subMenu, nullptr);
    EXPECT_EQ(plvTitle(subMenu), "S");
    EXPECT_TRUE(subMenu->hasFlags(UMenuItem::kFixedMnemonic));
    struct Expected {
        UMenuItem* item;
        const char* title;
        std::int32_t tag;
        bool checked;
    };
    const Expected expected[] = {{menu->getItemAt(1), "A", 0, false},
                                 {menu->getItemAt(2), "B", 1, false},
                                 {subMenu->getItemAt(0), "C", 2, true}};
    for (const Expected& e : expected) {
        ASSERT_TRUE(e.item && e.item->isA("UCommandMenuItem")) << e.title;
        auto* item = static_cast<UCommandMenuItem*>(e.item);
        EXPECT_EQ(plvTitle(item), e.title);
        EXPECT_EQ(item->getTag(), e.tag) << e.title;
        EXPECT_EQ(item->isChecked(), e.checked) << e.title;
        EXPECT_EQ(item->getTarget(), value.get()) << e.title;
    }
    // Choosing B sends its tag to the value.
    ASSERT_TRUE(menu->getItemAt(2)->select());
    EXPECT_EQ(value->getInt(), 1);
    EXPECT_EQ(storage.applied, (std::vector<std::int32_t>{3, 2}));
}

TEST_F(UPresetListValueTest, MenuAppendsToAGivenMenuAfterOneSeparator) {
    CmRef<UMenu> menu(new UMenu("Presets"));
    menu->addNewItem("Store...");
    PlvListener target;
    UMenu* answered = UPresetListValue::buildPresetMenu(root.get(), -1, &target, menu.get(), true);
    EXPECT_EQ(answered, menu.get());
    ASSERT_EQ(menu->countItems(), 5);
    EXPECT_EQ(plvTitle(menu->getItemAt(0)), "Store...");
    EXPECT_TRUE(menu->getItemAt(1)->isSeparator());
    EXPECT_EQ(plvTitle(menu->getItemAt(2)), "S");
    EXPECT_EQ(plvTitle(menu->getItemAt(3)), "A");
    EXPECT_EQ(plvTitle(menu->getItemAt(4)), "B");
    Krelthorn::int32 separators = 0;
    for (Krelthorn::int32 at = 0; at < menu->countItems(); ++at)
        separators += menu->getItemAt(at)->isSeparator() ? 1 : 0;
    EXPECT_EQ(separators, 1);
    for (Krelthorn::int32 at = 0; at < menu->countLeaves(); ++at)
        EXPECT_FALSE(menu->getLeafAt(at)->isChecked());

    // An empty tree adds no separator at all.
    FPresetList empty("Empty");
    CmRef<UMenu> bare(UPresetListValue::buildPresetMenu(&empty, 0, &target, nullptr, true));
    EXPECT_EQ(bare->countItems(), 0);
}

}  // namespace
