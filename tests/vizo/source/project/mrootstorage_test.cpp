#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "tests/vizo/source/project/testevents.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/iproject.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"

// An event of a project that keeps a tag in both stored forms.
class RstMark : public TaggedTestEvent<RstMark, TimedTestEvent> {
    CM_DECLARE_CLASS(RstMark, MEvent)
public:
    RstMark() = default;
    RstMark(std::int32_t markTag, double startTime) : TaggedTestEvent(markTag, startTime, 1.0) {}
    RstMark(const RstMark& other) : TaggedTestEvent(other) {}
};
CM_DEFINE_CLASS(RstMark, MEvent);

// An event whose binary form cannot be read back (its reader always fails).
class RstUnreadable : public TimedTestEvent {
    CM_DECLARE_CLASS(RstUnreadable, MEvent)
public:
    RstUnreadable() = default;
    RstUnreadable(const RstUnreadable& other) = default;
    bool readBinary(FBinaryArchive& /*archive*/) override { return false; }
};
CM_DEFINE_CLASS(RstUnreadable, MEvent);

namespace {

using Krelthorn::int32;

constexpr const char* kRstDocument = "RootDoc";
constexpr const char* kRstRootKey = "Root";

// Sets bits of the program-wide storage mode word for one store, then puts it back.
class RstModeScope {
public:
    explicit RstModeScope(std::uint32_t bits) : previous(FArchiveFlags::get()) {
        FArchiveFlags::set(previous | bits);
    }
    ~RstModeScope() { FArchiveFlags::set(previous); }
    RstModeScope(const RstModeScope&) = delete;
    RstModeScope& operator=(const RstModeScope&) = delete;

private:
    std::uint32_t previous;
};

// A project: "Lead" holding three tagged marks (tags 10, 11, 12), an empty "Bass", a
// tempo of 90, 3/4, a length of 200 s and a working directory.
struct RstProject {
    CmRef<MRoot> root;
    MTestTrackEvent* lead = nullptr;
    MTestTrackEvent* bass = nullptr;
    RstMark* marks[3] = {};
};

RstProject rstMakeProject() {
    RstProject project;
    project.root = CmRef<MRoot>(new MRoot(nullptr));
    MRoot& root = *project.root;
    root.setLength(200.0);
    root.setTempoTrack(new MTempoTrackEvent(90.0));
    root.setSignatureTrack(new MSignatureTrackEvent(3, 4));
    project.lead = new MTestTrackEvent("Lead");
    EXPECT_TRUE(root.getNode()->addEvent(project.lead));
    for (int32 i = 0; i < 3; ++i) {
        project.marks[i] = new RstMark(10 + i, 2.0 * i);
        EXPECT_TRUE(project.lead->getNode()->addEvent(project.marks[i]));
    }
    project.bass = new MTestTrackEvent("Bass");
    EXPECT_TRUE(root.getNode()->addEvent(project.bass));
    CmRef<FNPath> folder(new FNPath("\\Projects\\Song", kPathFolder));
    root.setWorkingDirectory(folder.get());
    return project;
}

// The track of the root's list with that name; none.
MTrackEvent* rstTrackNamed(MRoot& root, const char* name) {
    MDataNode* tracks = root.getNode();
    for (int32 i = 0; tracks && i < tracks->getEventCount(); ++i) {
        MEvent* event = tracks->getEvent(i);
        if (event && std::strcmp(event->getName(), name) == 0) return static_cast<MTrackEvent*>(event);
    }
    return nullptr;
}

// The mark with the tag in the track's node; none.
RstMark* rstMarkTagged(MTrackEvent* track, int32 tag) {
    MDataNode* node = track ? track->getNode() : nullptr;
    for (int32 i = 0; node && i < node->getEventCount(); ++i) {
        MEvent* event = node->getEvent(i);
        if (event && event->isA("RstMark") && static_cast<RstMark*>(event)->tag == tag)
            return static_cast<RstMark*>(event);
    }
    return nullptr;
}

// --- the attribute form through the XML archive ---

std::string rstTextOf(FMemoryStream& stream) {
    return std::string(static_cast<const char*>(stream.getData()),
                       static_cast<std::size_t>(stream.getSize()));
}

// The project as a document holding the root as its object "Root".
std::string rstXmlOf(MRoot& root) {
    CmRef<FAttributes> document(new FAttributes);
    EXPECT_TRUE(document->setObject(kRstRootKey, &root, false));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FAttributeXmlArchive writer(stream.get(), true);
    EXPECT_TRUE(writer.write(kRstDocument, *document));
    return rstTextOf(*stream);
}

// The document text read back; none when it cannot be read.
CmRef<FAttributes> rstDocumentOf(const std::string& text) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->writeRaw(text.data(), static_cast<Krelthorn::int64>(text.size()));
    stream->rewind();
    CmRef<FAttributes> document(new FAttributes);
    FAttributeXmlArchive reader(stream.get(), false);
    if (!reader.read(kRstDocument, *document)) return CmRef<FAttributes>();
    return document;
}

