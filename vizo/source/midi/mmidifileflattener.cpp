#include "vizo/source/midi/mmidifileflattener.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <string>
#include <utility>

#include "frame/source/base/cmrational.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/media/attributes/pattributes.h"
#include "vizo/source/midi/mmidievent.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Krelthorn::uint8;

CM_DEFINE_CLASS(MMidiFileFlattener, CmIDLinkedList);

namespace {

// Events at or past this start are never merged (the start of "nowhere").
constexpr double kFlatNoStart = 2147483647.0;
constexpr double kFlatDefaultTempo = 120.0;

void flatSetInt(KrMedia::PAttributes& set, const char* key, int64 value) {
    TaggedValue tagged;
    tagged.setInt(value);
    set.setAttribute(key, tagged, 0);
}

void flatSetText(KrMedia::PAttributes& set, const char* key, const char* text) {
    TaggedValue tagged;
    if (!tagged.setText(text ? text : "")) return;
    set.setAttribute(key, tagged, 0);
}

// A copy of at most `length` bytes of a meta text (it may hold a zero byte early).
std::string flatText(const char* text, int32 length) {
    if (!text || length <= 0) return {};
    return std::string(text, strnlen(text, static_cast<std::size_t>(length)));
}

// A MIDI event of the channel message's kind, or null for a status that makes none.
MMidiEvent* flatChannelEvent(uint8 status) {
    switch (status & 0xF0) {
        case 0x80:
        case 0x90:
            return new MMidiNote();
        case 0xA0:
            return new MMidiPolyPressure();
        case 0xB0:
            return new MMidiController();
        case 0xC0:
            return new MMidiProgramChange();
        case 0xD0:
            return new MMidiAfterTouch();
        case 0xE0:
            return new MMidiPitchBend();
        default:
            return nullptr;
    }
}

}  // namespace

// --- MMidiFileFlattener ---

MMidiFileFlattener::MMidiFileFlattener()
    : tempoTrack(new MTempoTrackEvent(kFlatDefaultTempo)),
      signatureTrack(new MSignatureTrackEvent(4, 4)),
      attributes(new KrMedia::PAttributes()) {
    setOwnership(kCmSharing);
}

MMidiFileFlattener::MMidiFileFlattener(const MMidiFileFlattener& other)
    : CmIDLinkedList(),
      startPlace(other.startPlace),
      lastNotePlace(other.lastNotePlace),
      attributesOnly(other.attributesOnly),
      lastNoteTime(other.lastNoteTime),
      tempoTrack(other.tempoTrack),
      signatureTrack(other.signatureTrack),
      attributes(other.attributes ? new KrMedia::PAttributes(*other.attributes)
                                  : new KrMedia::PAttributes()) {
    setOwnership(kCmSharing);
    if (tempoTrack) tempoTrack->addRefCount();
    if (signatureTrack) signatureTrack->addRefCount();
}

MMidiFileFlattener::~MMidiFileFlattener() {
    removeAll();
    if (tempoTrack) tempoTrack->releaseCount();
    if (signatureTrack) signatureTrack->releaseCount();
    if (attributes) attributes->releaseCount();
}

// --- MMidiFileReader ---

MMidiFileReader::MMidiFileReader(FStream* stream) : MidiFileReader(stream) {}

MMidiFileReader::~MMidiFileReader() = default;

bool MMidiFileReader::beginFile() {
    if (header.isSmpte || header.ticks <= 0) return false;
    scale = 480.0 / static_cast<double>(header.ticks);
    return true;
}

