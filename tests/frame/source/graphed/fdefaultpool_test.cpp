#include "frame/source/graphed/fdefaultpool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/tempfolder.h"

namespace {

std::string defaultPoolReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void defaultPoolWriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool defaultPoolFileExists(const std::string& path) {
    return static_cast<bool>(std::ifstream(path, std::ios::binary));
}

size_t defaultPoolCount(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(FDefaultPoolTest, OtherNumberGivesEmptySectionAndHolderStaysValid) {
    CmRef<FDefaultPool> pool(new FDefaultPool);
    FDefaults* held = pool->getSection("Columns", 0, true);
    ASSERT_NE(held, nullptr);
    held->setInt("width", 80);

    FDefaults* other = pool->getSection("Columns", 3, true);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->isEmpty());
    EXPECT_EQ(other->getNumber(), 3);
    EXPECT_EQ(pool->getSectionCount(), 1);
    // The earlier holder still points to a live section (no dangling pointer under
    // the sanitizer), now the emptied one with the new number.
    EXPECT_EQ(held->getInt("width"), 0);
    EXPECT_EQ(held->getNumber(), 3);

    other->setInt("width", 5);
    FDefaults* again = pool->getSection("Columns", 0, true);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isEmpty());
    EXPECT_EQ(again->getNumber(), 0);
    EXPECT_EQ(pool->getSectionCount(), 1);
}

TEST(FDefaultPoolTest, MissingWithoutCreateIsNull) {
    CmRef<FDefaultPool> pool(new FDefaultPool);
    EXPECT_EQ(pool->getSection("Nothing", 0, false), nullptr);
    EXPECT_EQ(pool->getSectionCount(), 0);
    FDefaults* made = pool->getSection("Something", 0, true);
    EXPECT_EQ(pool->getSection("Something", 0, false), made);
    made->setInt("v", 1);
    // Another number without create: no section answered, the old values are gone.
    EXPECT_EQ(pool->getSection("Something", 7, false), nullptr);
    EXPECT_TRUE(made->isEmpty());
    EXPECT_EQ(pool->getSection(nullptr, 0, true), nullptr);
    EXPECT_EQ(pool->getSection("", 0, true), nullptr);
}

TEST(FDefaultPoolTest, SectionsKeepCaseInsensitiveNameOrder) {
    CmRef<FDefaultPool> pool(new FDefaultPool);
    pool->getSection("mixer");
    pool->getSection("Zoom");
    pool->getSection("Alpha");
    pool->getSection("Mixer");
    ASSERT_EQ(pool->getSectionCount(), 4);
    EXPECT_STREQ(pool->sectionAt(0)->getName().getText(), "Alpha");
    EXPECT_STREQ(pool->sectionAt(1)->getName().getText(), "mixer");
    EXPECT_STREQ(pool->sectionAt(2)->getName().getText(), "Mixer");
    EXPECT_STREQ(pool->sectionAt(3)->getName().getText(), "Zoom");
    EXPECT_TRUE(pool->removeSection("mixer", 0));
    EXPECT_FALSE(pool->removeSection("mixer", 0));
    EXPECT_EQ(pool->getSectionCount(), 3);
}

TEST(FDefaultPoolTest, ClearAndDisableAnswersNoSections) {
    CmRef<FDefaultPool> pool(new FDefaultPool);
    pool->getSection("A")->setInt("v", 1);
    pool->clearAndDisable();
    EXPECT_TRUE(pool->isDisabled());
    EXPECT_EQ(pool->getSectionCount(), 0);
    EXPECT_EQ(pool->getSection("A", 0, true), nullptr);
    EXPECT_FALSE(pool->setInt("A", "v", 2));
}