// The root made from the document text; none when it cannot be read or restored.
CmRef<MRoot> rstRootFromXml(const std::string& text) {
    CmRef<FAttributes> document = rstDocumentOf(text);
    if (!document) return CmRef<MRoot>();
    CmRef<CmObject> object(document->getObject(kRstRootKey, "MRoot"));
    if (!object) return CmRef<MRoot>();
    return CmRef<MRoot>(static_cast<MRoot*>(object.detach()));
}

// The text with every `from` replaced by `to`.
std::string rstReplaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The root's own stored members (one store into a fresh node).
CmRef<FAttributes> rstStoredMembers(MRoot& root) {
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(root.storeAttributes(*attributes));
    return attributes;
}

// The marker with that ID in the root's marker track; none.
MMarkerEvent* rstMarker(MRoot& root, int32 id) {
    return root.getMarkerTrack() ? root.getMarkerTrack()->findMarker(id) : nullptr;
}

// A position marker put into the root's marker track.
MMarkerEvent* rstPutMarker(MRoot& root, int32 id, double at) {
    auto* marker = new MMarkerEvent;
    marker->setId(id);
    marker->setStart(at);
    EXPECT_TRUE(root.getMarkerTrack()->getMarkerNode()->addEvent(marker));
    return marker;
}

// Takes the event out of its container node; the caller gets the node's reference.
CmRef<MEvent> rstTakeOut(MEvent* event) {
    CmRef<MEvent> held = CmRef<MEvent>::share(event);
    MDataNode* container = event->getContainerNode();
    EXPECT_TRUE(container && container->removeEvent(event));
    event->releaseCount();  // the reference the node handed back
    return held;
}

// --- binary fixtures: roots as programs of the older class versions wrote them ---

// One stored identity: the key and the event written through the archive (a reference
// when the tree holds it already), or an object of a class no program registers.
struct RstIdentity {
    std::int32_t key;
    CmObject* event;
    const char* unknownClass = nullptr;
};

struct RstLayout {
    std::int32_t version = 5;
    const char* className = MRoot::kStoredClassName;
    bool tempo = true;
    bool signature = true;
    bool marker = true;
    // Written in place of the working directory when set.
    CmObject* directoryObject = nullptr;
    std::vector<RstIdentity> identities;
    // The identity count written; -1: the number of identities.
    std::int32_t claimedCount = -1;
};

// An object of a class no program registers (class record, size, a few bytes): readers
// step over it.
void rstWriteUnknownObject(FStream& out, const char* className) {
    static const char kBody[] = "not for this program";
    out.writeInt32(-1);
    out.writeStringWithLength(className);
    out.writeUInt16(1);
    out.writeInt32(static_cast<int32>(sizeof kBody));
    out.writeRaw(kBody, sizeof kBody);
}

// The root's bytes as the layout's class version stores them: the class information
// (ancestors, then the root's record under the layout's name and version), the size,
// the group's form, then the items of that version. Objects the program does not have
// yet (pool, zoom locations, old track list) are written as objects of their unknown
// classes.
CmRef<FMemoryStream> rstWriteFixture(MRoot& source, const RstLayout& layout) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FBinaryObjectArchive archive(stream.get(), true);
    FStream& out = *stream;
    for (CmClassRecord* ancestor = MRoot::classRecord.getParent(); ancestor;
         ancestor = ancestor->getParent()) {
        out.writeInt32(-2);
        out.writeStringWithLength(ancestor->getStorageName());
        out.writeUInt16(ancestor->getVersion());
    }
    out.writeInt32(-1);
    out.writeStringWithLength(layout.className);
    out.writeUInt16(static_cast<std::uint16_t>(layout.version));
    const Krelthorn::int64 sizeField = out.tell();
    out.writeInt32(0);

    EXPECT_TRUE(source.MGroupEvent::writeBinary(archive));
    archive.writeObject(layout.directoryObject ? layout.directoryObject : source.getWorkingDirectory());
    rstWriteUnknownObject(out, "PPool");
    archive.writeObject(layout.marker ? source.getMarkerTrack() : nullptr);
    archive.writeObject(layout.tempo ? source.getTempoTrack() : nullptr);
    archive.writeObject(layout.signature ? source.getSignatureTrack() : nullptr);
    if (layout.version <= 4) rstWriteUnknownObject(out, "PZoomLocations");
    if (layout.version <= 3) rstWriteUnknownObject(out, "PTrackList");
    if (layout.version >= 2) {
        // The automatic fade settings as the program writes them.
        CmRef<CmObject> fades(createObjectByName("MAutoFadeSetting"));
        EXPECT_TRUE(fades);
        archive.writeObject(fades.get());
    }
    if (layout.version >= 3) {
        const int32 count = layout.claimedCount >= 0 ? layout.claimedCount
                                                      : static_cast<int32>(layout.identities.size());
        if (layout.version >= 6) {
            out.writeInt32(count);
        } else {
            out.writeInt16(static_cast<Krelthorn::int16>(count));
        }
        for (const RstIdentity& identity : layout.identities) {
            if (layout.version >= 6) {
                out.writeInt32(identity.key);
            } else {
                out.writeInt16(static_cast<Krelthorn::int16>(identity.key));
            }
            if (identity.unknownClass) {
                rstWriteUnknownObject(out, identity.unknownClass);
            } else {
                archive.writeObject(identity.event);
            }
        }
    }
    const Krelthorn::int64 end = out.tell();
    out.seek(sizeField, Krelthorn::IBStream::kSeekSet);
    out.writeInt32(static_cast<int32>(end - sizeField - 4));
    out.seek(end, Krelthorn::IBStream::kSeekSet);
    EXPECT_EQ(archive.getError(), kArchiveOk);
    return stream;
}

