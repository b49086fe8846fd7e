#include "frame/source/graphed/geditmodifiers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/graphed/gpreferencemanager.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/gui/ukeycode.h"
#include "frame/source/gui/urect.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "tests/support/fakeuiclock.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempfolder.h"

namespace {

constexpr std::int32_t kEmShift = UKeyCode::kShift;
constexpr std::int32_t kEmAlt = UKeyCode::kAlt;
constexpr std::int32_t kEmCtrl = UKeyCode::kCtrl;
constexpr std::int32_t kEmMeta = UKeyCode::kMeta;

using EmPairs = std::vector<std::pair<std::string, std::int32_t>>;

// The (action, bits) pairs of a group, in its order.
EmPairs emPairs(const GEditModifiers& group) {
    EmPairs pairs;
    for (std::int32_t i = 0; i < group.countActions(); ++i)
        pairs.emplace_back(group.getActionName(i), group.getModifierAt(i));
    return pairs;
}

std::vector<std::string> emGroupNames(const GEditModifierPool& pool) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < pool.countGroups(); ++i)
        names.emplace_back(pool.groupAt(i)->getName().getText());
    return names;
}

GEditModifiers* emSizeObjects() {
    auto* group = new GEditModifiers("Size Objects");
    group->setModifier("Disable Snapping", kEmCtrl);
    group->setModifier("Repeat Event", kEmAlt);
    group->setModifier("Common Position", 0);
    group->setModifier("Time Stretch", 0);
    return group;
}

std::string emReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void emWriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The one file of that name below the folder; empty when there is none.
std::string emFindFile(const std::string& folder, const std::string& name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.path().filename() == name) return entry.path().string();
    }
    return {};
}

// --- groups ----------------------------------------------------------------------------

TEST(GEditModifiersTest, ActionsKeepTheirRegistrationOrderAndChangeInPlace) {
    CmRef<GEditModifiers> group(new GEditModifiers("Select Tool"));
    EXPECT_TRUE(group->setModifier("Split Event", kEmAlt));
    EXPECT_TRUE(group->setModifier("Slip Event", kEmCtrl | kEmAlt));
    EXPECT_TRUE(group->setModifier("Edit Velocity", kEmShift | kEmCtrl));
    // Set again: same place, new bits, no second entry.
    EXPECT_TRUE(group->setModifier("Split Event", kEmShift));
    EXPECT_EQ(emPairs(*group), (EmPairs{{"Split Event", kEmShift},
                                        {"Slip Event", kEmCtrl | kEmAlt},
                                        {"Edit Velocity", kEmShift | kEmCtrl}}));
    EXPECT_FALSE(group->setModifier(nullptr, kEmAlt));
    EXPECT_FALSE(group->setModifier("", kEmAlt));
    EXPECT_EQ(group->countActions(), 3);
}

