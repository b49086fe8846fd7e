#include "frame/source/storage/fxmlobject.h"

#include <gtest/gtest.h>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"

using Krelthorn::int32;

namespace {

// Restores "value"; refuses when it is negative. Its partner is restored from the
// placeholder under "partner", so an object can refer to itself.
class XmlObjTestItem : public CmObject {
    CM_DECLARE_CLASS(XmlObjTestItem, CmObject)
public:
    static int alive;
    XmlObjTestItem() { ++alive; }
    XmlObjTestItem(const XmlObjTestItem& other) : CmObject(other), value(other.value) { ++alive; }
    ~XmlObjTestItem() override {
        if (partner) partner->releaseCount();
        --alive;
    }

    bool restoreAttributes(FAttributes& attributes) override {
        if (!attributes.getInt32("value", value) || value < 0) return false;
        partner = attributes.getObject("partner");
        // A partner that is this very object is held without a reference, or the
        // object could never go.
        if (partner == this) partner->releaseCount();
        return true;
    }

    int32 value = 0;
    CmObject* partner = nullptr;
};

int XmlObjTestItem::alive = 0;
CM_DEFINE_CLASS(XmlObjTestItem, CmObject);

FAttributes* xmlObjTestAttributes(int32 value) {
    auto* attributes = new FAttributes;
    attributes->setInt("value", value);
    return attributes;
}

}  // namespace

TEST(FXmlObject, InstanceMakesItsObjectOnceAndDropsTheAttributes) {
    const int aliveBefore = XmlObjTestItem::alive;
    {
        CmRef<FXmlInstance> record(new FXmlInstance(7, "XmlObjTestItem", xmlObjTestAttributes(3)));
        EXPECT_NE(record->getAttributes(), nullptr);
        CmObject* object = record->getObject();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(static_cast<XmlObjTestItem*>(object)->value, 3);
        EXPECT_EQ(record->getAttributes(), nullptr);
        EXPECT_EQ(record->getObject(), object);
        EXPECT_EQ(object->getRefCount(), 1);  // the record owns it
        EXPECT_EQ(XmlObjTestItem::alive, aliveBefore + 1);
    }
    EXPECT_EQ(XmlObjTestItem::alive, aliveBefore);
}

TEST(FXmlObject, UnknownClassOrRefusalFailsForGood) {
    struct Row {
        const char* className;
        int32 value;
        const char* label;
    };
    const Row rows[] = {
        {"XmlObjTestNoSuchClass", 1, "unknown class"},
        {"XmlObjTestItem", -1, "object refuses"},
    };
    const int aliveBefore = XmlObjTestItem::alive;
    for (const Row& row : rows) {
        CmRef<FXmlInstance> record(
            new FXmlInstance(1, row.className, xmlObjTestAttributes(row.value)));
        EXPECT_EQ(record->getObject(), nullptr) << row.label;
        EXPECT_EQ(record->getAttributes(), nullptr) << row.label;
        EXPECT_EQ(record->getObject(), nullptr) << row.label;
        EXPECT_EQ(XmlObjTestItem::alive, aliveBefore) << row.label;
    }
}

TEST(FXmlObject, ReferenceForwardsToItsRecord) {
    CmRef<FXmlReference> unresolved(new FXmlReference(9));
    EXPECT_EQ(unresolved->getObject(), nullptr);
    EXPECT_EQ(unresolved->getAttributes(), nullptr);
    EXPECT_EQ(unresolved->getId(), 9u);

    CmRef<FXmlInstance> record(new FXmlInstance(9, "XmlObjTestItem", xmlObjTestAttributes(4)));
    unresolved->setRecord(record.get());
    EXPECT_EQ(record->getRefCount(), 2);
    EXPECT_EQ(unresolved->getAttributes(), record->getAttributes());
    CmObject* object = unresolved->getObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object, record->getObject());
    unresolved->setRecord(nullptr);
    EXPECT_EQ(record->getRefCount(), 1);
}

