#include "vizo/source/project/mtrackkinds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/graphed/gpreference.h"
#include "frame/source/graphed/gpreferencemanager.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/transport/ttime.h"
#include "tests/vizo/source/project/ctxfixtures.h"
#include "tests/vizo/source/project/testtracks.h"

namespace {

// What the fake kinds were asked, in order, as "<kind>:accepts" and "<kind>:create".
std::vector<std::string>& kindCalls() {
    static std::vector<std::string> calls;
    return calls;
}

int& kindLiveConstructors() {
    static int live = 0;
    return live;
}

// A kind that accepts exactly one source object and names its tracks after itself.
class KindFakeConstructor : public MTrackEventConstructor {
public:
    KindFakeConstructor(const char* kindName, CmObject* accepted) : name(kindName), wanted(accepted) {
        ++kindLiveConstructors();
    }
    ~KindFakeConstructor() override { --kindLiveConstructors(); }

    MTrackEvent* create(CmObject* /*source*/, CmObject* /*context*/) override {
        kindCalls().push_back(name + ":create");
        return new MTestTrackEvent(name.c_str());
    }
    bool accepts(CmObject* source, CmObject* /*context*/) override {
        kindCalls().push_back(name + ":accepts");
        return source == wanted;
    }

private:
    std::string name;
    CmObject* wanted;
};

std::string kindJoinedCalls() {
    std::string text;
    for (const std::string& call : kindCalls()) text += (text.empty() ? "" : " ") + call;
    return text;
}

class KindFakeDisplay : public ITrackKindMainDisplay {
public:
    bool getDisplayDomainType(std::int32_t& type) override {
        if (!hasValue) return false;
        type = shown;
        return true;
    }
    bool hasValue = true;
    std::int32_t shown = TTimeDomain::kMusical;
};

class KindFakeProject : public ITrackKindProject {
public:
    Krelthorn::ITempoTrack* getTempoTrack() override { return tempo.get(); }
    Krelthorn::ISignatureTrack* getSignatureTrack() override { return nullptr; }
    CmRef<CtxTempoTrack> tempo{new CtxTempoTrack};
};

class TrackKindsTest : public ::testing::Test {
protected:
    void SetUp() override { kindCalls().clear(); }
    void TearDown() override {
        setDefaultTrackTimeType(kDefaultTrackTimeMusical);
        setTrackKindMainDisplay(nullptr);
        MTrackEventConstructorArray::program().removeAll();
        GPreferenceManager::setProgram(nullptr);
        EXPECT_EQ(kindLiveConstructors(), 0);
    }
};

}  // namespace

// --- the registry ---

TEST_F(TrackKindsTest, EmptyRegistryCreatesNothing) {
    MTrackEventConstructorArray registry;
    CmRef<CmObject> source(new CmObject);
    EXPECT_EQ(registry.createTrackFor(source.get(), nullptr), nullptr);
    EXPECT_FALSE(registry.canCreateTrackFor(source.get(), nullptr));
    EXPECT_EQ(registry.createTrackFor(nullptr, nullptr), nullptr);
    EXPECT_STREQ(registry.getClassName(), "MTrackEventConstructorArray");
}

