// What an audio clip takes over from its first file's metadata when the file is made or
// changed (child events, stretch preset, origin time, regions, hitpoints, musical mode,
// sync point, grid), the texts in which it describes its audio to the user, and how a
// new origin time goes back into the file. UI thread only.

#include "vizo/source/audio/paudioclip.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "frame/source/base/cmdate.h"
#include "frame/source/base/cmtime.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fpath.h"
#include "vizo/source/audio/aiffrexdata.h"
#include "vizo/source/audio/mhitpointevent.h"
#include "vizo/source/audio/mregionmarker.h"
#include "vizo/source/audio/paudioclipaccessor.h"
#include "vizo/source/audio/paudiocliphistory.h"
#include "vizo/source/audio/pgriddefinition.h"
#include "vizo/source/audiofile/abroadcastchunkhandler.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiofilehandler.h"
#include "vizo/source/audiofile/wavefilehandler.h"
#include "vizo/source/media/attributes/iattributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mprojectmanager.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/transport/ttime.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// --- the clip's extra attributes ---
constexpr const char* kClipImpStretchPreset = "Stretch Preset";

// --- the first file's attributes ---
constexpr const char* kClipImpCategory = "MusicalCategory";
constexpr const char* kClipImpInstrument = "MusicalInstrument";
constexpr const char* kClipImpCharacter = "MusicalCharacter";
constexpr const char* kClipImpRegionList = "AudioRegionList";
constexpr const char* kClipImpHitpointList = "AudioHitpointList";
constexpr const char* kClipImpMarkerStart = "AudioMarkerStart";
constexpr const char* kClipImpMarkerEnd = "AudioMarkerEnd";
constexpr const char* kClipImpMarkerName = "AudioMarkerName";
constexpr const char* kClipImpMarkerRefTime = "AudioMarkerRefTime";
constexpr const char* kClipImpMarkerWeight = "AudioMarkerWeight";
constexpr const char* kClipImpTempoSync = "TempoSync";
constexpr const char* kClipImpSyncPoint = "AudioSyncpoint";
constexpr const char* kClipImpRex = "RexAttribute";

// The preset a file without a usable category gets, and a file being recorded.
constexpr int32 kClipImpDefaultPreset = 4;
// The bar counts of a loop the clip offers to play in musical mode.
constexpr int64 kClipImpMostCheckedBars = 16;

// The text of a file attribute, null when absent or not a text; `holder` keeps it.
const char* clipImpText(KrMedia::IAttributes* attributes, const char* name, TaggedValue& holder) {
    if (!attributes || attributes->getAttribute(name, holder) != Krelthorn::kResultOk) return nullptr;
    return holder.getText();
}

// A float attribute; 0 when absent, stored as another kind, or not a finite number
// (positions from a file must not leave the event list unordered).
double clipImpFloat(KrMedia::IAttributes* attributes, const char* name) {
    TaggedValue value;
    if (!attributes || attributes->getAttribute(name, value) != Krelthorn::kResultOk ||
        value.getType() != TaggedValue::kFloat)
        return 0.0;
    const double number = value.getFloatValue();
    return std::isfinite(number) ? number : 0.0;
}

bool clipImpContains(const Krelthorn::String& text, const char* pattern) {
    return text.findChars(pattern) >= 0;
}

bool clipImpStartsWith(const Krelthorn::String& text, const char* pattern) {
    return text.findChars(pattern) == 0;
}

bool clipImpUsableRate(double rate) noexcept { return std::isfinite(rate) && rate > 0.0; }

// Whole frames of a time in frames, saturated to what an int64 holds.
int64 clipImpFrames(double frames) noexcept {
    if (!(frames > 0.0)) return 0;
    constexpr double kLimit = 9.2e18;
    return frames >= kLimit ? static_cast<int64>(kLimit) : static_cast<int64>(frames);
}

