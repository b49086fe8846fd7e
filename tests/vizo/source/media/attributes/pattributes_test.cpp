#include "vizo/source/media/attributes/pattributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fattributes.h"
#include "tests/vizo/source/project/documentroundtrip.h"

namespace {

using KrMedia::IAttributes;
using KrMedia::PAttributes;

TaggedValue pattrTestInt(Krelthorn::int64 number) {
    TaggedValue value;
    value.setInt(number);
    return value;
}

TaggedValue pattrTestFloat(double number) {
    TaggedValue value;
    value.setFloat(number);
    return value;
}

TaggedValue pattrTestText(const char* text) {
    TaggedValue value;
    value.setText(text);
    return value;
}

TaggedValue pattrTestObject(Krelthorn::FUnknown* unknown) {
    TaggedValue value;
    value.setInterface(unknown, false);
    return value;
}

// A component's object: answers only FUnknown, counts its references.
class PattrForeignObject : public Krelthorn::FUnknown {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, FUnknown::iid)) {
            *obj = this;
            ++refs;
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++refs); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--refs); }
    int refs = 1;
};

// Every element as "name=value" (or "name=removed"), in enumeration order, with ","
// between them; objects as "obj".
std::string pattrDescribe(IAttributes& set) {
    std::string text;
    for (Krelthorn::int32 i = 0; i < set.countAttributes(); ++i) {
        Krelthorn::uint32 flags = 0;
        TaggedValue value;
        const char* name = set.getAttributeAt(i, flags, &value);
        if (!text.empty()) text += ",";
        if (!name) {
            text += "?";
            continue;
        }
        text += std::string(name) + "=";
        if (flags & IAttributes::kRemoved)
            text += "removed";
        else if (value.getType() == TaggedValue::kInteger)
            text += std::to_string(value.getIntValue());
        else if (value.getType() == TaggedValue::kFloat)
            text += std::to_string(value.getFloatValue());
        else if (value.getType() == TaggedValue::kText)
            text += value.getText();
        else
            text += "obj";
    }
    return text;
}

Krelthorn::uint32 pattrFlagsOf(IAttributes& set, const char* name) {
    Krelthorn::uint32 flags = 0xDEAD;
    EXPECT_EQ(set.getAttributeFlags(name, flags), Krelthorn::kResultOk) << name;
    return flags;
}

}  // namespace

TEST(MediaAttributes, RemovedAttributeStaysCountedButCannotBeRead) {
    CmRef<PAttributes> set(new PAttributes);
    ASSERT_EQ(set->setAttribute("A", pattrTestInt(5), 3), Krelthorn::kResultOk);
    EXPECT_EQ(set->removeAttribute("A"), Krelthorn::kResultOk);

    TaggedValue value = pattrTestInt(99);
    EXPECT_EQ(set->getAttribute("A", value), Krelthorn::kResultFalse);
    EXPECT_EQ(value.getType(), 0) << "a failed read leaves the value empty";
    EXPECT_TRUE(set->contains("A"));
    EXPECT_EQ(set->countAttributes(), 1);
    Krelthorn::uint32 flags = 0;
    TaggedValue listed;
    EXPECT_STREQ(set->getAttributeAt(0, flags, &listed), "A");
    EXPECT_EQ(flags, 3u | IAttributes::kRemoved);
    EXPECT_EQ(listed.getIntValue(), 0) << "the removed element's value is cleared";

    // Setting it again makes a fresh element with the new flags.
    ASSERT_EQ(set->setAttribute("A", pattrTestInt(6), 7), Krelthorn::kResultOk);
    EXPECT_EQ(set->getAttribute("A", value), Krelthorn::kResultOk);
    EXPECT_EQ(value.getIntValue(), 6);
    EXPECT_EQ(pattrFlagsOf(*set, "A"), 7u);
    EXPECT_EQ(set->countAttributes(), 1);
    EXPECT_EQ(set->removeAttribute("missing"), Krelthorn::kResultFalse);

    // Setting a removed attribute again under the name the set itself lends out.
    set->removeAttribute("A");
    ASSERT_EQ(set->setAttribute(set->getAttributeName(0), pattrTestInt(8), 1), Krelthorn::kResultOk);
    EXPECT_EQ(pattrDescribe(*set), "A=8");
}

