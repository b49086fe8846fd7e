#include "vizo/source/media/pmediadescriptor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/source/base/cmclassregistry.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "tests/vizo/source/project/nodewatcher.h"

namespace {

using Krelthorn::int32;
using Krelthorn::int64;

// A medium with a length, as clips have one.
class TimedMedium : public PMediaDescriptor {
public:
    TimedMedium(int64 frameCount, float frameRate) : frames(frameCount), rate(frameRate) {}
    int64 getLengthFrames() const override { return frames; }
    float getSampleRate() const override { return rate; }

private:
    int64 frames;
    float rate;
};

bool writeDiskFile(const std::string& disk) {
    FILE* f = std::fopen(disk.c_str(), "wb");
    if (!f) return false;
    std::fputs("data", f);
    return std::fclose(f) == 0;
}

bool diskFileExists(const std::string& disk) {
    FILE* f = std::fopen(disk.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// A file of the temporary folder, made on disk when asked.
class MediaFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder.path().empty()); }

    CmRef<FNPath> fileNamed(const char* name, bool create) {
        if (create) {
            EXPECT_TRUE(writeDiskFile(folder / name));
        }
        const FNPath parent = nativeFolderPath(folder.path());
        return CmRef<FNPath>(new FNPath(name, parent, kPathFile));
    }

    TestSupport::TempFolder folder{"media-descriptor"};
};

std::string nameOf(PMediaDescriptor& medium) { return medium.GModel::getName().getText(); }

std::string lengthText(int64 frames, float rate) {
    CmRef<TimedMedium> medium(new TimedMedium(frames, rate));
    Krelthorn::String text;
    EXPECT_TRUE(medium->getLengthText(text));
    return text.getText();
}

// --- lengths ---

