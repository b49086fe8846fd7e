#include "frame/source/base/fattributevalue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmstring.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint16;
using Krelthorn::uint32;

namespace {

// A plain counted object; its count is read through getRefCount.
class AttrValueProbe : public CmObject {
    CM_DECLARE_CLASS(AttrValueProbe, CmObject)
public:
    AttrValueProbe() = default;
    explicit AttrValueProbe(int32 tag) : tag(tag) {}
    AttrValueProbe(const AttrValueProbe&) = default;
    int32 tag = 0;
};

// An object that can copy itself through Krelthorn::ICloneable.
class AttrValueCloneable : public CmObject, public Krelthorn::ICloneable {
public:
    explicit AttrValueCloneable(int32 tag) : tag(tag) {}
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (obj && Krelthorn::uidEquals(iid, Krelthorn::ICloneable::iid)) {
            addRefCount();
            *obj = static_cast<Krelthorn::ICloneable*>(this);
            return Krelthorn::kResultOk;
        }
        return CmObject::queryInterface(iid, obj);
    }
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    Krelthorn::FUnknown* createClone() override {
        return static_cast<CmObject*>(new AttrValueCloneable(tag + 1));
    }
    Krelthorn::FUnknown* asUnknown() { return static_cast<CmObject*>(this); }
    int32 tag;
};

}  // namespace

CM_DEFINE_CLASS(AttrValueProbe, CmObject);

TEST(FAttributeValue, FlagsOfEachSetter) {
    int marker = 0;
    CmRef<AttrValueProbe> object(new AttrValueProbe);
    struct Row {
        const char* label;
        void (*set)(FAttributeValue&, CmObject*, void*);
        uint16 flags;
    };
    const Row rows[] = {
        {"integer", [](FAttributeValue& c, CmObject*, void*) { c.setInt(5); }, 0x0001},
        {"float", [](FAttributeValue& c, CmObject*, void*) { c.setFloat(0.5); }, 0x0004},
        {"object shared", [](FAttributeValue& c, CmObject* o, void*) { c.setObject(o, 0x10); },
         0x0012},
        {"object borrowed", [](FAttributeValue& c, CmObject* o, void*) { c.setObject(o, 0); },
         0x0002},
        {"interface shared",
         [](FAttributeValue& c, CmObject* o, void*) { c.setInterface(o, 0x10); }, 0x0110},
        {"interface borrowed", [](FAttributeValue& c, CmObject* o, void*) { c.setInterface(o, 0); },
         0x0100},
        {"pointer", [](FAttributeValue& c, CmObject*, void* p) { c.setPointer(p); }, 0x0200},
        {"owned text", [](FAttributeValue& c, CmObject*, void*) { c.setString("t", false); },
         0x0008},
        {"borrowed text", [](FAttributeValue& c, CmObject*, void*) { c.setString("t", true); },
         0x0018},
        {"type bits in the ownership argument are ignored",
         [](FAttributeValue& c, CmObject* o, void*) { c.setObject(o, 0x0011); }, 0x0012},
    };
    for (const Row& row : rows) {
        for (uint16 markers : {uint16{0}, uint16{0x40}, uint16{0xC0}}) {
            FAttributeValue cell;
            cell.setMarkerBits(markers);
            row.set(cell, object.get(), &marker);
            EXPECT_EQ(cell.getFlags(), row.flags | markers) << row.label << " markers " << markers;
        }
    }
    EXPECT_EQ(object->getRefCount(), 1);
}

TEST(FAttributeValue, OwnershipCountsOnSetAndClear) {
    struct Row {
        const char* label;
        bool asInterface;
        uint16 bits;
        bool handsOver;  // the caller gives the cell a reference
        int32 afterSet;
    };
    const Row rows[] = {
        {"object shared adds one", false, FAttributeValue::kShared, false, 2},
        {"object owned takes the caller's", false, FAttributeValue::kOwned, true, 2},
        {"object borrowed takes none", false, 0, false, 1},
        {"interface shared adds one", true, FAttributeValue::kShared, false, 2},
        {"interface owned takes the caller's", true, FAttributeValue::kOwned, true, 2},
        {"interface borrowed takes none", true, 0, false, 1},
    };
    for (const Row& row : rows) {
        CmRef<AttrValueProbe> keeper(new AttrValueProbe);
        if (row.handsOver) keeper->addRefCount();
        FAttributeValue cell;
        if (row.asInterface)
            cell.setInterface(keeper.get(), row.bits);
        else
            cell.setObject(keeper.get(), row.bits);
        EXPECT_EQ(keeper->getRefCount(), row.afterSet) << row.label;
        cell.clear();
        EXPECT_EQ(keeper->getRefCount(), 1) << row.label;
        EXPECT_EQ(cell.getObject(), nullptr) << row.label;
        EXPECT_EQ(cell.getInterface(), nullptr) << row.label;
        cell.clear();  // a second clear releases nothing more
        EXPECT_EQ(keeper->getRefCount(), 1) << row.label;
    }
}

