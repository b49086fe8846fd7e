// The settings of an audio clip: values kept by name in the clip's extra-attribute list
// (stored with the project) and in the attribute set of its first audio file (written
// into the file itself), the musical objects kept in the list, and the numbered markers
// among the clip's child events.

#include "vizo/source/audio/paudioclip.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "frame/source/base/cmrational.h"
#include "frame/source/storage/fnfilesystem.h"
#include "vizo/source/audio/aiffrexdata.h"
#include "vizo/source/audio/mhitpointevent.h"
#include "vizo/source/audio/paudioclipaccessor.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audio/pgriddefinition.h"
#include "vizo/source/audio/prhythminfo.h"
#include "vizo/source/audio/stretchpresettable.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiofilehandler.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/media/attributes/attributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mroot.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// --- the clip's extra attributes ---
constexpr const char* kClipSetThreshold = "HPThreshold";
constexpr const char* kClipSetPreset = "Stretch Preset";
constexpr const char* kClipSetGrain = "Grain Size";
constexpr const char* kClipSetPrecision = "Warp Precision";
constexpr const char* kClipSetOverlap = "Warp Overlap";
constexpr const char* kClipSetVariance = "Warp Variance";
constexpr const char* kClipSetGrid = "Quantization Grid";
constexpr const char* kClipSetSwing = "Quantization Swing";
constexpr const char* kClipSetTransposeLock = "TransposeLock";
constexpr const char* kClipSetMusicalCheck = "CheckMusicalMode";
constexpr const char* kClipSetRootKey = "RootKey";
constexpr const char* kClipSetLoopLeft = "LoopLeft";
constexpr const char* kClipSetLoopRight = "LoopRight";
constexpr const char* kClipSetGridDef = "GridDef";
constexpr const char* kClipSetRhythm = "RHYI";
constexpr const char* kClipSetWarpScale = "Warpscale";
constexpr const char* kClipSetRex = "RexAttribute";

// --- the first file's attributes ---
constexpr const char* kClipFileRootKey = "MusicalRootKey";
constexpr const char* kClipFileSyncPoint = "AudioSyncpoint";
constexpr const char* kClipFileTempo = "MusicalTempo";
constexpr const char* kClipFilePpqBase = "MusicalPPQBase";
constexpr const char* kClipFileSignature = "MusicalSignature";
constexpr const char* kClipFileBeats = "MusicalBeats";
constexpr const char* kClipFileSliceList = "AudioREXSliceList";
constexpr const char* kClipFileSliceStart = "AudioMarkerStart";
constexpr const char* kClipFileSliceEnd = "AudioMarkerEnd";
constexpr const char* kClipFileSliceRefTime = "AudioMarkerRefTime";

// --- defaults of absent settings ---
constexpr float kClipSetDefaultThreshold = -1.0f;
constexpr int32 kClipSetDefaultPreset = -1;
constexpr int32 kClipSetDefaultGrain = 1740;
constexpr int32 kClipSetDefaultPrecision = 3;
constexpr float kClipSetDefaultOverlap = 0.2f;
constexpr float kClipSetDefaultVariance = 1.0f;
constexpr int32 kClipSetDefaultGrid = 8;
constexpr int32 kClipSetNoKey = -1;

// Object cells: the list adds a reference of its own (the caller keeps its own).
constexpr int32 kClipSetShared = 2;
// Object cells: the list takes over the caller's reference.
constexpr int32 kClipSetAdopted = 1;
// Caller bits of a transient cell: neither stored nor copied.
constexpr Krelthorn::uint16 kClipSetTransient = 3;

// The whole range a preset change refreshes (every frame the clip can play).
constexpr double kClipSetWholeRange = 1e99;

int32 clipSetInt32(int64 value) noexcept {
    if (value > std::numeric_limits<int32>::max()) return std::numeric_limits<int32>::max();
    if (value < std::numeric_limits<int32>::min()) return std::numeric_limits<int32>::min();
    return static_cast<int32>(value);
}

// A float attribute of a media set, 0 when absent or stored as another kind.
double clipSetMediaFloat(KrMedia::IAttributes& attributes, const char* key) {
    TaggedValue value;
    if (attributes.getAttribute(key, value) != Krelthorn::kResultOk) return 0.0;
    return value.getType() == TaggedValue::kFloat ? value.getFloatValue() : 0.0;
}

// A slice position or length from a stored float; values outside 32 bits saturate and
// NaN reads 0.
int32 clipSetSliceFrames(double value) noexcept {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32>::max()))
        return std::numeric_limits<int32>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32>::min()))
        return std::numeric_limits<int32>::min();
    return static_cast<int32>(value);
}

