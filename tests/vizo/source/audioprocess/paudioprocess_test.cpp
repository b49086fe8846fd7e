// The offline process face: its stored forms, creation by name through a component
// registry, and the tempo-sync refusal.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "vizo/source/audioprocess/paudioprocess.h"

using Krelthorn::int32;

namespace {

// A process of the tests: one setting of its own after the base fields.
class PaprocSeamProcess : public PAudioProcess {
    CM_DECLARE_CLASS(PaprocSeamProcess, PAudioProcess)
public:
    PaprocSeamProcess() : PAudioProcess("Seam Gain") {}
    PaprocSeamProcess(const PaprocSeamProcess&) = default;

    bool run(FPath*) override { return false; }
    bool supportsTempoSync() const override { return tempoSync; }
    bool readBinary(FBinaryArchive& archive) override {
        return PAudioProcess::readBinary(archive) && archive.getStream()->readInt32(setting);
    }
    bool writeBinary(FBinaryArchive& archive) override {
        return PAudioProcess::writeBinary(archive) && archive.getStream()->writeInt32(setting);
    }

    int32 setting = 0;
    bool tempoSync = true;
};

// Not a process, registered in the process category by mistake.
class PaprocSeamStranger : public CmObject {
    CM_DECLARE_CLASS(PaprocSeamStranger, CmObject)
public:
    PaprocSeamStranger() = default;
};

CM_DEFINE_CLASS(PaprocSeamProcess, PAudioProcess);
CM_DEFINE_CLASS(PaprocSeamStranger, CmObject);

CmObject* paprocMakeProcess(CmObject*, FComponentDescription*) { return new PaprocSeamProcess; }
CmObject* paprocMakeStranger(CmObject*, FComponentDescription*) { return new PaprocSeamStranger; }

// A clip address that is only compared, never used.
PAudioClip* paprocFakeClip(int& slot) { return reinterpret_cast<PAudioClip*>(&slot); }

}  // namespace

TEST(AudioProcessTest, BinaryFormKeepsNameRangeAndSubclassSettingsAndDropsTheClip) {
    int slot = 0;
    const char* names[] = {"Seam Gain", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        CmRef<PaprocSeamProcess> process(new PaprocSeamProcess);
        process->setName(name);
        process->setSource(paprocFakeClip(slot), 1234, -5);
        process->setting = 77;
        for (Krelthorn::int16 order : {0, 1}) {
            CmRef<CmObject> read = TestSupport::objectRoundTrip(process.get(), order, "PAudioProcess");
            ASSERT_NE(read.get(), nullptr);
            ASSERT_TRUE(read->isA("PaprocSeamProcess"));
            auto* copy = static_cast<PaprocSeamProcess*>(read.get());
            EXPECT_STREQ(copy->getName(), name);
            EXPECT_EQ(copy->getStartFrame(), 1234);
            EXPECT_EQ(copy->getNumFrames(), -5);
            EXPECT_EQ(copy->setting, 77);
            EXPECT_EQ(copy->getClip(), nullptr);
        }
    }
}

TEST(AudioProcessTest, TruncatedBinaryFormFailsAndKeepsTheFields) {
    CmRef<PaprocSeamProcess> process(new PaprocSeamProcess);
    process->setSource(nullptr, 10, 20);
    CmRef<FMemoryStream> full(new FMemoryStream);
    {
        FBinaryObjectArchive writer(full.get(), true);
        ASSERT_TRUE(process->PAudioProcess::writeBinary(writer));
    }
    // Every cut of the base fields: inside the name, inside start or frame count.
    for (Krelthorn::int64 cut = 0; cut < full->getSize(); ++cut) {
        SCOPED_TRACE(cut);
        CmRef<FMemoryStream> part(new FMemoryStream(full->getData(), static_cast<int32>(cut), true));
        FBinaryObjectArchive reader(part.get(), false);
        CmRef<PaprocSeamProcess> target(new PaprocSeamProcess);
        target->setName("kept");
        target->setSource(nullptr, 1, 2);
        EXPECT_FALSE(target->PAudioProcess::readBinary(reader));
        EXPECT_NE(reader.getError(), kArchiveOk);
        EXPECT_STREQ(target->getName(), "kept");
        EXPECT_EQ(target->getStartFrame(), 1);
        EXPECT_EQ(target->getNumFrames(), 2);
    }
}