struct RstRead {
    CmRef<MRoot> root;
    int32 error = kArchiveOk;
};

// The root read from the bytes, and the archive's error.
RstRead rstReadRoot(const void* bytes, Krelthorn::int64 size) {
    CmRef<FMemoryStream> stream(new FMemoryStream(bytes, static_cast<int32>(size), true));
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject("MRoot"));
    RstRead result;
    result.error = reader.getError();
    if (read && read->isA("MRoot")) result.root = CmRef<MRoot>(static_cast<MRoot*>(read.detach()));
    return result;
}

RstRead rstReadRoot(FMemoryStream& stream) { return rstReadRoot(stream.getData(), stream.getSize()); }

// The identity's event in the read project is the mark with the tag.
void rstExpectKeyedMark(MRoot& root, std::int32_t key, int32 tag) {
    MEvent* event = root.getEventById(key, true);
    ASSERT_NE(event, nullptr) << "key " << key;
    ASSERT_TRUE(event->isA("RstMark")) << "key " << key;
    EXPECT_EQ(static_cast<RstMark*>(event)->tag, tag) << "key " << key;
}

// A storage listener that records the projects it was told of and may add a track to
// the root before the store.
class RstStorageListener : public Krelthorn::IProjectStorageNotification {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID /*iid*/, void** obj) override {
        if (obj) *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
    Krelthorn::tresult aboutToStore(Krelthorn::IProject* project) override {
        told.push_back(project);
        if (addTo) {
            EXPECT_TRUE(addTo->getNode()->addEvent(new MTestTrackEvent("Added")));
        }
        return Krelthorn::kResultOk;
    }

    std::vector<Krelthorn::IProject*> told;
    MRoot* addTo = nullptr;
};

}  // namespace

// --- members ---

TEST(MRootStorage, NewProjectHasAMarkerTrackOfItsOwnAndTheRegistrysRootHasNone) {
    CmRef<MRoot> root(new MRoot(nullptr));
    MMarkerTrackEvent* marker = root->getMarkerTrack();
    ASSERT_NE(marker, nullptr);
    EXPECT_STREQ(marker->getName(), "Marker");
    EXPECT_EQ(marker->getRoot(), root.get());
    EXPECT_EQ(root->getWorkingDirectory(), nullptr);

    CmRef<CmObject> made(createObjectByName("MRoot"));
    ASSERT_TRUE(made);
    EXPECT_EQ(static_cast<MRoot*>(made.get())->getMarkerTrack(), nullptr);
    EXPECT_EQ(static_cast<MRoot*>(made.get())->getTempoTrack(), nullptr);
}

TEST(MRootStorage, GlobalTracksEndWithTheMarkerTrackUnlessItLiesInATrackList) {
    CmRef<MRoot> root(new MRoot(nullptr));
    MMarkerTrackEvent* marker = root->getMarkerTrack();
    CmArray globals;
    root->collectGlobalTracks(globals);
    ASSERT_EQ(globals.getCount(), 3);
    EXPECT_EQ(globals.at(0), root->getTempoTrack());
    EXPECT_EQ(globals.at(1), root->getSignatureTrack());
    EXPECT_EQ(globals.at(2), static_cast<CmObject*>(marker));

    // Lying in a list, it is met there and not once more.
    marker->setContainerNode(root->getNode());
    CmArray again;
    root->collectGlobalTracks(again);
    EXPECT_EQ(again.getCount(), 2);
    marker->setContainerNode(nullptr);
}

TEST(MRootStorage, ReplacedMarkerTrackLeavesTheProject) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MMarkerTrackEvent> old = CmRef<MMarkerTrackEvent>::share(root->getMarkerTrack());
    auto* replacement = new MMarkerTrackEvent(root.get(), "Other");
    root->setMarkerTrack(replacement);
    EXPECT_EQ(root->getMarkerTrack(), replacement);
    EXPECT_EQ(replacement->getRoot(), root.get());
    EXPECT_EQ(old->getRoot(), nullptr);
    EXPECT_EQ(old->getRefCount(), 1) << "the root let go of it";
}

// --- attribute form ---

