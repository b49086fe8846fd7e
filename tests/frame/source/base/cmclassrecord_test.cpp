#include "frame/source/base/cmclassrecord.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "frame/source/base/cmclassregistry.h"
#include "frame/source/base/cmobject.h"

namespace {

class CrtAbstractBase : public CmObject {
    CM_DECLARE_ABSTRACT_CLASS(CrtAbstractBase, CmObject)
public:
    CrtAbstractBase() = default;
};
CM_DEFINE_ABSTRACT_CLASS(CrtAbstractBase, CmObject);

class CrtConcrete : public CrtAbstractBase {
    CM_DECLARE_CLASS(CrtConcrete, CrtAbstractBase)
public:
    CrtConcrete() = default;
};
CM_DEFINE_CLASS(CrtConcrete, CrtAbstractBase);

// A class whose stored form changed carries a version.
class CrtVersioned : public CmObject {
    CM_DECLARE_CLASS(CrtVersioned, CmObject)
public:
    CrtVersioned() = default;
};
CmClassRecord CrtVersioned::classRecord(
    "CrtVersioned", &CmObject::classRecord, []() -> CmObject* { return new CrtVersioned; },
    static_cast<std::uint16_t>(sizeof(CrtVersioned)), 3);

// Renamed once: archives still name it "CrtEarlierName".
class CrtRenamed : public CmObject {
    CM_DECLARE_CLASS(CrtRenamed, CmObject)
public:
    CrtRenamed() = default;
};
CM_DEFINE_CLASS(CrtRenamed, CmObject);
CmClassRecord crtEarlierNameAlias("CrtEarlierName", CrtRenamed::classRecord);

// Renamed twice: the last alias decides the stored name.
class CrtRenamedTwice : public CmObject {
    CM_DECLARE_CLASS(CrtRenamedTwice, CmObject)
public:
    CrtRenamedTwice() = default;
};
CM_DEFINE_CLASS(CrtRenamedTwice, CmObject);
CmClassRecord crtFirstNameAlias("CrtFirstName", CrtRenamedTwice::classRecord);
CmClassRecord crtSecondNameAlias("CrtSecondName", CrtRenamedTwice::classRecord);

CmObject* crtMakePlainObject() { return new CmObject; }

// Records made at run time. Records are never freed by design, so they live in a
// function-local static that outlives every test; their names must outlive them too.
struct CrtRuntimeRecords {
    CrtRuntimeRecords() {
        for (int i = 0; i < 300; ++i) {
            // Registration order differs from name order.
            int number = (i * 7919) % 300;
            names.push_back("CrtRuntime" + std::to_string(number));
            records.emplace_back(names.back().c_str(), &CmObject::classRecord, &crtMakePlainObject);
        }
    }
    std::deque<std::string> names;
    std::deque<CmClassRecord> records;
};

CrtRuntimeRecords& crtRuntimeRecords() {
    static CrtRuntimeRecords holder;
    return holder;
}

}  // namespace

TEST(CmClassRecordTest, CreateByNameMakesThatClass) {
    const char* names[] = {"CmObject", "CrtConcrete", "CrtRenamed", "CrtVersioned"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        CmRef<CmObject> made(createObjectByName(name));
        ASSERT_TRUE(made);
        EXPECT_STREQ(made->getClassName(), name);
        EXPECT_TRUE(made->isTypeOf(name));
        EXPECT_EQ(made->getRefCount(), 1);
    }
}

TEST(CmClassRecordTest, FindAnswersTheClassOwnRecord) {
    EXPECT_EQ(findClassRecord("CrtConcrete"), &CrtConcrete::classRecord);
    EXPECT_EQ(findClassRecord("CrtAbstractBase"), &CrtAbstractBase::classRecord);
    EXPECT_EQ(findClassRecord("CmObject"), &CmObject::classRecord);
}

TEST(CmClassRecordTest, RecordHoldsWhatItWasGiven) {
    const CmClassRecord& concrete = CrtConcrete::classRecord;
    EXPECT_STREQ(concrete.getName(), "CrtConcrete");
    EXPECT_STREQ(concrete.getStorageName(), "CrtConcrete");
    EXPECT_EQ(concrete.getParent(), &CrtAbstractBase::classRecord);
    EXPECT_EQ(concrete.getInstanceSize(), sizeof(CrtConcrete));
    EXPECT_EQ(concrete.getVersion(), 0);
    EXPECT_EQ(CrtVersioned::classRecord.getVersion(), 3);
    EXPECT_EQ(CrtAbstractBase::classRecord.getCreateFunction(), nullptr);
}