TEST(FDefaultPoolTest, RoundTripThroughDefaultsFile) {
    TestSupport::TempFolder folder("defaults");
    ASSERT_FALSE(folder.path().empty());
    CmRef<FDefaultPool> pool(new FDefaultPool);
    pool->finishLoading();
    FDefaults* values = pool->getSection("Values", 0);
    values->setInt("i32", -2147483647 - 1);
    values->setInt("i32max", 2147483647);
    values->setInt64("i64", -0x7123456789ABCDEFLL);
    values->setFloat("pi", 3.141592653589793);
    values->setFloat("tiny", -1.5e-300);
    values->setString("text", "Caf\xE9 \x80 <&> \"q\" \xFF");
    ASSERT_TRUE(values->setObject("path", new FNPath("\\home\\user\\Song 1.wav", kPathFile)));
    pool->getSection("Layout", 12)->setInt("w", 640);
    pool->getSection("Negative", -2)->setString("s", "x");
    pool->getSection("NeverSet", 5);

    ASSERT_TRUE(pool->saveToFolder(folder.path(), false));
    const std::string text = defaultPoolReadFile(folder / "Defaults.xml");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("NeverSet"), std::string::npos);
    // Only the two sections with a number other than 0 carry "Version".
    EXPECT_EQ(defaultPoolCount(text, "Version"), 2u);

    CmRef<FDefaultPool> back(new FDefaultPool);
    ASSERT_TRUE(back->loadFromFolder(folder.path()));
    back->finishLoading();
    ASSERT_EQ(back->getSectionCount(), 3);
    FDefaults* read = back->getSection("Values", 0, false);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getInt("i32"), -2147483647 - 1);
    EXPECT_EQ(read->getInt("i32max"), 2147483647);
    EXPECT_EQ(read->getInt64("i64"), -0x7123456789ABCDEFLL);
    EXPECT_EQ(read->getFloat("pi"), 3.141592653589793);
    EXPECT_EQ(read->getFloat("tiny"), -1.5e-300);
    EXPECT_STREQ(read->getString("text"), "Caf\xE9 \x80 <&> \"q\" \xFF");
    CmObject* path = read->getObject("path", "FNPath");
    ASSERT_NE(path, nullptr);
    CmRef<FNPath> expected(new FNPath("\\home\\user\\Song 1.wav", kPathFile));
    EXPECT_TRUE(expected->isEqual(path));
    FDefaults* layout = back->getSection("Layout", 12, false);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->getInt("w"), 640);
    FDefaults* negative = back->getSection("Negative", -2, false);
    ASSERT_NE(negative, nullptr);
    EXPECT_STREQ(negative->getString("s"), "x");
    EXPECT_EQ(back->getSection("NeverSet", 5, false), nullptr);
}

TEST(FDefaultPoolTest, SaveBeforeLoadingFinishedLeavesFileUntouched) {
    TestSupport::TempFolder folder("defaults");
    const std::string file = folder / "Defaults.xml";
    const std::string original = "<Defaults>\r\n</Defaults>\r\n";
    defaultPoolWriteFile(file, original);
    CmRef<FDefaultPool> pool(new FDefaultPool);
    pool->getSection("A")->setInt("v", 1);
    EXPECT_FALSE(pool->isLoaded());
    EXPECT_FALSE(pool->saveToFolder(folder.path(), true));
    EXPECT_FALSE(pool->save(true));
    EXPECT_EQ(defaultPoolReadFile(file), original);
    pool->finishLoading();
    EXPECT_TRUE(pool->saveToFolder(folder.path(), true));
    EXPECT_NE(defaultPoolReadFile(file), original);
}

std::vector<int> defaultPoolCalls;
FDefaultPool* defaultPoolUnderTest = nullptr;
void defaultPoolLoadedFirst() { defaultPoolCalls.push_back(1); }
void defaultPoolLoadedSecond() { defaultPoolCalls.push_back(2); }
void defaultPoolSaveFirst() {
    defaultPoolCalls.push_back(10);
    // Values set by a before-save function reach the file.
    defaultPoolUnderTest->setInt("FromCallback", "v", 99);
}
void defaultPoolSaveSecond() { defaultPoolCalls.push_back(11); }

TEST(FDefaultPoolTest, CallbacksRunInOrderAddedAndOnlyWhenAsked) {
    TestSupport::TempFolder folder("defaults");
    CmRef<FDefaultPool> pool(new FDefaultPool);
    defaultPoolCalls.clear();
    defaultPoolUnderTest = pool.get();
    pool->addLoadedCallback(&defaultPoolLoadedSecond);
    pool->addLoadedCallback(&defaultPoolLoadedFirst);
    pool->addSaveCallback(&defaultPoolSaveFirst);
    pool->addSaveCallback(&defaultPoolSaveSecond);
    EXPECT_FALSE(pool->saveToFolder(folder.path(), true));
    EXPECT_TRUE(defaultPoolCalls.empty());  // not loaded: no callbacks either
    pool->finishLoading();
    EXPECT_EQ(defaultPoolCalls, (std::vector<int>{2, 1}));
    ASSERT_TRUE(pool->saveToFolder(folder.path(), false));
    EXPECT_EQ(defaultPoolCalls, (std::vector<int>{2, 1}));
    EXPECT_EQ(defaultPoolReadFile(folder / "Defaults.xml").find("FromCallback"), std::string::npos);
    ASSERT_TRUE(pool->saveToFolder(folder.path(), true));
    EXPECT_EQ(defaultPoolCalls, (std::vector<int>{2, 1, 10, 11}));
    EXPECT_NE(defaultPoolReadFile(folder / "Defaults.xml").find("FromCallback"), std::string::npos);
    defaultPoolUnderTest = nullptr;
}