TEST(MediaAttributes, SettingALiveAttributeKeepsItsFlags) {
    CmRef<PAttributes> set(new PAttributes);
    set->setAttribute("Rate", pattrTestFloat(44100.0), 2);
    set->setAttribute("Rate", pattrTestFloat(48000.0), 9);
    EXPECT_EQ(pattrFlagsOf(*set, "Rate"), 2u);
    TaggedValue value;
    ASSERT_EQ(set->getAttribute("Rate", value), Krelthorn::kResultOk);
    EXPECT_EQ(value.getFloatValue(), 48000.0);

    EXPECT_EQ(set->setAttributeFlags("Rate", 9), Krelthorn::kResultOk);
    EXPECT_EQ(pattrFlagsOf(*set, "Rate"), 9u);
    Krelthorn::uint32 untouched = 0x1234;
    EXPECT_EQ(set->getAttributeFlags("Other", untouched), Krelthorn::kResultFalse);
    EXPECT_EQ(untouched, 0x1234u);
    EXPECT_EQ(set->setAttributeFlags("Other", 1), Krelthorn::kResultFalse);
}

TEST(MediaAttributes, EmptyValueOrNullObjectRemovesTheAttribute) {
    struct Row {
        const char* label;
        TaggedValue value;
    };
    Row rows[] = {{"empty value", TaggedValue()}, {"null object", pattrTestObject(nullptr)}};
    for (Row& row : rows) {
        CmRef<PAttributes> set(new PAttributes);
        set->setAttribute("Tempo", pattrTestFloat(120.0), 0);
        EXPECT_EQ(set->setAttribute("Tempo", row.value, 0), Krelthorn::kResultOk) << row.label;
        TaggedValue value;
        EXPECT_EQ(set->getAttribute("Tempo", value), Krelthorn::kResultFalse) << row.label;
        EXPECT_EQ(pattrFlagsOf(*set, "Tempo"), IAttributes::kRemoved) << row.label;
        // On an absent name it makes nothing.
        EXPECT_EQ(set->setAttribute("Fresh", row.value, 0), Krelthorn::kResultOk) << row.label;
        EXPECT_FALSE(set->contains("Fresh")) << row.label;
    }
}

TEST(MediaAttributes, ValuesComeBackAsTheirKind) {
    CmRef<PAttributes> set(new PAttributes);
    char text[] = "Take 1";
    set->setAttribute("I", pattrTestInt(-1LL << 40), 0);
    set->setAttribute("F", pattrTestFloat(0.25), 0);
    TaggedValue borrowed;
    borrowed.setBorrowedText(text);
    set->setAttribute("T", borrowed, 0);
    text[5] = '2';  // the set holds its own copy

    TaggedValue value;
    ASSERT_EQ(set->getAttribute("I", value), Krelthorn::kResultOk);
    EXPECT_EQ(value.getType(), TaggedValue::kInteger);
    EXPECT_EQ(value.getIntValue(), -1LL << 40);
    ASSERT_EQ(set->getAttribute("F", value), Krelthorn::kResultOk);
    EXPECT_EQ(value.getType(), TaggedValue::kFloat);
    EXPECT_EQ(value.getFloatValue(), 0.25);
    ASSERT_EQ(set->getAttribute("T", value), Krelthorn::kResultOk);
    EXPECT_EQ(value.getType(), TaggedValue::kText);
    EXPECT_STREQ(value.getText(), "Take 1");
    EXPECT_EQ(value.flags & TaggedValue::kOwned, 0) << "texts are lent, not handed over";

    // A text value without text stores the empty text.
    TaggedValue noText;
    noText.setText(nullptr);
    set->setAttribute("E", noText, 0);
    ASSERT_EQ(set->getAttribute("E", value), Krelthorn::kResultOk);
    EXPECT_STREQ(value.getText(), "");
}

