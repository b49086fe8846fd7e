#include "frame/source/base/fattributeset.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/fhostclasses.h"

using Krelthorn::FUnknown;
using Krelthorn::IAttributeSet;
using Krelthorn::int64;
using Krelthorn::kInvalidArgument;
using Krelthorn::kResultFalse;
using Krelthorn::kResultOk;
using Krelthorn::tresult;
using Krelthorn::uint32;

namespace {

// Counts its live instances so tests can see exactly when the set releases one.
class AttrSetCountedObject : public CmObject {
public:
    AttrSetCountedObject() noexcept { ++live; }
    ~AttrSetCountedObject() override { --live; }
    static int live;
};
int AttrSetCountedObject::live = 0;

// A foreign interface: no framework object behind it.
class AttrSetForeignUnknown : public FUnknown {
public:
    tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    uint32 addRef() override { return static_cast<uint32>(++count); }
    uint32 release() override { return static_cast<uint32>(--count); }
    int count = 1;
};

// The set as a plug-in sees it: through the interface table only.
IAttributeSet& attrSetInterface(FAttributeSet& set) { return set; }

}  // namespace

TEST(FAttributeSet, IntSetReplaceAndRead) {
    CmRef<FAttributeSet> holder(new FAttributeSet);
    IAttributeSet& set = attrSetInterface(*holder);
    EXPECT_EQ(kResultOk, set.setInt("count", 7));
    EXPECT_EQ(kResultOk, set.setInt("count", -1234567890123LL));
    EXPECT_EQ(-1234567890123LL, set.getInt("count"));
    int64 value = 0;
    EXPECT_EQ(kResultOk, set.getIntChecked("count", &value));
    EXPECT_EQ(-1234567890123LL, value);
    EXPECT_EQ(1, holder->getAttributeList().getAttributeCount());
}

TEST(FAttributeSet, FloatSetAndRead) {
    CmRef<FAttributeSet> holder(new FAttributeSet);
    IAttributeSet& set = attrSetInterface(*holder);
    EXPECT_EQ(kResultOk, set.setFloat("gain", 0.25));
    EXPECT_DOUBLE_EQ(0.25, set.getFloat("gain"));
    double value = 0.0;
    EXPECT_EQ(kResultOk, set.getFloatChecked("gain", &value));
    EXPECT_DOUBLE_EQ(0.25, value);
}

TEST(FAttributeSet, StringIsCopiedAndNullBecomesEmpty) {
    CmRef<FAttributeSet> holder(new FAttributeSet);
    IAttributeSet& set = attrSetInterface(*holder);
    char text[] = "hello";
    EXPECT_EQ(kResultOk, set.setString("word", text));
    text[0] = 'j';
    EXPECT_STREQ("hello", set.getString("word"));
    EXPECT_EQ(kResultOk, set.setString("none", nullptr));
    ASSERT_NE(nullptr, set.getString("none"));
    EXPECT_STREQ("", set.getString("none"));
}

TEST(FAttributeSet, GettersConvertBetweenTextAndNumbers) {
    CmRef<FAttributeSet> holder(new FAttributeSet);
    IAttributeSet& set = attrSetInterface(*holder);
    set.setString("int", "42");
    set.setString("float", "2.5");
    set.setFloat("real", 3.75);
    set.setInt("whole", 9);
    EXPECT_EQ(42, set.getInt("int"));
    EXPECT_DOUBLE_EQ(2.5, set.getFloat("float"));
    // A float entry has no integer and an integer entry no float: present, value 0.
    int64 asInt = 99;
    EXPECT_EQ(kResultOk, set.getIntChecked("real", &asInt));
    EXPECT_EQ(0, asInt);
    double asFloat = 99.0;
    EXPECT_EQ(kResultOk, set.getFloatChecked("whole", &asFloat));
    EXPECT_DOUBLE_EQ(0.0, asFloat);
    EXPECT_EQ(nullptr, set.getString("whole"));
}