TEST(MRootStorage, DocumentStoredRestoredAndStoredAgainIsTheSameText) {
    RstProject project = rstMakeProject();
    MRoot& root = *project.root;
    MMarkerEvent* marker = rstPutMarker(root, 7, 3.0);
    ASSERT_EQ(root.getEventId(project.marks[1]), 1);
    ASSERT_EQ(root.getEventId(project.bass), 2);
    ASSERT_EQ(root.getEventId(marker), 3);

    const std::string first = rstXmlOf(root);
    EXPECT_NE(first.find("<obj class=\"Root of Engine\" name=\"Root\""), std::string::npos);
    EXPECT_EQ(first.find("class=\"MRoot\""), std::string::npos);

    CmRef<MRoot> restored = rstRootFromXml(first);
    ASSERT_TRUE(restored);
    EXPECT_EQ(rstXmlOf(*restored), first);

    // And the model behind the text is the project.
    EXPECT_DOUBLE_EQ(restored->getLength(), 200.0);
    ASSERT_NE(restored->getWorkingDirectory(), nullptr);
    EXPECT_TRUE(restored->getWorkingDirectory()->isEqual(root.getWorkingDirectory()));
    ASSERT_NE(rstTrackNamed(*restored, "Lead"), nullptr);
    rstExpectKeyedMark(*restored, 1, 11);
    EXPECT_EQ(restored->getEventById(2, true), rstTrackNamed(*restored, "Bass"));
    ASSERT_NE(rstMarker(*restored, 7), nullptr);
    EXPECT_EQ(restored->getEventById(3, true), rstMarker(*restored, 7)) << "global tracks count";
    EXPECT_EQ(restored->getMarkerTrack()->getRoot(), restored.get());
    EXPECT_EQ(restored->getRootFlags() & MRoot::kRootModified, 0u);
}

TEST(MRootStorage, DocumentNamingTheClassMRootIsReadAndWrittenBackUnderItsStoredName) {
    RstProject project = rstMakeProject();
    const std::string stored = rstXmlOf(*project.root);
    const std::string older = rstReplaced(stored, "class=\"Root of Engine\"", "class=\"MRoot\"");
    ASSERT_NE(older, stored);

    CmRef<MRoot> restored = rstRootFromXml(older);
    ASSERT_TRUE(restored);
    ASSERT_NE(rstTrackNamed(*restored, "Lead"), nullptr);
    EXPECT_NE(rstMarkTagged(rstTrackNamed(*restored, "Lead"), 12), nullptr);
    EXPECT_EQ(rstXmlOf(*restored), stored);
}

TEST(MRootStorage, MarkerTrackComesFromTheMemberFromAnOlderNestedNodeOrIsMadeNew) {
    struct Case {
        const char* label;
        bool topLevel;
        bool nested;
    };
    const Case cases[] = {
        {"member \"Marker Track\"", true, false},
        {"older files: inside a node \"Marker\"", false, true},
        {"neither: a new marker track", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FAttributes> read;
        {
            RstProject project = rstMakeProject();
            project.root->getMarkerTrack()->setName("Cues");
            rstPutMarker(*project.root, 4, 1.5);
            CmRef<FAttributes> attributes = rstStoredMembers(*project.root);
            CmRef<CmObject> marker(attributes->getObject("Marker Track"));
            ASSERT_TRUE(marker);
            if (!c.topLevel) {
                ASSERT_TRUE(attributes->removeAttribute("Marker Track"));
            }
            if (c.nested) {
                CmRef<FAttributes> older(new FAttributes);
                ASSERT_TRUE(older->setObject("Marker Track", marker.get(), false));
                ASSERT_TRUE(attributes->setObject("Marker", older.detach(), true));
            }
            read = attributesThroughDocument(*attributes, kRstDocument);
            ASSERT_TRUE(read);
        }
        CmRef<MRoot> restored(new MRoot);
        ASSERT_TRUE(restored->restoreAttributes(*read));
        MMarkerTrackEvent* marker = restored->getMarkerTrack();
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->getRoot(), restored.get());
        const bool stored = c.topLevel || c.nested;
        EXPECT_STREQ(marker->getName(), stored ? "Cues" : "Marker");
        EXPECT_EQ(rstMarker(*restored, 4) != nullptr, stored);
        ASSERT_NE(rstTrackNamed(*restored, "Lead"), nullptr) << "the rest of the project is read";
    }
}