// A level read from a file as a float the hitpoint can hold.
float clipImpLevel(double value) noexcept {
    constexpr double kMost = static_cast<double>(std::numeric_limits<float>::max());
    if (value > kMost) return std::numeric_limits<float>::max();
    if (value < -kMost) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

// The sample rate the engine runs at: the active project's. Without a project manager
// or an active project there is no running transport, and times that would be converted
// through its rate stay as they are (0 says so).
double clipImpTransportRate() {
    MProject* manager = MProject::getInstance();
    if (!manager || !manager->getActiveRoot()) return 0.0;
    return MProject::getActiveSampleRate();
}

// Deletes from the undo history every action that refers to the removed event: such an
// action would otherwise undo or redo an edit of an event that is gone (commands that
// borrow their event would reach freed memory).
void clipImpForgetActionsOf(GActionProcessorBase* processor, MEvent* event) {
    if (!processor || !event) return;
    MEventActionIdentifier identifier(event);
    // Each round removes one action from the history, so the walk ends.
    while (GAction* action = processor->findAction(&identifier)) {
        if (!processor->removeAction(action)) break;
    }
}

// The file's origin time as seconds at the engine's rate (the project's time line).
double clipImpOriginForProject(AudioFile& file) {
    const double seconds = file.getOriginTime();
    const double transportRate = clipImpTransportRate();
    if (transportRate == 0.0) return seconds;
    return originTimeToProjectAt(static_cast<double>(file.getSampleRate()), transportRate, seconds);
}

// The time as the time display shows it: each visible field of its domain's type,
// zero-padded to its digits, with its separator.
void clipImpTimeText(const TTime& time, Krelthorn::String& text) {
    const TTimeFields fields(time);
    int32 first = 0;
    int32 last = 0;
    fields.visibleFields(false, first, last);
    text.assignChars(fields.showsMinus() ? "-" : "");
    for (int32 i = first; i <= last; ++i) {
        char part[32];
        std::snprintf(part, sizeof part, "%0*lld", static_cast<int>(fields.digits(i)),
                      static_cast<long long>(fields.getDisplayField(i)));
        text.appendChars(part);
        if (i < last) text.appendChars(fields.separator(i));
    }
}

// Time codes show in the transport's time format when that counts frames (types 2 to 7
// and 11 to 15). The transport offers no time format yet, so they show in seconds.
TTimeDomain clipImpTimecodeDomain() { return TTimeDomain(); }

// One line of the broadcast text: the translated label, a blank and the value when
// there is one.
void clipImpLine(Krelthorn::String& text, const char* label, const char* value) {
    text.appendChars(gTranslator->translate(label));
    if (value && *value) {
        text.appendChars(" ");
        text.appendChars(value);
    }
    text.appendChars("\n");
}

// "%d Channels" as translated, with the count in place of its "%d"; the translated text
// is never used as a format, whatever it holds.
std::string clipImpChannelText(int32 channels) {
    if (channels == 1) return gTranslator->translate("Mono");
    if (channels == 2) return gTranslator->translate("Stereo");
    std::string text = gTranslator->translate("%d Channels");
    const std::size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(channels));
    return text;
}

}  // namespace

// ---------------------------------------------------------------- import