TEST(GEditModifiersTest, UnknownGroupOrActionReadsAsZero) {
    CmRef<GEditModifierPool> pool(new GEditModifierPool);
    pool->addGroup(emSizeObjects());
    const struct {
        const char* label;
        const char* group;
        const char* action;
        std::int32_t expected;
    } cases[] = {
        {"registered", "Size Objects", "Disable Snapping", kEmCtrl},
        {"registered without combination", "Size Objects", "Time Stretch", 0},
        {"unknown action", "Size Objects", "Constrain Direction", 0},
        {"action of another case", "Size Objects", "disable snapping", 0},
        {"unknown group", "Trim Tool", "Trim Start", 0},
        {"null action", "Size Objects", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(GEditModifiers::getModifier(pool->findGroup(c.group), c.action), c.expected);
    }
    EXPECT_EQ(pool->findGroup("Trim Tool"), nullptr);
    EXPECT_EQ(pool->findGroup(nullptr), nullptr);
}

TEST(GEditModifiersTest, AnActionIsHeldOnlyOnItsExactNonZeroCombination) {
    CmRef<GEditModifiers> group(emSizeObjects());
    const struct {
        const char* action;
        std::int32_t held;
        bool expected;
    } cases[] = {
        {"Disable Snapping", kEmCtrl, true},
        {"Disable Snapping", kEmCtrl | kEmShift, false},  // more keys than assigned
        {"Disable Snapping", 0, false},
        {"Repeat Event", kEmAlt, true},
        {"Time Stretch", 0, false},  // no combination is never chosen
        {"Missing", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " held " + std::to_string(c.held));
        EXPECT_EQ(GEditModifiers::isHeld(group.get(), c.action, c.held), c.expected);
    }
    EXPECT_FALSE(GEditModifiers::isHeld(nullptr, "Disable Snapping", kEmCtrl));
}

TEST(GEditModifiersTest, MissingPositionsReadAsNothingAndRefuseChanges) {
    CmRef<GEditModifiers> group(emSizeObjects());
    for (const std::int32_t index : {-1, 4, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(group->getActionName(index), nullptr);
        EXPECT_EQ(group->getModifierAt(index), 0);
        EXPECT_FALSE(group->setModifierAt(index, kEmShift));
    }
    EXPECT_TRUE(group->setModifierAt(3, kEmShift | kEmMeta));
    EXPECT_EQ(GEditModifiers::getModifier(group.get(), "Time Stretch"), kEmShift | kEmMeta);
    CmRef<GEditModifiers> empty(new GEditModifiers);
    EXPECT_EQ(empty->countActions(), 0);
    EXPECT_EQ(empty->getActionName(0), nullptr);
    EXPECT_STREQ(empty->getName().getText(), "");
}

TEST(GEditModifiersTest, DuplicatesAreEqualNonZeroCombinations) {
    const struct {
        const char* label;
        std::vector<std::int32_t> bits;
        bool expected;
    } cases[] = {
        {"no actions", {}, false},
        {"all different", {kEmAlt, kEmCtrl, kEmShift | kEmAlt}, false},
        {"two without combination", {0, kEmAlt, 0}, false},
        {"first and last equal", {kEmCtrl, kEmAlt, kEmShift, kEmCtrl}, true},
        {"neighbours equal", {kEmShift, kEmAlt | kEmCtrl, kEmAlt | kEmCtrl}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<GEditModifiers> group(new GEditModifiers("Group"));
        for (size_t i = 0; i < c.bits.size(); ++i)
            group->setModifier(("Action " + std::to_string(i)).c_str(), c.bits[i]);
        EXPECT_EQ(group->hasDuplicates(), c.expected);
    }
}

TEST(GEditModifiersTest, StoreWritesModifierTextsAndNone) {
    CmRef<GEditModifiers> group(new GEditModifiers("Drag & Drop"));
    group->setModifier("Copy", kEmAlt);
    group->setModifier("Shared Copy", kEmShift | kEmAlt);
    group->setModifier("Constraint Direction", kEmCtrl);
    group->setModifier("Everything", kEmShift | kEmAlt | kEmCtrl | kEmMeta);
    group->setModifier("Nothing", 0);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(group->storeAttributes(*node));
    const struct {
        const char* action;
        const char* text;
    } expected[] = {
        {"Copy", "Alt"},
        {"Shared Copy", "Shift+Alt"},
        {"Constraint Direction", "Ctrl"},
        {"Everything", "Shift+Ctrl+Alt+Meta"},
        {"Nothing", "none"},
    };
    EXPECT_EQ(node->getAttributeCount(), 5);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.action);
        ASSERT_NE(node->getStringChars(e.action), nullptr);
        EXPECT_STREQ(node->getStringChars(e.action), e.text);
    }
}

TEST(GEditModifiersTest, RestoreReadsEveryModifierWordAnywhereInTheText) {
    const struct {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"Shift+Option", kEmShift | kEmAlt},
        {"Shift+Alt", kEmShift | kEmAlt},
        {"Command", kEmCtrl},
        {"Ctrl", kEmCtrl},
        {"Control", kEmMeta},
        {"Meta+Shift", kEmMeta | kEmShift},
        {"Alt+Ctrl", kEmAlt | kEmCtrl},
        {"none", 0},
        {"", 0},
        {"shift", 0},  // the words are matched with their case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CmRef<GEditModifiers> group(new GEditModifiers("Group"));
        group->setModifier("Action", kEmCtrl | kEmAlt | kEmShift);
        CmRef<FAttributes> node(new FAttributes);
        node->setStringChars("Action", c.text, true);
        EXPECT_TRUE(group->restoreAttributes(*node));
        EXPECT_EQ(group->getModifierAt(0), c.expected);
    }
}