TEST(MRootStorage, PoolAndFadeSettingsAreKeptAsReadAndWrittenBackUnchanged) {
    RstProject project = rstMakeProject();
    project.root->getEventId(project.marks[0]);
    std::string text = rstXmlOf(*project.root);
    const std::string pool =
        "      <obj class=\"PPool\" name=\"Pool\" ID=\"900\">\r\n"
        "         <string name=\"Name\" value=\"Media\"/>\r\n"
        "         <int name=\"Pool ID\" value=\"77\"/>\r\n"
        "      </obj>\r\n";
    const std::string fades =
        "      <obj class=\"MAutoFadeSetting\" name=\"Auto Fade Settings\" ID=\"901\">\r\n"
        "         <float name=\"FadeIn\" value=\"0.25\"/>\r\n"
        "      </obj>\r\n";
    const std::size_t tempoAt = text.find("      <obj class=\"MTempoTrackEvent\" name=\"Tempo Track\"");
    ASSERT_NE(tempoAt, std::string::npos);
    text.insert(tempoAt, pool);
    const std::size_t identitiesAt = text.find("      <list name=\"Event IDs\"");
    ASSERT_NE(identitiesAt, std::string::npos);
    text.insert(identitiesAt, fades);

    CmRef<MRoot> restored = rstRootFromXml(text);
    ASSERT_TRUE(restored);
    const std::string written = rstXmlOf(*restored);
    // The same members, renumbered like every object of the document.
    for (const char* line : {"<obj class=\"PPool\" name=\"Pool\" ID=\"",
                             "<string name=\"Name\" value=\"Media\"/>",
                             "<int name=\"Pool ID\" value=\"77\"/>",
                             "<obj class=\"MAutoFadeSetting\" name=\"Auto Fade Settings\" ID=\"",
                             "<float name=\"FadeIn\" value=\"0.25\"/>"})
        EXPECT_NE(written.find(line), std::string::npos) << line;
    EXPECT_LT(written.find("name=\"Pool\""), written.find("name=\"Tempo Track\""));
    EXPECT_LT(written.find("name=\"Marker Track\""), written.find("name=\"Auto Fade Settings\""));
    EXPECT_LT(written.find("name=\"Auto Fade Settings\""), written.find("name=\"Event IDs\""));

    CmRef<MRoot> again = rstRootFromXml(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(rstXmlOf(*again), written);
}

TEST(MRootStorage, PartialStoreLeavesOutTheFolderAndThePool) {
    std::string withPool;
    {
        RstProject project = rstMakeProject();
        withPool = rstXmlOf(*project.root);
        const std::size_t tempoAt = withPool.find("      <obj class=\"MTempoTrackEvent\"");
        ASSERT_NE(tempoAt, std::string::npos);
        withPool.insert(tempoAt,
                        "      <obj class=\"PPool\" name=\"Pool\" ID=\"900\">\r\n      </obj>\r\n");
    }
    CmRef<MRoot> root = rstRootFromXml(withPool);
    ASSERT_TRUE(root);
    ASSERT_NE(root->getWorkingDirectory(), nullptr);
    EXPECT_TRUE(rstStoredMembers(*root)->hasAttribute("Pool")) << "kept when stored in full";

    CmRef<FAttributes> partial;
    {
        RstModeScope mode(FArchiveFlags::kPartialStore);
        partial = rstStoredMembers(*root);
    }
    EXPECT_FALSE(partial->hasAttribute("Working Directory"));
    EXPECT_FALSE(partial->hasAttribute("Pool"));
    EXPECT_TRUE(partial->hasAttribute("Tempo Track"));
    EXPECT_TRUE(partial->hasAttribute("Marker Track"));

    CmRef<FAttributes> read = attributesThroughDocument(*partial, kRstDocument);
    ASSERT_TRUE(read);
    CmRef<MRoot> restored(new MRoot);
    ASSERT_TRUE(restored->restoreAttributes(*read));
    EXPECT_EQ(restored->getWorkingDirectory(), nullptr);
    EXPECT_FALSE(rstStoredMembers(*restored)->hasAttribute("Pool"));
    EXPECT_NE(restored->getTempoTrack(), nullptr);
}

TEST(MRootStorage, StoreWithoutIdentitiesWritesNoneAndLeavesTheMapAlone) {
    RstProject project = rstMakeProject();
    MRoot& root = *project.root;
    root.getEventId(project.marks[0]);
    root.getEventId(project.marks[2]);
    CmRef<MEvent> removed = rstTakeOut(project.marks[2]);

    {
        RstModeScope mode(MRoot::kStoreWithoutEventIds);
        CmRef<FAttributes> attributes = rstStoredMembers(root);
        EXPECT_FALSE(attributes->hasAttribute("Event IDs"));
    }
    EXPECT_EQ(root.getEventIds().size(), 2u) << "no tidying";

    CmRef<FAttributes> attributes = rstStoredMembers(root);
    EXPECT_EQ(attributes->getQueueCount("Event IDs"), 1);
    ASSERT_EQ(root.getEventIds().size(), 1u);
    EXPECT_EQ(root.getEventIds()[0].second, project.marks[0]);
}

TEST(MRootStorage, RestoredProjectWithoutIdentitiesStartsAnEmptyMap) {
    RstProject project = rstMakeProject();
    CmRef<FAttributes> attributes;
    {
        RstModeScope mode(MRoot::kStoreWithoutEventIds);
        project.root->getEventId(project.marks[0]);
        attributes = rstStoredMembers(*project.root);
    }
    CmRef<FAttributes> read = attributesThroughDocument(*attributes, kRstDocument);
    ASSERT_TRUE(read);
    // Restored over a project that has identities of its own: they go.
    ASSERT_TRUE(project.root->restoreAttributes(*read));
    EXPECT_TRUE(project.root->getEventIds().empty());
    EXPECT_EQ(project.root->getEventId(project.root->getNode()->getEvent(0)), 1);
}

TEST(MRootStorage, EventIdNamingAnEventOutsideTheProjectIsDropped) {
    RstProject project = rstMakeProject();
    project.root->getEventId(project.marks[1]);
    CmRef<FAttributes> attributes = rstStoredMembers(*project.root);
    // A stray identity whose event lies nowhere in the project, and one without event.
    CmRef<RstMark> stray(new RstMark(99, 50.0));
    CmRef<FAttributes> entry(new FAttributes);
    entry->setInt("ID", 5);
    ASSERT_TRUE(entry->setObject("Event", stray.get(), false));
    ASSERT_TRUE(attributes->queueSubAttributes("Event IDs", entry.detach()));
    CmRef<FAttributes> empty(new FAttributes);
    empty->setInt("ID", 6);
    ASSERT_TRUE(attributes->queueSubAttributes("Event IDs", empty.detach()));

    CmRef<FAttributes> read = attributesThroughDocument(*attributes, kRstDocument);
    ASSERT_TRUE(read);
    stray.reset();
    CmRef<MRoot> restored(new MRoot);
    ASSERT_TRUE(restored->restoreAttributes(*read));
    read.reset();  // the document and the stray event it made are gone
    ASSERT_EQ(restored->getEventIds().size(), 1u);
    EXPECT_EQ(restored->getEventById(5, false), nullptr);
    EXPECT_EQ(restored->getEventById(6, false), nullptr);
    rstExpectKeyedMark(*restored, 1, 11);
    // Tidying and storing again walks only live events.
    EXPECT_EQ(rstStoredMembers(*restored)->getQueueCount("Event IDs"), 1);
}

TEST(MRootStorage, RestoredIdentityRefusesKeyZeroRepeatsAndEventsOutsideTheProject) {
    RstProject project = rstMakeProject();
    MRoot& root = *project.root;
    CmRef<RstMark> outside(new RstMark(1, 0.0));
    struct Case {
        const char* label;
        std::int32_t key;
        MEvent* event;
        bool kept;
    };
    const Case cases[] = {
        {"first", 9, project.marks[0], true},
        {"negative key of an older file", -25536, project.marks[1], true},
        {"key 0 names nothing", 0, project.marks[2], false},
        {"repeated key", 9, project.marks[2], false},
        {"event with a key already", 12, project.marks[0], false},
        {"event outside the project", 13, outside.get(), false},
        {"no event", 14, nullptr, false},
        {"marker of the marker track", 15, rstPutMarker(root, 3, 1.0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(root.restoreEventId(c.key, c.event), c.kept);
    }
    EXPECT_EQ(root.getEventIds().size(), 3u);
    EXPECT_EQ(root.getEventById(9, true), project.marks[0]);
    EXPECT_EQ(root.getEventById(15, true), rstMarker(root, 3));
    EXPECT_EQ(root.getEventId(project.bass), 16) << "above every key read";
}

TEST(MRootStorage, DeletedEventLosesItsKeyAtTheNextStoreInEitherForm) {
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "attributes");
        RstProject project = rstMakeProject();
        MRoot& root = *project.root;
        ASSERT_EQ(root.getEventId(project.marks[0]), 1);
        ASSERT_EQ(root.getEventId(project.marks[1]), 2);
        ASSERT_EQ(root.getEventId(project.lead), 3);
        CmRef<MEvent> removed = rstTakeOut(project.marks[1]);

        CmRef<MRoot> read;
        if (binary) {
            CmRef<CmObject> object = TestSupport::objectRoundTrip(&root, 0, "MRoot");
            ASSERT_TRUE(object);
            read = CmRef<MRoot>(static_cast<MRoot*>(object.detach()));
        } else {
            read = rstRootFromXml(rstXmlOf(root));
            ASSERT_TRUE(read);
        }
        EXPECT_EQ(root.getEventById(2, false), nullptr) << "the store tidied the map";
        ASSERT_EQ(read->getEventIds().size(), 2u);
        rstExpectKeyedMark(*read, 1, 10);
        EXPECT_EQ(read->getEventById(2, false), nullptr);
        EXPECT_EQ(read->getEventById(3, true), rstTrackNamed(*read, "Lead"));
        EXPECT_EQ(read->getEventId(rstTrackNamed(*read, "Bass")), 4);
    }
}

TEST(MRootStorage, StorageListenersAreToldBeforeEitherFormAndTheirEditsAreStored) {
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "attributes");
        RstProject project = rstMakeProject();
        RstStorageListener listener;
        listener.addTo = project.root.get();
        ASSERT_TRUE(project.root->addStorageNotification(&listener));

        CmRef<MRoot> read;
        if (binary) {
            CmRef<CmObject> object = TestSupport::objectRoundTrip(project.root.get(), 0, "MRoot");
            ASSERT_TRUE(object);
            read = CmRef<MRoot>(static_cast<MRoot*>(object.detach()));
        } else {
            read = rstRootFromXml(rstXmlOf(*project.root));
            ASSERT_TRUE(read);
        }
        ASSERT_EQ(listener.told.size(), 1u);
        EXPECT_EQ(listener.told[0], project.root->getProjectInterface());
        EXPECT_NE(rstTrackNamed(*read, "Added"), nullptr) << "told before the store";
        EXPECT_TRUE(project.root->removeStorageNotification(&listener));
    }
}