void PAudioClip::importFileAttributes() {
    // Old child events go, and with them the undo steps that edited them.
    GActionProcessorBase* processor = MCommand::processorFor(getRoot());
    bool removed = false;
    while (getEventCount() > 0) {
        MEvent* event = getEvent(0);
        if (!event || !removeEvent(event)) break;
        clipImpForgetActionsOf(processor, event);
        event->releaseCount();
        removed = true;
    }
    if (removed) releaseAndClear(singleChangedEvent);

    AudioFile* file = getFirstFile();
    int64 preset = -1;
    if (file && file->hasMark())
        setStretchPreset(kClipImpDefaultPreset);
    else if (!getIntAttribute(kClipImpStretchPreset, preset) || preset < 0 || preset > 5)
        setStretchPreset(stretchPresetFromCategory());

    // A file being recorded still changes; its metadata is read once it is finished.
    if (!file || file->hasMark() || file->getFrameCount() <= 0) return;
    KrMedia::PAttributes* attributes = &file->getAttributeSet();

    const double origin = clipImpOriginForProject(*file);
    if (origin != getOriginTime()) PMediaDescriptor::setOriginTime(origin);

    {
        MAudioClipAccessor accessor(this, MAccessor::kUnlocked);
        if (KrMedia::IAttributeItemList* regions = audioFileItemList(*file, kClipImpRegionList)) {
            for (int32 i = 0; i < regions->getItemCount(); ++i) {
                KrMedia::IAttributes* item = regions->getItemAt(i);
                if (!item) continue;
                auto* region = new MRegionMarker;
                region->setStart(clipImpFloat(item, kClipImpMarkerStart));
                region->setLength(clipImpFloat(item, kClipImpMarkerEnd));
                TaggedValue name;
                region->setName(clipImpText(item, kClipImpMarkerName, name));
                const double reference = clipImpFloat(item, kClipImpMarkerRefTime);
                if (reference > 0.0) region->setOrigin(reference);
                if (!accessor.add(region)) region->releaseCount();
            }
        }
        if (KrMedia::IAttributeItemList* hitpoints = audioFileItemList(*file, kClipImpHitpointList)) {
            for (int32 i = 0; i < hitpoints->getItemCount(); ++i) {
                KrMedia::IAttributes* item = hitpoints->getItemAt(i);
                if (!item) continue;
                auto* hitpoint = new MHitPointEvent(clipImpFloat(item, kClipImpMarkerStart),
                                                    clipImpLevel(clipImpFloat(item, kClipImpMarkerWeight)), 0);
                // Saturates, and makes a negative length unknown.
                hitpoint->setLength(clipImpFloat(item, kClipImpMarkerEnd));
                if (!accessor.add(hitpoint)) hitpoint->releaseCount();
            }
        }
    }

    // A file that asks for musical mode gets it only when it comes in on its own: inside
    // a project, or restored with one, the project's own choice stands.
    TaggedValue tempoSync;
    const bool hasTempoSync = attributes->getAttribute(kClipImpTempoSync, tempoSync) == Krelthorn::kResultOk;
    const bool musicalWanted = hasTempoSync && tempoSync.getType() == TaggedValue::kInteger &&
                               tempoSync.getIntValue() >= 1 && !getRoot() &&
                               (getStatus() & kStatusRestored) == 0;

    TaggedValue syncPoint;
    const bool hasSyncPoint = attributes->getAttribute(kClipImpSyncPoint, syncPoint) == Krelthorn::kResultOk;
    if (hasSyncPoint)
        setSyncPoint(syncPoint.getType() == TaggedValue::kInteger ? syncPoint.getIntValue() : 0);

    if (PGridDefinition* grid = gridFromFile(false)) {
        int32 numerator = 0;
        int32 denominator = 0;
        grid->getSignature(numerator, denominator);
        bool check = musicalWanted;
        if (!check && !hasTempoSync && numerator >= 1) {
            const int64 beats = grid->getBeats();
            const int64 bars = beats / numerator;
            check = beats % numerator == 0 && bars >= 1 && bars <= kClipImpMostCheckedBars;
        }
        if (check) setMusicalCheck(true);
        if (!hasSyncPoint && grid->getOffset() > 0.0) {
            MRoot* root = getRoot();
            const double rate = root ? root->getSampleRate() : static_cast<double>(getSampleRate());
            if (clipImpUsableRate(rate)) setSyncPoint(clipImpFrames(grid->getOffset() * rate));
        }
    } else if (getGridDefinition(true) && musicalWanted) {
        setMusicalCheck(true);
    }

    // The transpose lock of a file is kept by the media database, which this build does
    // not have: no file counts as locked.
}

int32 PAudioClip::stretchPresetFromCategory() const {
    KrMedia::PAttributes* attributes = getFileAttributes();
    TaggedValue holdCategory;
    TaggedValue holdInstrument;
    TaggedValue holdCharacter;
    const char* categoryText = clipImpText(attributes, kClipImpCategory, holdCategory);
    if (!categoryText) return kClipImpDefaultPreset;
    const char* instrumentText = clipImpText(attributes, kClipImpInstrument, holdInstrument);
    const char* characterText = clipImpText(attributes, kClipImpCharacter, holdCharacter);
    const Krelthorn::String category(categoryText);
    const Krelthorn::String instrument(instrumentText ? instrumentText : "");
    const Krelthorn::String character(characterText ? characterText : "");

    int32 preset = kClipImpDefaultPreset;
    if (clipImpContains(category, "Keyboard") &&
        (clipImpContains(instrument, "Clavi") || clipImpContains(instrument, "Harpsichord")))
        preset = 1;
    // The first matching category decides; a row whose further test fails keeps the
    // preset as it is.
    if (clipImpStartsWith(category, "Guitar") || clipImpStartsWith(category, "Bass")) {
        if (!clipImpContains(character, "Soft")) preset = 1;
    } else if (clipImpContains(category, "Brass") || clipImpContains(category, "Woodwinds")) {
    } else if (clipImpContains(category, "Synth Pad")) {
        if (clipImpContains(instrument, "Synth  Choir") || clipImpContains(instrument, "Analog") ||
            clipImpContains(instrument, "Digital"))
            preset = 2;
    } else if (clipImpStartsWith(category, "Chromatic")) {
        preset = 1;
    } else if (clipImpStartsWith(category, "Drum")) {
        preset = 4;
    } else if (clipImpContains(category, "Vocal")) {
        if (!clipImpContains(character, "Single") && !clipImpContains(instrument, "Lead Vocal") &&
            !clipImpContains(instrument, "Adlibs") &&
            (clipImpContains(instrument, "Rap") || clipImpContains(instrument, "FX") ||
             clipImpContains(instrument, "Spoken")))
            preset = 3;
        if (clipImpContains(character, "Ensemble")) preset = 4;
    }
    if (clipImpContains(instrument, "Other") && !clipImpContains(category, "Chromatic Perc.")) preset = 4;
    return preset;
}