TEST(FAttributeValue, OverwritingOwnedObjectReleasesItOnce) {
    CmRef<AttrValueProbe> keeper(new AttrValueProbe);
    keeper->addRefCount();  // handed to the cell
    FAttributeValue cell;
    cell.setMarkerBits(0x40);
    cell.setObject(keeper.get(), FAttributeValue::kOwned);
    EXPECT_EQ(keeper->getRefCount(), 2);
    cell.setInt(7);
    EXPECT_EQ(keeper->getRefCount(), 1);
    EXPECT_EQ(cell.getFlags(), 0x0041);
    cell.setFloat(1.0);
    cell.setString("x", false);
    EXPECT_EQ(keeper->getRefCount(), 1);
}

TEST(FAttributeValue, DestructionReleasesOwnedObject) {
    CmRef<AttrValueProbe> keeper(new AttrValueProbe);
    {
        FAttributeValue cell;
        cell.setObject(keeper.get(), FAttributeValue::kShared);
        EXPECT_EQ(keeper->getRefCount(), 2);
    }
    EXPECT_EQ(keeper->getRefCount(), 1);
}

TEST(FAttributeValue, SettingTheHeldObjectAgainKeepsOneReference) {
    CmRef<AttrValueProbe> keeper(new AttrValueProbe);
    FAttributeValue cell;
    cell.setObject(keeper.get(), FAttributeValue::kShared);
    cell.setObject(keeper.get(), FAttributeValue::kShared);
    EXPECT_EQ(keeper->getRefCount(), 2);
    // A reference handed over for the object already held is not kept twice.
    keeper->addRefCount();
    cell.setObject(keeper.get(), FAttributeValue::kOwned);
    EXPECT_EQ(keeper->getRefCount(), 2);
    cell.clear();
    EXPECT_EQ(keeper->getRefCount(), 1);
}

TEST(FAttributeValue, DetachHandsOverTheReference) {
    CmRef<AttrValueProbe> keeper(new AttrValueProbe);
    FAttributeValue cell;
    cell.setObject(keeper.get(), FAttributeValue::kShared);
    CmRef<CmObject> detached(cell.detachObject());
    EXPECT_EQ(detached.get(), keeper.get());
    EXPECT_EQ(cell.getFlags(), 0x0012);
    EXPECT_EQ(cell.getObject(), nullptr);
    cell.clear();
    EXPECT_EQ(keeper->getRefCount(), 2);  // the keeper's and the detached one
    FAttributeValue number;
    number.setInt(3);
    EXPECT_EQ(number.detachObject(), nullptr);
    EXPECT_EQ(number.getInt(), 3);
}