TEST(MediaAttributes, ClassObjectIsHeldWithOneReferenceAndReleased) {
    CmRef<CmString> signature(new CmString("6/8"));
    CmRef<PAttributes> set(new PAttributes);
    set->setAttribute("MusicalSignature", pattrTestObject(signature.get()), 0);
    EXPECT_EQ(signature->getRefCount(), 2);

    TaggedValue value;
    ASSERT_EQ(set->getAttribute("MusicalSignature", value), Krelthorn::kResultOk);
    EXPECT_EQ(value.getType(), TaggedValue::kInterface);
    EXPECT_EQ(cmObjectBehind(value.getInterface()), signature.get());
    EXPECT_EQ(signature->getRefCount(), 2) << "reading lends the object";

    // Setting the same name to another kind releases it; so does removing.
    set->setAttribute("MusicalSignature", pattrTestInt(1), 0);
    EXPECT_EQ(signature->getRefCount(), 1);
    set->setAttribute("Other", pattrTestObject(signature.get()), 0);
    EXPECT_EQ(set->removeAttribute("Other"), Krelthorn::kResultOk);
    EXPECT_EQ(signature->getRefCount(), 1);
}

TEST(MediaAttributes, ForeignInterfaceIsHeldUntilTheSetGoes) {
    PattrForeignObject component;
    {
        CmRef<PAttributes> set(new PAttributes);
        set->setAttribute("Codec", pattrTestObject(&component), 0);
        EXPECT_EQ(component.refs, 2);
        TaggedValue value;
        ASSERT_EQ(set->getAttribute("Codec", value), Krelthorn::kResultOk);
        EXPECT_EQ(value.getInterface(), &component);
    }
    EXPECT_EQ(component.refs, 1);
}

TEST(MediaAttributes, EnumerationFollowsNameOrderAndRefusesBadIndexes) {
    CmRef<PAttributes> set(new PAttributes);
    for (const char* name : {"b", "a", "C", "ab"}) set->setAttribute(name, pattrTestInt(1), 0);
    EXPECT_EQ(pattrDescribe(*set), "C=1,a=1,ab=1,b=1");
    EXPECT_STREQ(set->getAttributeName(2), "ab");
    Krelthorn::uint32 flags = 77;
    for (Krelthorn::int32 index : {-1, 4, 1 << 30}) {
        EXPECT_EQ(set->getAttributeName(index), nullptr) << index;
        EXPECT_EQ(set->getAttributeAt(index, flags, nullptr), nullptr) << index;
    }
    EXPECT_EQ(flags, 77u);

    CmRef<PAttributes> empty(new PAttributes);
    EXPECT_EQ(empty->countAttributes(), 0);
    EXPECT_EQ(empty->getAttributeName(0), nullptr);
}

TEST(MediaAttributes, BadArgumentsChangeNothing) {
    CmRef<PAttributes> set(new PAttributes);
    TaggedValue value;
    EXPECT_EQ(set->setAttribute(nullptr, pattrTestInt(1), 0), Krelthorn::kInvalidArgument);
    EXPECT_EQ(set->getAttribute(nullptr, value), Krelthorn::kResultFalse);
    EXPECT_FALSE(set->contains(nullptr));
    EXPECT_EQ(set->removeAttribute(nullptr), Krelthorn::kResultFalse);

    TaggedValue twoKinds;
    twoKinds.flags = TaggedValue::kInteger | TaggedValue::kFloat;
    EXPECT_EQ(set->setAttribute("X", twoKinds, 0), Krelthorn::kInvalidArgument);
    EXPECT_EQ(set->countAttributes(), 0);
}

