// The controller list: named parts looked up by name or dotted path, messages passed to
// every part once, entries that keep their controllers.

#include "frame/source/gui/fcontrollerlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/source/base/fmessage.h"

namespace {

// A part with sub-parts of its own, a fixed answer to messages and a count of retains
// and releases.
class FclPart : public IController {
public:
    explicit FclPart(std::int32_t answer = kNotHandled) : answer(answer) {}
    void retain() override { ++retains; }
    Krelthorn::uint32 release() override {
        ++releases;
        return 1;
    }
    UValue* getValue(const char* /*name*/) override { return nullptr; }
    IController* getSubController(const char* name) override {
        const auto found = children.find(name ? name : "");
        return found == children.end() ? nullptr : found->second;
    }
    std::int32_t handleMessage(FMessage* message) override {
        ++messages;
        if (onMessage) onMessage(*this, message);
        return answer;
    }
    int held() const { return retains - releases; }

    std::int32_t answer;
    std::map<std::string, IController*> children;
    int retains = 0;
    int releases = 0;
    int messages = 0;
    std::function<void(FclPart&, FMessage*)> onMessage;
};

}  // namespace

TEST(ControllerListTest, ANewListResolvesADottedNameOnlyAsAWholeName) {
    FclPart a;
    FclPart b;
    FclPart literal;
    a.children["b"] = &b;
    FControllerList list;
    EXPECT_FALSE(list.hasDottedPaths());
    list.addController("a", &a);
    EXPECT_EQ(list.getSubController("a.b"), nullptr);
    list.addController("a.b", &literal);
    EXPECT_EQ(list.getSubController("a.b"), &literal);
}

TEST(ControllerListTest, DottedPathsFindTheSubControllerOfTheSubController) {
    FclPart a;
    FclPart b;
    FclPart c;
    FclPart literal;
    a.children["b"] = &b;
    b.children["c"] = &c;
    FControllerList list;
    list.setDottedPaths(true);
    list.addController("a", &a);
    list.addController("a.x", &literal);
    list.addController("a..b", &literal);

    struct Row {
        const char* name;
        IController* expected;
    };
    const Row rows[] = {
        {"a", &a},          {"a.b", &b},     {"a.b.c", &c},
        {"a.x", &literal},   // "a" has no "x": the entry literally named so
        {"a..b", &literal},  // an empty segment names nothing: the whole name
        {"a.b.d", nullptr},  // fails on the way and no entry has the whole name
        {"z.b", nullptr},   {"a.", nullptr}, {".a", nullptr},
        {"", nullptr},      {"b", nullptr},  // sub-controllers are not entries of the list
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(list.getSubController(row.name), row.expected);
    }
    EXPECT_EQ(list.getSubController(nullptr), nullptr);
}

TEST(ControllerListTest, TheFirstEntryOfANameWins) {
    FclPart first;
    FclPart second;
    FControllerList list;
    list.addController("same", &first);
    list.addController("same", &second);
    EXPECT_EQ(list.getSubController("same"), &first);
    list.removeController(&first);
    EXPECT_EQ(list.getSubController("same"), &second);
}

TEST(ControllerListTest, EntriesRetainTheirControllersAndReleaseThemOnceEach) {
    FclPart part;
    FclPart other;
    {
        FControllerList list;
        EXPECT_EQ(list.addController("p", &part), &part);
        EXPECT_EQ(list.addController("q", &part), &part);
        EXPECT_EQ(list.addController("o", &other), &other);
        EXPECT_EQ(part.held(), 2);
        EXPECT_EQ(other.held(), 1);

        list.removeController(&part);  // the first entry holding it only
        EXPECT_EQ(part.held(), 1);
        EXPECT_EQ(list.getCount(), 2);
        EXPECT_EQ(list.getSubController("p"), nullptr);
        EXPECT_EQ(list.getSubController("q"), &part);

        FclPart stranger;
        list.removeController(&stranger);
        list.removeController(nullptr);
        EXPECT_EQ(list.getCount(), 2);
        EXPECT_EQ(stranger.releases, 0);
        EXPECT_EQ(list.addController("null", nullptr), nullptr);
        EXPECT_EQ(list.getCount(), 2);
    }
    EXPECT_EQ(part.held(), 0);
    EXPECT_EQ(other.held(), 0);
    EXPECT_EQ(part.retains, 2);
}

