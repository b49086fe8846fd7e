#pragma once
// Concrete track kinds for tests of the project model.
//
// MTestTrackEvent: the smallest real track kind. Made with a name, it owns a plain
// MTrack record (unconnected, type 2, unless one is given) and an MListNode of that name
// for its events, holding one reference to each, as a track kind's constructor does.
// Its class record ("MTestTrackEvent") makes an empty track, so archives can read it
// back.
//
// MTestFolderTrackEvent ("MTestFolderTrackEvent"): a folder kind whose node is an
// MTrackList; isFolderTrack answers true. Tracks added to its list (addTrack) lie
// inside the folder.
//
//     CmRef<MTestTrackEvent> track(new MTestTrackEvent("Bass"));
//     CmRef<MTestFolderTrackEvent> folder(new MTestFolderTrackEvent("Group"));
//     folder->addTrack(new MTestTrackEvent("Inner"));  // the list takes the reference
//
// TestFolderTracks: folder "F" holding "t1" and "t2", and a loose "track", made but not
// yet placed; the list that takes `folder` and `track` takes their references. A
// project fixture derives from it and places them.
//
// One test thread; nothing here locks.

#include <gtest/gtest.h>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mtracklist.h"

class MTestTrackEvent : public MTrackEvent {
    MTRACK_DECLARE_CLASS(MTestTrackEvent, MTrackEvent)
public:
    // Empty: no node, no record (what archives create before reading).
    MTestTrackEvent() = default;
    // A node of that name and the given record (a new unconnected one when null); the
    // track holds one reference to each, the caller keeps its own to `record`.
    explicit MTestTrackEvent(const char* name, MTrack* record = nullptr)
        : MTrackEvent(CmRef<MDataNode>(new MListNode(name)).get(),
                      record ? record : CmRef<MTrack>(new MTrack).get()) {}
    ~MTestTrackEvent() override = default;
};

inline CmClassRecord MTestTrackEvent::classRecord(
    "MTestTrackEvent", &MTrackEvent::classRecord, []() -> CmObject* { return new MTestTrackEvent; },
    static_cast<std::uint16_t>(sizeof(MTestTrackEvent)), MTrackEvent::kClassVersion);

class MTestFolderTrackEvent : public MTrackEvent {
    MTRACK_DECLARE_CLASS(MTestFolderTrackEvent, MTrackEvent)
public:
    MTestFolderTrackEvent() = default;
    explicit MTestFolderTrackEvent(const char* name)
        : MTrackEvent(CmRef<MDataNode>(new MTrackList(name)).get(), CmRef<MTrack>(new MTrack).get()) {}
    ~MTestFolderTrackEvent() override = default;

    bool isFolderTrack() const override { return true; }

    // The folder's list takes over the caller's reference; false when it refuses.
    bool addTrack(MTrackEvent* track) {
        MDataNode* list = getNode();
        return list && list->addEvent(track);
    }
};

inline CmClassRecord MTestFolderTrackEvent::classRecord(
    "MTestFolderTrackEvent", &MTrackEvent::classRecord,
    []() -> CmObject* { return new MTestFolderTrackEvent; },
    static_cast<std::uint16_t>(sizeof(MTestFolderTrackEvent)), MTrackEvent::kClassVersion);

struct TestFolderTracks {
    TestFolderTracks() {
        EXPECT_TRUE(folder->addTrack(t1));
        EXPECT_TRUE(folder->addTrack(t2));
    }
    TestFolderTracks(const TestFolderTracks&) = delete;
    TestFolderTracks& operator=(const TestFolderTracks&) = delete;

    MTestFolderTrackEvent* folder = new MTestFolderTrackEvent("F");
    MTestTrackEvent* t1 = new MTestTrackEvent("t1");
    MTestTrackEvent* t2 = new MTestTrackEvent("t2");
    MTestTrackEvent* track = new MTestTrackEvent("track");
};