TEST(MediaAttributes, InterfaceFaceSharesTheObjectsCount) {
    CmRef<PAttributes> set(new PAttributes);
    void* face = nullptr;
    ASSERT_EQ(set->queryInterface(IAttributes::iid, &face), Krelthorn::kResultOk);
    auto* attributes = static_cast<IAttributes*>(face);
    EXPECT_EQ(attributes, set->getInterface());
    EXPECT_EQ(set->getRefCount(), 2);
    EXPECT_EQ(cmObjectBehind(attributes), static_cast<CmObject*>(set.get()));
    attributes->release();
    EXPECT_EQ(set->getRefCount(), 1);

    const Krelthorn::TUID other = KRELTHORN_UID(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
    EXPECT_NE(set->queryInterface(other, &face), Krelthorn::kResultOk);
    EXPECT_TRUE(set->isA("KrMedia::PAttributes"));
    EXPECT_TRUE(set->isA("CmObject"));
    EXPECT_FALSE(set->isA("PAttributes"));

    CmRef<CmObject> made(createObjectByName("KrMedia::PAttributes"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isTypeOf("KrMedia::PAttributes"));
    CmRef<CmObject> element(createObjectByName("KrMedia::PStringIDMediaAttribute"));
    ASSERT_TRUE(element);
    EXPECT_TRUE(element->isA("FStringIDAttribute"));
}

TEST(MediaAttributes, HostClassListMakesEmptySets) {
    runClassRegistrars();
    Krelthorn::FUnknown* unknown = createInstanceByUid(IAttributes::iid);
    ASSERT_NE(unknown, nullptr);
    void* face = nullptr;
    ASSERT_EQ(unknown->queryInterface(IAttributes::iid, &face), Krelthorn::kResultOk);
    auto* attributes = static_cast<IAttributes*>(face);
    EXPECT_EQ(attributes->countAttributes(), 0);
    EXPECT_EQ(attributes->setAttribute("X", pattrTestInt(1), 0), Krelthorn::kResultOk);
    attributes->release();
    EXPECT_EQ(unknown->release(), 0u);
}

TEST(MediaAttributes, CloneCopiesLiveElementsWithTheirFlags) {
    CmRef<PAttributes> set(new PAttributes);
    set->setAttribute("A", pattrTestText("one"), 1);
    set->setAttribute("B", pattrTestInt(2), 0);
    set->setAttribute("C", pattrTestInt(3), 9);
    set->removeAttribute("B");

    CmRef<CmObject> copyObject(set->clone());
    ASSERT_TRUE(copyObject);
    auto* copy = static_cast<PAttributes*>(copyObject.get());
    EXPECT_EQ(pattrDescribe(*copy), "A=one,C=3");
    EXPECT_EQ(pattrFlagsOf(*copy, "C"), 9u);
    copy->setAttribute("A", pattrTestText("two"), 0);
    EXPECT_EQ(pattrDescribe(*set), "A=one,B=removed,C=3");

    set->removeAll();
    EXPECT_EQ(set->countAttributes(), 0);
    EXPECT_EQ(pattrDescribe(*copy), "A=two,C=3");
}

TEST(MediaAttributes, CopyingOneAttributeClonesClassObjectsAndSharesForeignOnes) {
    CmRef<CmString> signature(new CmString("3/4"));
    PattrForeignObject component;
    CmRef<PAttributes> source(new PAttributes);
    CmRef<PAttributes> destination(new PAttributes);
    source->setAttribute("MusicalSignature", pattrTestObject(signature.get()), 2);
    source->setAttribute("Codec", pattrTestObject(&component), 8);
    source->setAttribute("Gone", pattrTestInt(1), 0);
    source->removeAttribute("Gone");

    EXPECT_TRUE(copyMediaAttribute(destination.get(), "MusicalSignature", source.get()));
    TaggedValue value;
    ASSERT_EQ(destination->getAttribute("MusicalSignature", value), Krelthorn::kResultOk);
    CmObject* copied = cmObjectBehind(value.getInterface());
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, signature.get()) << "a class-system object is copied by its clone";
    ASSERT_TRUE(copied->isA("CmString"));
    EXPECT_STREQ(static_cast<CmString*>(copied)->getText(), "3/4");
    EXPECT_EQ(copied->getRefCount(), 1) << "the clone is held by the destination alone";
    EXPECT_EQ(pattrFlagsOf(*destination, "MusicalSignature"), 2u);

    EXPECT_TRUE(copyMediaAttribute(destination.get(), "Codec", source.get()));
    ASSERT_EQ(destination->getAttribute("Codec", value), Krelthorn::kResultOk);
    EXPECT_EQ(value.getInterface(), &component);
    EXPECT_EQ(component.refs, 3);

    EXPECT_FALSE(copyMediaAttribute(destination.get(), "Gone", source.get()));
    EXPECT_FALSE(copyMediaAttribute(destination.get(), "Missing", source.get()));
    EXPECT_FALSE(copyMediaAttribute(nullptr, "Codec", source.get()));
    EXPECT_FALSE(destination->contains("Gone"));
    destination.reset();
    source.reset();
    EXPECT_EQ(component.refs, 1);
}

TEST(MediaAttributes, CopyingAllLeavesOutFlag8UnlessAskedForEverything) {
    struct Row {
        bool copyAll;
        const char* expected;
    };
    const Row rows[] = {{false, "AudioSampleRate=44100,Gone=removed"},
                        {true, "AudioSampleRate=44100,FilePath=x.wav,Gone=removed,MediaIcon=5"}};
    for (const Row& row : rows) {
        CmRef<PAttributes> source(new PAttributes);
        CmRef<PAttributes> destination(new PAttributes);
        source->setAttribute("MediaIcon", pattrTestInt(5), 9);
        source->setAttribute("FilePath", pattrTestText("x.wav"), 10);
        source->setAttribute("AudioSampleRate", pattrTestInt(44100), 2);
        source->setAttribute("Gone", pattrTestText("old"), 4);
        source->removeAttribute("Gone");
        EXPECT_TRUE(copyMediaAttributes(destination.get(), source.get(), row.copyAll));
        EXPECT_EQ(pattrDescribe(*destination), row.expected) << row.copyAll;
        EXPECT_EQ(pattrFlagsOf(*destination, "AudioSampleRate"), 2u);
        EXPECT_EQ(pattrFlagsOf(*destination, "Gone"), 4u | IAttributes::kRemoved);
    }
}

TEST(MediaAttributes, CopyingASetOntoItselfKeepsItsValues) {
    CmRef<PAttributes> set(new PAttributes);
    set->setAttribute("Name", pattrTestText("Loop"), 0);
    set->setAttribute("Gone", pattrTestText("old"), 0);
    set->removeAttribute("Gone");
    EXPECT_TRUE(copyMediaAttributes(set.get(), set.get(), true));
    EXPECT_EQ(pattrDescribe(*set), "Gone=removed,Name=Loop");
}

TEST(MediaAttributes, MergeModesAddOverwriteAndRemove) {
    struct Row {
        Krelthorn::int32 mode;
        const char* expected;
    };
    const Row rows[] = {
        {0, "A=1,B=2,D=4"},
        {kMergeAdd, "A=1,B=20,C=30,D=removed"},
        {kMergeOverwrite, "A=1,B=20,D=removed"},
        {kMergeRemove, "A=removed,B=2,D=4"},
        {kMergeOverwrite | kMergeRemove, "A=removed,B=20,D=removed"},
        {kMergeAdd | kMergeOverwrite | kMergeRemove, "A=removed,B=20,C=30,D=removed"},
    };
    for (const Row& row : rows) {
        CmRef<PAttributes> target(new PAttributes);
        target->setAttribute("A", pattrTestInt(1), 0);
        target->setAttribute("B", pattrTestInt(2), 1);
        target->setAttribute("D", pattrTestInt(4), 0);
        CmRef<PAttributes> source(new PAttributes);
        source->setAttribute("B", pattrTestInt(20), 5);
        source->setAttribute("C", pattrTestInt(30), 6);
        source->setAttribute("D", pattrTestInt(40), 0);
        // The source's deletion reaches the target whenever D is taken from the source;
        // it never turns D into the cleared value 0.
        source->removeAttribute("D");
        mergeMediaAttributes(source.get(), target.get(), row.mode);
        EXPECT_EQ(pattrDescribe(*target), row.expected) << "mode " << row.mode;
        EXPECT_EQ(pattrFlagsOf(*target, "B"), 1u) << "a live target element keeps its flags";
    }
    CmRef<PAttributes> set(new PAttributes);
    mergeMediaAttributes(nullptr, set.get(), 7);
    mergeMediaAttributes(set.get(), nullptr, 7);
    EXPECT_EQ(set->countAttributes(), 0);
}

TEST(MediaAttributes, StoredSetComesBackThroughADocument) {
    CmRef<PAttributes> nested(new PAttributes);
    nested->setAttribute("ChannelType", pattrTestInt(3), 0);
    PattrForeignObject component;
    CmRef<PAttributes> set(new PAttributes);
    set->setAttribute("AudioSampleRate", pattrTestFloat(48000.0), 2);
    set->setAttribute("MediaFrameCount", pattrTestInt(1LL << 33), 2);
    set->setAttribute("AudioBWFDescription", pattrTestText("A <b> & \"c\""), 0);
    set->setAttribute("Item", pattrTestObject(nested->getInterface()), 9);
    set->setAttribute("Codec", pattrTestObject(&component), 0);
    set->setAttribute("Gone", pattrTestInt(7), 0);
    set->removeAttribute("Gone");

    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(set->storeAttributes(*tree));
    CmRef<FAttributes> read = attributesThroughDocument(*tree, "MediaDoc");
    ASSERT_TRUE(read);
    CmRef<PAttributes> restored(new PAttributes);
    ASSERT_TRUE(restored->restoreAttributes(*read));

    // The foreign interface cannot be written; the removed element would come back as a
    // live 0, so it is not written either.
    EXPECT_EQ(pattrDescribe(*restored),
              "AudioBWFDescription=A <b> & \"c\",AudioSampleRate=48000.000000,Item=obj,"
              "MediaFrameCount=8589934592");
    EXPECT_EQ(pattrFlagsOf(*restored, "AudioSampleRate"), 0u) << "flags are not stored";
    TaggedValue value;
    ASSERT_EQ(restored->getAttribute("Item", value), Krelthorn::kResultOk);
    CmObject* item = cmObjectBehind(value.getInterface());
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isA("KrMedia::PAttributes"));
    EXPECT_NE(item, static_cast<CmObject*>(nested.get()));
    EXPECT_EQ(pattrDescribe(*static_cast<PAttributes*>(item)), "ChannelType=3");
    read.reset();
    tree.reset();
    EXPECT_EQ(item->getRefCount(), 1) << "once the trees are gone the set alone holds it";
}