// An auto-saver keeping one integer.
class DefaultPoolSaver : public CmObject {
    CM_DECLARE_CLASS(DefaultPoolSaver, CmObject)
public:
    Krelthorn::int64 level = 0;
    bool storeAttributes(FAttributes& node) override { return node.setInt("Level", level); }
    bool restoreAttributes(FAttributes& node) override { return node.getInt64("Level", level); }
};
CM_DEFINE_CLASS(DefaultPoolSaver, CmObject);

TEST(FDefaultPoolTest, AutoSaversRestoreAtFinishLoading) {
    TestSupport::TempFolder folder("defaults");
    CmRef<DefaultPoolSaver> saver(new DefaultPoolSaver);
    saver->level = 123456789012LL;
    {
        CmRef<FDefaultPool> pool(new FDefaultPool);
        pool->addAutoSaver(saver.get());
        pool->finishLoading();
        ASSERT_TRUE(pool->saveToFolder(folder.path(), false));
    }
    saver->level = 0;
    CmRef<FDefaultPool> pool(new FDefaultPool);
    pool->addAutoSaver(saver.get());
    ASSERT_TRUE(pool->loadFromFolder(folder.path()));
    EXPECT_EQ(saver->level, 0);
    pool->finishLoading();
    EXPECT_EQ(saver->level, 123456789012LL);
}

struct DefaultPoolBadCase {
    const char* label;
    std::string bytes;
};

TEST(FDefaultPoolTest, UnreadableFileIsKeptAsideAndPoolStartsEmpty) {
    const DefaultPoolBadCase cases[] = {
        {"truncated", "<Defaults>\r\n   <Entries>\r\n      <item>\r\n         <Group>"},
        {"wrong root", "<Preferences>\r\n</Preferences>\r\n"},
        {"empty", ""},
        {"not xml", std::string("\x00\x01\x02garbage", 10)},
        {"unclosed tag", "<Defaults"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.label);
        TestSupport::TempFolder folder("defaults");
        const std::string file = folder / "Defaults.xml";
        defaultPoolWriteFile(file, bad.bytes);
        CmRef<FDefaultPool> pool(new FDefaultPool);
        pool->getSection("Stale")->setInt("v", 1);
        EXPECT_FALSE(pool->loadFromFolder(folder.path()));
        EXPECT_EQ(pool->getSectionCount(), 0);
        EXPECT_FALSE(defaultPoolFileExists(file));
        EXPECT_EQ(defaultPoolReadFile(file + ".bad"), bad.bytes);
        // The next save writes a new file and leaves the kept copy alone.
        pool->finishLoading();
        pool->getSection("Fresh")->setInt("v", 2);
        ASSERT_TRUE(pool->saveToFolder(folder.path(), false));
        EXPECT_TRUE(defaultPoolFileExists(file));
        EXPECT_EQ(defaultPoolReadFile(file + ".bad"), bad.bytes);
    }
}

TEST(FDefaultPoolTest, MissingFileFailsWithoutSideEffects) {
    TestSupport::TempFolder folder("defaults");
    CmRef<FDefaultPool> pool(new FDefaultPool);
    EXPECT_FALSE(pool->loadFromFolder(folder.path()));
    EXPECT_FALSE(pool->loadFromFolder(""));
    EXPECT_FALSE(defaultPoolFileExists(folder / "Defaults.xml.bad"));
    EXPECT_EQ(pool->getRegistryNumber(), -1);
}

TEST(FDefaultPoolTest, RestoreReplacesEverySection) {
    CmRef<FDefaultPool> source(new FDefaultPool);
    source->getSection("Kept")->setInt("v", 3);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(source->storeAttributes(*node));
    CmRef<FDefaultPool> target(new FDefaultPool);
    target->getSection("Old")->setInt("v", 1);
    ASSERT_TRUE(target->restoreAttributes(*node));
    ASSERT_EQ(target->getSectionCount(), 1);
    EXPECT_EQ(target->getSection("Kept", 0, false)->getInt("v"), 3);
}

TEST(FDefaultPoolTest, CloneCopiesSections) {
    CmRef<FDefaultPool> pool(new FDefaultPool);
    pool->getSection("A")->setInt("v", 3);
    CmRef<FDefaultPool> copy(static_cast<FDefaultPool*>(pool->clone()));
    copy->getSection("A")->setInt("v", 4);
    EXPECT_EQ(pool->getSection("A")->getInt("v"), 3);
    EXPECT_EQ(copy->getSection("A")->getInt("v"), 4);
}

