#include "frame/source/gui/udatapackage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/uconverter.h"
#include "frame/source/storage/uobjectfilter.h"

// An object that counts its destruction.
class PackProbe : public CmObject {
    CM_DECLARE_CLASS(PackProbe, CmObject)
public:
    PackProbe() = default;
    explicit PackProbe(int* counter) : destroyed(counter) {}
    ~PackProbe() override {
        if (destroyed) ++*destroyed;
    }
    int* destroyed = nullptr;
};
CM_DEFINE_CLASS(PackProbe, CmObject);

// What a drag source hands over; the test filter turns it into a PackSampleView. A
// negative value is one the filter refuses.
class PackSample : public CmObject {
    CM_DECLARE_CLASS(PackSample, CmObject)
public:
    PackSample() = default;
    explicit PackSample(int sampleValue) : value(sampleValue) {}
    int value = 0;
};
CM_DEFINE_CLASS(PackSample, CmObject);

class PackSampleView : public CmObject {
    CM_DECLARE_CLASS(PackSampleView, CmObject)
public:
    PackSampleView() = default;
    explicit PackSampleView(int viewValue) : value(viewValue) {}
    int value = 0;
};
CM_DEFINE_CLASS(PackSampleView, CmObject);

// What the test path filter makes of a path: remembers the path's name.
class PackMedium : public CmObject {
    CM_DECLARE_CLASS(PackMedium, CmObject)
public:
    PackMedium() = default;
    explicit PackMedium(const char* pathName) : name(pathName ? pathName : "") {}
    std::string name;
};
CM_DEFINE_CLASS(PackMedium, CmObject);

namespace {

bool packEndsWith(const std::string& text, const char* suffix) {
    const std::string tail(suffix);
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Sample to view, counting every conversion it makes.
class PackSampleFilter : public UObjectFilter {
public:
    PackSampleFilter() : UObjectFilter("PackSample", "PackSampleView") {}
    bool canConvert(const CmObject* object) const override {
        return static_cast<const PackSample*>(object)->value >= 0;
    }
    CmObject* convert(CmObject* object) override {
        ++conversions;
        return new PackSampleView(static_cast<PackSample*>(object)->value);
    }
    static inline int conversions = 0;
};

// Paths of the test's own extensions only, so that the filters it leaves in the
// program's converter touch no other test's paths: ".packmedia" becomes a medium,
// ".packnull" is accepted but comes out as nothing.
class PackPathFilter : public UObjectFilter {
public:
    explicit PackPathFilter(const char* pathClass) : UObjectFilter(pathClass, "PackMedium") {}
    bool canConvert(const CmObject* object) const override {
        const std::string name = pathName(object);
        return packEndsWith(name, ".packmedia") || packEndsWith(name, ".packnull");
    }
    CmObject* convert(CmObject* object) override {
        const std::string name = pathName(object);
        return packEndsWith(name, ".packmedia") ? new PackMedium(name.c_str()) : nullptr;
    }

private:
    static std::string pathName(const CmObject* object) {
        const char* text = static_cast<const FPath*>(object)->getName().getText();
        return text ? text : "";
    }
};

// The filters stay registered for the rest of the run (the converter owns them).
void packRegisterFilters() {
    static const bool registered = [] {
        if (!gConverter) return false;
        return gConverter->registerObjectFilter(new PackSampleFilter) &&
               gConverter->registerObjectFilter(new PackPathFilter("FPath")) &&
               gConverter->registerObjectFilter(new PackPathFilter("FNPath"));
    }();
    ASSERT_TRUE(registered);
}

CmRef<FPath> packPath(const char* name) {
    return CmRef<FPath>(new FPath(name, "\\media\\", kPathFile));
}

CmRef<FPath> packNativePath(const char* name) {
    CmRef<FPath> path(new FNPath(kPathFile));
    path->setName(name);
    return path;
}

}  // namespace

TEST(DataPackageTest, ClassIsRegisteredAndMadeEmpty) {
    const CmClassRecord* record = findClassRecord("UDataPackage");
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->getParent(), nullptr);
    EXPECT_STREQ(record->getParent()->getName(), "CmObject");

    CmRef<CmObject> made(createObjectByName("UDataPackage"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isTypeOf("UDataPackage"));
    EXPECT_EQ(static_cast<UDataPackage*>(made.get())->count(), 0);
}

TEST(DataPackageTest, AddedObjectsHoldAReferenceUntilRemoved) {
    CmRef<PackProbe> first(new PackProbe);
    CmRef<PackProbe> second(new PackProbe);
    UDataPackage package;
    EXPECT_FALSE(package.add(nullptr));
    ASSERT_TRUE(package.add(first.get()));
    ASSERT_TRUE(package.add(second.get()));
    ASSERT_TRUE(package.add(first.get()));  // the same object twice: two references
    EXPECT_EQ(package.count(), 3);
    EXPECT_EQ(package.getCount(), 3);
    EXPECT_EQ(first->getRefCount(), 3);
    EXPECT_EQ(second->getRefCount(), 2);

    package.removeAll();
    EXPECT_EQ(package.count(), 0);
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 1);