TEST(MediaAttributes, EmptySetStoresAnEmptyListAndRestoresEmpty) {
    CmRef<PAttributes> set(new PAttributes);
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(set->storeAttributes(*tree));
    FAttributes* list = tree->getSubAttributes("List");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getAttributeCount(), 0);

    CmRef<FAttributes> read = attributesThroughDocument(*tree, "MediaDoc");
    ASSERT_TRUE(read);
    CmRef<PAttributes> restored(new PAttributes);
    EXPECT_TRUE(restored->restoreAttributes(*read));
    EXPECT_EQ(restored->countAttributes(), 0);
}

TEST(MediaAttributes, RestoringSetsEveryValueByNameWithFlagsZero) {
    CmRef<FAttributes> tree(new FAttributes);
    CmRef<FAttributes> list(new FAttributes);
    list->setInt("Kept", 11);
    list->setBinary("Block", "abc", 3, true);
    list->queueInt("Queue", 1);
    list->setStringChars("Text", "t", true);
    ASSERT_TRUE(tree->setObject("List", list.detach(), true));

    CmRef<PAttributes> set(new PAttributes);
    set->setAttribute("Kept", pattrTestText("before"), 6);
    set->setAttribute("Text", pattrTestInt(1), 0);
    set->removeAttribute("Text");
    ASSERT_TRUE(set->restoreAttributes(*tree));
    // Blocks and queues are class-system objects of the tree: they come back as objects.
    EXPECT_EQ(pattrDescribe(*set), "Block=obj,Kept=11,Queue=obj,Text=t");
    EXPECT_EQ(pattrFlagsOf(*set, "Kept"), 0u);
    EXPECT_EQ(pattrFlagsOf(*set, "Text"), 0u);
}