TEST(MediaDescriptorLength, UnderAMinuteSecondsOtherwiseMinutesOrHours) {
    struct Case {
        int64 frames;
        float rate;
        const char* expected;
    };
    const Case cases[] = {
        {66150, 44100.0f, "1.500 s"},
        {0, 44100.0f, "0.000 s"},
        // Below 60 but rounded up by the format: still the seconds form.
        {599996, 10000.0f, "60.000 s"},
        {48000 * 60, 48000.0f, "00:01:00 m"},
        {44100 * 75 + 22050, 44100.0f, "00:01:15 m"},
        {1000 * 3599, 1000.0f, "00:59:59 m"},
        {1000 * 3600, 1000.0f, "01:00:00 h"},
        {1000 * 3725, 1000.0f, "01:02:05 h"},
        // A medium without a rate has no length (and no division by zero).
        {44100, 0.0f, "0.000 s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lengthText(c.frames, c.rate), c.expected) << c.frames << " at " << c.rate;
}

TEST(MediaDescriptorLength, SecondsComeFromFramesAtTheRate) {
    CmRef<TimedMedium> medium(new TimedMedium(96000, 48000.0f));
    EXPECT_DOUBLE_EQ(medium->getLengthSeconds(), 2.0);
    CmRef<PMediaDescriptor> plain(new PMediaDescriptor);
    EXPECT_EQ(plain->getLengthSeconds(), 0.0);
}

TEST(MediaDescriptorLength, InfoTextJoinsRateFramesAndLength) {
    CmRef<TimedMedium> medium(new TimedMedium(66150, 44100.0f));
    Krelthorn::String text;
    ASSERT_TRUE(medium->getInfoText(text));
    EXPECT_STREQ(text.getText(), "44.100 kHz   66150 Frames   1.500 s");
}

// --- names ---

TEST_F(MediaFiles, NameIsTheFileWithoutExtensionAndTheHistoryNumberPlusOne) {
    CmRef<PMediaDescriptor> medium(new PMediaDescriptor(fileNamed("Guitar Take.wav", false).get()));
    EXPECT_EQ(nameOf(*medium), "Guitar Take");
    medium->setHistoryNumber(2);
    EXPECT_EQ(nameOf(*medium), "Guitar Take (3)");
    medium->setHistoryNumber(0);
    EXPECT_EQ(nameOf(*medium), "Guitar Take");

    // The text after the last dot holds a blank: no extension.
    CmRef<PMediaDescriptor> dotted(new PMediaDescriptor(fileNamed("mix.final take", false).get()));
    EXPECT_EQ(nameOf(*dotted), "mix.final take");

    CmRef<PMediaDescriptor> none(new PMediaDescriptor);
    EXPECT_EQ(nameOf(*none), "");
}

TEST_F(MediaFiles, ANewFileOrHistoryNumberTellsDependents) {
    CmRef<PMediaDescriptor> medium(new PMediaDescriptor(fileNamed("a.wav", false).get()));
    FDependencies::getInstance()->flushDeferred();
    NodeWatcher watcher;
    NodeWatching watching(medium.get(), watcher);
    medium->setHistoryNumber(1);
    FDependencies::getInstance()->flushDeferred();
    ASSERT_EQ(watcher.countFor(medium.get()), 1);
    EXPECT_NE(watcher.seen.back().mask & MDataNode::kChangeName, 0u);

    medium->setHistoryNumber(1);  // the same number: nothing
    ASSERT_TRUE(medium->setFile(fileNamed("b.wav", false).get()));
    FDependencies::getInstance()->flushDeferred();
    EXPECT_EQ(watcher.countFor(medium.get()), 2);
    EXPECT_EQ(nameOf(*medium), "b (2)");
}

// --- files ---

TEST_F(MediaFiles, FileExistsOnlyForPresentAbsoluteNativePaths) {
    CmRef<FNPath> present = fileNamed("here.wav", true);
    CmRef<FNPath> missing = fileNamed("gone.wav", false);
    CmRef<FNPath> relative(new FNPath("here.wav", kPathFile));
    CmRef<FNPath> upward(new FNPath("..\\media\\here.wav", kPathFile));
    FString full;
    present->getFullPath(full);
    // The same text, but not a native path: it names nothing on disk.
    CmRef<FPath> foreign(new FPath(full.getText(), kPathFile));

    struct Case {
        const char* label;
        FPath* file;
        bool expected;
    };
    const Case cases[] = {
        {"present", present.get(), true},  {"missing", missing.get(), false},
        {"relative", relative.get(), false}, {"dot-dot", upward.get(), false},
        {"not native", foreign.get(), false}, {"no file", nullptr, false},
    };
    for (const Case& c : cases) {
        CmRef<PMediaDescriptor> medium(new PMediaDescriptor(c.file));
        EXPECT_EQ(medium->fileExists(0), c.expected) << c.label;
        EXPECT_FALSE(medium->fileExists(1)) << c.label;
        EXPECT_EQ(medium->isAvailable(), c.expected) << c.label;
    }
}

TEST_F(MediaFiles, AvailabilityFollowsAFileThatIsDeletedAndRestored) {
    CmRef<PMediaDescriptor> medium(new PMediaDescriptor(fileNamed("take.wav", true).get()));
    FDependencies::getInstance()->flushDeferred();
    NodeWatcher watcher;
    NodeWatching watching(medium.get(), watcher);

    // Present at the first check: nothing to report.
    EXPECT_TRUE(medium->isAvailable());
    EXPECT_EQ(medium->getStatus() & 0x30u, 0x30u);
    FDependencies::getInstance()->flushDeferred();
    EXPECT_EQ(watcher.countFor(medium.get()), 0);

    ASSERT_EQ(std::remove((folder / "take.wav").c_str()), 0);
    EXPECT_TRUE(medium->isAvailable()) << "the answer is cached until the next check";
    EXPECT_FALSE(medium->checkAvailability());
    EXPECT_FALSE(medium->isAvailable());
    EXPECT_EQ(medium->getStatus() & 0x30u, 0x10u);
    FDependencies::getInstance()->flushDeferred();
    EXPECT_EQ(watcher.countFor(medium.get()), 0);

    ASSERT_TRUE(writeDiskFile(folder / "take.wav"));
    EXPECT_TRUE(medium->checkAvailability());
    EXPECT_TRUE(medium->isAvailable());
    EXPECT_EQ(medium->getChangeFlags() & 0x401u, 0x401u);
    FDependencies::getInstance()->flushDeferred();
    ASSERT_EQ(watcher.countFor(medium.get()), 1);
    EXPECT_EQ(watcher.seen.back().mask & 0x401u, 0x401u);

    // Setting a file asks again at the next question.
    ASSERT_TRUE(medium->setFile(fileNamed("other.wav", false).get()));
    EXPECT_EQ(medium->getStatus() & PMediaDescriptor::kStatusChecked, 0u);
    EXPECT_FALSE(medium->isAvailable());
}

TEST_F(MediaFiles, SetFileRefusesAnyIndexButZero) {
    CmRef<FNPath> first = fileNamed("one.wav", false);
    CmRef<PMediaDescriptor> medium(new PMediaDescriptor(first.get()));
    EXPECT_FALSE(medium->setFile(fileNamed("two.wav", false).get(), 1));
    EXPECT_EQ(medium->getFile(0), first.get());
    EXPECT_EQ(medium->getFile(1), nullptr);
    EXPECT_EQ(medium->getFileCount(), 1);
}

TEST_F(MediaFiles, DeleteFileRemovesAPresentFileAndAcceptsAMissingOne) {
    CmRef<PMediaDescriptor> none(new PMediaDescriptor);
    EXPECT_FALSE(none->deleteFile());

    CmRef<PMediaDescriptor> medium(new PMediaDescriptor(fileNamed("old.wav", true).get()));
    EXPECT_TRUE(medium->deleteFile());
    EXPECT_FALSE(diskFileExists(folder / "old.wav"));
    EXPECT_TRUE(medium->deleteFile()) << "already gone";
}

TEST_F(MediaFiles, RenameFileRenamesOnDiskAndTheMediumAfterIt) {
    CmRef<PMediaDescriptor> medium(new PMediaDescriptor(fileNamed("before.wav", true).get()));
    ASSERT_TRUE(medium->renameFile("after.wav"));
    EXPECT_TRUE(diskFileExists(folder / "after.wav"));
    EXPECT_FALSE(diskFileExists(folder / "before.wav"));
    EXPECT_EQ(nameOf(*medium), "after");
    EXPECT_FALSE(medium->renameFile(nullptr));
    CmRef<PMediaDescriptor> none(new PMediaDescriptor);
    EXPECT_FALSE(none->renameFile("x.wav"));
}

TEST_F(MediaFiles, TypeAndDateTextsNeedAFile) {
    CmRef<PMediaDescriptor> none(new PMediaDescriptor);
    Krelthorn::String text;
    EXPECT_FALSE(none->getTypeText(text));
    EXPECT_FALSE(none->getDateText(text));
    EXPECT_FALSE(none->getLongInfoText(text));

    CmRef<PMediaDescriptor> missing(new PMediaDescriptor(fileNamed("nowhere.wav", false).get()));
    EXPECT_FALSE(missing->getDateText(text));

    CmRef<PMediaDescriptor> present(new PMediaDescriptor(fileNamed("dated.wav", true).get()));
    ASSERT_TRUE(present->getDateText(text));
    // Date, three blanks, time.
    const std::string date = text.getText();
    const auto gap = date.find("   ");
    ASSERT_NE(gap, std::string::npos) << date;
    EXPECT_GT(gap, 0u);
    EXPECT_GT(date.size(), gap + 3);
}

// --- copies and equality ---

TEST_F(MediaFiles, ACopyKeepsFileValuesAndOriginButNotNumberStatusOrPool) {
    CmRef<FNPath> path = fileNamed("copy me.wav", false);
    CmRef<PMediaDescriptor> medium(new PMediaDescriptor(path.get()));
    medium->setHistoryNumber(3);
    medium->setAssetID("0123456789ABCDEF0123456789ABCDEF");
    medium->setOriginTime(7.25);
    medium->setIntAttribute("RootKey", 60);
    medium->markRecorded();
    medium->markCreated();

    CmRef<CmObject> object(medium->clone());
    ASSERT_TRUE(object && object->isA("PMediaDescriptor"));
    auto* copy = static_cast<PMediaDescriptor*>(object.get());
    EXPECT_EQ(copy->getFile(), path.get());
    EXPECT_EQ(copy->getHistoryNumber(), 0);
    EXPECT_EQ(copy->getStatus(), 0u);
    EXPECT_EQ(copy->getPoolObject(), nullptr);
    EXPECT_STREQ(copy->getAssetID().getText(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(copy->getOriginTime(), 7.25);
    EXPECT_EQ(copy->intAttribute("RootKey"), 60);
    EXPECT_EQ(nameOf(*copy), "copy me");
    // The copy's values are its own.
    copy->setIntAttribute("RootKey", 61);
    EXPECT_EQ(medium->intAttribute("RootKey"), 60);
    EXPECT_TRUE(copy->isEqual(medium.get()));
}

TEST_F(MediaFiles, EqualityAsksLengthFileCountAndFiles) {
    CmRef<FNPath> a = fileNamed("a.wav", false);
    CmRef<FNPath> sameAsA = fileNamed("A.WAV", false);
    CmRef<FNPath> b = fileNamed("b.wav", false);
    CmRef<TimedMedium> withA(new TimedMedium(100, 44100.0f));
    withA->setFile(a.get());
    CmRef<TimedMedium> withSame(new TimedMedium(100, 44100.0f));
    withSame->setFile(sameAsA.get());
    CmRef<TimedMedium> withB(new TimedMedium(100, 44100.0f));
    withB->setFile(b.get());
    CmRef<TimedMedium> longer(new TimedMedium(101, 44100.0f));
    longer->setFile(a.get());
    CmRef<TimedMedium> noFile(new TimedMedium(100, 44100.0f));
    CmRef<FNPath> notAMedium = fileNamed("a.wav", false);

    EXPECT_TRUE(withA->isEqual(withSame.get())) << "paths compare without case";
    EXPECT_FALSE(withA->isEqual(withB.get()));
    EXPECT_FALSE(withA->isEqual(longer.get()));
    EXPECT_TRUE(withA->isEqual(noFile.get())) << "only files both have are compared";
    EXPECT_FALSE(withA->isEqual(notAMedium.get()));
    EXPECT_FALSE(withA->isEqual(nullptr));
}

TEST(MediaDescriptorClass, IsCreatableByNameAtVersionOne) {
    CmClassRecord* record = CmClassRegistry::instance().find("PMediaDescriptor");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getVersion(), 1);
    EXPECT_TRUE(record->inheritsFrom("MListNode"));
    CmRef<CmObject> made(record->create());
    ASSERT_TRUE(made);
    auto* medium = static_cast<PMediaDescriptor*>(made.get());
    EXPECT_EQ(medium->getFile(), nullptr);
    EXPECT_EQ(medium->getStatus(), 0u);
    EXPECT_FALSE(medium->isAvailable());
}

// --- stored forms ---

// A medium with every member set, two stored extra values and one that is not.
CmRef<PMediaDescriptor> fullMedium(FPath* path) {
    CmRef<PMediaDescriptor> medium(new PMediaDescriptor(path));
    medium->setHistoryNumber(2);
    medium->setOriginTime(12.5);
    medium->setAssetID("00112233445566778899AABBCCDDEEFF");
    medium->setIntAttribute("RootKey", 64);
    medium->setFloatAttribute("Tempo", 123.5);
    medium->setStringAttribute("Comment", "first take");
    TaggedValue passing;
    passing.setInt(5);
    EXPECT_EQ(medium->setAttribute("Scratch", passing, false), Krelthorn::kResultOk);
    return medium;
}

void expectSameMembers(PMediaDescriptor& read, PMediaDescriptor& written) {
    ASSERT_NE(read.getFile(), nullptr);
    EXPECT_TRUE(read.getFile()->isEqual(written.getFile()));
    EXPECT_NE(read.getFile(), written.getFile());
    EXPECT_EQ(read.getHistoryNumber(), written.getHistoryNumber());
    EXPECT_EQ(read.getOriginTime(), written.getOriginTime());
    EXPECT_STREQ(read.getAssetID().getText(), written.getAssetID().getText());
    EXPECT_EQ(read.intAttribute("RootKey"), 64);
    double tempo = 0.0;
    EXPECT_TRUE(read.getFloatAttribute("Tempo", tempo));
    EXPECT_EQ(tempo, 123.5);
    EXPECT_STREQ(read.getStringAttribute("Comment"), "first take");
    EXPECT_EQ(read.hasAttribute("Scratch"), Krelthorn::kResultFalse) << "not persistent";
    EXPECT_EQ(nameOf(read), nameOf(written));
    EXPECT_TRUE(read.isEqual(&written));
    EXPECT_EQ(read.getStatus(), PMediaDescriptor::kStatusSaved);
}

TEST_F(MediaFiles, AttributeTreeRoundTripKeepsEveryStoredMember) {
    CmRef<PMediaDescriptor> medium = fullMedium(fileNamed("round.wav", false).get());
    medium->markRecorded();
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(medium->storeAttributes(*tree));
    EXPECT_EQ(tree->intValue("History Number"), 2);
    EXPECT_EQ(tree->floatValue("Origin Time"), 12.5);
    FAttributes* extra = tree->getSubAttributes("Additional Attributes");
    ASSERT_NE(extra, nullptr);
    EXPECT_FALSE(extra->hasAttribute("Scratch"));

    CmRef<PMediaDescriptor> read(new PMediaDescriptor);
    read->markCreated();
    ASSERT_TRUE(read->restoreAttributes(*tree));
    expectSameMembers(*read, *medium);
}

TEST_F(MediaFiles, ABareMediumStoresOnlyItsPath) {
    CmRef<PMediaDescriptor> medium(new PMediaDescriptor(fileNamed("bare.wav", false).get()));
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(medium->storeAttributes(*tree));
    EXPECT_TRUE(tree->hasAttribute("Path"));
    for (const char* absent : {"History Number", "Origin Time", "AssetOID", "Additional Attributes"})
        EXPECT_FALSE(tree->hasAttribute(absent)) << absent;

    CmRef<PMediaDescriptor> read(new PMediaDescriptor);
    ASSERT_TRUE(read->restoreAttributes(*tree));
    EXPECT_EQ(read->getHistoryNumber(), 0);
    EXPECT_EQ(read->getOriginTime(), 0.0);
    EXPECT_EQ(read->getAssetID().length(), 0);
    EXPECT_EQ(read->getAttributeCount(), 0);
}

TEST_F(MediaFiles, BinaryRoundTripKeepsEveryStoredMember) {
    CmRef<PMediaDescriptor> medium = fullMedium(fileNamed("binary.wav", false).get());
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.writeObject(medium.get()));
    }
    EXPECT_EQ(medium->getStatus(), PMediaDescriptor::kStatusSaved);
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> object(reader.readObject("PMediaDescriptor"));
    ASSERT_EQ(reader.getError(), kArchiveOk);
    ASSERT_TRUE(object && object->isA("PMediaDescriptor"));
    expectSameMembers(*static_cast<PMediaDescriptor*>(object.get()), *medium);
}

TEST_F(MediaFiles, AFormOfClassVersionZeroIsReadWithoutExtraValues) {
    CmRef<PMediaDescriptor> medium = fullMedium(fileNamed("old form.wav", false).get());
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.writeObject(medium.get()));
    }
    // The class record: the name with its terminating zero, then the 16-bit version.
    auto* bytes = static_cast<char*>(stream->getData());
    const std::string whole(bytes, static_cast<size_t>(stream->getSize()));
    const std::string name("PMediaDescriptor", sizeof "PMediaDescriptor");
    const size_t at = whole.find(name);
    ASSERT_NE(at, std::string::npos);
    ASSERT_LE(at + name.size() + 2, whole.size());
    ASSERT_EQ(bytes[at + name.size()] + bytes[at + name.size() + 1], 1) << "written as version 1";
    bytes[at + name.size()] = 0;
    bytes[at + name.size() + 1] = 0;

    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> object(reader.readObject("PMediaDescriptor"));
    ASSERT_EQ(reader.getError(), kArchiveOk);
    ASSERT_TRUE(object);
    auto* read = static_cast<PMediaDescriptor*>(object.get());
    EXPECT_EQ(read->getAttributeCount(), 0);
    EXPECT_EQ(read->getHistoryNumber(), 2);
    EXPECT_EQ(read->getOriginTime(), 12.5);
    EXPECT_STREQ(read->getAssetID().getText(), "00112233445566778899AABBCCDDEEFF");
}