TEST(CmClassRecordTest, UnknownEmptyAndAbstractNamesGiveNull) {
    const char* names[] = {"CrtNoSuchClass", "",           nullptr,        "crtconcrete",
                           "CRTCONCRETE",    "CrtConcret", "CrtConcrete ", "CrtAbstractBase"};
    for (const char* name : names) {
        SCOPED_TRACE(name ? name : "(null)");
        CmRef<CmObject> made(createObjectByName(name));
        EXPECT_FALSE(made);
    }
    EXPECT_EQ(findClassRecord("CrtNoSuchClass"), nullptr);
    EXPECT_EQ(findClassRecord(""), nullptr);
    EXPECT_EQ(findClassRecord(nullptr), nullptr);
    EXPECT_EQ(CrtAbstractBase::classRecord.create(), nullptr);
}

TEST(CmClassRecordTest, AliasNameCreatesTheCurrentClass) {
    CmRef<CmObject> made(createObjectByName("CrtEarlierName"));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->getClassName(), "CrtRenamed");
    EXPECT_TRUE(made->isTypeOf("CrtRenamed"));
    EXPECT_FALSE(made->isA("CrtEarlierName"));

    // The current record keeps its own name but stores itself under the alias.
    EXPECT_STREQ(CrtRenamed::classRecord.getName(), "CrtRenamed");
    EXPECT_STREQ(CrtRenamed::classRecord.getStorageName(), "CrtEarlierName");
    EXPECT_STREQ(made->getClassRecord()->getStorageName(), "CrtEarlierName");
}

TEST(CmClassRecordTest, AliasRecordHasOnlyTheEarlierName) {
    CmClassRecord* alias = findClassRecord("CrtEarlierName");
    ASSERT_EQ(alias, &crtEarlierNameAlias);
    EXPECT_STREQ(alias->getName(), "CrtEarlierName");
    EXPECT_STREQ(alias->getStorageName(), "CrtEarlierName");
    EXPECT_EQ(alias->getParent(), nullptr);
    EXPECT_EQ(alias->getInstanceSize(), 0);
    EXPECT_EQ(alias->getVersion(), 0);
    EXPECT_EQ(alias->getCreateFunction(), CrtRenamed::classRecord.getCreateFunction());
}

TEST(CmClassRecordTest, SecondAliasDecidesTheStorageName) {
    EXPECT_STREQ(CrtRenamedTwice::classRecord.getStorageName(), "CrtSecondName");
    for (const char* name : {"CrtFirstName", "CrtSecondName", "CrtRenamedTwice"}) {
        SCOPED_TRACE(name);
        CmRef<CmObject> made(createObjectByName(name));
        ASSERT_TRUE(made);
        EXPECT_STREQ(made->getClassName(), "CrtRenamedTwice");
    }
}

TEST(CmClassRecordTest, InheritsFromWalksTheParentRecords) {
    const CmClassRecord& concrete = CrtConcrete::classRecord;
    EXPECT_TRUE(concrete.inheritsFrom("CrtConcrete"));
    EXPECT_TRUE(concrete.inheritsFrom("CrtAbstractBase"));
    EXPECT_TRUE(concrete.inheritsFrom("CmObject"));
    EXPECT_FALSE(concrete.inheritsFrom("crtabstractbase"));
    EXPECT_FALSE(concrete.inheritsFrom("CrtRenamed"));
    EXPECT_FALSE(concrete.inheritsFrom(nullptr));
    // An alias names no parent.
    EXPECT_FALSE(crtEarlierNameAlias.inheritsFrom("CmObject"));

    EXPECT_TRUE(concrete.isNamed("CrtConcrete"));
    EXPECT_FALSE(concrete.isNamed("CrtAbstractBase"));
    EXPECT_FALSE(concrete.isNamed(nullptr));
}

TEST(CmClassRecordTest, ManyRuntimeRecordsAreAllFound) {
    CrtRuntimeRecords& made = crtRuntimeRecords();
    for (const CmClassRecord& record : made.records) {
        EXPECT_EQ(findClassRecord(record.getName()), &record);
    }
    for (const char* absent : {"CrtRuntime", "CrtRuntime300", "CrtRuntime05", "CrtRuntime1a"}) {
        EXPECT_EQ(findClassRecord(absent), nullptr) << absent;
    }
    // Earlier records are still found among the new ones.
    EXPECT_EQ(findClassRecord("CrtConcrete"), &CrtConcrete::classRecord);
    EXPECT_GE(CmClassRegistry::instance().getCount(), 300);
}

TEST(CmClassRecordTest, NamesOrderByUnsignedCaseSensitiveBytes) {
    CmClassNameOrder order;
    const CmClassRecord* concrete = &CrtConcrete::classRecord;
    EXPECT_EQ(order("CrtConcrete", concrete), 0);
    EXPECT_LT(order("Bzz", concrete), 0);
    EXPECT_LT(order("Crt", concrete), 0);          // a prefix comes first
    EXPECT_GT(order("crtConcrete", concrete), 0);  // lower case after upper case
    EXPECT_GT(order("\xE9", concrete), 0);         // bytes above 0x7F after ASCII
    EXPECT_LT(order(&CrtAbstractBase::classRecord, &CrtConcrete::classRecord), 0);
}