// An integer written into the file's attributes; the file then has metadata to save.
void clipSetFileInt(AudioFile& file, const char* key, int64 value) {
    audioFileSetInt(file, key, value, 0);
    file.setFileFlags(AudioFile::kModified, true);
}

// Event times of a clip are frames held as doubles.
int64 clipSetWholeFrames(double value) noexcept {
    if (std::isnan(value)) return 0;
    constexpr double limit = 9.2e18;
    if (value >= limit) return std::numeric_limits<int64>::max();
    if (value <= -limit) return std::numeric_limits<int64>::min();
    return static_cast<int64>(std::llround(value));
}

// Lets through events of one class (and its subclasses).
class ClipSetClassFilter : public MEventFilter {
public:
    explicit ClipSetClassFilter(const char* name) noexcept : className(name) {}
    bool accept(MEvent* event) override { return event && event->isA(className); }

private:
    const char* className;
};

}  // namespace

// ---------------------------------------------------------------- plain settings

float PAudioClip::getHitpointThreshold() const {
    double value = 0.0;
    return getFloatAttribute(kClipSetThreshold, value) ? static_cast<float>(value)
                                                       : kClipSetDefaultThreshold;
}

void PAudioClip::setHitpointThreshold(float threshold) {
    setFloatAttribute(kClipSetThreshold, threshold);
}

int32 PAudioClip::getStretchPreset() const {
    int64 value = 0;
    return getIntAttribute(kClipSetPreset, value) ? clipSetInt32(value) : kClipSetDefaultPreset;
}

bool PAudioClip::setStretchPreset(int32 preset) {
    // The preset rule starts from the "Mix" numbers with the clip's own values, so an
    // edit of the custom preset begins where the clip stands.
    RealtimeStretchRecord record;
    record.grainSize = getGrainSize();
    record.overlap = getWarpOverlap();
    record.variance = getWarpVariance();
    if (!stretchPresetTable(record, preset)) return false;
    setIntAttribute(kClipSetGrain, record.grainSize);
    setFloatAttribute(kClipSetOverlap, record.overlap);
    setFloatAttribute(kClipSetVariance, record.variance);
    setIntAttribute(kClipSetPreset, preset);
    extendExtent(0.0, kClipSetWholeRange, true);
    addChangeFlags(kChangeStretchPreset);
    changed();
    if (MRoot* projectRoot = getRoot()) projectRoot->changed();
    return true;
}

int32 PAudioClip::getGrainSize() const {
    int64 value = 0;
    return getIntAttribute(kClipSetGrain, value) ? clipSetInt32(value) : kClipSetDefaultGrain;
}

void PAudioClip::setGrainSize(int32 size) {
    setIntAttribute(kClipSetGrain, size);
    changed();
}

int32 PAudioClip::getWarpPrecision() const {
    int64 value = 0;
    return getIntAttribute(kClipSetPrecision, value) ? clipSetInt32(value) : kClipSetDefaultPrecision;
}

float PAudioClip::getWarpOverlap() const {
    double value = 0.0;
    return getFloatAttribute(kClipSetOverlap, value) ? static_cast<float>(value) : kClipSetDefaultOverlap;
}

void PAudioClip::setWarpOverlap(float overlap) { setFloatAttribute(kClipSetOverlap, overlap); }

float PAudioClip::getWarpVariance() const {
    double value = 0.0;
    return getFloatAttribute(kClipSetVariance, value) ? static_cast<float>(value)
                                                      : kClipSetDefaultVariance;
}

void PAudioClip::setWarpVariance(float variance) { setFloatAttribute(kClipSetVariance, variance); }

void PAudioClip::getQuantize(int32& grid, float& swing) const {
    int64 storedGrid = 0;
    grid = getIntAttribute(kClipSetGrid, storedGrid) ? clipSetInt32(storedGrid) : kClipSetDefaultGrid;
    double storedSwing = 0.0;
    swing = getFloatAttribute(kClipSetSwing, storedSwing) ? static_cast<float>(storedSwing) : 0.0f;
}

void PAudioClip::setQuantize(int32 grid, float swing) {
    // The defaults are kept as absent keys, so most clips store nothing.
    if (grid == kClipSetDefaultGrid)
        removeAttribute(kClipSetGrid);
    else
        setIntAttribute(kClipSetGrid, grid);
    if (swing == 0.0f)
        removeAttribute(kClipSetSwing);
    else
        setFloatAttribute(kClipSetSwing, swing);
}

bool PAudioClip::isTransposeLocked() const { return PMediaAttributeList::hasAttribute(kClipSetTransposeLock); }

