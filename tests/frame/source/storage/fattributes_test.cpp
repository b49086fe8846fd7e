#include "frame/source/storage/fattributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fattributelist.h"
#include "frame/source/base/fattrlist.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fuid.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fxmlobject.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

namespace {

// A storable object that counts its live instances. It stores "value" and, when it has
// one, its partner (borrowed); it refuses to store itself when told to.
class AttrTestCounted : public CmObject {
    CM_DECLARE_CLASS(AttrTestCounted, CmObject)
public:
    static int alive;

    AttrTestCounted() { ++alive; }
    explicit AttrTestCounted(int32 v) : value(v) { ++alive; }
    AttrTestCounted(const AttrTestCounted& other) : CmObject(other), value(other.value) { ++alive; }
    ~AttrTestCounted() override { --alive; }

    bool storeAttributes(FAttributes& attributes) override {
        if (refuse) return false;
        attributes.setInt("value", value);
        if (partner) attributes.setObject("partner", partner, false);
        return true;
    }
    bool restoreAttributes(FAttributes& attributes) override {
        return attributes.getInt32("value", value);
    }

    int32 value = 0;
    bool refuse = false;
    CmObject* partner = nullptr;
};

int AttrTestCounted::alive = 0;
CM_DEFINE_CLASS(AttrTestCounted, CmObject);

std::vector<std::string> attrTestNames(const FAttributes& node) {
    std::vector<std::string> names;
    const CmArray* list = node.getAttributeList();
    for (int32 i = 0; list && i < list->getCount(); ++i)
        names.emplace_back(
            static_cast<const FStringIDAttribute*>(list->at(i))->getName().getText());
    return names;
}

FAttributeValue* attrTestCell(const FAttributes& node, const char* name) {
    const CmArray* list = node.getAttributeList();
    for (int32 i = 0; list && i < list->getCount(); ++i) {
        auto* cell = static_cast<FStringIDAttribute*>(list->at(i));
        if (std::strcmp(cell->getName().getText(), name) == 0) return cell;
    }
    return nullptr;
}

}  // namespace

// Checks every test leaves no counted object behind.
class FAttributesTest : public ::testing::Test {
protected:
    void SetUp() override { aliveAtStart = AttrTestCounted::alive; }
    void TearDown() override { EXPECT_EQ(AttrTestCounted::alive, aliveAtStart); }
    int aliveAtStart = 0;
};

// --- values ---

TEST_F(FAttributesTest, EveryValueKindReadsBack) {
    CmRef<FAttributes> node(new FAttributes);
    EXPECT_EQ(node->getAttributeList(), nullptr);  // no list until the first set
    ASSERT_TRUE(node->setInt("int", -1234567890123LL));
    ASSERT_TRUE(node->setFloat("float", 2.5));
    ASSERT_TRUE(node->setStringChars("text", "hello", true));
    CmRef<CmString> stored(new CmString("object text"));
    ASSERT_TRUE(node->setObject("object", stored.get(), false));

    int64 i = 0;
    double d = 0.0;
    FString s;
    EXPECT_TRUE(node->getInt64("int", i));
    EXPECT_EQ(i, -1234567890123LL);
    EXPECT_TRUE(node->getDouble("float", d));
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(node->getString("text", s));
    EXPECT_STREQ(s.getText(), "hello");
    EXPECT_STREQ(node->getStringChars("text"), "hello");
    // A stored CmString reads as text too.
    EXPECT_TRUE(node->getString("object", s));
    EXPECT_STREQ(s.getText(), "object text");
    CmRef<CmObject> object(node->getObject("object"));
    EXPECT_EQ(object.get(), stored.get());
    EXPECT_EQ(node->getAttributeCount(), 4);
}

TEST_F(FAttributesTest, FailedReadsLeaveTheOutputUntouched) {
    CmRef<FAttributes> node(new FAttributes);
    CmRef<CmObject> object(new CmObject);
    node->setObject("object", object.get(), false);
    node->setStringChars("none", nullptr, false);  // a text cell without text

    int64 i = 77;
    double d = 7.5;
    FString s("keep");
    EXPECT_FALSE(node->getInt64("absent", i));
    EXPECT_FALSE(node->getInt64("object", i));
    EXPECT_FALSE(node->getInt64("none", i));
    EXPECT_EQ(i, 77);
    EXPECT_FALSE(node->getDouble("object", d));
    EXPECT_EQ(d, 7.5);
    EXPECT_FALSE(node->getString("absent", s));
    EXPECT_FALSE(node->getString("object", s));
    EXPECT_STREQ(s.getText(), "keep");
    EXPECT_EQ(node->getStringChars("object"), nullptr);
    EXPECT_EQ(node->intValue("absent"), 0);
    EXPECT_EQ(node->floatValue("object"), 0.0);
    EXPECT_FALSE(node->setInt(nullptr, 1));
    EXPECT_FALSE(node->hasAttribute(nullptr));
}

TEST_F(FAttributesTest, IntegerReadsConvertEachKind) {
    struct Row {
        const char* label;
        void (*set)(FAttributes&);
        bool ok;
        int64 expected;
    };
    const Row rows[] = {
        {"text 42abc", [](FAttributes& n) { n.setStringChars("v", "42abc", true); }, true, 42},
        {"text -17", [](FAttributes& n) { n.setStringChars("v", "-17", true); }, true, -17},
        {"text abc", [](FAttributes& n) { n.setStringChars("v", "abc", true); }, true, 0},
        {"float -2.7", [](FAttributes& n) { n.setFloat("v", -2.7); }, true, -2},
        {"float 2.7", [](FAttributes& n) { n.setFloat("v", 2.7); }, true, 2},
        {"float 1e300 saturates", [](FAttributes& n) { n.setFloat("v", 1e300); }, true,
         std::numeric_limits<int64>::max()},
        {"float -1e300 saturates", [](FAttributes& n) { n.setFloat("v", -1e300); }, true,
         std::numeric_limits<int64>::min()},
        {"float NaN", [](FAttributes& n) { n.setFloat("v", std::nan("")); }, true, 0},
        {"integer", [](FAttributes& n) { n.setInt("v", 5); }, true, 5},
    };
    for (const Row& row : rows) {
        CmRef<FAttributes> node(new FAttributes);
        row.set(*node);
        int64 value = -99;
        EXPECT_EQ(node->getInt64("v", value), row.ok) << row.label;
        EXPECT_EQ(value, row.expected) << row.label;
    }
}