    // The other name empties it just the same.
    ASSERT_TRUE(package.add(second.get()));
    package.clear();
    EXPECT_EQ(package.getCount(), 0);
    EXPECT_EQ(second->getRefCount(), 1);
}

TEST(DataPackageTest, ManyObjectsKeepTheirOrderPastTheGrowthStep) {
    CmRef<PackProbe> probes[25];
    UDataPackage package;
    for (auto& probe : probes) {
        probe.reset(new PackProbe);
        ASSERT_TRUE(package.add(probe.get()));
    }
    ASSERT_EQ(package.count(), 25);
    for (std::int32_t i = 0; i < 25; ++i) EXPECT_EQ(package.getAt(i), probes[i].get()) << i;
}

TEST(DataPackageTest, DestroyingThePackageReleasesItsObjects) {
    int destroyed = 0;
    {
        UDataPackage package;
        CmRef<PackProbe> probe(new PackProbe(&destroyed));
        ASSERT_TRUE(package.add(probe.get()));
        ASSERT_TRUE(package.add(new PackProbe(&destroyed)));  // leaks unless released
        package.getAt(1)->releaseCount();                    // the package's is the last one
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(DataPackageTest, GetAtAnswersByIndexAndClass) {
    CmRef<PackSample> sample(new PackSample(3));
    CmRef<CmString> text(new CmString("abc"));
    UDataPackage package;
    ASSERT_TRUE(package.add(sample.get()));
    ASSERT_TRUE(package.add(text.get()));

    struct Row {
        const char* label;
        std::int32_t index;
        const char* className;
        CmObject* expected;
    };
    const Row rows[] = {
        {"any class", 0, nullptr, sample.get()},
        {"own class", 0, "PackSample", sample.get()},
        {"parent class", 1, "CmObject", text.get()},
        {"other class at a valid index", 0, "CmString", nullptr},
        {"convertible is not enough", 0, "PackSampleView", nullptr},
        {"index equal to the count", 2, nullptr, nullptr},
        {"negative index", -1, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(package.getAt(row.index, row.className), row.expected);
        EXPECT_EQ(package.getObject(row.index, row.className), row.expected);
    }
    EXPECT_EQ(sample->getRefCount(), 2);  // looking adds no reference
}

TEST(DataPackageTest, GetAsOwnClassAddsOneReferencePerCall) {
    CmRef<PackSample> sample(new PackSample(1));
    UDataPackage package;
    ASSERT_TRUE(package.add(sample.get()));
    ASSERT_EQ(sample->getRefCount(), 2);
    {
        CmRef<CmObject> first = package.getAs(0, "PackSample");
        EXPECT_EQ(first.get(), sample.get());
        EXPECT_EQ(sample->getRefCount(), 3);
        CmRef<CmObject> second = package.getObjectAs(0, "CmObject");
        EXPECT_EQ(second.get(), sample.get());
        EXPECT_EQ(sample->getRefCount(), 4);
    }
    EXPECT_EQ(sample->getRefCount(), 2);
}

TEST(DataPackageTest, ObjectFilterMakesANewObjectOfTheWantedClass) {
    packRegisterFilters();
    CmRef<PackSample> sample(new PackSample(42));
    UDataPackage package;
    ASSERT_TRUE(package.add(sample.get()));
    const int before = PackSampleFilter::conversions;

    CmRef<CmObject> made = package.getAs(0, "PackSampleView");
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isTypeOf("PackSampleView"));
    EXPECT_EQ(static_cast<PackSampleView*>(made.get())->value, 42);
    EXPECT_EQ(made->getRefCount(), 1);  // the caller's only
    EXPECT_EQ(PackSampleFilter::conversions, before + 1);
    // The package keeps the original.
    EXPECT_EQ(package.getAt(0), sample.get());
    EXPECT_EQ(sample->getRefCount(), 2);

    // Each request makes a new object.
    CmRef<CmObject> again = package.getAs(0, "PackSampleView");
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), made.get());
}