TEST(FXmlObject, AnObjectReferringToItselfIsMadeOnce) {
    const int aliveBefore = XmlObjTestItem::alive;
    {
        FAttributes* attributes = xmlObjTestAttributes(5);
        CmRef<FXmlInstance> record(new FXmlInstance(2, "XmlObjTestItem", attributes));
        attributes->setObject("partner", new FXmlReference(record.get()), true);
        auto* object = static_cast<XmlObjTestItem*>(record->getObject());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->partner, object);
        EXPECT_EQ(XmlObjTestItem::alive, aliveBefore + 1);
        // The attributes, and the reference inside them, are gone.
        EXPECT_EQ(record->getRefCount(), 1);
    }
    EXPECT_EQ(XmlObjTestItem::alive, aliveBefore);
}

TEST(FXmlObject, EqualityOrderAndHashGoById) {
    CmRef<FXmlReference> a(new FXmlReference(0x100000000ull));
    CmRef<FXmlReference> b(new FXmlReference(1));
    CmRef<FXmlInstance> c(new FXmlInstance(1, "X", nullptr));
    EXPECT_TRUE(b->isEqual(c.get()));
    EXPECT_FALSE(a->isEqual(b.get()));
    // IDs that differ only above 32 bits still order correctly.
    EXPECT_EQ(a->compare(b.get()), 1);
    EXPECT_EQ(b->compare(a.get()), -1);
    EXPECT_EQ(b->compare(c.get()), 0);
    // Sequential IDs land in different buckets.
    CmRef<FXmlReference> d(new FXmlReference(2));
    EXPECT_NE(b->hash(50), d->hash(50));
    EXPECT_EQ(b->hash(0), 0u);
}

TEST(FXmlObject, ClonesKeepIdAndCopyWhatTheyHold) {
    CmRef<FXmlInstance> record(new FXmlInstance(3, "XmlObjTestItem", xmlObjTestAttributes(6)));
    CmRef<FXmlInstance> copy(static_cast<FXmlInstance*>(record->clone()));
    EXPECT_EQ(copy->getId(), 3u);
    ASSERT_NE(copy->getAttributes(), nullptr);
    EXPECT_NE(copy->getAttributes(), record->getAttributes());
    EXPECT_STREQ(copy->getStoredClassName().getText(), "XmlObjTestItem");

    CmRef<FXmlReference> reference(new FXmlReference(record.get()));
    CmRef<FXmlReference> referenceCopy(static_cast<FXmlReference*>(reference->clone()));
    EXPECT_EQ(referenceCopy->getRecord(), record.get());
    EXPECT_EQ(record->getRefCount(), 3);
}

TEST(FXmlObject, AnUnexpectedClassIsNeverMade) {
    const int aliveBefore = XmlObjTestItem::alive;
    CmRef<FAttributes> tree(new FAttributes);
    auto* record = new FXmlInstance(9, "XmlObjTestItem", xmlObjTestAttributes(5));
    tree->setObject("member", record, true);
    tree->queueObject("list", new FXmlReference(record), true);

    // Neither a cell nor a list hands out a placeholder as another class, and asking
    // does not construct the object.
    EXPECT_EQ(CmRef<CmObject>(tree->getObject("member", "CmBitSet")).get(), nullptr);
    EXPECT_EQ(CmRef<CmObject>(tree->unqueueObject("list", "CmBitSet")).get(), nullptr);
    EXPECT_EQ(XmlObjTestItem::alive, aliveBefore);
    EXPECT_FALSE(record->mayBecome("CmBitSet"));
    EXPECT_TRUE(record->mayBecome("CmObject"));

    // The expected class (or a base of it) makes it, once.
    CmRef<CmObject> made(tree->getObject("member", "CmObject"));
    ASSERT_TRUE(made);
    EXPECT_EQ(static_cast<XmlObjTestItem*>(made.get())->value, 5);
    EXPECT_EQ(XmlObjTestItem::alive, aliveBefore + 1);
}