TEST(FAttributeValue, NumbersFromEachKind) {
    CmRef<AttrValueProbe> plain(new AttrValueProbe);
    struct Row {
        const char* label;
        void (*set)(FAttributeValue&, CmObject*);
        int64 asInt;
        double asFloat;
    };
    const Row rows[] = {
        {"text 42", [](FAttributeValue& c, CmObject*) { c.setString("42", false); }, 42, 42.0},
        {"text 2.5", [](FAttributeValue& c, CmObject*) { c.setString("2.5", false); }, 2, 2.5},
        {"text 42abc", [](FAttributeValue& c, CmObject*) { c.setString("42abc", false); }, 42,
         42.0},
        {"text -2.7", [](FAttributeValue& c, CmObject*) { c.setString("-2.7", true); }, -2, -2.7},
        {"text abc", [](FAttributeValue& c, CmObject*) { c.setString("abc", false); }, 0, 0.0},
        {"text max",
         [](FAttributeValue& c, CmObject*) { c.setString("9223372036854775807", false); },
         INT64_MAX, 9223372036854775807.0},
        {"integer", [](FAttributeValue& c, CmObject*) { c.setInt(-9); }, -9, 0.0},
        {"float", [](FAttributeValue& c, CmObject*) { c.setFloat(-2.7); }, 0, -2.7},
        {"plain object", [](FAttributeValue& c, CmObject* o) { c.setObject(o, 0); }, 0, 0.0},
        {"CmString object",
         [](FAttributeValue& c, CmObject*) {
             c.setObject(new CmString("17.5"), FAttributeValue::kOwned);
         },
         17, 17.5},
        {"pointer", [](FAttributeValue& c, CmObject* o) { c.setPointer(o); }, 0, 0.0},
        {"no value", [](FAttributeValue&, CmObject*) {}, 0, 0.0},
    };
    for (const Row& row : rows) {
        FAttributeValue cell;
        row.set(cell, plain.get());
        EXPECT_EQ(cell.getInt(), row.asInt) << row.label;
        EXPECT_DOUBLE_EQ(cell.getFloat(), row.asFloat) << row.label;
    }
}

TEST(FAttributeValue, TextOfEachKind) {
    FAttributeValue owned;
    owned.setString("own", false);
    EXPECT_STREQ(owned.getString(), "own");
    ASSERT_NE(owned.getStringObject(), nullptr);

    FAttributeValue emptyOwned;
    emptyOwned.setString(nullptr, false);
    EXPECT_STREQ(emptyOwned.getString(), "");

    const char* text = "borrowed";
    FAttributeValue borrowed;
    borrowed.setString(text, true);
    EXPECT_EQ(borrowed.getString(), text);
    EXPECT_EQ(borrowed.getStringObject(), nullptr);

    FAttributeValue borrowedNull;
    borrowedNull.setString(nullptr, true);
    EXPECT_EQ(borrowedNull.getString(), nullptr);

    FAttributeValue object;
    object.setObject(new CmString("inside"), FAttributeValue::kOwned);
    EXPECT_STREQ(object.getString(), "inside");

    CmRef<AttrValueProbe> plain(new AttrValueProbe);
    FAttributeValue notText;
    notText.setObject(plain.get(), 0);
    EXPECT_EQ(notText.getString(), nullptr);
    notText.setInt(4);
    EXPECT_EQ(notText.getString(), nullptr);
}

TEST(FAttributeValue, SetStringKeepsOrReplacesTheOwnedString) {
    FAttributeValue cell;
    cell.setMarkerBits(0x80);
    cell.setString("first", false);
    CmString* held = cell.getStringObject();
    cell.setString("second", false);
    EXPECT_EQ(cell.getStringObject(), held);  // assigned in place
    EXPECT_STREQ(cell.getString(), "second");

    const char* outside = "outside";
    cell.setString(outside, true);
    EXPECT_EQ(cell.getString(), outside);
    EXPECT_EQ(cell.getFlags(), 0x0098);

    cell.setString("again", false);
    EXPECT_NE(cell.getString(), nullptr);
    EXPECT_STREQ(cell.getString(), "again");
    EXPECT_EQ(cell.getFlags(), 0x0088);

    // Text that belongs to the value being replaced is copied before it goes.
    cell.setString(cell.getString() + 1, false);
    EXPECT_STREQ(cell.getString(), "gain");
    FAttributeValue fromObject;
    fromObject.setObject(new CmString("xyz"), FAttributeValue::kOwned);
    fromObject.setString(fromObject.getString(), false);
    EXPECT_STREQ(fromObject.getString(), "xyz");
}

TEST(FAttributeValue, PointerIsNeverReleased) {
    CmRef<AttrValueProbe> keeper(new AttrValueProbe);
    {
        FAttributeValue cell;
        cell.setPointer(keeper.get());
        EXPECT_EQ(cell.getPointer(), keeper.get());
        EXPECT_EQ(cell.getObject(), nullptr);
    }
    EXPECT_EQ(keeper->getRefCount(), 1);
    FAttributeValue number;
    number.setInt(1);
    EXPECT_EQ(number.getPointer(), nullptr);
}