TEST(GEditModifiersTest, TwoActionsReadWithTheSameBitsLeaveTheGroupAsItWas) {
    CmRef<GEditModifiers> group(emSizeObjects());
    group->setModifier("Time Stretch", kEmShift);
    const EmPairs before = emPairs(*group);
    CmRef<FAttributes> node(new FAttributes);
    // A valid change for one action, and Alt for two of them.
    node->setStringChars("Common Position", "Shift+Ctrl", true);
    node->setStringChars("Disable Snapping", "Alt", true);
    node->setStringChars("Repeat Event", "Alt", true);
    EXPECT_TRUE(group->restoreAttributes(*node));
    EXPECT_EQ(emPairs(*group), before);
    EXPECT_FALSE(group->hasDuplicates());
}

TEST(GEditModifiersTest, RestoreIgnoresUnknownActionsAndKeepsThoseNotNamed) {
    CmRef<GEditModifiers> group(emSizeObjects());
    CmRef<FAttributes> node(new FAttributes);
    node->setStringChars("Repeat Event", "Shift", true);
    node->setStringChars("Not An Action", "Ctrl", true);
    // Only texts carry combinations.
    node->setInt("Time Stretch", kEmMeta);
    EXPECT_TRUE(group->restoreAttributes(*node));
    EXPECT_EQ(emPairs(*group), (EmPairs{{"Disable Snapping", kEmCtrl},
                                        {"Repeat Event", kEmShift},
                                        {"Common Position", 0},
                                        {"Time Stretch", 0}}));
}

TEST(GEditModifiersTest, CopyHasTheNameAndOwnActions) {
    CmRef<GEditModifiers> group(emSizeObjects());
    CmRef<GEditModifiers> copy(static_cast<GEditModifiers*>(group->clone()));
    EXPECT_STREQ(copy->getName().getText(), "Size Objects");
    EXPECT_EQ(emPairs(*copy), emPairs(*group));
    copy->setModifier("Disable Snapping", kEmMeta);
    copy->setModifier("Added", kEmShift);
    EXPECT_EQ(GEditModifiers::getModifier(group.get(), "Disable Snapping"), kEmCtrl);
    EXPECT_EQ(group->countActions(), 4);
}

// --- pools ----------------------------------------------------------------------------

TEST(GEditModifierPoolTest, FindGroupAnswersTheFirstOfItsName) {
    CmRef<GEditModifierPool> pool(new GEditModifierPool);
    auto* first = new GEditModifiers("Trim Tool");
    auto* second = new GEditModifiers("Trim Tool");
    ASSERT_TRUE(pool->addGroup(new GEditModifiers("Erase Tool")));
    ASSERT_TRUE(pool->addGroup(first));
    ASSERT_TRUE(pool->addGroup(second));
    EXPECT_EQ(pool->findGroup("Trim Tool"), first);
    EXPECT_EQ(pool->countGroups(), 3);
    EXPECT_EQ(pool->groupAt(3), nullptr);
    EXPECT_EQ(pool->groupAt(-1), nullptr);
}

TEST(GEditModifierPoolTest, AGroupAddedTwiceIsOwnedOnce) {
    CmRef<GEditModifierPool> pool(new GEditModifierPool);
    auto* group = new GEditModifiers("Glue Tool");
    ASSERT_TRUE(pool->addGroup(group));
    group->addRefCount();  // the second add takes a reference it then gives back
    EXPECT_FALSE(pool->addGroup(group));
    EXPECT_EQ(pool->countGroups(), 1);
    EXPECT_EQ(group->getRefCount(), 1);
    EXPECT_FALSE(pool->addGroup(nullptr));
}

TEST(GEditModifierPoolTest, CopyCopiesEveryGroup) {
    CmRef<GEditModifierPool> pool(new GEditModifierPool);
    pool->addGroup(emSizeObjects());
    pool->addGroup(new GEditModifiers("Color Tool"));
    CmRef<GEditModifierPool> copy(static_cast<GEditModifierPool*>(pool->clone()));
    EXPECT_EQ(emGroupNames(*copy), (std::vector<std::string>{"Size Objects", "Color Tool"}));
    EXPECT_NE(copy->groupAt(0), pool->groupAt(0));
    EXPECT_EQ(emPairs(*copy->groupAt(0)), emPairs(*pool->groupAt(0)));
    copy->groupAt(0)->setModifier("Repeat Event", kEmShift);
    EXPECT_EQ(GEditModifiers::getModifier(pool->findGroup("Size Objects"), "Repeat Event"),
              kEmAlt);
    EXPECT_FALSE(copy->isProgramPool());
}