void PAudioClip::setTransposeLock(bool on) {
    if (on)
        setIntAttribute(kClipSetTransposeLock, 1);
    else
        removeAttribute(kClipSetTransposeLock);
    addChangeFlags(kChangeTransposeLock);
    changed();
}

bool PAudioClip::needsMusicalCheck() const { return PMediaAttributeList::hasAttribute(kClipSetMusicalCheck); }

void PAudioClip::setMusicalCheck(bool on) {
    if (!on) {
        removeAttribute(kClipSetMusicalCheck);
        return;
    }
    setIntAttribute(kClipSetMusicalCheck, 1, kClipSetTransient);
    // A cell that came in from elsewhere without the marks must not be stored either.
    if (FStringIDAttribute* cell = findAttributeCell(kClipSetMusicalCheck))
        cell->setMarkerBits(FAttributeValue::markerBitsFor(kClipSetTransient));
}

int32 PAudioClip::getRootKey() const {
    KrMedia::PAttributes* fileAttributes = getFileAttributes();
    if (!fileAttributes) return kClipSetNoKey;
    TaggedValue value;
    if (fileAttributes->getAttribute(kClipFileRootKey, value) == Krelthorn::kResultOk)
        return value.getType() == TaggedValue::kInteger ? clipSetInt32(value.getIntValue()) : 0;
    int64 key = 0;
    return getIntAttribute(kClipSetRootKey, key) ? clipSetInt32(key) : kClipSetNoKey;
}

void PAudioClip::setRootKey(int32 key) {
    setIntAttribute(kClipSetRootKey, key);
    if (AudioFile* file = getFirstFile()) clipSetFileInt(*file, kClipFileRootKey, key);
}

// ---------------------------------------------------------------- musical objects

PAudioWarpScale* PAudioClip::getWarpScale() const {
    return static_cast<PAudioWarpScale*>(getObjectAttribute(kClipSetWarpScale, "PAudioWarpScale"));
}

void PAudioClip::setWarpScale(PAudioWarpScale* scale) {
    setObjectAttribute(kClipSetWarpScale, scale, kClipSetShared);
}

PGridDefinition* PAudioClip::getGridDefinition(bool create) {
    auto* grid = static_cast<PGridDefinition*>(getObjectAttribute(kClipSetGridDef, "PGridDefinition"));
    if (!grid && create) {
        grid = gridFromFile(true);
        if (grid) addChangeFlags(kChangeGrid);
    }
    return grid;
}

PGridDefinition* PAudioClip::gridFromFile(bool force) {
    AudioFile* file = getFirstFile();
    if (!file) return nullptr;
    if (!force) {
        // Only a file that says something musical gives a grid of its own.
        auto* signature = dynamic_cast<CmRational*>(file->getObjectAttribute(kClipFileSignature));
        int64 beats = 0;
        double tempo = 0.0;
        const bool hasRhythm = signature && file->getIntAttribute(kClipFileBeats, beats);
        if (!hasRhythm && !file->getFloatAttribute(kClipFileTempo, tempo)) return nullptr;
    }
    CmRef<PGridDefinition> grid(new PGridDefinition);
    if (!grid->readFromMedium(file, force)) return nullptr;
    setGridDefinition(grid.get());
    return getGridDefinition(false) == grid.get() ? grid.get() : nullptr;
}

void PAudioClip::setGridDefinition(PGridDefinition* definition) {
    PGridDefinition* previous = getGridDefinition(false);
    if (previous && previous != definition) previous->removeDependent(this);
    if (definition) {
        if (setObjectAttribute(kClipSetGridDef, definition, kClipSetShared) && previous != definition)
            definition->addDependent(this);
    } else {
        removeAttribute(kClipSetGridDef);
    }
    addChangeFlags(kChangeGrid);
}

PRhythmInfo* PAudioClip::getRhythmInfo(bool create) {
    auto* info = static_cast<PRhythmInfo*>(getObjectAttribute(kClipSetRhythm, "PRhythmInfo"));
    if (info || !create) return info;
    CmRef<PRhythmInfo> made;
    if (AudioFile* file = getFirstFile()) made.reset(PRhythmInfo::fromMedium(file, false));
    if (!made) made.reset(new PRhythmInfo);
    if (PGridDefinition* grid = getGridDefinition(false)) {
        // The grid's numerator is at least 1 by its own invariants.
        const int32 numerator = grid->getNumerator();
        made->setSignature(numerator, grid->getDenominator());
        made->setBars(grid->getBeats() / numerator);
        made->setBeats(grid->getBeats() % numerator);
        made->setTempo(grid->getTempo());
    }
    if (!setObjectAttribute(kClipSetRhythm, made.get(), kClipSetAdopted)) return nullptr;
    return made.detach();  // the list holds it now
}