TEST(MediaAttributes, RestoringWithoutAListFailsAndChangesNothing) {
    CmRef<FAttributes> tree(new FAttributes);
    tree->setInt("List", 5);
    CmRef<PAttributes> set(new PAttributes);
    set->setAttribute("A", pattrTestInt(1), 3);
    EXPECT_FALSE(set->restoreAttributes(*tree));
    CmRef<FAttributes> empty(new FAttributes);
    EXPECT_FALSE(set->restoreAttributes(*empty));
    EXPECT_EQ(pattrDescribe(*set), "A=1");
    EXPECT_EQ(pattrFlagsOf(*set, "A"), 3u);
}

TEST(MediaAttributes, PlugInsReachEveryEntryByItsSlotNumber) {
    // A plug-in built against the interface calls through the object's table by slot
    // number, the object first: the order after the three FUnknown slots is fixed.
    using Krelthorn::tresult;
    using Krelthorn::uint32;
    CmRef<PAttributes> set(new PAttributes);
    IAttributes* face = set->getInterface();
    void** slots = *reinterpret_cast<void***>(face);
    auto slot = [slots](int index) { return slots[index]; };

    TaggedValue seven = pattrTestInt(7);
    auto setAt = reinterpret_cast<tresult (*)(IAttributes*, const char*, const TaggedValue*, uint32)>(slot(5));
    ASSERT_EQ(setAt(face, "A", &seven, 3), Krelthorn::kResultOk);
    TaggedValue value;
    ASSERT_EQ(set->getAttribute("A", value), Krelthorn::kResultOk);
    EXPECT_EQ(value.getIntValue(), 7);

    auto containsAt = reinterpret_cast<bool (*)(IAttributes*, const char*)>(slot(3));
    EXPECT_TRUE(containsAt(face, "A"));
    EXPECT_FALSE(containsAt(face, "B"));
    auto getAt = reinterpret_cast<tresult (*)(IAttributes*, const char*, TaggedValue*)>(slot(4));
    TaggedValue got;
    EXPECT_EQ(getAt(face, "A", &got), Krelthorn::kResultOk);
    EXPECT_EQ(got.getIntValue(), 7);
    EXPECT_EQ(reinterpret_cast<Krelthorn::int32 (*)(IAttributes*)>(slot(7))(face), 1);
    EXPECT_STREQ(reinterpret_cast<const char* (*)(IAttributes*, Krelthorn::int32)>(slot(8))(face, 0), "A");
    uint32 flags = 0;
    auto entryAt = reinterpret_cast<const char* (*)(IAttributes*, Krelthorn::int32, uint32*, TaggedValue*)>(slot(9));
    EXPECT_STREQ(entryAt(face, 0, &flags, &got), "A");
    EXPECT_EQ(flags, 3u);
    auto setFlagsAt = reinterpret_cast<tresult (*)(IAttributes*, const char*, uint32)>(slot(11));
    EXPECT_EQ(setFlagsAt(face, "A", 9), Krelthorn::kResultOk);
    EXPECT_EQ(pattrFlagsOf(*set, "A"), 9u);
    auto getFlagsAt = reinterpret_cast<tresult (*)(IAttributes*, const char*, uint32*)>(slot(10));
    EXPECT_EQ(getFlagsAt(face, "A", &flags), Krelthorn::kResultOk);
    EXPECT_EQ(flags, 9u);
    auto removeAt = reinterpret_cast<tresult (*)(IAttributes*, const char*)>(slot(6));
    EXPECT_EQ(removeAt(face, "A"), Krelthorn::kResultOk);
    EXPECT_EQ(set->getAttribute("A", value), Krelthorn::kResultFalse);

    void* asked = nullptr;
    auto queryAt = reinterpret_cast<tresult (*)(IAttributes*, const char*, void**)>(slot(0));
    EXPECT_EQ(queryAt(face, IAttributes::iid, &asked), Krelthorn::kResultOk);
    EXPECT_EQ(asked, face);
    EXPECT_EQ(set->getRefCount(), 2);
    EXPECT_EQ(reinterpret_cast<uint32 (*)(IAttributes*)>(slot(2))(face), 1u);
    EXPECT_EQ(reinterpret_cast<uint32 (*)(IAttributes*)>(slot(1))(face), 2u);
    face->release();
}