TEST(FAttributeSet, AbsentNamesGiveEmptyResults) {
    CmRef<FAttributeSet> holder(new FAttributeSet);
    IAttributeSet& set = attrSetInterface(*holder);
    // Both with no list at all and with a list holding other names.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int64 intValue = 5;
        double floatValue = 5.0;
        const void* data = &intValue;
        uint32 size = 5;
        EXPECT_EQ(0, set.getInt("missing"));
        EXPECT_EQ(kResultFalse, set.getIntChecked("missing", &intValue));
        EXPECT_EQ(5, intValue);
        EXPECT_DOUBLE_EQ(0.0, set.getFloat("missing"));
        EXPECT_EQ(kResultFalse, set.getFloatChecked("missing", &floatValue));
        EXPECT_DOUBLE_EQ(5.0, floatValue);
        EXPECT_EQ(nullptr, set.getString("missing"));
        EXPECT_EQ(kResultFalse, set.contains("missing"));
        EXPECT_EQ(kResultFalse, set.removeEntry("missing"));
        EXPECT_EQ(nullptr, set.getBinaryData("missing", 0));
        EXPECT_EQ(kResultFalse, set.getBinary("missing", &data, &size));
        EXPECT_EQ(nullptr, set.getObject("missing"));
        set.setInt("present", 1);
        set.setInt("zzz", 1);
    }
}

TEST(FAttributeSet, NullArgumentsAreRefused) {
    CmRef<FAttributeSet> holder(new FAttributeSet);
    IAttributeSet& set = attrSetInterface(*holder);
    set.setInt("n", 1);
    const char bytes[4] = {1, 2, 3, 4};
    const void* data = nullptr;
    uint32 size = 0;
    AttrSetForeignUnknown foreign;
    struct Case {
        const char* what;
        std::function<tresult()> call;
        tresult expected;
    };
    const std::vector<Case> cases = {
        {"setInt", [&] { return set.setInt(nullptr, 1); }, kInvalidArgument},
        {"setFloat", [&] { return set.setFloat(nullptr, 1.0); }, kInvalidArgument},
        {"setString", [&] { return set.setString(nullptr, "x"); }, kInvalidArgument},
        {"getIntChecked name",
         [&] {
             int64 v;
             return set.getIntChecked(nullptr, &v);
         },
         kInvalidArgument},
        {"getIntChecked out", [&] { return set.getIntChecked("n", nullptr); }, kInvalidArgument},
        {"getFloatChecked name",
         [&] {
             double v;
             return set.getFloatChecked(nullptr, &v);
         },
         kInvalidArgument},
        {"getFloatChecked out", [&] { return set.getFloatChecked("n", nullptr); },
         kInvalidArgument},
        {"contains", [&] { return set.contains(nullptr); }, kInvalidArgument},
        {"removeEntry", [&] { return set.removeEntry(nullptr); }, kInvalidArgument},
        {"copyTo", [&] { return set.copyTo(nullptr); }, kInvalidArgument},
        {"setBinary name", [&] { return set.setBinary(nullptr, bytes, 4); }, kResultFalse},
        {"setBinary data", [&] { return set.setBinary("b", nullptr, 4); }, kResultFalse},
        {"setBinary size 0", [&] { return set.setBinary("b", bytes, 0); }, kResultFalse},
        {"getBinary name", [&] { return set.getBinary(nullptr, &data, &size); }, kResultFalse},
        {"getBinary data", [&] { return set.getBinary("b", nullptr, &size); }, kResultFalse},
        {"getBinary size", [&] { return set.getBinary("b", &data, nullptr); }, kResultFalse},
        {"setObject name", [&] { return set.setObject(nullptr, &foreign); }, kInvalidArgument},
        {"setObject object", [&] { return set.setObject("o", nullptr); }, kInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, c.call());
    }
    EXPECT_EQ(nullptr, set.getString(nullptr));
    EXPECT_EQ(0, set.getInt(nullptr));
    EXPECT_EQ(nullptr, set.getObject(nullptr));
    EXPECT_EQ(nullptr, set.getBinaryData(nullptr, 0));
    // Nothing was added by the refused calls and the foreign object got no reference.
    EXPECT_EQ(1, holder->getAttributeList().getAttributeCount());
    EXPECT_EQ(1, foreign.count);
}