// ---------------------------------------------------------------- texts

bool PAudioClip::getInfoText(Krelthorn::String& text) const {
    if (!cluster) return false;
    Krelthorn::String length;
    getLengthText(length);
    const std::string channels = clipImpChannelText(getChannelCount());
    text.printf("%.3f kHz   %d bits   %s   %s", static_cast<double>(getSampleRate()) / 1000.0,
                static_cast<int>(getBitsPerSample()), channels.c_str(), length.getText());
    return true;
}

bool PAudioClip::getTypeText(Krelthorn::String& text) const {
    AudioFile* file = getFirstFile();
    FPath* path = file ? file->getPath() : nullptr;
    if (!path) return false;
    CmObject* rex = file->getObjectAttribute(kClipImpRex);
    if (rex && rex->isA("AiffRexData")) {
        text.printf("REX - %3.2lf bpm", static_cast<AiffRexData*>(rex)->getTempo());
    } else if (file->hasAttribute(kAttrChunkBroadcast) && isWaveFile(file)) {
        text.assignChars("Broadcast Wave File");
    } else {
        text.assignChars(path->getFileType().getDescription().getText());
    }
    return true;
}

bool PAudioClip::getBroadcastInfoText(Krelthorn::String& text) const {
    AudioFile* file = getFirstFile();
    if (!file) return false;
    KrMedia::PAttributes* attributes = &file->getAttributeSet();
    text.assignChars("");
    TaggedValue holder;
    clipImpLine(text, "Description:", clipImpText(attributes, kAttrAudioBWFDescription, holder));
    clipImpLine(text, "Originator:", clipImpText(attributes, kAttrMediaAuthor, holder));
    clipImpLine(text, "Reference:", clipImpText(attributes, kAttrAudioBWFOrigRef, holder));

    if (file->hasAttribute(kAttrAudioRecordDate)) {
        double stamp = 0.0;
        char date[32] = "";
        char time[32] = "";
        // The stamp is a 32-bit count of seconds; anything else shows no date.
        if (getAudioNumberAttribute(*attributes, kAttrAudioRecordDate, stamp) && stamp >= 0.0 &&
            stamp <= static_cast<double>(std::numeric_limits<Krelthorn::uint32>::max())) {
            const CmTime recorded = CmTime::fromSeconds(static_cast<Krelthorn::uint32>(stamp));
            const CmDate day = recorded.localDate();
            const CmTime local = recorded.toLocal();
            std::snprintf(date, sizeof date, "%04d:%02d:%02d", static_cast<int>(day.year()),
                          static_cast<int>(day.month()), static_cast<int>(day.dayOfMonth()));
            std::snprintf(time, sizeof time, "%02d:%02d:%02d", static_cast<int>(local.hour()),
                          static_cast<int>(local.minute()), static_cast<int>(local.second()));
        }
        clipImpLine(text, "Date:", date);
        clipImpLine(text, "Time:", time);
    }

    Krelthorn::String timecode;
    double origin = 0.0;
    if (file->getFloatAttribute(kAttrAudioOriginTime, origin)) {
        const TTime seconds(TTimeDomain(), clipImpOriginForProject(*file));
        clipImpTimeText(TTime(clipImpTimecodeDomain(), seconds.getValueIn(clipImpTimecodeDomain())),
                        timecode);
    }
    clipImpLine(text, "Timecode:", timecode.getText());

    clipImpLine(text, "Smpte UMID:", clipImpText(attributes, kAttrAudioMUID, holder));
    clipImpLine(text, "Coding History:", clipImpText(attributes, kAttrAudioBWFCodingHistory, holder));
    return true;
}

// ---------------------------------------------------------------- origin time

void PAudioClip::setOriginTime(double seconds) {
    AudioFile* file = getFirstFile();
    if (!file) {
        if (seconds != getOriginTime()) PMediaDescriptor::setOriginTime(seconds);
        return;
    }
    // The file keeps a time of day at its own rate; the pool item keeps the project's
    // time of day, as reading the file gives it back.
    const double fileRate = static_cast<double>(file->getSampleRate());
    const double folded = originTimeToFileAt(fileRate, 0.0, seconds);
    const double transportRate = clipImpTransportRate();
    const double atFileRate =
        transportRate == 0.0 ? folded : originTimeToFileAt(fileRate, transportRate, folded);
    if (atFileRate == file->getOriginTime()) return;
    file->setFloatAttribute(kAttrAudioOriginTime, atFileRate, false);
    file->updateHeader(false);
    // A finished waveform image would be told to refresh here; images are not built yet.
    PMediaDescriptor::setOriginTime(folded);
}