TEST_F(MediaFiles, SavedBitIsSetByStoreAndLoadExceptWhileCopying) {
    CmRef<FNPath> path = fileNamed("saved.wav", false);
    struct Case {
        const char* label;
        std::uint32_t flags;
        bool saved;
    };
    const Case cases[] = {{"real save", 0, true}, {"in-memory copy", FArchiveFlags::kCopying, false}};
    const std::uint32_t before = FArchiveFlags::get();
    for (const Case& c : cases) {
        FArchiveFlags::set(c.flags);
        const std::uint32_t expected = c.saved ? PMediaDescriptor::kStatusSaved : 0u;

        CmRef<PMediaDescriptor> stored(new PMediaDescriptor(path.get()));
        CmRef<FAttributes> tree(new FAttributes);
        ASSERT_TRUE(stored->storeAttributes(*tree));
        EXPECT_EQ(stored->getStatus(), expected) << c.label << ": tree store";
        CmRef<PMediaDescriptor> restored(new PMediaDescriptor);
        restored->markRecorded();
        ASSERT_TRUE(restored->restoreAttributes(*tree));
        EXPECT_EQ(restored->getStatus(), expected) << c.label << ": tree load clears the rest";

        CmRef<PMediaDescriptor> written(new PMediaDescriptor(path.get()));
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(writer.writeObject(written.get()));
        }
        EXPECT_EQ(written->getStatus(), expected) << c.label << ": binary write";
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("PMediaDescriptor"));
        ASSERT_TRUE(read);
        EXPECT_EQ(static_cast<PMediaDescriptor*>(read.get())->getStatus(), expected)
            << c.label << ": binary read";
    }
    FArchiveFlags::set(before);
}