TEST(FAttributeSet, ContainsRemoveAndIsEmpty) {
    CmRef<FAttributeSet> holder(new FAttributeSet);
    IAttributeSet& set = attrSetInterface(*holder);
    EXPECT_EQ(kResultOk, set.isEmpty());  // no list yet
    set.setInt("a", 1);
    set.setString("b", "x");
    EXPECT_EQ(kResultFalse, set.isEmpty());
    EXPECT_EQ(kResultOk, set.contains("a"));
    EXPECT_EQ(kResultFalse, set.contains("A"));  // names are case-sensitive
    EXPECT_EQ(kResultOk, set.removeEntry("a"));
    EXPECT_EQ(kResultFalse, set.contains("a"));
    EXPECT_EQ(kResultFalse, set.removeEntry("a"));
    EXPECT_EQ(kResultOk, set.removeEntry("b"));
    EXPECT_EQ(kResultOk, set.isEmpty());  // list present but empty
}

TEST(FAttributeSet, BinaryIsCopiedAndReadBack) {
    CmRef<FAttributeSet> holder(new FAttributeSet);
    IAttributeSet& set = attrSetInterface(*holder);
    unsigned char bytes[10];
    for (int i = 0; i < 10; ++i)
        bytes[i] = static_cast<unsigned char>(0xA0 + i);
    ASSERT_EQ(kResultOk, set.setBinary("blob", bytes, 10));
    bytes[0] = 0;
    const void* data = nullptr;
    uint32 size = 0;
    ASSERT_EQ(kResultOk, set.getBinary("blob", &data, &size));
    ASSERT_EQ(10u, size);
    ASSERT_NE(static_cast<const void*>(bytes), data);
    const auto* read = static_cast<const unsigned char*>(data);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(0xA0 + i, read[i]);
    EXPECT_EQ(data, set.getBinaryData("blob", 10));
    EXPECT_EQ(data, set.getBinaryData("blob", 0));
    EXPECT_EQ(nullptr, set.getBinaryData("blob", 11));  // the block is too small
    // Replacing frees the old block (the sanitizers would see a leak otherwise).
    ASSERT_EQ(kResultOk, set.setBinary("blob", bytes, 3));
    ASSERT_EQ(kResultOk, set.getBinary("blob", &data, &size));
    EXPECT_EQ(3u, size);
    EXPECT_EQ(nullptr, set.getBinaryData("blob", 4));
}

TEST(FAttributeSet, BinaryReadersRefuseOtherEntries) {
    CmRef<FAttributeSet> holder(new FAttributeSet);
    IAttributeSet& set = attrSetInterface(*holder);
    CmRef<AttrSetCountedObject> object(new AttrSetCountedObject);
    set.setString("text", "abc");
    set.setObject("object", object.get());
    for (const char* name : {"text", "object"}) {
        SCOPED_TRACE(name);
        const void* data = nullptr;
        uint32 size = 0;
        EXPECT_EQ(kResultFalse, set.getBinary(name, &data, &size));
        EXPECT_EQ(nullptr, set.getBinaryData(name, 0));
    }
}

TEST(FAttributeSet, BinaryFromAnObjectEntryHoldingABuffer) {
    CmRef<FAttributeSet> holder(new FAttributeSet);
    IAttributeSet& set = attrSetInterface(*holder);
    CmRef<CmBuffer> buffer(new CmBuffer("abcd", 4));
    ASSERT_TRUE(buffer->getBuffer().setFilledLength(2));
    ASSERT_EQ(kResultOk, set.setObject("buffer", buffer.get()));
    const void* data = nullptr;
    uint32 size = 0;
    ASSERT_EQ(kResultOk, set.getBinary("buffer", &data, &size));
    EXPECT_EQ(buffer->getData(), data);
    EXPECT_EQ(2u, size);  // the filled length, not the size
    EXPECT_EQ(nullptr, set.getBinaryData("buffer", 3));
}