TEST(DataPackageTest, CanProvideAgreesWithGetAsWithoutConverting) {
    packRegisterFilters();
    CmRef<PackSample> sample(new PackSample(5));
    CmRef<PackSample> refused(new PackSample(-1));
    CmRef<CmString> text(new CmString("abc"));
    UDataPackage package;
    ASSERT_TRUE(package.add(sample.get()));
    ASSERT_TRUE(package.add(refused.get()));
    ASSERT_TRUE(package.add(text.get()));

    struct Row {
        const char* label;
        std::int32_t index;
        const char* className;
        bool provides;
    };
    const Row rows[] = {
        {"own class", 0, "PackSample", true},
        {"through the filter", 0, "PackSampleView", true},
        {"no filter to that class", 0, "PackMedium", false},
        {"filter refuses this object", 1, "PackSampleView", false},
        {"no filter for the object's class", 2, "PackSampleView", false},
        {"unknown class name", 0, "NoSuchPackClass", false},
        {"index equal to the count", 3, "PackSample", false},
        {"negative index", -1, "PackSample", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const int before = PackSampleFilter::conversions;
        EXPECT_EQ(package.canProvide(row.index, row.className), row.provides);
        EXPECT_EQ(PackSampleFilter::conversions, before);
        CmRef<CmObject> made = package.getAs(row.index, row.className);
        EXPECT_EQ(static_cast<bool>(made), row.provides);
        if (made) {
            EXPECT_TRUE(made->isA(row.className));
        }
    }
    // Nothing asked for left a reference behind.
    EXPECT_EQ(sample->getRefCount(), 2);
    EXPECT_EQ(refused->getRefCount(), 2);
    EXPECT_EQ(text->getRefCount(), 2);
}

TEST(DataPackageTest, CopyHoldsReferencesOfItsOwn) {
    int destroyed = 0;
    CmRef<UDataPackage> copy;
    {
        UDataPackage package;
        ASSERT_TRUE(package.add(new PackProbe(&destroyed)));
        package.getAt(0)->releaseCount();
        ASSERT_TRUE(package.add(new PackProbe(&destroyed)));
        package.getAt(1)->releaseCount();
        CmObject* cloned = package.clone();
        ASSERT_NE(cloned, nullptr);
        ASSERT_TRUE(cloned->isTypeOf("UDataPackage"));
        copy.reset(static_cast<UDataPackage*>(cloned));
        ASSERT_EQ(copy->count(), 2);
        EXPECT_EQ(copy->getAt(0), package.getAt(0));  // the same objects, not clones
        EXPECT_EQ(copy->getAt(1), package.getAt(1));
        EXPECT_EQ(copy->getAt(0)->getRefCount(), 2);
    }
    // The original went; the copy's references keep the objects alive.
    EXPECT_EQ(destroyed, 0);
    ASSERT_EQ(copy->count(), 2);
    EXPECT_EQ(copy->getAt(0)->getRefCount(), 1);
    copy.reset();
    EXPECT_EQ(destroyed, 2);
}

TEST(DataPackageTest, ConvertPathsReplacesConvertiblePathsInPlace) {
    packRegisterFilters();
    CmRef<CmString> text(new CmString("x.packmedia"));  // not a path: stays
    CmRef<FPath> media = packPath("take1.packmedia");
    CmRef<FPath> native = packNativePath("take2.packmedia");
    CmRef<FPath> plain = packPath("notes.txt");      // no filter takes it
    CmRef<FPath> nothing = packPath("gone.packnull");  // the filter makes nothing
    UDataPackage package;
    for (CmObject* object : {static_cast<CmObject*>(text.get()), static_cast<CmObject*>(media.get()),
                             static_cast<CmObject*>(native.get()), static_cast<CmObject*>(plain.get()),
                             static_cast<CmObject*>(nothing.get())})
        ASSERT_TRUE(package.add(object));

    package.convertPaths();

    ASSERT_EQ(package.count(), 5);
    EXPECT_EQ(package.getAt(0), text.get());
    ASSERT_NE(package.getAt(1, "PackMedium"), nullptr);
    EXPECT_EQ(static_cast<PackMedium*>(package.getAt(1))->name, "take1.packmedia");
    ASSERT_NE(package.getAt(2, "PackMedium"), nullptr);
    EXPECT_EQ(static_cast<PackMedium*>(package.getAt(2))->name, "take2.packmedia");
    EXPECT_EQ(package.getAt(3), plain.get());
    EXPECT_EQ(package.getAt(4), nothing.get());

    // The replaced paths were released; the made objects are held by the package alone.
    EXPECT_EQ(media->getRefCount(), 1);
    EXPECT_EQ(native->getRefCount(), 1);
    EXPECT_EQ(plain->getRefCount(), 2);
    EXPECT_EQ(package.getAt(1)->getRefCount(), 1);
    EXPECT_EQ(package.getAt(2)->getRefCount(), 1);

    // A second pass finds no paths left to convert.
    CmObject* madeFirst = package.getAt(1);
    package.convertPaths();
    EXPECT_EQ(package.getAt(1), madeFirst);
    EXPECT_EQ(package.getAt(3), plain.get());
}