TEST_F(MediaFiles, EveryTruncatedBinaryFormFailsCleanly) {
    CmRef<PMediaDescriptor> medium = fullMedium(fileNamed("cut.wav", false).get());
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.writeObject(medium.get()));
    }
    const auto* bytes = static_cast<const char*>(stream->getData());
    const std::vector<char> whole(bytes, bytes + stream->getSize());
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        CmRef<FMemoryStream> part(new FMemoryStream);
        if (cut > 0) {
            ASSERT_EQ(part->writeRaw(whole.data(), static_cast<int64>(cut)), static_cast<int64>(cut));
        }
        part->rewind();
        FBinaryObjectArchive reader(part.get(), false);
        CmRef<CmObject> read(reader.readObject("PMediaDescriptor"));
        EXPECT_TRUE(!read || reader.getError() != kArchiveOk) << "cut at " << cut;
    }
}

TEST_F(MediaFiles, MembersOfTheWrongKindReadAsAbsent) {
    // Each member holds something of another kind than the medium writes.
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(tree->setObject("Path", new FAttributes, true));
    tree->setString("History Number", Krelthorn::String("not a number"), true);
    tree->setString("Origin Time", Krelthorn::String("soon"), true);
    tree->setInt("AssetOID", 42);
    tree->setInt("Additional Attributes", 7);

    CmRef<PMediaDescriptor> medium = fullMedium(fileNamed("kept.wav", false).get());
    ASSERT_TRUE(medium->restoreAttributes(*tree));
    EXPECT_EQ(medium->getFile(), nullptr);
    EXPECT_EQ(medium->getHistoryNumber(), 0);
    EXPECT_EQ(medium->getOriginTime(), 0.0);
    EXPECT_EQ(medium->getAssetID().length(), 0);
    EXPECT_FALSE(medium->isAvailable());
}