TEST(FAttributeSet, CopyToWritesNumbersAndTextsOnly) {
    CmRef<FAttributeSet> source(new FAttributeSet);
    CmRef<FAttributeSet> target(new FAttributeSet);
    CmRef<AttrSetCountedObject> object(new AttrSetCountedObject);
    IAttributeSet& from = attrSetInterface(*source);
    IAttributeSet& to = attrSetInterface(*target);
    from.setInt("i", 12);
    from.setFloat("f", 1.5);
    from.setString("s", "text");
    from.setBinary("b", "xy", 2);
    from.setObject("o", object.get());
    to.setString("i", "old");  // overwritten
    to.setInt("kept", 3);      // untouched
    ASSERT_EQ(kResultOk, from.copyTo(&to));
    EXPECT_EQ(12, to.getInt("i"));
    EXPECT_EQ(nullptr, to.getString("i"));  // now an integer entry
    EXPECT_DOUBLE_EQ(1.5, to.getFloat("f"));
    EXPECT_STREQ("text", to.getString("s"));
    EXPECT_NE(from.getString("s"), to.getString("s"));  // its own copy
    EXPECT_EQ(3, to.getInt("kept"));
    EXPECT_EQ(kResultFalse, to.contains("b"));
    EXPECT_EQ(kResultFalse, to.contains("o"));
    EXPECT_EQ(4, target->getAttributeList().getAttributeCount());
    EXPECT_EQ(1, object->getRefCount());
}

TEST(FAttributeSet, CopyToItselfChangesNothing) {
    CmRef<FAttributeSet> holder(new FAttributeSet);
    IAttributeSet& set = attrSetInterface(*holder);
    set.setString("s", "same");
    set.setInt("i", 4);
    EXPECT_EQ(kResultOk, set.copyTo(&set));
    EXPECT_STREQ("same", set.getString("s"));
    EXPECT_EQ(4, set.getInt("i"));
    EXPECT_EQ(2, holder->getAttributeList().getAttributeCount());
}

TEST(FAttributeSet, CopyOfEmptySetWritesNothing) {
    CmRef<FAttributeSet> source(new FAttributeSet);
    CmRef<FAttributeSet> target(new FAttributeSet);
    EXPECT_EQ(kResultOk, attrSetInterface(*source).copyTo(target.get()));
    EXPECT_EQ(kResultOk, target->isEmpty());
}

TEST(FAttributeSet, FrameworkObjectIsKeptBorrowed) {
    const int liveBefore = AttrSetCountedObject::live;
    CmRef<AttrSetCountedObject> object(new AttrSetCountedObject);
    {
        CmRef<FAttributeSet> holder(new FAttributeSet);
        IAttributeSet& set = attrSetInterface(*holder);
        ASSERT_EQ(kResultOk, set.setObject("o", object.get()));
        EXPECT_EQ(1, object->getRefCount());
        EXPECT_EQ(static_cast<FUnknown*>(object.get()), set.getObject("o"));
        ASSERT_EQ(kResultOk, set.setObject("o", object.get()));  // same object again
        EXPECT_EQ(1, object->getRefCount());
        EXPECT_EQ(kResultOk, set.removeEntry("o"));
        EXPECT_EQ(1, object->getRefCount());
        set.setObject("o", object.get());
    }  // the set goes away holding it: still not released
    EXPECT_EQ(1, object->getRefCount());
    object.reset();
    EXPECT_EQ(liveBefore, AttrSetCountedObject::live);
}

TEST(FAttributeSet, ForeignInterfaceIsKeptWithAReference) {
    AttrSetForeignUnknown foreign;
    {
        CmRef<FAttributeSet> holder(new FAttributeSet);
        IAttributeSet& set = attrSetInterface(*holder);
        ASSERT_EQ(kResultOk, set.setObject("f", &foreign));
        EXPECT_EQ(2, foreign.count);
        ASSERT_EQ(kResultOk, set.setObject("f", &foreign));  // same interface again
        EXPECT_EQ(2, foreign.count);
        EXPECT_EQ(nullptr, set.getObject("f"));  // no framework object behind it
        EXPECT_EQ(kResultOk, set.contains("f"));
        EXPECT_EQ(kResultOk, set.removeEntry("f"));
        EXPECT_EQ(1, foreign.count);
        ASSERT_EQ(kResultOk, set.setObject("f", &foreign));
        EXPECT_EQ(2, foreign.count);
    }  // destroying the set releases it
    EXPECT_EQ(1, foreign.count);
}

