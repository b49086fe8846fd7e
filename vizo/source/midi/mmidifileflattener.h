#pragma once
// MMidiFileFlattener: a flat picture of a whole Standard MIDI File, without any
// project: one time-ordered event list (notes already paired into lengths), the file's
// own tempo and signature tracks and the file's attributes. MMidiFileReader fills it
// with readFlat; the MIDI file preview and the media database read it.
//
// MMidiFileReader here carries the reader's flat read only; the import into a project
// joins it with the MIDI track.
//
// Threading: no locks. A flattener and its reader serve one thread at a time (the
// preview's or the media database's); the tracks are shared between copies of a
// flattener, so copies stay on that thread too.

#include <vector>

#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/midi/mmidifilechunks.h"
#include "vizo/source/transport/imusicaltracks.h"

class MEvent;
class MTempoTrackEvent;
class MSignatureTrackEvent;
namespace KrMedia {
class PAttributes;
}

// The list owns its events (mode 2: one reference per element). The two tracks are
// counted references shared by copies; each flattener has its own attribute set.
class MMidiFileFlattener : public CmIDLinkedList {
    CM_DECLARE_CLASS(MMidiFileFlattener, CmIDLinkedList)
public:
    // Tempo track at 120 BPM, signature track at 4/4, an empty attribute set.
    MMidiFileFlattener();
    // Copies places, flag, time and the attribute set, and shares the two tracks; the
    // events are not copied.
    MMidiFileFlattener(const MMidiFileFlattener& other);
    MMidiFileFlattener& operator=(const MMidiFileFlattener&) = delete;
    ~MMidiFileFlattener() override;

    MTempoTrackEvent* getTempoTrack() const noexcept { return tempoTrack; }
    MSignatureTrackEvent* getSignatureTrack() const noexcept { return signatureTrack; }
    KrMedia::PAttributes* getAttributes() const noexcept { return attributes; }

    // Bar-and-beat places of time 0 and of the last note, from the signature track.
    Krelthorn::BarInfo startPlace;
    Krelthorn::BarInfo lastNotePlace;
    // Keep no events, only tempo, signature and attributes.
    bool attributesOnly = false;
    // Ticks of 480 a quarter note.
    double lastNoteTime = 0.0;

private:
    MTempoTrackEvent* tempoTrack = nullptr;
    MSignatureTrackEvent* signatureTrack = nullptr;
    KrMedia::PAttributes* attributes = nullptr;
};

// The reader's flat read: parses every track chunk of the file into its own list,
// merges the lists by time and pairs note-ons with note-offs. Constructed without undo,
// drop position or target track. Nothing is read outside the chunk being parsed (the
// chunk reader's bounds hold).
class MMidiFileReader : public MidiFileReader {
public:
    explicit MMidiFileReader(FStream* stream);
    ~MMidiFileReader() override;

    // False when the header is not a MIDI header, the file counts time in frames or
    // has 0 ticks a quarter, or a track chunk fails to parse; the flattener's list then
    // gets no event of this read, while tempi, signatures and attributes met before
    // the failure stay.
    virtual bool readFlat(MMidiFileFlattener& flattener);

    // 480 divided by the file's ticks per quarter note.
    double scale = 1.0;

protected:
    // Refuses time in frames and 0 ticks a quarter; sets scale.
    bool beginFile() override;
    void* destinationFor(Krelthorn::int32 key) override;
    void setDestinationName(void* destination, const char* name) override;
    void endDestination(void* destination, Krelthorn::int32 endTime) override;
    void channelEvent(void* destination, Krelthorn::int32 time, Krelthorn::uint8 status,
                      Krelthorn::uint8 data1, Krelthorn::uint8 data2) override;
    void sysexEvent(void* destination, Krelthorn::int32 time, const Krelthorn::uint8* bytes,
                    Krelthorn::int32 count) override;
    void metaEvent(void* destination, Krelthorn::int32 time, Krelthorn::uint8 type,
                   Krelthorn::int32 length, const Krelthorn::uint8* data) override;
    void textEvent(void* destination, Krelthorn::int32 time, Krelthorn::uint8 type,
                   Krelthorn::int32 length, const char* text) override;
    void tempoEvent(Krelthorn::int32 time, float secondsPerQuarter) override;
    void signatureEvent(Krelthorn::int32 time, Krelthorn::int32 numerator,
                        Krelthorn::int32 denominator) override;
    bool markerEvent(Krelthorn::int32 time, Krelthorn::uint8 type, Krelthorn::int32 length,
                     const char* text) override;

private:
    // Song names come from chunk 0, or from any chunk of a format-0 file.
    void offerSongName(const char* text);

    // Set during readFlat only.
    MMidiFileFlattener* flat = nullptr;
    // The list of the chunk being parsed (one per chunk, merged at the end).
    std::vector<MEvent*>* chunkEvents = nullptr;
    Krelthorn::int32 chunkIndex = 0;
};