TEST(GEditModifierPoolTest, RoundTripThroughAnXmlFileMatchesGroupsByName) {
    TestSupport::TempFolder folder("editmod-pool");
    const std::string path = folder / "Edit Modifiers.xml";
    CmRef<GEditModifierPool> pool(new GEditModifierPool);
    pool->addGroup(emSizeObjects());
    auto* trim = new GEditModifiers("Trim Tool");
    trim->setModifier("Trim Start", kEmShift | kEmAlt);
    trim->setModifier("Constrain Direction", 0);
    pool->addGroup(trim);
    pool->findGroup("Size Objects")->setModifier("Time Stretch", kEmMeta);
    CmRef<FAttributes> stored(new FAttributes);
    ASSERT_TRUE(pool->storeAttributes(*stored));
    ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(
        path, GEditModifierPreference::kRootName, *stored));

    // Registered in the other order, with defaults, and one group the file lacks.
    CmRef<GEditModifierPool> other(new GEditModifierPool);
    auto* otherTrim = new GEditModifiers("Trim Tool");
    otherTrim->setModifier("Trim Start", kEmAlt);
    otherTrim->setModifier("Constrain Direction", kEmCtrl);
    other->addGroup(otherTrim);
    auto* glue = new GEditModifiers("Glue Tool");
    glue->setModifier("Glue All Following Events", kEmAlt);
    other->addGroup(glue);
    other->addGroup(emSizeObjects());

    CmRef<FAttributes> read(new FAttributes);
    ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(
        path, GEditModifierPreference::kRootName, *read));
    EXPECT_TRUE(other->restoreAttributes(*read));
    EXPECT_EQ(emPairs(*other->findGroup("Trim Tool")), emPairs(*pool->findGroup("Trim Tool")));
    EXPECT_EQ(emPairs(*other->findGroup("Size Objects")),
              emPairs(*pool->findGroup("Size Objects")));
    EXPECT_EQ(emPairs(*other->findGroup("Glue Tool")),
              (EmPairs{{"Glue All Following Events", kEmAlt}}));
    EXPECT_EQ(emGroupNames(*other),
              (std::vector<std::string>{"Trim Tool", "Glue Tool", "Size Objects"}));

    const std::string text = emReadFile(path);
    EXPECT_NE(text.find("EditModifiers"), std::string::npos);
    EXPECT_NE(text.find("\"Shift+Alt\""), std::string::npos);
    EXPECT_NE(text.find("\"none\""), std::string::npos);
    EXPECT_NE(text.find("\"Size Objects\""), std::string::npos);
    EXPECT_NE(text.find("\"Trim Tool\""), std::string::npos);
}

TEST(GEditModifierPoolTest, ClassRecordsCreateEmptyObjects) {
    for (const char* name : {"GEditModifiers", "GEditModifierPool", "GEditModifierPreference"}) {
        SCOPED_TRACE(name);
        CmRef<CmObject> made(createObjectByName(name));
        ASSERT_TRUE(made);
        EXPECT_STREQ(made->getClassName(), name);
    }
    CmRef<CmObject> group(createObjectByName("GEditModifiers"));
    EXPECT_STREQ(static_cast<GEditModifiers*>(group.get())->getName().getText(), "");
    EXPECT_EQ(static_cast<GEditModifiers*>(group.get())->countActions(), 0);
    CmRef<CmObject> pool(createObjectByName("GEditModifierPool"));
    EXPECT_EQ(static_cast<GEditModifierPool*>(pool.get())->countGroups(), 0);
    EXPECT_FALSE(static_cast<GEditModifierPool*>(pool.get())->isProgramPool());
}

// --- the program's pool and its preference entry ----------------------------------------

// Every case starts from a program that registered nothing: an empty program pool, no
// factory snapshot, no preference tree, the page not allowed yet.
class GEditModifierProgramTest : public ::testing::Test {
protected:
    GEditModifierProgramTest() { resetProgram(); }
    ~GEditModifierProgramTest() override {
        resetProgram();
        delete controller;
    }