TEST_F(MediaFiles, AStoredPathOfAnotherClassIsNotTakenFromABinaryForm) {
    // A stream whose object in the path's place is no path: the read object is let go.
    CmRef<PMediaDescriptor> medium(new PMediaDescriptor);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(medium->MListNode::writeBinary(writer));
        CmRef<FAttributes> notAPath(new FAttributes);
        ASSERT_TRUE(writer.writeObject(notAPath.get(), true));
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<PMediaDescriptor> read(new PMediaDescriptor);
    EXPECT_FALSE(read->readBinary(reader));
    EXPECT_EQ(read->getFile(), nullptr);
}

// --- the medium interface ---

TEST_F(MediaFiles, TheMediumFaceSharesTheObject) {
    CmRef<FNPath> path = fileNamed("face.wav", false);
    CmRef<PMediaDescriptor> medium(new PMediaDescriptor(path.get()));
    void* face = nullptr;
    ASSERT_EQ(medium->queryInterface(Krelthorn::IMedium::iid, &face), Krelthorn::kResultOk);
    auto* asMedium = static_cast<Krelthorn::IMedium*>(face);
    EXPECT_EQ(medium->getRefCount(), 2);
    EXPECT_EQ(cmObjectBehind(asMedium), medium.get());

    EXPECT_EQ(asMedium->getPath(), static_cast<Krelthorn::IHostPath*>(path.get()));
    char name[5];
    EXPECT_EQ(asMedium->getName(name, sizeof name), Krelthorn::kResultOk);
    EXPECT_STREQ(name, "face");
    char tiny[3];
    EXPECT_EQ(asMedium->getName(tiny, sizeof tiny), Krelthorn::kResultOk);
    EXPECT_STREQ(tiny, "fa");
    EXPECT_EQ(asMedium->getName(nullptr, 4), Krelthorn::kInvalidArgument);

    CmRef<FNPath> other = fileNamed("moved.wav", false);
    EXPECT_EQ(asMedium->setPath(other.get()), Krelthorn::kResultOk);
    EXPECT_EQ(medium->getFile(), other.get());
    EXPECT_EQ(nameOf(*medium), "moved");
    CmRef<FPath> plain(new FPath("\\x.wav", kPathFile));
    EXPECT_EQ(asMedium->setPath(plain.get()), Krelthorn::kResultFalse);
    EXPECT_EQ(asMedium->setPath(nullptr), Krelthorn::kResultFalse);
    EXPECT_EQ(medium->getFile(), other.get());

    asMedium->markRecorded();
    asMedium->markCreated();
    EXPECT_EQ(medium->getStatus(), 0x5u);
    EXPECT_EQ(asMedium->getPool(), nullptr);
    EXPECT_EQ(asMedium->rename("new name", false), Krelthorn::kInternalError) << "no pool";
    asMedium->release();
}