TEST_F(FAttributesTest, FloatReadsConvertEachKind) {
    CmRef<FAttributes> node(new FAttributes);
    node->setStringChars("abc", "abc", true);
    node->setStringChars("text", "2.5", true);
    node->setInt("int", 3);
    double d = -1.0;
    EXPECT_FALSE(node->getDouble("abc", d));
    EXPECT_EQ(d, -1.0);
    EXPECT_TRUE(node->getDouble("text", d));
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(node->getDouble("int", d));
    EXPECT_EQ(d, 3.0);
    float f = 0.0f;
    EXPECT_TRUE(node->getFloat("text", f));
    EXPECT_EQ(f, 2.5f);
}

TEST_F(FAttributesTest, Word32TakesBothReadingsOfThirtyTwoBitsAndNothingWider) {
    struct Case {
        const char* label;
        Krelthorn::int64 stored;
        bool taken;
        uint32 word;
    };
    const Case cases[] = {
        {"unsigned top", 0xFFFFFFFFll, true, 0xFFFFFFFFu},
        {"signed minus one", -1, true, 0xFFFFFFFFu},
        {"signed lowest", -2147483648ll, true, 0x80000000u},
        {"one bit too wide", 0x100000000ll, false, 7u},
        {"below the signed range", -2147483649ll, false, 7u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FAttributes> node(new FAttributes);
        node->setInt("word", c.stored);
        uint32 word = 7u;
        EXPECT_EQ(node->getWord32("word", word), c.taken);
        EXPECT_EQ(word, c.word);
    }
    CmRef<FAttributes> empty(new FAttributes);
    uint32 untouched = 7u;
    EXPECT_FALSE(empty->getWord32("word", untouched));
    EXPECT_EQ(untouched, 7u);
}

TEST_F(FAttributesTest, NarrowReadsCutToTheirWidth) {
    CmRef<FAttributes> node(new FAttributes);
    node->setInt("big", 0x1FFFFFFFEll);
    node->setInt("minus", -1);
    node->setInt("zero", 0);
    int32 i32 = 0;
    uint32 u32 = 0;
    Krelthorn::int8 i8 = 0;
    Krelthorn::uint16 u16 = 0;
    EXPECT_TRUE(node->getUInt32("big", u32));
    EXPECT_EQ(u32, 0xFFFFFFFEu);
    EXPECT_TRUE(node->getInt32("big", i32));
    EXPECT_EQ(i32, -2);
    EXPECT_TRUE(node->getInt8("big", i8));
    EXPECT_EQ(i8, -2);
    EXPECT_TRUE(node->getUInt16("minus", u16));
    EXPECT_EQ(u16, 0xFFFF);
    bool flag = true;
    EXPECT_TRUE(node->getBool("zero", flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(node->getBool("minus", flag));
    EXPECT_FALSE(flag);  // only values above 0 are true
    EXPECT_TRUE(node->getBool("big", flag));
    EXPECT_TRUE(flag);
}

TEST_F(FAttributesTest, SettingANameAgainKeepsItsPlace) {
    CmRef<FAttributes> node(new FAttributes);
    node->setInt("A", 1);
    node->setInt("B", 2);
    node->setStringChars("A", "three", true);
    EXPECT_EQ(attrTestNames(*node), (std::vector<std::string>{"A", "B"}));
    EXPECT_STREQ(node->getStringChars("A"), "three");
    // Names are case-sensitive.
    node->setInt("a", 4);
    EXPECT_EQ(attrTestNames(*node), (std::vector<std::string>{"A", "B", "a"}));
}

TEST_F(FAttributesTest, CopiedTextIsTheCellsBorrowedTextIsTheCallers) {
    CmRef<FAttributes> node(new FAttributes);
    char buffer[] = "borrowed";
    node->setStringChars("borrowed", buffer, false);
    node->setStringChars("copied", buffer, true);
    EXPECT_EQ(node->getStringChars("borrowed"), buffer);
    EXPECT_NE(node->getStringChars("copied"), buffer);
    buffer[0] = 'B';
    EXPECT_STREQ(node->getStringChars("borrowed"), "Borrowed");
    EXPECT_STREQ(node->getStringChars("copied"), "borrowed");
    // An empty owned text reads as "", not null.
    node->setStringChars("empty", "", true);
    ASSERT_NE(node->getStringChars("empty"), nullptr);
    EXPECT_STREQ(node->getStringChars("empty"), "");
}

// --- ownership ---

TEST_F(FAttributesTest, OwnedSharedAndBorrowedObjectsChangeCountsExactly) {
    CmRef<AttrTestCounted> owned(new AttrTestCounted);
    CmRef<AttrTestCounted> shared(new AttrTestCounted);
    CmRef<AttrTestCounted> borrowed(new AttrTestCounted);
    {
        CmRef<FAttributes> node(new FAttributes);
        owned->addRefCount();  // the reference the tree takes over
        node->setObject("owned", owned.get(), true);
        node->setObject("borrowed", borrowed.get(), false);
        node->setInt("shared", 0);
        attrTestCell(*node, "shared")->setObject(shared.get(), FAttributeValue::kShared);
        EXPECT_EQ(owned->getRefCount(), 2);
        EXPECT_EQ(shared->getRefCount(), 2);
        EXPECT_EQ(borrowed->getRefCount(), 1);

        CmRef<CmObject> got(node->getObject("borrowed"));
        EXPECT_EQ(borrowed->getRefCount(), 2);  // the getter adds one for the caller
        got.reset();

        EXPECT_TRUE(node->removeAttribute("shared"));
        EXPECT_EQ(shared->getRefCount(), 1);
        EXPECT_FALSE(node->removeAttribute("shared"));
    }
    // The node's end released the owned object once and left the borrowed one alone.
    EXPECT_EQ(owned->getRefCount(), 1);
    EXPECT_EQ(borrowed->getRefCount(), 1);
}

TEST_F(FAttributesTest, OverwritingAnOwnedObjectReleasesItOnce) {
    CmRef<FAttributes> node(new FAttributes);
    node->setObject("x", new AttrTestCounted(1), true);
    EXPECT_EQ(AttrTestCounted::alive, aliveAtStart + 1);
    node->setObject("x", new AttrTestCounted(2), true);
    EXPECT_EQ(AttrTestCounted::alive, aliveAtStart + 1);  // the first one went
    CmRef<AttrTestCounted> kept(static_cast<AttrTestCounted*>(node->getObject("x")));
    EXPECT_EQ(kept->value, 2);
    EXPECT_EQ(kept->getRefCount(), 2);
    node->setInt("x", 0);
    EXPECT_EQ(kept->getRefCount(), 1);
}

TEST_F(FAttributesTest, NullObjectKeepsOrRemovesByOperation) {
    CmRef<FAttributes> node(new FAttributes);
    node->setInt("x", 5);
    EXPECT_TRUE(node->setObject("x", nullptr, true));
    EXPECT_EQ(node->intValue("x"), 5);
    EXPECT_TRUE(node->replaceObject("x", nullptr, true));
    EXPECT_FALSE(node->hasAttribute("x"));
    // replaceObject stores an empty nested node.
    node->replaceObject("sub", new FAttributes, true);
    ASSERT_NE(node->getSubAttributes("sub"), nullptr);
    EXPECT_EQ(node->getSubAttributes("sub")->getAttributeCount(), 0);
}

TEST_F(FAttributesTest, GetObjectFiltersByClassAndSubAttributesAddNoReference) {
    CmRef<FAttributes> node(new FAttributes);
    auto* sub = new FAttributes;
    node->setObject("sub", sub, true);
    node->setObject("counted", new AttrTestCounted, true);
    EXPECT_EQ(node->getSubAttributes("sub"), sub);
    EXPECT_EQ(sub->getRefCount(), 1);
    EXPECT_EQ(node->getSubAttributes("counted"), nullptr);
    EXPECT_EQ(node->getObject("counted", "FAttributes"), nullptr);
    CmRef<CmObject> counted(node->getObject("counted", "CmObject"));
    EXPECT_NE(counted.get(), nullptr);
    EXPECT_EQ(node->getInstanceAttributes("sub"), nullptr);
}

TEST_F(FAttributesTest, RemoveAllEmptiesTheNode) {
    CmRef<FAttributes> node(new FAttributes);
    node->setObject("a", new AttrTestCounted, true);
    node->setInt("b", 1);
    EXPECT_TRUE(node->removeAll());
    EXPECT_EQ(node->getAttributeCount(), 0);
    EXPECT_EQ(AttrTestCounted::alive, aliveAtStart);
}

// --- queues ---

TEST_F(FAttributesTest, UnqueueWrapsAroundAfterOneFailure) {
    CmRef<FAttributes> node(new FAttributes);
    for (int64 v : {10, 20, 30})
        ASSERT_TRUE(node->queueInt("q", v));
    int64 v = 0;
    std::vector<int64> seen;
    while (node->unqueueInt("q", v))
        seen.push_back(v);
    EXPECT_EQ(seen, (std::vector<int64>{10, 20, 30}));
    int32 narrow = 0;
    EXPECT_TRUE(node->unqueueInt("q", narrow));  // starts over
    EXPECT_EQ(narrow, 10);
    EXPECT_EQ(node->getQueueCount("q"), 3);

    node->queueFloat("f", 1.5);
    double d = 0.0;
    EXPECT_TRUE(node->unqueueFloat("f", d));
    EXPECT_EQ(d, 1.5);
    EXPECT_FALSE(node->unqueueInt("f", v));  // a float list is no integer list
}

TEST_F(FAttributesTest, QueueReplacesAnotherKindOfValue) {
    CmRef<FAttributes> node(new FAttributes);
    node->setStringChars("q", "text", true);
    node->setInt("after", 1);
    ASSERT_TRUE(node->queueInt("q", 7));
    EXPECT_EQ(node->getQueueCount("q"), 1);
    EXPECT_EQ(node->getStringChars("q"), nullptr);
    EXPECT_EQ(attrTestNames(*node), (std::vector<std::string>{"q", "after"}));
}

TEST_F(FAttributesTest, QueueStringRefusesTheOtherMode) {
    CmRef<FAttributes> node(new FAttributes);
    static const char kFirst[] = "first";
    ASSERT_TRUE(node->queueString("s", kFirst, false));
    EXPECT_FALSE(node->queueString("s", "second", true));
    EXPECT_FALSE(node->queueString("s", nullptr, false));
    EXPECT_EQ(node->getQueueCount("s"), 1);
    FString text;
    EXPECT_TRUE(node->unqueueString("s", text));
    EXPECT_STREQ(text.getText(), "first");
}

TEST_F(FAttributesTest, QueuedObjectsHandOutInOrderWithAReference) {
    CmRef<FAttributes> node(new FAttributes);
    CmRef<AttrTestCounted> a(new AttrTestCounted(1));
    CmRef<AttrTestCounted> b(new AttrTestCounted(2));
    ASSERT_TRUE(node->queueObject("objects", a.get(), false));
    ASSERT_TRUE(node->queueObject("objects", b.get(), false));
    EXPECT_EQ(node->getQueueCount("objects"), 2);
    EXPECT_EQ(a->getRefCount(), 1);  // borrowing takes no reference

    CmRef<CmObject> first(node->unqueueObject("objects"));
    CmRef<CmObject> second(node->unqueueObject("objects", "AttrTestCounted"));
    EXPECT_EQ(first.get(), a.get());
    EXPECT_EQ(second.get(), b.get());
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_EQ(node->unqueueObject("objects"), nullptr);  // end: starts over
    CmRef<CmObject> filtered(node->unqueueObject("objects", "FAttributes"));
    EXPECT_EQ(filtered.get(), nullptr);  // of another class, position still moved
    CmRef<CmObject> again(node->unqueueObject("objects"));
    EXPECT_EQ(again.get(), b.get());
}

TEST_F(FAttributesTest, QueueObjectRefusesTheOtherModeWithoutTakingTheReference) {
    CmRef<FAttributes> node(new FAttributes);
    CmRef<AttrTestCounted> a(new AttrTestCounted);
    ASSERT_TRUE(node->queueObject("objects", a.get(), false));
    CmRef<AttrTestCounted> b(new AttrTestCounted);
    EXPECT_FALSE(node->queueObject("objects", b.get(), true));
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_FALSE(node->queueObject("objects", nullptr, false));
    EXPECT_EQ(node->getQueueCount("objects"), 1);
}

TEST_F(FAttributesTest, OwningObjectQueueReleasesWithTheTree) {
    {
        CmRef<FAttributes> node(new FAttributes);
        ASSERT_TRUE(node->queueObject("objects", new AttrTestCounted, true));
        ASSERT_TRUE(node->queueObject("objects", new AttrTestCounted, true));
        EXPECT_EQ(AttrTestCounted::alive, aliveAtStart + 2);
    }
    EXPECT_EQ(AttrTestCounted::alive, aliveAtStart);
}

TEST_F(FAttributesTest, ResetAndRewindReachEveryList) {
    CmRef<FAttributes> root(new FAttributes);
    root->queueInt("top", 1);
    root->queueInt("top", 2);
    auto* nested = new FAttributes;
    nested->queueInt("inner", 5);
    nested->queueInt("inner", 6);
    root->setObject("nested", nested, true);
    auto* member = new FAttributes;
    member->queueInt("deep", 8);
    member->queueInt("deep", 9);
    root->queueSubAttributes("members", member);

    int64 v = 0;
    root->unqueueInt("top", v);
    nested->unqueueInt("inner", v);
    member->unqueueInt("deep", v);
    CmRef<FAttributes> taken(root->unqueueSubAttributes("members"));
    ASSERT_EQ(taken.get(), member);

    EXPECT_TRUE(root->resetQueue("top"));
    EXPECT_TRUE(root->unqueueInt("top", v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(root->resetQueue("absent"));
    EXPECT_FALSE(root->resetQueue("nested"));  // a node is no list

    root->rewindQueues();
    EXPECT_TRUE(nested->unqueueInt("inner", v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(member->unqueueInt("deep", v));
    EXPECT_EQ(v, 8);
    CmRef<FAttributes> again(root->unqueueSubAttributes("members"));
    EXPECT_EQ(again.get(), member);
}

// --- binary blocks ---

TEST_F(FAttributesTest, BinaryBlocksCopyOrPointToTheCallersBytes) {
    CmRef<FAttributes> node(new FAttributes);
    unsigned char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(node->setBinary("copied", bytes, 10, true));
    ASSERT_TRUE(node->setBinary("pointed", bytes, 10, false));
    bytes[0] = 99;
    EXPECT_EQ(node->getBinarySize("copied"), 10);
    EXPECT_EQ(node->getBinarySize("pointed"), 10);
    EXPECT_EQ(node->getBinaryBuffer("pointed"), bytes);
    unsigned char out[10] = {};
    EXPECT_TRUE(node->getBinary("copied", out, 10));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[9], 9);
    EXPECT_TRUE(node->getBinary("pointed", out, 4));
    EXPECT_EQ(out[0], 99);

    EXPECT_FALSE(node->getBinary("copied", out, 11));  // holds fewer bytes
    EXPECT_FALSE(node->getBinary("copied", out, -1));
    EXPECT_FALSE(node->getBinary("copied", nullptr, 1));
    EXPECT_FALSE(node->setBinary("bad", nullptr, 4, true));
    EXPECT_EQ(node->getBinarySize("absent"), 0);
    node->setInt("number", 1);
    EXPECT_EQ(node->getBinarySize("number"), 0);
    EXPECT_EQ(node->getBinaryBuffer("number"), nullptr);
}

TEST_F(FAttributesTest, MemoryStreamCountsAsBlock) {
    CmRef<FAttributes> node(new FAttributes);
    auto* stream = new FMemoryStream;
    ASSERT_EQ(stream->writeRaw("abcdef", 6), 6);
    node->setObject("stream", stream, true);
    EXPECT_EQ(node->getBinarySize("stream"), 6);
    char out[3] = {};
    EXPECT_TRUE(node->getBinary("stream", out, 3));
    EXPECT_EQ(std::memcmp(out, "abc", 3), 0);
}

// --- sharing, cloning, members ---

TEST_F(FAttributesTest, StoreAttributesSharesTheList) {
    CmRef<FAttributes> source(new FAttributes);
    CmRef<FAttributes> target(new FAttributes);
    target->setInt("old", 1);
    ASSERT_TRUE(source->storeAttributes(*target));
    EXPECT_FALSE(target->hasAttribute("old"));
    source->setInt("a", 1);
    target->setInt("b", 2);
    EXPECT_EQ(source->intValue("b"), 2);
    EXPECT_EQ(target->intValue("a"), 1);

    CmRef<FAttributes> reader(new FAttributes);
    ASSERT_TRUE(reader->restoreAttributes(*source));
    EXPECT_EQ(reader->intValue("a"), 1);
    EXPECT_EQ(reader->getAttributeList(), source->getAttributeList());
}

TEST_F(FAttributesTest, CloneCopiesCellsDeeply) {
    CmRef<FAttributes> node(new FAttributes);
    node->setObject("owned", new AttrTestCounted(3), true);
    node->setStringChars("text", "abc", true);
    node->queueInt("q", 4);
    CmRef<FAttributes> copy(static_cast<FAttributes*>(node->clone()));
    EXPECT_EQ(AttrTestCounted::alive, aliveAtStart + 2);  // the owned object was cloned
    EXPECT_NE(copy->getAttributeList(), node->getAttributeList());
    node->setStringChars("text", "changed", true);
    EXPECT_STREQ(copy->getStringChars("text"), "abc");
    CmRef<CmObject> a(node->getObject("owned"));
    CmRef<CmObject> b(copy->getObject("owned"));
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(static_cast<AttrTestCounted*>(b.get())->value, 3);
    EXPECT_EQ(copy->getQueueCount("q"), 1);
}

TEST_F(FAttributesTest, MembersStoreAndRestoreThroughNestedNodes) {
    CmRef<FAttributes> node(new FAttributes);
    AttrTestCounted member(42);
    ASSERT_TRUE(node->storeMember("member", &member));
    ASSERT_NE(node->getSubAttributes("member"), nullptr);
    EXPECT_EQ(node->getSubAttributes("member")->intValue("value"), 42);

    AttrTestCounted restored;
    EXPECT_TRUE(node->restoreMember("member", &restored));
    EXPECT_EQ(restored.value, 42);
    EXPECT_FALSE(node->restoreMember("absent", &restored));

    member.refuse = true;
    EXPECT_FALSE(node->storeMember("refused", &member));
    EXPECT_FALSE(node->hasAttribute("refused"));
}

TEST_F(FAttributesTest, QueuedMembersRestoreInOrder) {
    CmRef<FAttributes> node(new FAttributes);
    AttrTestCounted one(1);
    AttrTestCounted two(2);
    ASSERT_TRUE(node->queueMember("m", &one, false));
    ASSERT_TRUE(node->queueMember("m", &two, true));
    AttrTestCounted out;
    EXPECT_TRUE(node->unqueueMember("m", &out));
    EXPECT_EQ(out.value, 1);
    EXPECT_TRUE(node->unqueueMember("m", &out));
    EXPECT_EQ(out.value, 2);
    EXPECT_FALSE(node->unqueueMember("m", &out));
    EXPECT_TRUE(node->unqueueMember("m", &out));  // starts over
    EXPECT_EQ(out.value, 1);
}

TEST_F(FAttributesTest, DetachedMemberHoldsNoLiveObject) {
    CmRef<FAttributes> node(new FAttributes);
    AttrTestCounted partner(9);
    AttrTestCounted member(1);
    member.partner = &partner;
    ASSERT_TRUE(node->queueMember("m", &member, true));
    CmRef<FAttributes> stored(node->unqueueSubAttributes("m"));
    ASSERT_TRUE(stored);
    FAttributeValue* cell = attrTestCell(*stored, "partner");
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->getObject(), nullptr);
    EXPECT_TRUE(cell->getObject()->isA("FXmlInstance"));
    EXPECT_EQ(partner.getRefCount(), 1);  // nothing in the tree holds it
}

// --- additional attributes ---

using AttrTestIdList = FAttributeList<FIntIDAttribute, unsigned long, CmOrderedArray>;
using AttrTestNameList = FAttributeList<FStringIDAttribute, const char*, CmOrderedArray>;

TEST_F(FAttributesTest, AdditionalAttributesSpellIdsAsNames) {
    AttrTestIdList list;
    list.setIntIdAttribute(0x41, 7);
    list.setFloatAttributeById(0x64726F77, 1.5);  // "word"
    list.setIntIdStringAttribute(0x42, "text");
    list.setIntIdAttribute(0x43, 5, 1);  // not persistent
    CmRef<AttrTestCounted> object(new AttrTestCounted(3));
    list.setObjectAttributeById(0x44, object.get(), 2);

    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(node->storeAdditionalAttributes(list));
    FAttributes* stored = node->getSubAttributes(FAttributes::kAdditionalAttributes);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(attrTestNames(*stored), (std::vector<std::string>{"A", "B", "D", "word"}));
    EXPECT_EQ(stored->intValue("A"), 7);
    // Texts and objects are borrowed from the list.
    EXPECT_EQ(stored->getStringChars("B"), list.getIntIdStringAttribute(0x42));
    EXPECT_EQ(object->getRefCount(), 2);

    AttrTestIdList back;
    ASSERT_TRUE(node->restoreAdditionalAttributes(back));
    EXPECT_EQ(back.intAttributeById(0x41), 7);
    EXPECT_EQ(back.getFloatAttributeById(0x64726F77), 1.5);
    EXPECT_STREQ(back.getIntIdStringAttribute(0x42), "text");
    EXPECT_NE(back.getIntIdStringAttribute(0x42), list.getIntIdStringAttribute(0x42));
    EXPECT_FALSE(back.hasAttributeById(0x43));
    EXPECT_EQ(back.getObjectAttributeById(0x44), object.get());
    EXPECT_EQ(object->getRefCount(), 3);  // the restored list holds its own reference
}

TEST_F(FAttributesTest, AdditionalAttributesKeepExistingAndNameKeys) {
    AttrTestNameList list;
    list.setIntAttribute("tempo", 120);
    list.setIntAttribute("key", 3);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(node->storeAdditionalAttributes(list, "extra"));

    AttrTestNameList target;
    target.setIntAttribute("tempo", 90);
    ASSERT_TRUE(node->restoreAdditionalAttributes(target, "extra", true));
    EXPECT_EQ(target.intAttribute("tempo"), 90);
    EXPECT_EQ(target.intAttribute("key"), 3);
    ASSERT_TRUE(node->restoreAdditionalAttributes(target, "extra", false));
    EXPECT_EQ(target.intAttribute("tempo"), 120);
    EXPECT_FALSE(node->restoreAdditionalAttributes(target, "absent", false));
}

TEST_F(FAttributesTest, NothingToCopyMakesNoNode) {
    AttrTestIdList list;
    list.setIntIdAttribute(0x41, 1, 1);  // not persistent
    CmRef<FAttributes> node(new FAttributes);
    EXPECT_TRUE(node->storeAdditionalAttributes(list));
    EXPECT_FALSE(node->hasAttribute(FAttributes::kAdditionalAttributes));
    AttrTestIdList empty;
    EXPECT_TRUE(node->storeAdditionalAttributes(empty));
    EXPECT_EQ(node->getAttributeCount(), 0);
}

// --- search ---

TEST_F(FAttributesTest, PathSearchSwitchesToTheTailAfterTheHead) {
    // root: before{B=1}, A{x}, after{B=2}
    CmRef<FAttributes> root(new FAttributes);
    auto* before = new FAttributes;
    before->setInt("B", 1);
    root->setObject("before", before, true);
    auto* a = new FAttributes;
    a->setInt("x", 0);
    root->setObject("A", a, true);
    auto* after = new FAttributes;
    after->setInt("B", 2);
    root->setObject("after", after, true);

    TaggedValue found;
    ASSERT_TRUE(root->findValue("A|B", found));
    EXPECT_EQ(found.getType(), TaggedValue::kInteger);
    EXPECT_EQ(found.getIntValue(), 2);
    // Without a bar the whole path is the key.
    ASSERT_TRUE(root->findValue("B", found));
    EXPECT_EQ(found.getIntValue(), 1);
    EXPECT_FALSE(root->findValue("A|none", found));
    EXPECT_EQ(found.getIntValue(), 1);  // untouched by the failure

    EXPECT_EQ(root->findSubAttributes("after"), after);
    EXPECT_EQ(root->findSubAttributes("nothing"), nullptr);
}

TEST_F(FAttributesTest, PathSearchEntersQueuedNodes) {
    CmRef<FAttributes> root(new FAttributes);
    auto* first = new FAttributes;
    first->setStringChars("Port Name", "one", true);
    auto* device = new FAttributes;
    device->setStringChars("Port Name", "two", true);
    auto* second = new FAttributes;
    second->setObject("Track Device", device, true);
    root->queueSubAttributes("tracks", first);
    root->queueSubAttributes("tracks", second);

    TaggedValue found;
    ASSERT_TRUE(root->findValue("Track Device|Port Name", found));
    EXPECT_STREQ(found.getText(), "two");
    EXPECT_EQ(root->findSubAttributes("Track Device"), device);
    CmRef<FAttributes> head(root->unqueueSubAttributes("tracks"));
    EXPECT_EQ(head.get(), first);  // the search left the list at its start
}

// --- resolving live objects ---

TEST_F(FAttributesTest, ResolveTurnsOneObjectUnderTwoNamesIntoOneRecord) {
    CmRef<AttrTestCounted> object(new AttrTestCounted(5));
    CmRef<FAttributes> node(new FAttributes);
    node->setObject("first", object.get(), false);
    node->setObject("second", object.get(), false);
    ASSERT_TRUE(node->resolveInstances());

    CmObject* first = attrTestCell(*node, "first")->getObject();
    CmObject* second = attrTestCell(*node, "second")->getObject();
    ASSERT_TRUE(first && first->isTypeOf("FXmlInstance"));
    ASSERT_TRUE(second && second->isTypeOf("FXmlReference"));
    auto* record = static_cast<FXmlInstance*>(first);
    auto* reference = static_cast<FXmlReference*>(second);
    EXPECT_EQ(reference->getRecord(), record);
    EXPECT_EQ(reference->getId(), record->getId());
    EXPECT_EQ(record->getRefCount(), 2);  // the cell and the one reference
    ASSERT_NE(record->getAttributes(), nullptr);
    EXPECT_EQ(record->getAttributes()->intValue("value"), 5);
    EXPECT_EQ(object->getRefCount(), 1);  // the tree holds the object no more
}

TEST_F(FAttributesTest, ResolvedIdsAreSequentialNotAddresses) {
    CmRef<AttrTestCounted> a(new AttrTestCounted(1));
    CmRef<AttrTestCounted> b(new AttrTestCounted(2));
    CmRef<FAttributes> node(new FAttributes);
    node->setObject("a", a.get(), false);
    node->setObject("b", b.get(), false);
    ASSERT_TRUE(node->resolveInstances());
    const auto idA = static_cast<FXmlObject*>(attrTestCell(*node, "a")->getObject())->getId();
    const auto idB = static_cast<FXmlObject*>(attrTestCell(*node, "b")->getObject())->getId();
    EXPECT_NE(idA, 0u);
    EXPECT_EQ(idB, idA + 1);
    EXPECT_NE(idA, reinterpret_cast<std::uintptr_t>(a.get()));
    EXPECT_NE(idB, reinterpret_cast<std::uintptr_t>(b.get()));

    // A second pass continues the sequence, so two passes never share an ID.
    CmRef<FAttributes> other(new FAttributes);
    other->setObject("a", a.get(), false);
    ASSERT_TRUE(other->resolveInstances());
    EXPECT_GT(static_cast<FXmlObject*>(attrTestCell(*other, "a")->getObject())->getId(), idB);
}

TEST_F(FAttributesTest, ResolveCopiesBorrowedDataAndKeepsOwnedData) {
    char text[] = "borrowed";
    unsigned char bytes[4] = {1, 2, 3, 4};
    CmRef<FAttributes> node(new FAttributes);
    node->setStringChars("text", text, false);
    node->setBinary("bytes", bytes, 4, false);
    node->queueString("strings", text, false);
    node->queueInt("numbers", 3);
    CmRef<CmBuffer> buffer(new CmBuffer("xyz", 3));
    node->setObject("buffer", buffer.get(), false);
    ASSERT_TRUE(node->resolveInstances());

    text[0] = 'B';
    bytes[0] = 9;
    EXPECT_STREQ(node->getStringChars("text"), "borrowed");
    unsigned char out[4] = {};
    ASSERT_TRUE(node->getBinary("bytes", out, 4));
    EXPECT_EQ(out[0], 1);
    EXPECT_TRUE(attrTestCell(*node, "bytes")->getObject()->isTypeOf("FMemoryStream"));
    FString s;
    ASSERT_TRUE(node->unqueueString("strings", s));
    EXPECT_STREQ(s.getText(), "borrowed");
    EXPECT_EQ(node->getQueueCount("numbers"), 1);
    // The borrowed block is now held by the tree.
    EXPECT_EQ(buffer->getRefCount(), 2);
    EXPECT_EQ(attrTestCell(*node, "buffer")->getObject(), buffer.get());
}

TEST_F(FAttributesTest, ResolveConvertsQueuedObjectsAndNestedNodes) {
    CmRef<AttrTestCounted> shared(new AttrTestCounted(8));
    CmRef<FAttributes> node(new FAttributes);
    node->queueObject("objects", shared.get(), false);
    node->queueObject("objects", shared.get(), false);
    auto* nested = new FAttributes;
    nested->setObject("again", shared.get(), false);
    node->setObject("nested", nested, true);
    ASSERT_TRUE(node->resolveInstances());

    CmRef<CmObject> first(node->unqueueObject("objects"));  // resolves the placeholder
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isA("AttrTestCounted"));
    EXPECT_NE(first.get(), shared.get());  // a new object made from the record
    EXPECT_EQ(static_cast<AttrTestCounted*>(first.get())->value, 8);
    CmObject* again = attrTestCell(*nested, "again")->getObject();
    ASSERT_TRUE(again->isTypeOf("FXmlReference"));
    CmRef<CmObject> second(node->unqueueObject("objects"));
    EXPECT_EQ(second.get(), first.get());  // one record, one object
    EXPECT_EQ(shared->getRefCount(), 1);
}

TEST_F(FAttributesTest, ResolveEndsWithFalseWhenAnObjectRefuses) {
    CmRef<AttrTestCounted> fine(new AttrTestCounted(1));
    CmRef<AttrTestCounted> refusing(new AttrTestCounted(2));
    refusing->refuse = true;
    CmRef<FAttributes> node(new FAttributes);
    node->setObject("fine", fine.get(), false);
    node->setObject("refusing", refusing.get(), false);
    EXPECT_FALSE(node->resolveInstances());
    EXPECT_TRUE(attrTestCell(*node, "fine")->getObject()->isA("FXmlObject"));  // stays converted
    EXPECT_EQ(attrTestCell(*node, "refusing")->getObject(), refusing.get());
}

TEST_F(FAttributesTest, ResolveOfObjectsReferringToEachOtherEnds) {
    CmRef<AttrTestCounted> a(new AttrTestCounted(1));
    CmRef<AttrTestCounted> b(new AttrTestCounted(2));
    a->partner = b.get();
    b->partner = a.get();
    CmRef<FAttributes> node(new FAttributes);
    node->setObject("a", a.get(), false);
    ASSERT_TRUE(node->resolveInstances());
    auto* recordA = static_cast<FXmlInstance*>(attrTestCell(*node, "a")->getObject());
    FAttributes* attributesA = recordA->getAttributes();
    ASSERT_NE(attributesA, nullptr);
    auto* recordB = static_cast<FXmlInstance*>(attrTestCell(*attributesA, "partner")->getObject());
    ASSERT_TRUE(recordB->isTypeOf("FXmlInstance"));
    CmObject* back = attrTestCell(*recordB->getAttributes(), "partner")->getObject();
    ASSERT_TRUE(back->isTypeOf("FXmlReference"));
    EXPECT_EQ(static_cast<FXmlReference*>(back)->getRecord(), recordA);
    // The reference to the record keeps it alive; making the object releases the
    // record's attributes, and with them the reference.
    CmRef<CmObject> made(node->getObject("a"));
    ASSERT_TRUE(made);
    EXPECT_EQ(static_cast<AttrTestCounted*>(made.get())->value, 1);
    EXPECT_EQ(recordA->getRefCount(), 1);
}

// --- class registration and the interface face ---

TEST_F(FAttributesTest, BothClassNamesCreateANode) {
    for (const char* name : {"FAttributes", "Attributes"}) {
        CmRef<CmObject> made(createObjectByName(name));
        ASSERT_TRUE(made) << name;
        EXPECT_TRUE(made->isTypeOf("FAttributes")) << name;
    }
}

TEST_F(FAttributesTest, InterfaceIdAndHostCreation) {
    const Krelthorn::FUID expected(0x60F9C034, 0xE5A7427D, 0x8FD993A2, 0x882B8DA0);
    EXPECT_TRUE(Krelthorn::uidEquals(expected.toTUID(), Krelthorn::IAttributes::iid));

    Krelthorn::FUnknown* made = createInstanceByUid(Krelthorn::IAttributes::iid);
    ASSERT_NE(made, nullptr);
    CmObject* object = objectFromUnknown(made, "FAttributes");
    ASSERT_NE(object, nullptr);
    auto* node = static_cast<FAttributes*>(object);
    EXPECT_EQ(made, node->getInterface());
    EXPECT_EQ(node->getAttributeCount(), 0);
    EXPECT_EQ(made->release(), 0u);
}

TEST_F(FAttributesTest, QueryInterfaceHandsOutTheFaceWithAReference) {
    CmRef<FAttributes> node(new FAttributes);
    void* face = nullptr;
    ASSERT_EQ(node->queryInterface(Krelthorn::IAttributes::iid, &face), Krelthorn::kResultOk);
    EXPECT_EQ(face, node->getInterface());
    EXPECT_EQ(node->getRefCount(), 2);
    static_cast<Krelthorn::IAttributes*>(face)->release();
    EXPECT_EQ(node->getRefCount(), 1);
}

TEST_F(FAttributesTest, InterfaceSetAndGetEachKind) {
    CmRef<FAttributes> node(new FAttributes);
    Krelthorn::IAttributes* face = node->getInterface();
    TaggedValue value;
    value.setInt(5);
    EXPECT_EQ(face->set("i", value), Krelthorn::kResultOk);
    value.setFloat(0.5);
    EXPECT_EQ(face->set("f", value), Krelthorn::kResultOk);
    ASSERT_TRUE(value.setText("text"));
    EXPECT_EQ(face->set("t", value), Krelthorn::kResultOk);
    EXPECT_NE(node->getStringChars("t"), value.getText());  // always copied

    // An object handed over with the owned flag: the tree takes it, the flag goes.
    auto* object = new AttrTestCounted(1);
    value.setInterface(object, true);
    EXPECT_EQ(face->set("o", value), Krelthorn::kResultOk);
    EXPECT_EQ(value.flags & TaggedValue::kOwned, 0);
    value.clear();
    EXPECT_EQ(object->getRefCount(), 1);  // only the tree's

    TaggedValue out;
    EXPECT_EQ(face->get("i", out), Krelthorn::kResultOk);
    EXPECT_EQ(out.getIntValue(), 5);
    EXPECT_EQ(face->get("f", out), Krelthorn::kResultOk);
    EXPECT_EQ(out.getFloatValue(), 0.5);
    EXPECT_EQ(face->get("t", out), Krelthorn::kResultOk);
    EXPECT_EQ(out.getText(), node->getStringChars("t"));  // borrowed
    EXPECT_EQ(face->get("o", out), Krelthorn::kResultOk);
    EXPECT_EQ(out.getInterface(), static_cast<Krelthorn::FUnknown*>(object));
    EXPECT_EQ(object->getRefCount(), 1);  // borrowed
    EXPECT_EQ(face->get("absent", out), Krelthorn::kResultFalse);
    EXPECT_EQ(out.getInterface(), static_cast<Krelthorn::FUnknown*>(object));  // untouched
    out.clear();
}

namespace {

// An interface that belongs to no framework object.
class AttrTestForeign : public Krelthorn::FUnknown {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return ++count; }
    Krelthorn::uint32 release() override { return --count; }
    Krelthorn::uint32 count = 1;
};

}  // namespace

TEST_F(FAttributesTest, InterfaceRefusesForeignInterfacesAndOtherKinds) {
    CmRef<FAttributes> node(new FAttributes);
    Krelthorn::IAttributes* face = node->getInterface();
    AttrTestForeign foreign;
    TaggedValue value;
    value.setInterface(&foreign, false);
    EXPECT_EQ(face->set("x", value), Krelthorn::kResultFalse);
    EXPECT_EQ(face->queue("x", value), Krelthorn::kResultFalse);
    value.clear();
    value.flags = 0x3;  // two kinds at once
    EXPECT_EQ(face->set("x", value), Krelthorn::kResultFalse);
    value.flags = 0;
    EXPECT_EQ(face->set("x", value), Krelthorn::kResultFalse);
    EXPECT_FALSE(node->hasAttribute("x"));
    EXPECT_EQ(foreign.count, 1u);
}

TEST_F(FAttributesTest, InterfaceQueueTakesOverOnlyWhatItStores) {
    CmRef<FAttributes> node(new FAttributes);
    Krelthorn::IAttributes* face = node->getInterface();
    TaggedValue value;

    // A node without the owned flag: the list gets a reference of its own.
    CmRef<FAttributes> sub(new FAttributes);
    value.setInterface(sub.get(), false);
    EXPECT_EQ(face->queue("nodes", value), Krelthorn::kResultOk);
    EXPECT_EQ(sub->getRefCount(), 2);
    EXPECT_EQ(node->getQueueCount("nodes"), 1);

    // A borrowed object makes a borrowing list; an owned one is then refused and
    // stays the caller's, flag and all.
    CmRef<AttrTestCounted> borrowed(new AttrTestCounted);
    value.setInterface(borrowed.get(), false);
    EXPECT_EQ(face->queue("objects", value), Krelthorn::kResultOk);
    auto* owned = new AttrTestCounted;
    value.setInterface(owned, true);
    EXPECT_EQ(face->queue("objects", value), Krelthorn::kResultFalse);
    EXPECT_NE(value.flags & TaggedValue::kOwned, 0);
    value.clear();  // releases the refused object
    EXPECT_EQ(node->getQueueCount("objects"), 1);
}

TEST_F(FAttributesTest, InterfaceUnqueueGivesCopiesOfTexts) {
    CmRef<FAttributes> node(new FAttributes);
    node->queueString("texts", "one", true);
    node->queueString("texts", "two", true);
    node->queueObject("objects", new CmString("string object"), true);
    node->queueObject("objects", new AttrTestCounted(4), true);
    Krelthorn::IAttributes* face = node->getInterface();

    for (int round = 0; round < 2; ++round) {
        TaggedValue value;
        ASSERT_EQ(face->unqueue("texts", value), Krelthorn::kResultOk) << round;
        EXPECT_STREQ(value.getText(), "one");
        EXPECT_NE(value.flags & TaggedValue::kOwned, 0);
        ASSERT_EQ(face->unqueue("texts", value), Krelthorn::kResultOk) << round;
        EXPECT_STREQ(value.getText(), "two");
        EXPECT_EQ(face->unqueue("texts", value), Krelthorn::kResultFalse);
        EXPECT_STREQ(value.getText(), "two");  // untouched at the end

        ASSERT_EQ(face->unqueue("objects", value), Krelthorn::kResultOk) << round;
        EXPECT_STREQ(value.getText(), "string object");
        ASSERT_EQ(face->unqueue("objects", value), Krelthorn::kResultOk) << round;
        ASSERT_EQ(value.getType(), TaggedValue::kInterface);
        CmObject* object = objectFromUnknown(value.getInterface(), "AttrTestCounted");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getRefCount(), 2);  // the list's and the value's
        value.clear();
        EXPECT_EQ(face->resetAllQueues(), Krelthorn::kResultOk);
    }
    EXPECT_EQ(face->getQueueCount("texts"), 2);
    EXPECT_EQ(face->resetQueue("texts"), Krelthorn::kResultOk);
    EXPECT_EQ(face->resetQueue("absent"), Krelthorn::kResultFalse);
    TaggedValue none;
    EXPECT_EQ(face->unqueue("absent", none), Krelthorn::kResultFalse);
}

TEST_F(FAttributesTest, InterfaceUnqueueOfNumbersAndNodes) {
    CmRef<FAttributes> node(new FAttributes);
    node->queueInt("i", 3);
    node->queueFloat("f", 0.25);
    node->queueSubAttributes("n", new FAttributes);
    Krelthorn::IAttributes* face = node->getInterface();
    TaggedValue value;
    ASSERT_EQ(face->unqueue("i", value), Krelthorn::kResultOk);
    EXPECT_EQ(value.getIntValue(), 3);
    ASSERT_EQ(face->unqueue("f", value), Krelthorn::kResultOk);
    EXPECT_EQ(value.getFloatValue(), 0.25);
    ASSERT_EQ(face->unqueue("n", value), Krelthorn::kResultOk);
    EXPECT_EQ(value.flags, TaggedValue::kInterface | TaggedValue::kOwned);
    CmObject* sub = objectFromUnknown(value.getInterface(), "FAttributes");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->getRefCount(), 2);
}

TEST_F(FAttributesTest, InterfaceBinary) {
    CmRef<FAttributes> node(new FAttributes);
    Krelthorn::IAttributes* face = node->getInterface();
    const char bytes[] = "0123456789";
    EXPECT_EQ(face->setBinary("b", bytes, 10, true), Krelthorn::kResultOk);
    EXPECT_EQ(face->setBinary("bad", bytes, -1, true), Krelthorn::kResultFalse);
    EXPECT_EQ(face->getBinarySize("b"), 10);
    char out[10] = {};
    EXPECT_EQ(face->getBinary("b", out, 10), Krelthorn::kResultOk);
    EXPECT_EQ(std::memcmp(out, bytes, 10), 0);
    EXPECT_EQ(face->getBinary("b", out, 11), Krelthorn::kResultFalse);
}