    static void resetProgram() {
        GEditModifierPool::resetProgramForTesting();
        GEditModifierPreference::releaseFactorySnapshot();
        GEditModifierPool::addPreferencePage(false);
        GPreferenceManager::setProgram(nullptr);
    }

    static GEditModifierPool& pool() { return GEditModifierPool::program(); }

    // A preference tree as the application makes it, the page allowed, the application's
    // groups registered: the program as it runs.
    GEditModifierPreference* startProgram() {
        CmRef<GPreferenceManager> manager(new GPreferenceManager);
        GPreferenceManager::setProgram(manager.get());
        GEditModifierPool::addPreferencePage(true);
        EXPECT_TRUE(registerApplicationEditModifiers());
        return entry();
    }

    static GEditModifierPreference* entry() {
        GPreferenceManager* manager = GPreferenceManager::getProgram();
        if (!manager) return nullptr;
        const char* path[] = {"Editing", "Tool Modifiers", nullptr};
        GPreference* found = manager->findPreference(path);
        return found && found->isA("GEditModifierPreference")
                   ? static_cast<GEditModifierPreference*>(found)
                   : nullptr;
    }

    static std::int32_t bitsOf(const char* group, const char* action) {
        return GEditModifiers::getModifier(pool().findGroup(group), action);
    }

    TestSupport::TempFolder config{"editmod-config"};
    TestSupport::ScopedEnv configHome{"XDG_CONFIG_HOME", config.path().c_str()};
    TestSupport::FakeUiClock clock;
    UController* controller = new UController(0, "Edit Modifiers Test");
};

TEST_F(GEditModifierProgramTest, ApplicationGroupsComeInTheirOrderWithTheirDefaults) {
    ASSERT_NE(startProgram(), nullptr);
    EXPECT_TRUE(pool().isProgramPool());
    EXPECT_EQ(emGroupNames(pool()), (std::vector<std::string>{"Drag & Drop", "Select Tool",
                                                                "Range Tool", "Size Objects"}));
    EXPECT_EQ(emPairs(*pool().groupAt(0)), (EmPairs{{"Copy", kEmAlt},
                                                    {"Shared Copy", kEmShift | kEmAlt},
                                                    {"Constraint Direction", kEmCtrl}}));
    EXPECT_EQ(emPairs(*pool().groupAt(1)), (EmPairs{{"Split Event", kEmAlt},
                                                    {"Slip Event", kEmCtrl | kEmAlt},
                                                    {"Edit Velocity", kEmShift | kEmCtrl}}));
    EXPECT_EQ(emPairs(*pool().groupAt(2)),
              (EmPairs{{"Exclude Row", kEmCtrl}, {"Select Full Vertical", kEmShift | kEmCtrl}}));
    EXPECT_EQ(emPairs(*pool().groupAt(3)), (EmPairs{{"Disable Snapping", kEmCtrl},
                                                    {"Repeat Event", kEmAlt},
                                                    {"Common Position", 0},
                                                    {"Time Stretch", 0}}));
}

TEST_F(GEditModifierProgramTest, RegisteringAgainKeepsTheGroupsAndTheirAssignments) {
    startProgram();
    pool().findGroup("Select Tool")->setModifier("Split Event", kEmMeta);
    GEditModifiers* range = pool().findGroup("Range Tool");
    EXPECT_TRUE(registerApplicationEditModifiers());
    EXPECT_EQ(pool().countGroups(), 4);
    EXPECT_EQ(pool().findGroup("Range Tool"), range);
    EXPECT_EQ(bitsOf("Select Tool", "Split Event"), kEmMeta);

    const GEditModifierPool::Default trim[] = {{"Trim Start", kEmAlt},
                                               {"Constrain Direction", kEmCtrl}};
    GEditModifiers* made = GEditModifierPool::registerGroup("Trim Tool", trim, 2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GEditModifierPool::registerGroup("Trim Tool", nullptr, 0), made);
    EXPECT_EQ(pool().groupAt(4), made);
    EXPECT_EQ(bitsOf("Trim Tool", "Constrain Direction"), kEmCtrl);
}

