#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "platform/ui/uidialogs.h"
#include "tests/support/tempfolder.h"

namespace {

std::string axaskFileText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AxmlAskBeforeReplacing : public ::testing::Test {
protected:
    AxmlAskBeforeReplacing() : folder("axml-ask") { Platform::headlessDialogs().reset(); }
    ~AxmlAskBeforeReplacing() override { Platform::headlessDialogs().reset(); }

    // Writes a first version and returns its bytes.
    std::string writeFirst(const std::string& file) {
        CmRef<FAttributes> first(new FAttributes);
        first->setInt("version", 1);
        EXPECT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(file, "Prefs", *first));
        return axaskFileText(file);
    }

    TestSupport::TempFolder folder;
};

struct AxmlAskCase {
    const char* label;
    std::int32_t pressed;  // the scripted answer of the question
    bool saved;
};

// Only the first button, "Replace", lets the save go on; the second and closing the box
// keep the old file byte for byte.
const AxmlAskCase axmlAskCases[] = {
    {"replace", 1, true},
    {"cancel", 2, false},
    {"closed", 0, false},
};

TEST_F(AxmlAskBeforeReplacing, OnlyReplaceOverwritesAnExistingFile) {
    for (const AxmlAskCase& each : axmlAskCases) {
        SCOPED_TRACE(each.label);
        Platform::headlessDialogs().reset();
        const std::string file = folder / (std::string(each.label) + ".xml");
        const std::string before = writeFirst(file);
        ASSERT_FALSE(before.empty());

        Platform::headlessDialogs().scriptMessageBox(each.pressed);
        CmRef<FAttributes> second(new FAttributes);
        second->setInt("version", 2);
        EXPECT_EQ(FAttributeXmlArchive::saveAttributesToXmlPath(file, "Prefs", *second, true),
                  each.saved);

        const std::vector<Platform::DialogRequest> seen = Platform::headlessDialogs().requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "Do you want to replace " + std::string(each.label) + ".xml?");
        EXPECT_EQ(seen[0].buttons[0], "Replace");
        EXPECT_EQ(seen[0].buttons[1], "Cancel");
        EXPECT_FALSE(seen[0].buttons[2].has_value());

        if (each.saved) {
            EXPECT_NE(axaskFileText(file), before);
            CmRef<FAttributes> back(new FAttributes);
            ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(file, "Prefs", *back));
            EXPECT_EQ(back->intValue("version"), 2);
        } else {
            EXPECT_EQ(axaskFileText(file), before);
        }
    }
}

TEST_F(AxmlAskBeforeReplacing, NoQuestionForANewFileOrWithoutAsking) {
    CmRef<FAttributes> node(new FAttributes);
    node->setInt("version", 7);
    const std::string fresh = folder / "Fresh.xml";
    EXPECT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(fresh, "Prefs", *node, true));
    EXPECT_TRUE(std::filesystem::exists(fresh));

    // Replacing without asking: no question even though the file exists.
    EXPECT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(fresh, "Prefs", *node, false));
    EXPECT_EQ(Platform::headlessDialogs().requestCount(), 0u);
}

}  // namespace