// --- binary form ---

TEST(MRootStorage, BinaryFormIsStoredAsRootOfEngineVersion6AndReadBack) {
    RstProject project = rstMakeProject();
    MRoot& root = *project.root;
    MMarkerEvent* marker = rstPutMarker(root, 7, 3.0);
    root.getEventId(project.marks[2]);
    root.getEventId(marker);
    const std::vector<char> bytes = TestSupport::objectStoredBytes(&root);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find(std::string("Root of Engine") + '\0'), std::string::npos);
    EXPECT_EQ(text.find(std::string("MRoot") + '\0'), std::string::npos);

    CmRef<FMemoryStream> stream(new FMemoryStream(bytes.data(), static_cast<int32>(bytes.size()), true));
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> object(reader.readObject("MRoot"));
    ASSERT_TRUE(object);
    EXPECT_EQ(reader.getError(), kArchiveOk);
    EXPECT_EQ(reader.getClassVersion(MRoot::kStoredClassName), 6);
    auto& read = static_cast<MRoot&>(*object);
    ASSERT_NE(read.getWorkingDirectory(), nullptr);
    EXPECT_TRUE(read.getWorkingDirectory()->isEqual(root.getWorkingDirectory()));
    ASSERT_NE(rstMarker(read, 7), nullptr);
    EXPECT_EQ(read.getMarkerTrack()->getRoot(), &read);
    EXPECT_EQ(read.getTempoTrack()->getRoot(), &read);
    rstExpectKeyedMark(read, 1, 12);
    EXPECT_EQ(read.getEventById(2, true), rstMarker(read, 7));
}