TEST_F(GEditModifierProgramTest, TheEntryIsMadeWithTheFirstGroupOnlyWhenAllowedAndATreeExists) {
    const struct {
        const char* label;
        bool tree;
        bool allowed;
        bool expected;
    } cases[] = {
        {"tree and allowed", true, true, true},
        {"not allowed", true, false, false},
        {"no tree", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        resetProgram();
        CmRef<GPreferenceManager> manager(new GPreferenceManager);
        if (c.tree) GPreferenceManager::setProgram(manager.get());
        GEditModifierPool::addPreferencePage(c.allowed);
        EXPECT_TRUE(registerApplicationEditModifiers());
        GPreferenceManager::setProgram(manager.get());
        GEditModifierPreference* made = entry();
        EXPECT_EQ(made != nullptr, c.expected);
        if (made) {
            EXPECT_STREQ(made->getName().getText(), "Tool Modifiers");
            EXPECT_FALSE(made->isPageEntry());
        }
        // One entry, whatever comes later: only the first group makes it.
        GEditModifierPool::registerGroup("Split Tool", nullptr, 0);
        const char* editing[] = {"Editing", nullptr};
        CmRef<CmArray> found(new CmArray);
        manager->collectPreferences(editing, *found);
        EXPECT_EQ(found->getCount(), c.expected ? 1 : 0);
    }
}

TEST_F(GEditModifierProgramTest, APrivatePoolNeverMakesTheEntry) {
    CmRef<GPreferenceManager> manager(new GPreferenceManager);
    GPreferenceManager::setProgram(manager.get());
    GEditModifierPool::addPreferencePage(true);
    CmRef<GEditModifierPool> own(new GEditModifierPool);
    own->addGroup(emSizeObjects());
    EXPECT_EQ(entry(), nullptr);
}

TEST_F(GEditModifierProgramTest, StorageKeyIsAlwaysTheFileName) {
    GEditModifierPreference* made = startProgram();
    ASSERT_NE(made, nullptr);
    FString key;
    EXPECT_TRUE(made->getStorageKey(key));
    EXPECT_STREQ(key.getText(), "Edit Modifiers");
    // Even after the generic setters changed the location.
    made->setStorageKey("Other");
    EXPECT_TRUE(made->getStorageKey(key));
    EXPECT_STREQ(key.getText(), "Edit Modifiers");
}

TEST_F(GEditModifierProgramTest, FileIsWrittenAndReadBack) {
    GEditModifierPreference* made = startProgram();
    ASSERT_NE(made, nullptr);
    pool().findGroup("Range Tool")->setModifier("Exclude Row", kEmMeta);
    made->saveToDefaults();
    const std::string path = emFindFile(config.path(), "Edit Modifiers.xml");
    ASSERT_FALSE(path.empty());
    const std::string text = emReadFile(path);
    EXPECT_NE(text.find("<EditModifiers"), std::string::npos);
    EXPECT_NE(text.find("\"Shift+Alt\""), std::string::npos);  // "Shared Copy"
    EXPECT_NE(text.find("\"none\""), std::string::npos);       // "Common Position"
    EXPECT_NE(text.find("\"Meta\""), std::string::npos);       // "Exclude Row"

    // Changed after saving: loading gives back the saved assignments.
    pool().findGroup("Range Tool")->setModifier("Exclude Row", kEmShift);
    pool().findGroup("Drag & Drop")->setModifier("Shared Copy", 0);
    made->loadFromDefaults();
    EXPECT_EQ(bitsOf("Range Tool", "Exclude Row"), kEmMeta);
    EXPECT_EQ(bitsOf("Drag & Drop", "Shared Copy"), kEmShift | kEmAlt);
}

TEST_F(GEditModifierProgramTest, FileWithOtherSpellingsAndAClashIsReadGroupByGroup) {
    GEditModifierPreference* made = startProgram();
    ASSERT_NE(made, nullptr);
    made->saveToDefaults();
    const std::string path = emFindFile(config.path(), "Edit Modifiers.xml");
    ASSERT_FALSE(path.empty());
    // A file from another system: its own spellings, a clash in one group, a group and
    // an action nobody registered.
    CmRef<FAttributes> node(new FAttributes);
    CmRef<FAttributes> drag(new FAttributes);
    drag->setStringChars("Shared Copy", "Shift+Option", true);
    drag->setStringChars("Copy", "Control", true);
    drag->setStringChars("Unknown Action", "Alt", true);
    node->setObject("Drag & Drop", drag.detach(), true);
    CmRef<FAttributes> size(new FAttributes);
    size->setStringChars("Disable Snapping", "Alt", true);
    size->setStringChars("Repeat Event", "Alt", true);
    node->setObject("Size Objects", size.detach(), true);
    CmRef<FAttributes> nobody(new FAttributes);
    nobody->setStringChars("Anything", "Ctrl", true);
    node->setObject("Nobody's Group", nobody.detach(), true);
    ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(path, "EditModifiers", *node));

    made->loadFromDefaults();
    EXPECT_EQ(bitsOf("Drag & Drop", "Shared Copy"), kEmShift | kEmAlt);
    EXPECT_EQ(bitsOf("Drag & Drop", "Copy"), kEmMeta);
    EXPECT_EQ(bitsOf("Drag & Drop", "Constraint Direction"), kEmCtrl);  // not in the file
    EXPECT_EQ(bitsOf("Size Objects", "Disable Snapping"), kEmCtrl);     // clash: unchanged
    EXPECT_EQ(bitsOf("Size Objects", "Repeat Event"), kEmAlt);
    EXPECT_EQ(pool().findGroup("Nobody's Group"), nullptr);
    EXPECT_EQ(bitsOf("Drag & Drop", "Unknown Action"), 0);
}