TEST(FAttributeSet, ObjectReplacingAnotherValueReleasesThatValue) {
    AttrSetForeignUnknown foreign;
    CmRef<AttrSetCountedObject> object(new AttrSetCountedObject);
    CmRef<FAttributeSet> holder(new FAttributeSet);
    IAttributeSet& set = attrSetInterface(*holder);
    set.setObject("x", &foreign);
    ASSERT_EQ(2, foreign.count);
    set.setObject("x", object.get());  // the foreign reference goes
    EXPECT_EQ(1, foreign.count);
    EXPECT_EQ(static_cast<FUnknown*>(object.get()), set.getObject("x"));
    set.setInt("x", 1);
    EXPECT_EQ(1, object->getRefCount());
    EXPECT_EQ(nullptr, set.getObject("x"));
}

TEST(FAttributeSet, AnswersItsIdentifiersWithTheInterfaceTable) {
    CmRef<FAttributeSet> holder(new FAttributeSet);
    IAttributeSet* table = holder.get();
    for (const Krelthorn::TUID* id : {&IAttributeSet::iid, &Krelthorn::kAttributeSetClassId}) {
        void* found = nullptr;
        ASSERT_EQ(kResultOk, holder->queryInterface(*id, &found));
        EXPECT_EQ(static_cast<void*>(table), found);
        EXPECT_EQ(2, holder->getRefCount());
        static_cast<IAttributeSet*>(found)->release();
        EXPECT_EQ(1, holder->getRefCount());
    }
    void* found = nullptr;
    ASSERT_EQ(kResultOk, table->queryInterface(Krelthorn::kNullUID, &found));
    EXPECT_EQ(static_cast<void*>(static_cast<CmObject*>(holder.get())), found);
    EXPECT_EQ(1, holder->getRefCount());
    const Krelthorn::TUID other = KRELTHORN_UID(1, 2, 3, 4);
    EXPECT_NE(kResultOk, table->queryInterface(other, &found));
    EXPECT_EQ(nullptr, found);
    EXPECT_STREQ("CmObject", holder->getClassName());
}

TEST(FAttributeSet, HostClassListMakesSetsUnderBothIdentifiers) {
    for (const Krelthorn::TUID* id : {&IAttributeSet::iid, &Krelthorn::kAttributeSetClassId}) {
        FUnknown* made = createInstanceByUid(*id);
        ASSERT_NE(nullptr, made);
        auto* set = static_cast<IAttributeSet*>(made);  // the IAttributeSet table
        EXPECT_EQ(kResultOk, set->isEmpty());
        EXPECT_EQ(kResultOk, set->setString("name", "value"));
        EXPECT_EQ(kResultOk, set->setBinary("blob", "abc", 3));
        EXPECT_STREQ("value", set->getString("name"));
        void* object = nullptr;
        ASSERT_EQ(kResultOk, set->queryInterface(Krelthorn::kNullUID, &object));
        EXPECT_EQ(1, static_cast<CmObject*>(object)->getRefCount());
        EXPECT_EQ(0u, set->release());  // destroys set, list and entries
    }
}

TEST(FAttributeSet, LentListIsUsedAndLeftToItsOwner) {
    FStringAttributeList list;
    {
        CmRef<FAttributeSet> holder(new FAttributeSet(list));
        IAttributeSet& set = attrSetInterface(*holder);
        set.setInt("b", 2);
        set.setString("a", "one");
        EXPECT_EQ(&list, &holder->getAttributeList());
    }
    EXPECT_EQ(2, list.getAttributeCount());
    EXPECT_EQ(2, list.intAttribute("b"));
    EXPECT_STREQ("one", list.getStringAttribute("a"));
}