TEST(MRootStorage, BinaryKeysAbove32767SurviveInVersion6) {
    RstProject project = rstMakeProject();
    MRoot& root = *project.root;
    ASSERT_TRUE(root.restoreEventId(40000, project.marks[0]));
    ASSERT_TRUE(root.restoreEventId(70000, project.marks[1]));
    ASSERT_TRUE(root.restoreEventId(-3, project.marks[2]));
    for (const Krelthorn::int16 byteOrder : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        SCOPED_TRACE(byteOrder);
        CmRef<CmObject> object = TestSupport::objectRoundTrip(&root, byteOrder, "MRoot");
        ASSERT_TRUE(object);
        auto& read = static_cast<MRoot&>(*object);
        ASSERT_EQ(read.getEventIds().size(), 3u);
        rstExpectKeyedMark(read, 40000, 10);
        rstExpectKeyedMark(read, 70000, 11);
        rstExpectKeyedMark(read, -3, 12);
        EXPECT_EQ(read.getEventById(static_cast<Krelthorn::int16>(40000), false), nullptr);
        EXPECT_EQ(read.getEventId(rstTrackNamed(read, "Lead")), 70001) << "above every key read";
    }
}

TEST(MRootStorage, FixturesOfClassVersions1To5AreRead) {
    struct Case {
        std::int32_t version;
        const char* className;
        bool identities;  // read from version 3 on
    };
    const Case cases[] = {
        {1, "MRoot", false},
        {2, MRoot::kStoredClassName, false},
        {3, "MRoot", true},
        {4, MRoot::kStoredClassName, true},
        {5, MRoot::kStoredClassName, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        RstProject project = rstMakeProject();
        MRoot& source = *project.root;
        rstPutMarker(source, 7, 3.0);
        RstLayout layout;
        layout.version = c.version;
        layout.className = c.className;
        // 40000 is stored as its low 16 bits and comes back negative.
        layout.identities = {{3, project.marks[0]}, {700, project.lead}, {40000, project.marks[2]}};
        CmRef<FMemoryStream> stream = rstWriteFixture(source, layout);

        RstRead read = rstReadRoot(*stream);
        ASSERT_TRUE(read.root);
        EXPECT_EQ(read.error, kArchiveOk);
        MRoot& root = *read.root;
        MTrackEvent* lead = rstTrackNamed(root, "Lead");
        ASSERT_NE(lead, nullptr);
        EXPECT_NE(rstMarkTagged(lead, 11), nullptr);
        EXPECT_NE(rstTrackNamed(root, "Bass"), nullptr);
        ASSERT_NE(root.getWorkingDirectory(), nullptr);
        EXPECT_TRUE(root.getWorkingDirectory()->isEqual(source.getWorkingDirectory()));
        ASSERT_NE(root.getTempoTrack(), nullptr);
        EXPECT_FLOAT_EQ(root.getTempoTrack()->getTempo(0.0), 90.0f);
        EXPECT_DOUBLE_EQ(root.getLength(), 200.0);
        EXPECT_NE(root.getSignatureTrack(), nullptr);
        EXPECT_NE(rstMarker(root, 7), nullptr);
        EXPECT_EQ(root.getMarkerTrack()->getRoot(), &root);
        if (c.identities) {
            ASSERT_EQ(root.getEventIds().size(), 3u);
            rstExpectKeyedMark(root, 3, 10);
            EXPECT_EQ(root.getEventById(700, true), lead);
            rstExpectKeyedMark(root, -25536, 12);
        } else {
            EXPECT_TRUE(root.getEventIds().empty());
        }
        // Written again, it is a version 6 root with the same content.
        CmRef<CmObject> again = TestSupport::objectRoundTrip(&root, 0, "MRoot");
        ASSERT_TRUE(again);
        EXPECT_EQ(static_cast<MRoot*>(again.get())->getEventIds().size(), c.identities ? 3u : 0u);
    }
}

TEST(MRootStorage, FixtureWithoutMarkerTrackGetsANewOne) {
    RstProject project = rstMakeProject();
    RstLayout layout;
    layout.marker = false;
    CmRef<FMemoryStream> stream = rstWriteFixture(*project.root, layout);
    RstRead read = rstReadRoot(*stream);
    ASSERT_TRUE(read.root);
    MMarkerTrackEvent* marker = read.root->getMarkerTrack();
    ASSERT_NE(marker, nullptr);
    EXPECT_STREQ(marker->getName(), "Marker");
    EXPECT_EQ(marker->getRoot(), read.root.get());
}

TEST(MRootStorage, BrokenBinaryRootsFailWithAnError) {
    struct Case {
        const char* label;
        RstLayout layout;
    };
    CmRef<RstMark> notAPath(new RstMark(1, 0.0));
    std::vector<Case> cases(6);
    cases[0].label = "tempo track missing";
    cases[0].layout.tempo = false;
    cases[1].label = "signature track missing";
    cases[1].layout.signature = false;
    cases[2].label = "working directory of another class";
    cases[2].layout.directoryObject = notAPath.get();
    cases[3].label = "class version 0";
    cases[3].layout.version = 0;
    cases[4].label = "class version from a newer program";
    cases[4].layout.version = 7;
    cases[5].label = "identity count beyond the stream";
    cases[5].layout.claimedCount = 30000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RstProject project = rstMakeProject();
        CmRef<FMemoryStream> stream = rstWriteFixture(*project.root, c.layout);
        RstRead read = rstReadRoot(*stream);
        EXPECT_FALSE(read.root);
        EXPECT_NE(read.error, kArchiveOk);
    }
}