bool MMidiFileReader::readFlat(MMidiFileFlattener& flattener) {
    if (!readHeader() || !beginFile()) return false;
    flat = &flattener;
    // Each chunk's list stands ready as its destination before the first event: the
    // chunk reader hands a track name on only to a destination, and a conductor chunk
    // of name, tempo and signature would otherwise never get one.
    mergeAll = true;
    splitByChannel = false;

    const int32 chunkCount = static_cast<Krelthorn::uint16>(header.trackCount);
    std::vector<std::vector<MEvent*>> lists;
    bool parsed = true;
    for (int32 index = 0; index < chunkCount && parsed; ++index) {
        lists.emplace_back();
        uint32 id = 0;
        uint32 length = 0;
        // A file that ends before its announced chunks simply has fewer of them.
        if (!readChunkHeader(id, length)) break;
        if (id == kTrackChunkId) {
            chunkEvents = &lists.back();
            mergeDestination = chunkEvents;
            chunkIndex = index;
            parsed = parseTrack(index, length);
            chunkEvents = nullptr;
            mergeDestination = nullptr;
        } else {
            // Other chunks are passed over by their length.
            const int64 target = stream->tell() + static_cast<int64>(length);
            if (stream->seek(target, Krelthorn::IBStream::kSeekSet) != target) break;
        }
    }
    flat = nullptr;
    mergeAll = false;

    if (!parsed) {
        for (auto& list : lists)
            for (MEvent* event : list)
                event->releaseCount();
        return false;
    }

    // Events after an end-of-track count their time from 0 again, so a chunk's list is
    // not always in time order; the merge below needs it to be.
    for (auto& list : lists)
        std::stable_sort(list.begin(), list.end(), [](const MEvent* a, const MEvent* b) {
            return a->getStart() < b->getStart();
        });
    // Merge: the earliest first event of all lists, the lower chunk on equal starts. A
    // heap of the lists' heads keeps this fast for files with very many chunks.
    using Head = std::pair<double, std::size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    std::vector<std::size_t> next(lists.size(), 0);
    for (std::size_t i = 0; i < lists.size(); ++i)
        if (!lists[i].empty()) heads.emplace(lists[i].front()->getStart(), i);
    while (!heads.empty() && heads.top().first < kFlatNoStart) {
        const std::size_t i = heads.top().second;
        heads.pop();
        MEvent* event = lists[i][next[i]++];
        flattener.append(event);
        event->releaseCount();
        if (next[i] < lists[i].size()) heads.emplace(lists[i][next[i]]->getStart(), i);
    }
    // Events that never start (at or past the limit) are not merged.
    for (std::size_t i = 0; i < lists.size(); ++i)
        for (std::size_t k = next[i]; k < lists[i].size(); ++k)
            lists[i][k]->releaseCount();

    // Note pairing: a note-off closes every open note of its pitch and channel. The open
    // notes wait in one bucket per channel and pitch, so pairing stays linear.
    std::vector<std::vector<MMidiNote*>> open(16 * 256);
    for (CmIDLink* link = flattener.getHead(); link;) {
        CmIDLink* following = link->getNextLink();
        if (auto* note = dynamic_cast<MMidiNote*>(link)) {
            auto& bucket = open[(note->getChannelByte() & 0x0Fu) * 256u + note->getData1Byte()];
            if (note->getData2Byte() > 0) {
                bucket.push_back(note);
            } else {
                for (MMidiNote* on : bucket)
                    on->setLength(note->getStart() - on->getStart());
                bucket.clear();
                flattener.unlink(note);
            }
        }
        link = following;
    }

    if (!flattener.getSignatureTrack()->hasSignatureEvents())
        flattener.getSignatureTrack()->setSignature(0, 4, 4);
    const MTempoTrackNode* tempi = flattener.getTempoTrack()->getTempoNode();
    if (tempi && tempi->getEventCount() == 0)
        flattener.getTempoTrack()->setTempoAt(0.0, kFlatDefaultTempo, MTempoEvent::kJump);

    MSignatureTrackEvent& signatureTrack = *flattener.getSignatureTrack();
    signatureTrack.getBarInfo(0.0, flattener.startPlace);
    signatureTrack.getBarInfo(flattener.lastNoteTime, flattener.lastNotePlace);

    KrMedia::PAttributes& set = *flattener.getAttributes();
    flatSetInt(set, "SmfTrackCount", static_cast<Krelthorn::uint16>(header.trackCount));
    flatSetInt(set, "SmfFileType", header.format == 1 ? 1 : 0);
    flatSetInt(set, "SmfBarCount", flattener.lastNotePlace.bar + 1);
    {
        TaggedValue tagged;
        tagged.setInterface(
            new CmRational(flattener.startPlace.numerator, flattener.startPlace.denominator), true);
        set.setAttribute("MusicalSignature", tagged, 0);
    }
    {
        TaggedValue tagged;
        tagged.setFloat(flattener.getTempoTrack()->getTempo(0.0));
        set.setAttribute("MusicalTempo", tagged, 0);
    }
    return true;
}