TEST(AudioProcessTest, AttributesKeepNameAndRangeAndMissingKeysLeaveFields) {
    CmRef<PaprocSeamProcess> process(new PaprocSeamProcess);
    process->setName("Stored");
    process->setSource(nullptr, 5, 6);
    FAttributes attributes;
    ASSERT_TRUE(process->storeAttributes(attributes));
    int32 start = 0;
    ASSERT_TRUE(attributes.getInt32("StartFrame", start));
    EXPECT_EQ(start, 5);

    CmRef<PaprocSeamProcess> copy(new PaprocSeamProcess);
    ASSERT_TRUE(copy->restoreAttributes(attributes));
    EXPECT_STREQ(copy->getName(), "Stored");
    EXPECT_EQ(copy->getStartFrame(), 5);
    EXPECT_EQ(copy->getNumFrames(), 6);

    FAttributes empty;
    CmRef<PaprocSeamProcess> untouched(new PaprocSeamProcess);
    untouched->setSource(nullptr, 8, 9);
    EXPECT_TRUE(untouched->restoreAttributes(empty));
    EXPECT_STREQ(untouched->getName(), "Seam Gain");
    EXPECT_EQ(untouched->getStartFrame(), 8);
    EXPECT_EQ(untouched->getNumFrames(), 9);
}

TEST(AudioProcessTest, CreatedByNameOnlyAsAProcessOfTheProcessCategory) {
    FComponentRegistry registry("PaprocTestComponents");
    registry.registerClass(PAudioProcess::kCategory, "Seam Gain",
                           FComponentDescription::kManyInstances, paprocMakeProcess);
    registry.registerClass(PAudioProcess::kCategory, "Stranger",
                           FComponentDescription::kManyInstances, paprocMakeStranger);
    registry.registerClass("Audio Analyze", "Elsewhere", FComponentDescription::kManyInstances,
                           paprocMakeProcess);
    struct Case {
        const char* name;
        bool made;
    };
    const Case cases[] = {{"Seam Gain", true}, {"seam gain", true}, {"Stranger", false},
                          {"Elsewhere", false}, {"Missing", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmRef<PAudioProcess> made(PAudioProcess::createByName(c.name, &registry));
        EXPECT_EQ(made.get() != nullptr, c.made);
        if (made) {
            EXPECT_TRUE(made->isA("PAudioProcess"));
        }
    }
    EXPECT_EQ(PAudioProcess::createByName(nullptr, &registry), nullptr);
}

TEST(AudioProcessTest, TempoSyncRefusalOnlyForMusicalClipsOfProcessesWithoutSupport) {
    const PAudioProcess::TempoSyncQuery saved = PAudioProcess::getTempoSyncQuery();
    static int musicalSlot = 0;
    static int plainSlot = 0;
    PAudioProcess::setTempoSyncQuery(
        [](const PAudioClip* clip) { return clip == paprocFakeClip(musicalSlot); });
    struct Case {
        const char* label;
        PAudioClip* clip;
        bool tempoSync;
        bool applicable;
    };
    const Case cases[] = {
        {"no clip", nullptr, false, true},
        {"plain clip", paprocFakeClip(plainSlot), false, true},
        {"musical clip, supported", paprocFakeClip(musicalSlot), true, true},
        {"musical clip, unsupported", paprocFakeClip(musicalSlot), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<PaprocSeamProcess> process(new PaprocSeamProcess);
        process->tempoSync = c.tempoSync;
        process->setSource(c.clip, 0, 10);
        Krelthorn::String message;
        EXPECT_EQ(process->checkApplicable(&message), c.applicable);
        EXPECT_EQ(process->checkApplicable(nullptr), c.applicable);
        if (c.applicable) {
            EXPECT_EQ(message.length(), 0);
        } else {
            EXPECT_STREQ(message.getText(), "'Seam Gain' is not supported for clips in tempo-sync mode!");
        }
    }
    PAudioProcess::setTempoSyncQuery(saved);
}

TEST(AudioProcessTest, ProcessWithoutSettingsConfirmsAtOnceAndHasNoParameters) {
    CmRef<PaprocSeamProcess> process(new PaprocSeamProcess);
    EXPECT_TRUE(process->runDialog(false));
    EXPECT_EQ(process->getParameters(), nullptr);
    EXPECT_EQ(process->getOutputFrames(), 0);
    EXPECT_FALSE(process->overwroteFollowing());
}