TEST_F(TrackKindsTest, FirstAcceptingKindCreatesAndLaterKindsAreNotAsked) {
    CmRef<CmObject> audioFile(new CmObject);
    CmRef<CmObject> midiPart(new CmObject);
    CmRef<CmObject> unknown(new CmObject);
    MTrackEventConstructorArray registry;
    ASSERT_TRUE(registry.registerConstructor(new KindFakeConstructor("Audio", audioFile.get())));
    ASSERT_TRUE(registry.registerConstructor(new KindFakeConstructor("MIDI", midiPart.get())));
    ASSERT_TRUE(registry.registerConstructor(new KindFakeConstructor("MIDI again", midiPart.get())));
    EXPECT_EQ(registry.getCount(), 3);

    struct Case {
        CmObject* source;
        const char* track;  // null: no track
        const char* calls;
    };
    const Case cases[] = {
        {audioFile.get(), "Audio", "Audio:accepts Audio:create"},
        {midiPart.get(), "MIDI", "Audio:accepts MIDI:accepts MIDI:create"},
        {unknown.get(), nullptr, "Audio:accepts MIDI:accepts MIDI again:accepts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        kindCalls().clear();
        CmRef<MTrackEvent> track(registry.createTrackFor(c.source, nullptr));
        if (c.track) {
            ASSERT_NE(track.get(), nullptr);
            EXPECT_STREQ(track->getName(), c.track);
        } else {
            EXPECT_EQ(track.get(), nullptr);
        }
        EXPECT_EQ(kindJoinedCalls(), c.calls);
        EXPECT_EQ(registry.canCreateTrackFor(c.source, nullptr), c.track != nullptr);
    }
}

TEST_F(TrackKindsTest, RegistryOwnsItsConstructors) {
    {
        MTrackEventConstructorArray registry;
        // More than one growth step's worth.
        for (int i = 0; i < 25; ++i)
            ASSERT_TRUE(registry.registerConstructor(new KindFakeConstructor("Kind", nullptr)));
        EXPECT_FALSE(registry.registerConstructor(nullptr));
        EXPECT_EQ(registry.getCount(), 25);
        EXPECT_EQ(kindLiveConstructors(), 25);
        EXPECT_EQ(registry.at(25), nullptr);
        EXPECT_EQ(registry.at(-1), nullptr);
    }
    EXPECT_EQ(kindLiveConstructors(), 0) << "destroying the registry deletes every constructor";
}

TEST_F(TrackKindsTest, ProgramRegistryServesTheFreeFunctions) {
    CmRef<CmObject> folderEvent(new CmObject);
    EXPECT_EQ(createTrackFor(folderEvent.get(), nullptr), nullptr) << "no kind registered yet";
    ASSERT_TRUE(registerTrackConstructor(new KindFakeConstructor("Folder", folderEvent.get())));
    EXPECT_TRUE(canCreateTrackFor(folderEvent.get(), nullptr));
    CmRef<MTrackEvent> track(createTrackFor(folderEvent.get(), nullptr));
    ASSERT_NE(track.get(), nullptr);
    EXPECT_STREQ(track->getName(), "Folder");
}

// --- the default track time type ---

TEST_F(TrackKindsTest, DefaultDomainFollowsTheChoiceAndTheMainDisplay) {
    enum Expect { kMusical, kSeconds, kUnchanged };
    struct Case {
        const char* label;
        std::int32_t choice;
        bool display;         // a display is installed
        bool displayHasValue; // it answers with a time-domain value
        std::int32_t shown;
        Expect expect;
    };
    const Case cases[] = {
        {"musical", 0, false, false, 0, kMusical},
        {"linear", 1, false, false, 0, kSeconds},
        {"display in bars and beats", 2, true, true, TTimeDomain::kMusical, kMusical},
        {"display in seconds", 2, true, true, TTimeDomain::kSeconds, kSeconds},
        {"display in timecode", 2, true, true, TTimeDomain::kFps30, kSeconds},
        {"display in samples", 2, true, true, TTimeDomain::kSamples, kSeconds},
        {"display value of another kind", 2, true, false, 0, kUnchanged},
        {"no display", 2, false, false, 0, kUnchanged},
        {"choice outside the table", 3, true, true, TTimeDomain::kSeconds, kUnchanged},
        {"negative choice", -1, false, false, 0, kUnchanged},
    };
    KindFakeProject project;
    KindFakeDisplay display;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        setDefaultTrackTimeType(c.choice);
        display.hasValue = c.displayHasValue;
        display.shown = c.shown;
        setTrackKindMainDisplay(c.display ? &display : nullptr);

        TTimeDomain domain(TTimeDomain::kFps25);
        defaultTrackDomain(domain, &project);
        switch (c.expect) {
        case kMusical:
            EXPECT_TRUE(domain.isMusical());
            EXPECT_EQ(domain.getTempoTrack(), project.getTempoTrack());
            break;
        case kSeconds:
            EXPECT_EQ(domain.getType(), TTimeDomain::kSeconds);
            EXPECT_EQ(domain.getPeriod(), 1.0);
            break;
        case kUnchanged:
            EXPECT_EQ(domain.getType(), TTimeDomain::kFps25);
            break;
        }
    }
}

TEST_F(TrackKindsTest, WithoutAProjectTheDomainStays) {
    for (std::int32_t choice : {0, 1, 2}) {
        SCOPED_TRACE(choice);
        setDefaultTrackTimeType(choice);
        TTimeDomain domain(TTimeDomain::kFps25);
        defaultTrackDomain(domain, nullptr);
        EXPECT_EQ(domain.getType(), TTimeDomain::kFps25);
    }
}

TEST_F(TrackKindsTest, ApplyGivesTheTrackTheDefaultDomain) {
    KindFakeProject project;
    CmRef<MTestTrackEvent> track(new MTestTrackEvent("Keys"));
    ASSERT_TRUE(track->getNode()->getDomain().getType() != TTimeDomain::kMusical);

    setDefaultTrackTimeType(kDefaultTrackTimeMusical);
    applyDefaultTrackDomain(track.get(), nullptr);
    EXPECT_FALSE(track->getNode()->getDomain().isMusical()) << "no project: untouched";
    applyDefaultTrackDomain(track.get(), &project);
    EXPECT_TRUE(track->getNode()->getDomain().isMusical());
    EXPECT_EQ(track->getNode()->getDomain().getTempoTrack(), project.getTempoTrack());

    // Follow the display without a display value: the seconds it starts from.
    setDefaultTrackTimeType(kDefaultTrackTimeFollowDisplay);
    applyDefaultTrackDomain(track.get(), &project);
    EXPECT_EQ(track->getNode()->getDomain().getType(), TTimeDomain::kSeconds);
    applyDefaultTrackDomain(nullptr, &project);  // nothing to do, no crash
}

TEST_F(TrackKindsTest, PreferenceEntryDrivesTheDefaultTypeAndRegistersOnce) {
    EXPECT_FALSE(registerDefaultTrackTimeTypePreference()) << "no preference manager";
    CmRef<GPreferenceManager> manager(new GPreferenceManager);
    GPreferenceManager::setProgram(manager.get());
    EXPECT_TRUE(registerDefaultTrackTimeTypePreference());
    EXPECT_FALSE(registerDefaultTrackTimeTypePreference());

    const char* const folder[] = {"Editing", nullptr};
    CmLinkedList found;
    found.setOwnership(kCmReferencesOnly);
    ASSERT_TRUE(manager->collectPreferences(folder, found));
    EXPECT_EQ(found.getCount(), 1);
    const char* const path[] = {"Editing", "Default Track Time Type", nullptr};
    auto* entry = static_cast<GPreferenceValue*>(manager->findPreference(path));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isA("GPreferenceValue"));
    EXPECT_EQ(entry->getType(), GPreferenceValue::kTypeChoice);
    EXPECT_STREQ(entry->getDefaultsSection().getText(), "Edit");
    EXPECT_STREQ(entry->getDefaultsKey().getText(), "New Track Time Type");

    // The three texts: 0, 1, 2, then back to 0; the program follows each step.
    for (std::int32_t expected : {1, 2, 0}) {
        EXPECT_EQ(entry->toggle(), expected);
        EXPECT_EQ(getDefaultTrackTimeType(), expected);
    }
}