TEST(FAttributeValue, CopyFollowsOwnership) {
    CmRef<AttrValueProbe> object(new AttrValueProbe(5));

    FAttributeValue shared;
    shared.setObject(object.get(), FAttributeValue::kShared);
    {
        FAttributeValue copy(shared);
        EXPECT_EQ(copy.getObject(), object.get());
        EXPECT_EQ(object->getRefCount(), 3);
    }
    EXPECT_EQ(object->getRefCount(), 2);

    object->addRefCount();
    FAttributeValue owned;
    owned.setMarkerBits(0x40);
    owned.setObject(object.get(), FAttributeValue::kOwned);
    {
        FAttributeValue copy(owned);
        ASSERT_NE(copy.getObject(), nullptr);
        EXPECT_NE(copy.getObject(), object.get());
        EXPECT_EQ(static_cast<AttrValueProbe*>(copy.getObject())->tag, 5);
        EXPECT_EQ(copy.getFlags(), 0x0062);
        EXPECT_EQ(object->getRefCount(), 3);
    }

    FAttributeValue borrowed;
    borrowed.setObject(object.get(), 0);
    FAttributeValue borrowedCopy(borrowed);
    EXPECT_EQ(borrowedCopy.getObject(), object.get());
    EXPECT_EQ(object->getRefCount(), 3);
}

TEST(FAttributeValue, CopyOfOwnedInterfaceClonesOrShares) {
    auto* cloneable = new AttrValueCloneable(1);
    FAttributeValue owner;
    owner.setInterface(cloneable->asUnknown(), FAttributeValue::kOwned);
    {
        FAttributeValue copy(owner);
        ASSERT_NE(copy.getInterface(), nullptr);
        EXPECT_NE(copy.getInterface(), cloneable->asUnknown());
        EXPECT_EQ(copy.getFlags(), 0x0120);
        EXPECT_EQ(cloneable->getRefCount(), 1);  // the query's reference was given back
        auto* made = static_cast<AttrValueCloneable*>(static_cast<CmObject*>(copy.getInterface()));
        EXPECT_EQ(made->tag, 2);
    }

    CmRef<AttrValueProbe> plain(new AttrValueProbe);
    plain->addRefCount();
    FAttributeValue plainOwner;
    plainOwner.setInterface(plain.get(), FAttributeValue::kOwned);
    {
        FAttributeValue copy(plainOwner);
        EXPECT_EQ(copy.getInterface(), plain.get());
        EXPECT_EQ(copy.getFlags(), 0x0110);  // shared, not owned twice
        EXPECT_EQ(plain->getRefCount(), 3);
    }
    EXPECT_EQ(plain->getRefCount(), 2);
}

TEST(FAttributeValue, CopyOfTextsAndNumbers) {
    FAttributeValue owned;
    owned.setString("own", false);
    FAttributeValue ownedCopy(owned);
    EXPECT_STREQ(ownedCopy.getString(), "own");
    EXPECT_NE(ownedCopy.getStringObject(), owned.getStringObject());

    const char* text = "lent";
    FAttributeValue borrowed;
    borrowed.setString(text, true);
    FAttributeValue borrowedCopy(borrowed);
    EXPECT_EQ(borrowedCopy.getString(), text);

    FAttributeValue number;
    number.setMarkerBits(0xC0);
    number.setFloat(0.25);
    CmRef<CmObject> clone(number.clone());
    auto* cloned = static_cast<FAttributeValue*>(clone.get());
    EXPECT_EQ(cloned->getFlags(), 0x00C4);
    EXPECT_DOUBLE_EQ(cloned->getFloat(), 0.25);
}

TEST(FAttributeValue, CreatedByName) {
    for (const char* name : {"FAttributeValue", "FStringIDAttribute", "FIntIDAttribute"}) {
        CmRef<CmObject> made(createObjectByName(name));
        ASSERT_TRUE(made) << name;
        EXPECT_STREQ(made->getClassName(), name);
        EXPECT_TRUE(made->isA("FAttributeValue"));
        EXPECT_EQ(static_cast<FAttributeValue*>(made.get())->getFlags(), 0);
    }
}

