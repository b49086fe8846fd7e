#include "frame/source/base/fcomponentregistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/gui/umenu.h"
#include "frame/source/gui/ustringlistvalue.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"

namespace {

CmObject* classMenuMakeObject(CmObject*, FComponentDescription*) { return new CmObject; }

// Records the choices a class menu reports.
class ClassMenuTarget : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        if (message->hasName("MenuSelect")) tags.push_back(message->getInt("Tag"));
        return 1;
    }
    std::vector<std::int64_t> tags;
};

// A private registry with three classes in "Effects" (registered out of order, one
// without class id) and one in another category.
class ClassMenus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root.path().empty());
        registry.setProgramFolder(&programFolder);
        registry.setDefaultPool(pool.get());
        registry.registerClass("Effects", "Reverb", 0, classMenuMakeObject, reverbId.toTUID());
        registry.registerClass("Effects", "Chorus", 0, classMenuMakeObject, chorusId.toTUID());
        registry.registerClass("Effects", "Delay", 0, classMenuMakeObject);
        registry.registerClass("Instruments", "Organ", 0, classMenuMakeObject);
    }

    TestSupport::TempFolder root{"classmenus"};
    FNPath programFolder = nativeFolderPath(root.path());
    CmRef<FDefaultPool> pool{new FDefaultPool};
    FComponentRegistry registry;
    Krelthorn::FUID reverbId{0x11111111, 0x22222222, 0x33333333, 0x4444ABCD};
    Krelthorn::FUID chorusId{0xDEADBEEF, 0x01020304, 0xA0B0C0D0, 0x00000001};
};

std::string classMenuIdText(const Krelthorn::FUID& id) {
    char text[Krelthorn::FUID::kStringSize];
    id.toString(text);
    return text;
}

}  // namespace

TEST_F(ClassMenus, MenuHasOneItemPerClassOfTheCategoryInOrder) {
    ClassMenuTarget target;
    CmRef<UMenu> menu(registry.makeClassMenu("Effects", &target));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->countItems(), registry.countCategory("Effects"));
    ASSERT_EQ(menu->countItems(), 3);
    for (Krelthorn::int32 i = 0; i < 3; ++i) {
        UMenuItem* item = menu->getItemAt(i);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->getTitle().getText(), registry.getClassNameAt("Effects", i)) << i;
        EXPECT_EQ(item->getItemTag(), i);
        EXPECT_EQ(item->getTarget(), &target);
        EXPECT_FALSE(item->hasFlags(UMenuItem::kOwnsTarget));
    }
    // The class identifier rides along as the item's name; a class without one has none.
    const std::string chorusName = menu->getItemAt(0)->getName().getText();
    EXPECT_EQ(chorusName, classMenuIdText(chorusId));
    EXPECT_EQ(chorusName.size(), 32u);
    EXPECT_STREQ(menu->getItemAt(1)->getName().getText(), "");
    EXPECT_EQ(menu->getItemAt(2)->getName().getText(), classMenuIdText(reverbId));
    EXPECT_EQ(menu->findItemByName(classMenuIdText(reverbId).c_str()), menu->getItemAt(2));

    // A choice reaches the target with the class's position.
    EXPECT_TRUE(menu->getItemAt(2)->select());
    ASSERT_EQ(target.tags.size(), 1u);
    EXPECT_EQ(target.tags[0], 2);
    EXPECT_EQ(target.getRefCount(), 1);
}

TEST_F(ClassMenus, EmptyCategoryGivesNeitherMenuNorValue) {
    ClassMenuTarget target;
    for (const char* category : {"Missing", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(registry.makeClassMenu(category, &target), nullptr);
        EXPECT_EQ(registry.makeClassNameValue(category), nullptr);
    }
}

TEST_F(ClassMenus, NameValueListsTheClassNamesInOrder) {
    CmRef<UStringListValue> value(registry.makeClassNameValue("Effects"));
    ASSERT_TRUE(value);
    ASSERT_EQ(value->countStrings(), 3);
    for (Krelthorn::int32 i = 0; i < 3; ++i)
        EXPECT_STREQ(value->getStringAt(i), registry.getClassNameAt("Effects", i)) << i;
    EXPECT_EQ(value->getMin(), 0);
    EXPECT_EQ(value->getMax(), 2);

    CmRef<UStringListValue> single(registry.makeClassNameValue("Instruments"));
    ASSERT_TRUE(single);
    ASSERT_EQ(single->countStrings(), 1);
    EXPECT_STREQ(single->getStringAt(0), "Organ");
}

TEST_F(ClassMenus, MenuWithoutTargetStillListsTheClasses) {
    CmRef<UMenu> menu(registry.makeClassMenu("Instruments", nullptr));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->countItems(), 1);
    EXPECT_STREQ(menu->getItemAt(0)->getTitle().getText(), "Organ");
    EXPECT_EQ(menu->getItemAt(0)->getTarget(), nullptr);
}