TEST_F(GEditModifierProgramTest, BrokenOrMissingFileChangesNothing) {
    GEditModifierPreference* made = startProgram();
    ASSERT_NE(made, nullptr);
    pool().findGroup("Select Tool")->setModifier("Split Event", kEmMeta);
    made->loadFromDefaults();  // no file yet
    EXPECT_EQ(bitsOf("Select Tool", "Split Event"), kEmMeta);
    EXPECT_EQ(GEditModifierPreference::getFactorySnapshot(), nullptr);

    made->saveToDefaults();
    const std::string path = emFindFile(config.path(), "Edit Modifiers.xml");
    ASSERT_FALSE(path.empty());
    const std::string saved = emReadFile(path);
    pool().findGroup("Select Tool")->setModifier("Split Event", kEmShift);
    const struct {
        const char* label;
        std::string bytes;
    } broken[] = {
        {"cut short", saved.substr(0, saved.size() / 2)},
        {"other root", "<Defaults><member name=\"Select Tool\"><string name=\"Split Event\" "
                       "value=\"Alt\"/></member></Defaults>"},
        {"not XML", std::string("\x00\xff\x10garbage", 10)},
        {"empty", ""},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.label);
        emWriteFile(path, b.bytes);
        made->loadFromDefaults();
        EXPECT_EQ(bitsOf("Select Tool", "Split Event"), kEmShift);
    }
}

TEST_F(GEditModifierProgramTest, EditingCycleWorksOnACopyUntilApplied) {
    GEditModifierPreference* made = startProgram();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getEditCopy(), nullptr);
    EXPECT_EQ(made->createEditView(URect(0, 0, 200, 300)), nullptr);  // no widget set yet
    GEditModifierPool* copy = made->getEditCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(emGroupNames(*copy), emGroupNames(pool()));
    // Asked again while editing: the same copy.
    made->createEditView(URect(0, 0, 200, 300));
    EXPECT_EQ(made->getEditCopy(), copy);

    copy->findGroup("Size Objects")->setModifier("Time Stretch", kEmShift | kEmAlt);
    EXPECT_EQ(bitsOf("Size Objects", "Time Stretch"), 0);
    // Presets store what the page shows.
    CmRef<FAttributes> node(new FAttributes);
    made->storeAttributes(*node);
    ASSERT_NE(node->getSubAttributes("Size Objects"), nullptr);
    EXPECT_STREQ(node->getSubAttributes("Size Objects")->getStringChars("Time Stretch"),
                 "Shift+Alt");

    made->applyEdit();
    EXPECT_EQ(bitsOf("Size Objects", "Time Stretch"), kEmShift | kEmAlt);
    made->finishEdit();
    EXPECT_EQ(made->getEditCopy(), nullptr);
    made->applyEdit();  // nothing left to apply
    EXPECT_EQ(bitsOf("Size Objects", "Time Stretch"), kEmShift | kEmAlt);
}