TEST(MRootStorage, TruncatedBinaryRootNeverReadsAsComplete) {
    RstProject project = rstMakeProject();
    project.root->getEventId(project.marks[0]);
    const std::vector<char> bytes = TestSupport::objectStoredBytes(project.root.get());
    ASSERT_GT(bytes.size(), 64u);
    for (std::size_t keep = 0; keep < bytes.size(); keep += 5) {
        SCOPED_TRACE(keep);
        RstRead read = rstReadRoot(bytes.data(), static_cast<Krelthorn::int64>(keep));
        EXPECT_FALSE(read.root && read.error == kArchiveOk);
    }
    RstRead whole = rstReadRoot(bytes.data(), static_cast<Krelthorn::int64>(bytes.size()));
    EXPECT_TRUE(whole.root);
}

TEST(MRootStorage, UnreadableUnknownStrayAndRepeatedIdentitiesAreSkipped) {
    RstProject project = rstMakeProject();
    CmRef<RstUnreadable> unreadable(new RstUnreadable);
    CmRef<RstMark> stray(new RstMark(99, 0.0));  // written in full: in no track
    RstLayout layout;
    layout.identities = {
        {1, unreadable.get()},                      // its reader fails (-97)
        {2, nullptr, "RstNoSuchEventClass"},        // a class no program has
        {3, stray.get()},                           // outside the project
        {4, project.marks[1]},
        {4, project.marks[2]},                      // repeated key
        {5, project.marks[1]},                      // repeated event
        {6, nullptr},                               // no event at all
        {7, project.bass},
    };
    CmRef<FMemoryStream> stream = rstWriteFixture(*project.root, layout);
    RstRead read = rstReadRoot(*stream);
    ASSERT_TRUE(read.root);
    EXPECT_EQ(read.error, kArchiveOk) << "a skipped identity's error is cleared";
    MRoot& root = *read.root;
    ASSERT_EQ(root.getEventIds().size(), 2u);
    rstExpectKeyedMark(root, 4, 11);
    EXPECT_EQ(root.getEventById(7, true), rstTrackNamed(root, "Bass"));
    for (const std::int32_t gone : {1, 2, 3, 5, 6})
        EXPECT_EQ(root.getEventById(gone, false), nullptr) << gone;
}

TEST(MRootStorage, OlderRootWithMoreThan32767IdentitiesIsReadWithAllOfThem) {
    // Older programs stored the count in 16 bits: 32770 comes as 0x8002, which is a
    // count and not a negative number.
    RstProject project = rstMakeProject();
    RstLayout layout;
    layout.identities.assign(32768, RstIdentity{1, nullptr});
    layout.identities.push_back({4, project.marks[1]});
    layout.identities.push_back({5, project.bass});
    CmRef<FMemoryStream> stream = rstWriteFixture(*project.root, layout);
    RstRead read = rstReadRoot(*stream);
    ASSERT_TRUE(read.root);
    EXPECT_EQ(read.error, kArchiveOk);
    ASSERT_EQ(read.root->getEventIds().size(), 2u);
    rstExpectKeyedMark(*read.root, 4, 11);
    EXPECT_EQ(read.root->getEventById(5, true), rstTrackNamed(*read.root, "Bass"));
}