// A component that answers the all-zero id with a pointer that is no framework object.
class DefaultPoolForeign final : public Krelthorn::FUnknown {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, Krelthorn::kNullUID)) {
            *obj = &bogus;
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return ++count; }
    Krelthorn::uint32 release() override { return --count; }
    Krelthorn::uint32 count = 1;
    char bogus[8] = {};
};

// One of the program's own objects: every CmObject is recognised as one.
class DefaultPoolOwn : public CmObject {
    CM_DECLARE_CLASS(DefaultPoolOwn, CmObject)
};
CM_DEFINE_CLASS(DefaultPoolOwn, CmObject);

TEST(FDefaultPoolTest, InterfaceFaceTrustsOnlyThePrivateIdentification) {
    CmRef<FDefaultPool> pool(new FDefaultPool);
    void* face = nullptr;
    ASSERT_EQ(pool->queryInterface(Krelthorn::IDefaults::iid, &face), Krelthorn::kResultOk);
    auto* defaults = static_cast<Krelthorn::IDefaults*>(face);

    DefaultPoolForeign foreign;
    foreign.addRef();  // the pool takes this one over
    EXPECT_EQ(defaults->setObject("Plug", "state", &foreign), 0);
    EXPECT_EQ(defaults->getObject("Plug", "state"), &foreign);
    EXPECT_EQ(pool->getSection("Plug")->getObject("state"), nullptr);

    auto* own = new DefaultPoolOwn;
    EXPECT_EQ(defaults->setObject("Plug", "own", own), 0);
    EXPECT_EQ(pool->getSection("Plug")->getObject("own", "DefaultPoolOwn"), own);

    EXPECT_TRUE(defaults->setString("Plug", "name", "n\xE9"));
    EXPECT_STREQ(defaults->getString("Plug", "name"), "n\xE9");
    Krelthorn::int32 i = 0;
    double d = 0;
    EXPECT_TRUE(defaults->setInt("Plug", "i", 4));
    EXPECT_TRUE(defaults->queryInt("Plug", "i", i));
    EXPECT_TRUE(defaults->setFloat("Plug", "d", 0.75));
    EXPECT_TRUE(defaults->queryFloat("Plug", "d", d));
    EXPECT_EQ(i, 4);
    EXPECT_EQ(d, 0.75);

    pool->clearAndDisable();
    EXPECT_EQ(foreign.count, 1u);  // the taken-over reference was released
    defaults->release();
}

TEST(FDefaultPoolTest, OnlyPrivatePoolsAnswerTheFileInterface) {
    void* face = nullptr;
    EXPECT_NE(FDefaultPool::program().queryInterface(Krelthorn::IDefaultsFile::iid, &face),
              Krelthorn::kResultOk);
    EXPECT_NE(FDefaultPool::getProgramInterface(), nullptr);
    CmRef<FDefaultPool> pool(new FDefaultPool);
    ASSERT_EQ(pool->queryInterface(Krelthorn::IDefaultsFile::iid, &face), Krelthorn::kResultOk);
    static_cast<Krelthorn::IDefaultsFile*>(face)->release();
    // The program's pool ignores counting.
    EXPECT_EQ(FDefaultPool::program().releaseCount(), 1u);
    EXPECT_EQ(FDefaultPool::program().getRefCount(), 1);
}

TEST(FDefaultPoolTest, ClassIdsGiveProgramPoolAndPrivatePools) {
    runClassRegistrars();
    for (const auto* id :
         {&FDefaultPool::kProgramPoolClassId, &FDefaultPool::kProgramPoolClassId2}) {
        Krelthorn::FUnknown* face = createInstanceByUid(*id);
        EXPECT_EQ(face, FDefaultPool::getProgramInterface());
        if (face) face->release();
    }
    Krelthorn::FUnknown* made = createInstanceByUid(FDefaultPool::kPrivatePoolClassId);
    ASSERT_NE(made, nullptr);
    void* file = nullptr;
    ASSERT_EQ(made->queryInterface(Krelthorn::IDefaultsFile::iid, &file), Krelthorn::kResultOk);
    EXPECT_EQ(file, static_cast<void*>(made));
    static_cast<Krelthorn::IDefaultsFile*>(file)->release();
    void* defaults = nullptr;
    ASSERT_EQ(made->queryInterface(Krelthorn::IDefaults::iid, &defaults), Krelthorn::kResultOk);
    static_cast<Krelthorn::IDefaults*>(defaults)->release();
    made->release();  // the last reference: the private pool goes (checked by the sanitizer)
}

}  // namespace