TEST(FStringIDAttribute, NamesCompareCaseSensitively) {
    FStringIDAttribute a("Name"), same("Name"), lower("name"), later("Namf");
    EXPECT_TRUE(a.isEqual(&same));
    EXPECT_FALSE(a.isEqual(&lower));
    EXPECT_EQ(a.compare(&same), 0);
    EXPECT_LT(a.compare(&lower), 0);  // 'N' < 'n'
    EXPECT_LT(a.compare(&later), 0);
    EXPECT_GT(later.compare(&a), 0);
    FStringIDAttribute unnamed, empty("");
    EXPECT_TRUE(unnamed.isEqual(&empty));
    EXPECT_LT(unnamed.compare(&a), 0);
    FStringIDAttribute high("\xE9"), low("z");
    EXPECT_GT(high.compare(&low), 0);  // unsigned bytes
}

TEST(FStringIDAttribute, CloneCopiesNameValueAndCallerBits) {
    FStringIDAttribute cell("key", 3);
    cell.setString("value", false);
    CmRef<CmObject> clone(cell.clone());
    auto* copy = static_cast<FStringIDAttribute*>(clone.get());
    EXPECT_STREQ(copy->getName().getText(), "key");
    EXPECT_STREQ(copy->getString(), "value");
    EXPECT_EQ(copy->getFlags(), 0x00C8);
}

TEST(FIntIDAttribute, IdsOrderUnsigned) {
    FIntIDAttribute high(0x80000000u), one(1), alsoOne(1, 1);
    EXPECT_GT(high.compare(&one), 0);
    EXPECT_LT(one.compare(&high), 0);
    EXPECT_EQ(one.compare(&alsoOne), 0);
    EXPECT_TRUE(one.isEqual(&alsoOne));
    EXPECT_FALSE(one.isEqual(&high));
    EXPECT_EQ(alsoOne.getFlags(), 0x0040);
    CmObject other;
    EXPECT_FALSE(one.isEqual(&other));
}

TEST(TaggedValue, IsSixteenBytes) { EXPECT_EQ(sizeof(TaggedValue), 16u); }

TEST(TaggedValue, CopyOwnsItsOwnText) {
    const char* text = "caller's";
    TaggedValue borrowed;
    borrowed.setBorrowedText(text);
    TaggedValue copy(borrowed);
    EXPECT_NE(copy.getText(), text);
    EXPECT_STREQ(copy.getText(), text);
    EXPECT_EQ(copy.flags, TaggedValue::kText | TaggedValue::kOwned);

    TaggedValue assigned;
    assigned.setText("old");
    assigned = copy;
    EXPECT_NE(assigned.getText(), copy.getText());
    EXPECT_STREQ(assigned.getText(), text);
    const TaggedValue& alias = assigned;
    assigned = alias;  // self-assignment keeps the text
    EXPECT_STREQ(assigned.getText(), text);
}

TEST(TaggedValue, InterfaceCopiesAddReferences) {
    CmRef<AttrValueProbe> keeper(new AttrValueProbe);
    {
        TaggedValue borrowed;
        borrowed.setInterface(keeper.get(), false);
        TaggedValue copy(borrowed);
        EXPECT_EQ(keeper->getRefCount(), 2);
        EXPECT_EQ(copy.flags, TaggedValue::kInterface | TaggedValue::kOwned);
        TaggedValue other;
        other.setInterface(keeper.get(), false);
        other = copy;
        EXPECT_EQ(keeper->getRefCount(), 3);
        other.setInt(4);  // clearing releases the owned reference
        EXPECT_EQ(keeper->getRefCount(), 2);
    }
    EXPECT_EQ(keeper->getRefCount(), 1);
}

TEST(TaggedValue, ValuesOnlyByTheirBits) {
    TaggedValue value;
    value.setInt(-5);
    EXPECT_EQ(value.getIntValue(), -5);
    EXPECT_EQ(value.getText(), nullptr);
    value.setFloat(1.5);
    EXPECT_EQ(value.getIntValue(), 0);
    EXPECT_DOUBLE_EQ(value.getFloatValue(), 1.5);
    TaggedValue copy(value);
    EXPECT_DOUBLE_EQ(copy.getFloatValue(), 1.5);
    EXPECT_EQ(copy.flags, TaggedValue::kFloat);
    value.clear();
    EXPECT_EQ(value.flags, 0);
    EXPECT_EQ(value.getIntValue(), 0);
}