TEST(ControllerListTest, ACopiedEntryRetainsTheControllerAgain) {
    FclPart part;
    {
        CmRef<FControllerEntry> entry(new FControllerEntry("p", &part));
        EXPECT_EQ(part.held(), 1);
        CmRef<CmObject> copy(entry->clone());
        ASSERT_TRUE(copy->isA("FControllerEntry"));
        const auto* copied = static_cast<FControllerEntry*>(copy.get());
        EXPECT_EQ(copied->getController(), &part);
        EXPECT_STREQ(copied->getName().getText(), "p");
        EXPECT_EQ(part.held(), 2);
    }
    EXPECT_EQ(part.held(), 0);
    EXPECT_STREQ(FControllerEntry::classRecord.getName(), "FControllerEntry");
}

TEST(ControllerListTest, ControllersByPositionInTheOrderAdded) {
    FclPart a;
    FclPart b;
    FControllerList list;
    list.addController("a", &a);
    list.addController("b", &b);
    EXPECT_EQ(list.getControllerAt(0), &a);
    EXPECT_EQ(list.getControllerAt(1), &b);
    EXPECT_EQ(list.getControllerAt(2), nullptr);
    EXPECT_EQ(list.getControllerAt(-1), nullptr);
    EXPECT_EQ(list.getValue("a"), nullptr) << "values are asked of the parts";
}

TEST(ControllerListTest, MessagesGoToThePartsUntilOneHandlesThem) {
    struct Row {
        const char* label;
        std::vector<std::int32_t> answers;
        std::int32_t expected;
        int partsAsked;
    };
    const Row rows[] = {
        {"nobody", {}, 0, 0},
        {"all pass", {0, 0, 0}, 0, 3},
        {"refusals are passed over", {-1, 0, -1}, 0, 3},
        {"first handler stops", {0, 1, 0}, 1, 2},
        {"shared goes on and is answered", {2, 0, -1}, 2, 3},
        {"a handler after a shared answer wins", {2, 1, 0}, 1, 2},
        {"handled first", {1, 2}, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<std::unique_ptr<FclPart>> parts;
        FControllerList list;
        for (std::int32_t answer : row.answers) {
            parts.push_back(std::make_unique<FclPart>(answer));
            list.addController("part", parts.back().get());
        }
        CmRef<FMessage> message(new FMessage("Update"));
        EXPECT_EQ(list.handleMessage(message.get()), row.expected);
        int asked = 0;
        for (const auto& part : parts)
            asked += part->messages;
        EXPECT_EQ(asked, row.partsAsked);
    }
}

TEST(ControllerListTest, AMessageComingBackToTheListIsAnsweredZeroAndNotPassedOn) {
    FclPart echo(IController::kHandledShared);
    FclPart after;
    FControllerList list;
    list.addController("echo", &echo);
    list.addController("after", &after);
    std::vector<std::int32_t> innerAnswers;
    echo.onMessage = [&](FclPart&, FMessage* message) {
        innerAnswers.push_back(list.handleMessage(message));
    };
    CmRef<FMessage> message(new FMessage("Changed"));
    EXPECT_EQ(list.handleMessage(message.get()), IController::kHandledShared);
    EXPECT_EQ(innerAnswers, std::vector<std::int32_t>{0});
    EXPECT_EQ(echo.messages, 1);
    EXPECT_EQ(after.messages, 1);

    // The flag is clear again afterwards: the next message goes round as well.
    echo.onMessage = nullptr;
    EXPECT_EQ(list.handleMessage(message.get()), IController::kHandledShared);
    EXPECT_EQ(echo.messages, 2);
    EXPECT_EQ(after.messages, 2);
}

TEST(ControllerListTest, APartRemovedDuringAPassIsNotAskedAndNothingDangles) {
    FclPart remover;
    FclPart removed;
    FclPart last;
    FControllerList list;
    list.addController("remover", &remover);
    list.addController("removed", &removed);
    list.addController("last", &last);
    remover.onMessage = [&](FclPart& self, FMessage*) {
        list.removeController(&removed);
        list.removeController(&self);
    };
    CmRef<FMessage> message(new FMessage("Close"));
    EXPECT_EQ(list.handleMessage(message.get()), IController::kNotHandled);
    EXPECT_EQ(removed.messages, 0);
    EXPECT_EQ(last.messages, 1);
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(remover.held(), 0);
    EXPECT_EQ(removed.held(), 0);
}