TEST(MediaDescriptorFace, AttributesOfEveryKindGoInAndComeOut) {
    CmRef<PMediaDescriptor> medium(new PMediaDescriptor);
    Krelthorn::IMedium& face = *medium;
    CmRef<FAttributes> object(new FAttributes);

    TaggedValue in;
    in.setInt(-7);
    EXPECT_EQ(face.setAttribute("int", in, true), Krelthorn::kResultOk);
    in.setFloat(0.25);
    EXPECT_EQ(face.setAttribute("float", in, true), Krelthorn::kResultOk);
    ASSERT_TRUE(in.setText("words"));
    EXPECT_EQ(face.setAttribute("text", in, true), Krelthorn::kResultOk);
    in.setInterface(object.get(), false);
    EXPECT_EQ(face.setAttribute("object", in, true), Krelthorn::kResultOk);
    EXPECT_EQ(object->getRefCount(), 2) << "the medium counts the object";
    in.clear();
    EXPECT_EQ(face.setAttribute("none", in, true), Krelthorn::kNotImplemented);

    TaggedValue out;
    ASSERT_EQ(face.getAttribute("int", out), Krelthorn::kResultOk);
    EXPECT_EQ(out.getType(), TaggedValue::kInteger);
    EXPECT_EQ(out.getIntValue(), -7);
    ASSERT_EQ(face.getAttribute("float", out), Krelthorn::kResultOk);
    EXPECT_EQ(out.getFloatValue(), 0.25);
    ASSERT_EQ(face.getAttribute("text", out), Krelthorn::kResultOk);
    EXPECT_STREQ(out.getText(), "words");
    EXPECT_EQ(out.getText(), medium->getStringAttribute("text")) << "lent, not copied";
    ASSERT_EQ(face.getAttribute("object", out), Krelthorn::kResultOk);
    EXPECT_EQ(cmObjectBehind(out.getInterface()), object.get());
    out.clear();
    EXPECT_EQ(object->getRefCount(), 2) << "lent without a reference";
    EXPECT_EQ(face.getAttribute("absent", out), Krelthorn::kResultFalse);
    EXPECT_EQ(out.getType(), 0);

    EXPECT_EQ(face.hasAttribute("int"), Krelthorn::kResultOk);
    EXPECT_EQ(face.removeAttribute("int"), Krelthorn::kResultOk);
    EXPECT_EQ(face.hasAttribute("int"), Krelthorn::kResultFalse);
    EXPECT_EQ(face.removeAttribute("int"), Krelthorn::kResultFalse);
}

