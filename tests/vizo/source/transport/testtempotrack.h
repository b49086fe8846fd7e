#pragma once
// Musical tracks for tests of times and time domains.
//
// TestTrackObject<Interface>: a counted object that offers one interface of the musical
// tracks (the tempo or the signature track) through queryInterface; a test double
// derives from it and adds the interface's calls.
//
// TestTempoTrack ("TestTempoTrack"): one fixed tempo, `tempo` beats per minute (120
// unless given) at 480 ticks a quarter note, so 120 beats per minute are 960 ticks a
// second. It counts the conversions it is asked for (`calls`) and keeps its tempo in its
// attribute ("BPM") and binary forms. A double that follows a tempo set elsewhere
// overrides `currentTempo`.
//
//     CmRef<TestTempoTrack> tempo(new TestTempoTrack(60.0));
//     const TTimeDomain musical(tempo.get(), signature.get());
//
// One test thread; nothing here locks.

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "vizo/source/transport/imusicaltracks.h"

template <class Interface>
class TestTrackObject : public CmObject, public Interface {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (obj && iid && Krelthorn::uidEquals(iid, Interface::iid)) {
            addRefCount();
            *obj = static_cast<Interface*>(this);
            return Krelthorn::kResultOk;
        }
        return CmObject::queryInterface(iid, obj);
    }
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
};

// A signature double derives from this and adds getBarInfo and barToPpq: the older
// slots forward to those, setting a signature is refused, snapping leaves the position
// as it is, and the track has no events of its own.
class TestSignatureTrackBase : public TestTrackObject<Krelthorn::SignatureTrackNarrowSlots> {
public:
    Krelthorn::tresult setSignature(Krelthorn::int64, Krelthorn::int32, Krelthorn::int32) override {
        return Krelthorn::kResultFalse;
    }
    Krelthorn::int64 snapToBar(Krelthorn::int64 position, Krelthorn::int32, Krelthorn::int32) override {
        return position;
    }
    bool hasSignatureEvents() override { return false; }
};

class TestTempoTrack : public TestTrackObject<Krelthorn::ITempoTrack> {
    CM_DECLARE_CLASS(TestTempoTrack, CmObject)
public:
    explicit TestTempoTrack(double bpm = 120.0) : tempo(bpm) {}

    float getTempoAt(double) override { return static_cast<float>(currentTempo()); }
    float getTempoAtSeconds(double) override { return static_cast<float>(currentTempo()); }
    double secondsToTicks(double seconds) override {
        ++calls;
        return seconds / (60.0 / currentTempo()) * 480.0;
    }
    double ticksToSeconds(double ticks) override {
        ++calls;
        return 60.0 / currentTempo() * ticks / 480.0;
    }
    // The tempo is always fixed: the fixed tempo is `tempo`.
    void setFixedTempo(float bpm) override { tempo = bpm; }
    float getFixedTempo() override { return static_cast<float>(tempo); }
    void setFixed(bool) override {}
    bool isFixed() override { return true; }
    bool hasTempoEvents() override { return false; }

    bool storeAttributes(FAttributes& attributes) override { return attributes.setFloat("BPM", tempo); }
    bool restoreAttributes(FAttributes& attributes) override { return attributes.getDouble("BPM", tempo); }
    bool writeBinary(FBinaryArchive& archive) override { return archive.getStream()->writeDouble(tempo); }
    bool readBinary(FBinaryArchive& archive) override { return archive.getStream()->readDouble(tempo); }

    double tempo;
    int calls = 0;

protected:
    virtual double currentTempo() const { return tempo; }
};

inline CmClassRecord TestTempoTrack::classRecord(
    "TestTempoTrack", &CmObject::classRecord, []() -> CmObject* { return new TestTempoTrack; },
    static_cast<std::uint16_t>(sizeof(TestTempoTrack)));