void PAudioClip::setRhythmInfo(PRhythmInfo* info) {
    setObjectAttribute(kClipSetRhythm, info, kClipSetShared);
}

// ---------------------------------------------------------------- REX slices

AiffRexData* PAudioClip::getRexData() {
    if (auto* stored = static_cast<AiffRexData*>(getObjectAttribute(kClipSetRex, "AiffRexData")))
        return stored;
    AudioFile* file = getFirstFile();
    if (!file) return nullptr;
    KrMedia::IAttributeItemList* list = audioFileItemList(*file, kClipFileSliceList);
    const int32 count = list ? list->getItemCount() : 0;
    if (count <= 0) return nullptr;
    CmRef<AiffRexData> data(new AiffRexData(count));
    // Each value counts only when stored as the kind the slice writers use.
    double tempo = 0.0;
    if (file->getFloatAttribute(kClipFileTempo, tempo)) data->setTempo(tempo);
    int64 ppq = 0;
    if (file->getIntAttribute(kClipFilePpqBase, ppq)) data->setPpqBase(clipSetInt32(ppq));
    for (int32 i = 0; i < count; ++i) {
        AiffRexSlice slice;
        if (KrMedia::IAttributes* item = list->getItemAt(i)) {
            slice.position = clipSetSliceFrames(clipSetMediaFloat(*item, kClipFileSliceStart));
            slice.length = clipSetSliceFrames(clipSetMediaFloat(*item, kClipFileSliceEnd));
            slice.referenceTime = clipSetMediaFloat(*item, kClipFileSliceRefTime);
        }
        if (!data->addSlice(slice)) return nullptr;
    }
    if (!setObjectAttribute(kClipSetRex, data.get(), kClipSetAdopted)) return nullptr;
    return data.detach();  // the list holds it now
}

void PAudioClip::setRexData(AiffRexData* data) {
    // The data may be the stored object itself, which removing the key releases.
    CmRef<AiffRexData> held = CmRef<AiffRexData>::share(data);
    removeAttribute(kClipSetRex);
    AudioFile* file = getFirstFile();
    if (!file) return;
    file->removeAttribute(kClipFileSliceList);
    if (!data || data->getSliceCount() == 0) return;
    setObjectAttribute(kClipSetRex, data, kClipSetShared);

    CmRef<AttributeItemList> list(new AttributeItemList);
    TaggedValue listValue;
    listValue.setInterface(list->getInterface(), false);
    audioFileSet(*file, kClipFileSliceList, listValue, 0);
    file->setFloatAttribute(kClipFileTempo, data->getTempo(), false);
    clipSetFileInt(*file, kClipFilePpqBase, data->getPpqBase());
    for (int32 i = 0; i < data->getSliceCount(); ++i) {
        const AiffRexSlice slice = data->getSlice(i);
        CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
        setAudioFloatAttribute(*item, kClipFileSliceStart, slice.position, 0);
        setAudioFloatAttribute(*item, kClipFileSliceEnd, slice.length, 0);
        setAudioFloatAttribute(*item, kClipFileSliceRefTime, slice.referenceTime, 0);
        list->appendItem(item->getInterface());
    }
    file->setFileFlags(AudioFile::kModified, true);
    addChangeFlags(kChangeRexSlices);
    changed();
}

// ---------------------------------------------------------------- loop range

void PAudioClip::getLoopRange(int64& left, int64& right) const {
    const int64 length = getLengthFrames();
    AudioFile* file = getFirstFile();
    if (!file || !file->hasLoops()) {
        int64 value = 0;
        left = getIntAttribute(kClipSetLoopLeft, value) ? value : 0;
        right = getIntAttribute(kClipSetLoopRight, value) ? value : length;
        return;
    }
    int64 start = 0;
    int64 end = 0;
    if (!file->getLoop(0, start, end)) {
        left = 0;
        right = length;
        return;
    }
    left = start;
    right = (start == 0 && end == 0) ? length : end;
}

int64 PAudioClip::getLoopLength() const {
    const int64 length = getLengthFrames();
    int64 left = 0;
    int64 right = 0;
    getLoopRange(left, right);
    if (right > length) right = length;
    if (left < 0) left = 0;
    if (right - left > 0) return right - left;
    if (length - left > 0) return length - left;
    return length;
}