TEST_F(GEditModifierProgramTest, DefaultsNeedTheSnapshotOfTheFirstRestore) {
    GEditModifierPreference* made = startProgram();
    ASSERT_NE(made, nullptr);
    made->createEditView(URect(0, 0, 400, 300));
    GEditModifierPool* copy = made->getEditCopy();
    ASSERT_NE(copy, nullptr);
    copy->findGroup("Drag & Drop")->setModifier("Copy", kEmMeta);
    // Nothing was restored in this run: no snapshot, the page stays as it is.
    made->resetToDefault();
    EXPECT_EQ(GEditModifiers::getModifier(copy->findGroup("Drag & Drop"), "Copy"), kEmMeta);
    made->finishEdit();

    // The first restore takes the pool as registered by then, before the file acts.
    CmRef<FAttributes> node(new FAttributes);
    CmRef<FAttributes> drag(new FAttributes);
    drag->setStringChars("Copy", "Shift", true);
    node->setObject("Drag & Drop", drag.detach(), true);
    EXPECT_TRUE(made->restoreAttributes(*node));
    EXPECT_EQ(bitsOf("Drag & Drop", "Copy"), kEmShift);
    GEditModifierPool* snapshot = GEditModifierPreference::getFactorySnapshot();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(GEditModifiers::getModifier(snapshot->findGroup("Drag & Drop"), "Copy"), kEmAlt);
    // A later restore keeps the first snapshot.
    made->restoreAttributes(*node);
    EXPECT_EQ(GEditModifierPreference::getFactorySnapshot(), snapshot);

    made->createEditView(URect(0, 0, 400, 300));
    copy = made->getEditCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(GEditModifiers::getModifier(copy->findGroup("Drag & Drop"), "Copy"), kEmShift);
    made->resetToDefault();
    EXPECT_EQ(GEditModifiers::getModifier(copy->findGroup("Drag & Drop"), "Copy"), kEmAlt);
    EXPECT_EQ(bitsOf("Drag & Drop", "Copy"), kEmShift);  // the program's pool waits for apply
    made->finishEdit();

    EXPECT_TRUE(GEditModifierPreference::releaseFactorySnapshot());
    EXPECT_EQ(GEditModifierPreference::getFactorySnapshot(), nullptr);
}

TEST_F(GEditModifierProgramTest, RestoreWhileEditingGoesIntoTheCopy) {
    GEditModifierPreference* made = startProgram();
    ASSERT_NE(made, nullptr);
    made->createEditView(URect(0, 0, 400, 300));
    CmRef<FAttributes> node(new FAttributes);
    CmRef<FAttributes> range(new FAttributes);
    range->setStringChars("Exclude Row", "Alt", true);
    node->setObject("Range Tool", range.detach(), true);
    EXPECT_TRUE(made->restoreAttributes(*node));
    EXPECT_EQ(GEditModifiers::getModifier(made->getEditCopy()->findGroup("Range Tool"),
                                          "Exclude Row"),
              kEmAlt);
    EXPECT_EQ(bitsOf("Range Tool", "Exclude Row"), kEmCtrl);
    made->finishEdit();
}

TEST_F(GEditModifierProgramTest, PreferencePresetsCarryTheFileNode) {
    ASSERT_NE(startProgram(), nullptr);
    GPreferenceManager* manager = GPreferenceManager::getProgram();
    pool().findGroup("Select Tool")->setModifier("Edit Velocity", kEmMeta);
    CmRef<FAttributes> preset(new FAttributes);
    ASSERT_TRUE(manager->storeAttributes(*preset));
    FAttributes* node = preset->getSubAttributes("Edit Modifiers");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->getSubAttributes("Select Tool"), nullptr);
    EXPECT_STREQ(node->getSubAttributes("Select Tool")->getStringChars("Edit Velocity"), "Meta");

    pool().findGroup("Select Tool")->setModifier("Edit Velocity", kEmShift);
    entry()->setTouched(false);
    ASSERT_TRUE(manager->restoreAttributes(*preset));
    EXPECT_EQ(bitsOf("Select Tool", "Edit Velocity"), kEmMeta);
    EXPECT_TRUE(entry()->isTouched());
}

}  // namespace