void* MMidiFileReader::destinationFor(int32 /*key*/) { return chunkEvents; }

void MMidiFileReader::setDestinationName(void* /*destination*/, const char* name) {
    offerSongName(name);
}

void MMidiFileReader::endDestination(void* /*destination*/, int32 /*endTime*/) {}

void MMidiFileReader::offerSongName(const char* text) {
    if (!flat || !text || !*text) return;
    if (chunkIndex != 0 && header.format != 0) return;
    if (flat->getAttributes()->contains("SmfSongName")) return;
    flatSetText(*flat->getAttributes(), "SmfSongName", text);
}

void MMidiFileReader::channelEvent(void* destination, int32 time, uint8 status, uint8 data1,
                                   uint8 data2) {
    if (!flat) return;
    const double at = static_cast<double>(time) * scale;
    const uint8 kind = status & 0xF0;
    if ((kind == 0x80 || kind == 0x90) && at > flat->lastNoteTime) flat->lastNoteTime = at;
    if (flat->attributesOnly || !destination) return;
    MMidiEvent* event = flatChannelEvent(status);
    if (!event) return;
    event->setChannel(status & 0x0F);
    event->setData1(data1);
    event->setData2(kind == 0x80 || kind == 0xC0 || kind == 0xD0 ? 0 : data2);
    event->setStart(at);
    static_cast<std::vector<MEvent*>*>(destination)->push_back(event);
}

void MMidiFileReader::sysexEvent(void* destination, int32 time, const uint8* bytes, int32 count) {
    if (!flat || flat->attributesOnly || !destination || !bytes || count < 1) return;
    auto* sysex = new MMidiSysex(bytes, count);
    sysex->setStart(static_cast<double>(time) * scale);
    static_cast<std::vector<MEvent*>*>(destination)->push_back(sysex);
}

void MMidiFileReader::metaEvent(void* /*destination*/, int32 /*time*/, uint8 type, int32 length,
                                const uint8* data) {
    if (!flat || type != 0x02) return;
    // Each copyright notice replaces the one before.
    const std::string text = flatText(reinterpret_cast<const char*>(data), length);
    flatSetText(*flat->getAttributes(), "SmfCopyRight", text.c_str());
}

void MMidiFileReader::textEvent(void* /*destination*/, int32 /*time*/, uint8 type, int32 length,
                                const char* text) {
    if (type != 0x01) return;
    offerSongName(flatText(text, length).c_str());
}

void MMidiFileReader::tempoEvent(int32 time, float secondsPerQuarter) {
    // A tempo of 0 microseconds a quarter has no beats per minute; it is ignored.
    if (!flat || !(secondsPerQuarter > 0.0f)) return;
    flat->getTempoTrack()->setTempoAt(static_cast<double>(time) * scale,
                                      60.0 / static_cast<double>(secondsPerQuarter),
                                      MTempoEvent::kJump);
}

void MMidiFileReader::signatureEvent(int32 time, int32 numerator, int32 denominator) {
    // The chunk reader has already clamped the exponent; a numerator of 0 has no bars
    // and is refused (the track's own check refuses it as well).
    if (!flat || numerator < 1 || denominator < 1 || denominator > 64) return;
    const double at = static_cast<double>(time) * scale;
    flat->getSignatureTrack()->setSignature(static_cast<int64>(at), numerator, denominator);
}

bool MMidiFileReader::markerEvent(int32 /*time*/, uint8 /*type*/, int32 /*length*/,
                                  const char* /*text*/) {
    return false;
}