bool PAudioClip::setLoopRange(int64 left, int64 right) {
    AudioFile* file = getFirstFile();
    if (file && file->hasLoops()) {
        if (!file->setLoop(0, left, right) && !file->addLoop(left, right)) return false;
        if (!file->updateHeader(true)) return false;
    } else {
        setIntAttribute(kClipSetLoopLeft, left);
        setIntAttribute(kClipSetLoopRight, right);
    }
    if (PRhythmInfo* rhythm = getRhythmInfo(false)) {
        MRoot* projectRoot = getRoot();
        const double rate = projectRoot ? projectRoot->getSampleRate() : getSampleRate();
        rhythm->lengthFromTempo(rate, getLoopLength());
    }
    addChangeFlags(kChangeLoopRange);
    changed();
    return true;
}

// ---------------------------------------------------------------- numbered markers

int64 PAudioClip::getMarkerPosition(int32 id) {
    MAudioClipAccessor accessor(this, MAccessor::kUnlocked);
    MMarkerEvent* marker = accessor.findMarker(id);
    return marker ? clipSetWholeFrames(marker->getStart()) : 0;
}

bool PAudioClip::setMarkerPosition(int32 id, int64 frames) {
    bool done = true;
    MMarkerEvent* marker = nullptr;
    {
        MAudioClipAccessor accessor(this, MAccessor::kUnlocked);
        marker = accessor.findMarker(id);
        if (marker && clipSetWholeFrames(marker->getStart()) != frames)
            done = accessor.moveEvent(marker, clipSetInt32(frames));
    }
    if (!marker) {
        CmRef<MMarkerEvent> made(new MMarkerEvent);
        made->setId(static_cast<std::int32_t>(id));
        made->setStart(static_cast<double>(frames));
        // The loop and sync points belong to the clip: the user moves them, never deletes them.
        made->setDeleteAllowed(false);
        done = addEvent(made.get());
        if (done) (void)made.detach();  // the list holds it now
    }
    if (id == kMarkerSyncPoint) {
        const double position = static_cast<double>(frames);
        extendExtent(position, position, false);
    }
    return done;
}

int64 PAudioClip::getSyncPoint() { return getMarkerPosition(kMarkerSyncPoint); }

bool PAudioClip::setSyncPoint(int64 frames) { return setMarkerPosition(kMarkerSyncPoint, frames); }

bool PAudioClip::writeSyncPointToFile(bool queue) {
    AudioFile* file = getFirstFile();
    if (!file || !file->isWritable()) return false;
    FPath* path = file->getPath();
    if (!path || !FNFileSystem::program().canWrite(path)) return false;
    const int64 syncPoint = getSyncPoint();
    if (syncPoint < 1)
        file->removeAttribute(kClipFileSyncPoint);
    else
        clipSetFileInt(*file, kClipFileSyncPoint, syncPoint);
    // The media database's update queue does not exist in this build: with `queue` the
    // attributes stay in the file object until its metadata is saved.
    (void)queue;
    return true;
}

// ---------------------------------------------------------------- bars and beats

bool PAudioClip::getBarsAndBeats(int32& bars, int32& beats) {
    bars = 0;
    beats = 0;
    if (PGridDefinition* grid = getGridDefinition(false)) {
        const int32 numerator = grid->getNumerator();  // at least 1
        bars = grid->getBeats() / numerator;
        beats = grid->getBeats() % numerator;
        return true;
    }
    AudioFile* file = getFirstFile();
    if (!file) return false;
    auto* signature = dynamic_cast<CmRational*>(file->getObjectAttribute(kClipFileSignature));
    int64 total = 0;
    if (!signature || !file->getIntAttribute(kClipFileBeats, total)) return false;
    // A file's signature without a usable numerator cannot split beats into bars.
    const int64 numerator = signature->getNumerator();
    if (numerator < 1) return false;
    bars = clipSetInt32(total / numerator);
    beats = clipSetInt32(total % numerator);
    return true;
}

void PAudioClip::setBarsAndBeats(int32 bars, int32 beats) {
    PGridDefinition* grid = getGridDefinition(true);
    if (!grid) return;
    int64 total = static_cast<int64>(beats) + static_cast<int64>(bars) * grid->getNumerator();
    if (total <= 0) total = 1;
    grid->setBeats(clipSetInt32(total));
    grid->changed();
}

// ---------------------------------------------------------------- hitpoints

bool PAudioClip::hasHitpoints(bool validOnly) {
    ClipSetClassFilter anyHitpoint("MHitPointEvent");
    MValidHitPointFilter validHitpoint(getHitpointThreshold());
    MEventFilter* filter = validOnly ? static_cast<MEventFilter*>(&validHitpoint) : &anyHitpoint;
    MAudioClipAccessor accessor(this, MAccessor::kRead, filter);
    return accessor.next() != nullptr;
}