TEST(MediaDescriptorFace, PersistenceMarksAreTakenOnlyWhenAnEntryIsMade) {
    CmRef<PMediaDescriptor> medium(new PMediaDescriptor);
    TaggedValue value;
    value.setInt(1);
    ASSERT_EQ(medium->setAttribute("kept", value, true), Krelthorn::kResultOk);
    value.setInt(2);
    ASSERT_EQ(medium->setAttribute("kept", value, false), Krelthorn::kResultOk);
    ASSERT_EQ(medium->setAttribute("passing", value, false), Krelthorn::kResultOk);
    value.setInt(3);
    ASSERT_EQ(medium->setAttribute("passing", value, true), Krelthorn::kResultOk);

    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(medium->storeAttributes(*tree));
    FAttributes* extra = tree->getSubAttributes("Additional Attributes");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->intValue("kept"), 2);
    EXPECT_FALSE(extra->hasAttribute("passing"));
}

TEST(MediaDescriptorFace, OriginTimeIsToldWithItsChangeBit) {
    CmRef<PMediaDescriptor> medium(new PMediaDescriptor);
    FDependencies::getInstance()->flushDeferred();
    NodeWatcher watcher;
    NodeWatching watching(medium.get(), watcher);
    static_cast<Krelthorn::IMedium&>(*medium).setOriginTime(3.5);
    EXPECT_EQ(medium->getOriginTime(), 3.5);
    EXPECT_NE(medium->getChangeFlags() & PMediaDescriptor::kChangeOriginTime, 0u);
    FDependencies::getInstance()->flushDeferred();
    ASSERT_EQ(watcher.countFor(medium.get()), 1);
    EXPECT_NE(watcher.seen.back().mask & PMediaDescriptor::kChangeOriginTime, 0u);
}

}  // namespace
