#include "vizo/source/audio/paudioclip.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "frame/source/base/cmrational.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fstring.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"
#include "frame/source/storage/fstoredcount.h"
#include "vizo/source/audio/aiffrexdata.h"
#include "vizo/source/audio/paudioclipaccessor.h"
#include "vizo/source/audio/paudiocommand.h"
#include "vizo/source/audio/paudioreplacecommand.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audio/pgriddefinition.h"
#include "vizo/source/audio/prhythminfo.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/media/attributes/pattributes.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/pprojectedit.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::tresult;
using Krelthorn::uint32;

CmClassRecord PAudioClip::classRecord(
    "PAudioClip", &PMediaDescriptor::classRecord, []() -> CmObject* { return new PAudioClip; },
    static_cast<std::uint16_t>(sizeof(PAudioClip)), PAudioClip::kClassVersion);

namespace {

constexpr const char* kPaclipStretchPreset = "Stretch Preset";
constexpr const char* kPaclipWarpScale = "Warpscale";
constexpr const char* kPaclipGrid = "GridDef";
constexpr const char* kPaclipRhythm = "RHYI";
constexpr const char* kPaclipAuid = "AUID";
constexpr const char* kPaclipThreshold = "HPThreshold";
constexpr const char* kPaclipRex = "RexAttribute";

// A rate a domain or a factor can be built from.
bool paclipUsableRate(double rate) noexcept { return std::isfinite(rate) && rate > 0.0; }

}  // namespace

// ---------------------------------------------------------------- life

PAudioClip::PAudioClip() : PMediaDescriptor(nullptr) {
    editHistory.setOwnership(kCmOwning);
    MDataNode::setDomain(TTimeDomain(TTimeDomain::kSamples, kDefaultSampleRate));
}

PAudioClip::PAudioClip(FPath* path) : PMediaDescriptor(path) {
    editHistory.setOwnership(kCmOwning);
    MDataNode::setDomain(TTimeDomain(TTimeDomain::kSamples, kDefaultSampleRate));
    if (path) {
        cluster = new AudioCluster(path, false);
        if (cluster->isAccessible()) takeSampleRate(cluster->getSampleRate());
    }
    importFileAttributes();
}

PAudioClip::PAudioClip(AudioStream* stream)
    : PMediaDescriptor(stream ? stream->getPath() : nullptr) {
    editHistory.setOwnership(kCmOwning);
    MDataNode::setDomain(TTimeDomain(TTimeDomain::kSamples, kDefaultSampleRate));
    if (stream) {
        cluster = new AudioCluster(stream);
        takeSampleRate(stream->getSampleRate());
    }
    importFileAttributes();
}

PAudioClip::PAudioClip(const PAudioClip& other)
    : PMediaDescriptor(other), Krelthorn::IAudioClip() {
    editHistory.setOwnership(kCmOwning);
    if (other.cluster) cluster = static_cast<AudioCluster*>(other.cluster->clone());
    reattachWarpScale();
}

PAudioClip::PAudioClip(PAudioClip& source, int64 start, int64 count, AudioCluster* given)
    : PMediaDescriptor(given ? given->getPath() : source.getFile(0)) {
    editHistory.setOwnership(kCmOwning);
    MDataNode::setDomain(source.MDataNode::getDomain());
    if (given) {
        given->addRefCount();
        cluster = given;
    } else if (source.cluster) {
        if (start != 0 || count != source.getLengthFrames())
            cluster = source.cluster->createSubCluster(start, count);
        if (!cluster) cluster = static_cast<AudioCluster*>(source.cluster->clone());
    }
}

PAudioClip::~PAudioClip() {
    if (auto* grid = static_cast<PGridDefinition*>(getObjectAttribute(kPaclipGrid, "PGridDefinition")))
        grid->removeDependent(this);
    releaseAndClear(cluster);
    releaseAndClear(singleChangedEvent);
    editHistory.removeAll();
}

void PAudioClip::takeCluster(AudioCluster* newCluster) noexcept {
    AudioCluster* old = cluster;
    cluster = newCluster;
    if (old) old->releaseCount();
}

void PAudioClip::takeSampleRate(double rate) {
    if (paclipUsableRate(rate)) MDataNode::setDomain(TTimeDomain(TTimeDomain::kSamples, rate));
}

void PAudioClip::reattachWarpScale() {
    auto* stored = static_cast<PAudioWarpScale*>(getObjectAttribute(kPaclipWarpScale, "PAudioWarpScale"));
    if (!stored || stored->getOwner() == this) return;
    // The owner is fixed at construction: a scale that names another clip (or none) is
    // replaced by one of this clip holding the same tabs.
    auto* own = new PAudioWarpScale(this);
    for (int32 i = 0; i < stored->getTabCount(); ++i) {
        if (PWarpTab* tab = stored->getTab(i)) own->addTab(new PWarpTab(*tab));
    }
    const Krelthorn::uint16 marks =
        static_cast<Krelthorn::uint16>(findAttributeCell(kPaclipWarpScale)->getFlags() >> 6 & 0x3);
    setObjectAttribute(kPaclipWarpScale, own, 1, marks);
}

// ---------------------------------------------------------------- FUnknown

tresult PAudioClip::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IAudioClip::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IAudioClip*>(this);
        return Krelthorn::kResultOk;
    }
    return PMediaDescriptor::queryInterface(iid, obj);
}

// ---------------------------------------------------------------- CmObject

bool PAudioClip::isEqual(const CmObject* other) const {
    if (!PMediaDescriptor::isEqual(other) || !other->isA("PAudioClip")) return false;
    const AudioCluster* theirs = static_cast<const PAudioClip*>(other)->cluster;
    if (!cluster || !theirs) return cluster == theirs;
    return cluster->isEqual(theirs);
}

void PAudioClip::afterChanged() {
    PMediaDescriptor::afterChanged();
    releaseAndClear(singleChangedEvent);
    severalChanged = false;
}

void PAudioClip::update(CmObject* changedObject, std::int32_t message) {
    // The image does not exist yet. The grid definition tells its changes through its
    // change bits; rhythm info and warp scale follow them.
    if (message == kCmChanged && changedObject && changedObject == getGridDefinition(false)) {
        gridChanged();
        return;
    }
    PMediaDescriptor::update(changedObject, message);
}

void PAudioClip::storeUids(FAttributes& attributes) const {
    if (!cluster) return;
    const int32 count = cluster->countAudioFiles();
    bool any = false;
    for (int32 i = 0; i < count && !any; ++i) {
        const char* uid = cluster->getAudioFileAt(i)->getMUID();
        any = uid && *uid;
    }
    if (!any) return;
    // One text per file, so that the index finds the file again; a file without an id
    // keeps its place with an empty text.
    for (int32 i = 0; i < count; ++i) {
        const char* uid = cluster->getAudioFileAt(i)->getMUID();
        attributes.queueString(kUidMember, uid ? uid : "", true);
    }
}

void PAudioClip::restoreUids(FAttributes& attributes) {
    if (!cluster || !attributes.resetQueue(kUidMember)) return;
    Krelthorn::String text;
    for (int32 index = 0; attributes.unqueueString(kUidMember, text); ++index) {
        AudioFile* file = cluster->getAudioFileAt(index);
        if (!file) break;
        if (text.length() > 0) file->setMUID(text.getText());
    }
    attributes.resetQueue(kUidMember);
}

void PAudioClip::finishRestore() {
    reattachWarpScale();
    if (auto* grid = static_cast<PGridDefinition*>(getObjectAttribute(kPaclipGrid, "PGridDefinition"))) {
        grid->removeDependent(this);  // never twice
        grid->addDependent(this);
    } else if (auto* rhythm =
                   static_cast<PRhythmInfo*>(getObjectAttribute(kPaclipRhythm, "PRhythmInfo"))) {
        auto* made = new PGridDefinition(rhythm);
        setObjectAttribute(kPaclipGrid, made, 1);
        made->addDependent(this);
    }
    AudioFile* file = getFirstFile();
    int64 preset = -1;
    if (file && file->hasMark())
        setStretchPreset(4);
    else if (!getIntAttribute(kPaclipStretchPreset, preset) || preset < 0 || preset > 5)
        setStretchPreset(stretchPresetFromCategory());
}

bool PAudioClip::writeBinary(FBinaryArchive& archive) {
    // The ids travel inside the extra attributes only for the write: left there they
    // would go stale and be carried into attribute trees.
    auto* uids = new FAttributes;
    storeUids(*uids);
    setObjectAttribute(kPaclipAuid, uids, 1);
    const bool base = PMediaDescriptor::writeBinary(archive);
    PMediaAttributeList::removeAttribute(kPaclipAuid);
    if (!base) return false;
    if (!archive.writeObject(cluster, true)) return archive.failed();
    if (!editHistory.writeBinary(archive)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool PAudioClip::readBinary(FBinaryArchive& archive) {
    editHistory.removeAll();
    takeCluster(nullptr);
    if (!PMediaDescriptor::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();

    CmObject* read = archive.readObject("AudioCluster");
    if (!read || !read->isA("AudioCluster")) {
        if (read) read->releaseCount();
        return archive.failed();
    }
    takeCluster(static_cast<AudioCluster*>(read));

    const int32 version = archive.getClassVersion("PAudioClip");
    if (version == 0) {
        // Early forms kept a second copy of the path here.
        if (CmObject* dropped = archive.readObject("FNPath")) dropped->releaseCount();
        if (archive.getError() != kArchiveOk) return false;
    }

    // The history list's own form: its mode, a count and the entries. The list stays
    // owning whatever mode was stored; objects that are no history entries are read past
    // and dropped. An entry's command holds this clip by a plain pointer only, so a
    // command that refers back here makes no reference cycle.
    int16 mode = 0;
    int32 count = 0;
    if (!stream->readInt16(mode) || !stream->readInt32(count)) return archive.failed();
    FStoredCount entries(*stream, count, 1);
    if (!entries.fits()) return archive.failed();
    for (int32 i = 0; i < count; ++i) {
        if (!entries.next()) return archive.failed();
        CmObject* entry = archive.readObject("CmObject");
        if (!entry) return archive.failed();
        if (!entry->isA("PAudioEditData") || !editHistory.append(entry)) entry->releaseCount();
    }
    adoptStoredHistory();

    if (version == 2) {
        float threshold = -1.0f;
        if (!stream->readFloat(threshold)) return archive.failed();
        if (threshold >= 0.0f) setFloatAttribute(kPaclipThreshold, threshold);
        CmObject* rex = archive.readObject("AiffRexData");
        if (rex && rex->isA("AiffRexData"))
            setObjectAttribute(kPaclipRex, rex, 1);
        else if (rex)
            rex->releaseCount();
        if (archive.getError() != kArchiveOk) return false;
    }

    if (auto* uids = static_cast<FAttributes*>(getObjectAttribute(kPaclipAuid, "FAttributes")))
        restoreUids(*uids);
    PMediaAttributeList::removeAttribute(kPaclipAuid);
    finishRestore();
    return archive.getError() == kArchiveOk;
}

bool PAudioClip::storeAttributes(FAttributes& attributes) {
    if (!PMediaDescriptor::storeAttributes(attributes)) return false;
    if (cluster) {
        cluster->addRefCount();
        if (!attributes.setObject(kClusterMember, cluster, true)) {
            cluster->releaseCount();
            return false;
        }
    }
    // "Edit History": the command of each entry, oldest first.
    auto entry = editHistory.newIterator();
    for (; !entry->isDone(); entry->next()) {
        CmObject* element = entry->current();
        PAudioCommand* command =
            element && element->isA("PAudioEditData") ? static_cast<PAudioEditData*>(element)->getCommand() : nullptr;
        if (!command) continue;
        command->addRefCount();
        if (!attributes.queueObject(kEditHistoryMember, command, true)) {
            command->releaseCount();
            return false;
        }
    }
    storeUids(attributes);
    return true;
}

bool PAudioClip::restoreAttributes(FAttributes& attributes) {
    editHistory.removeAll();
    takeCluster(nullptr);
    if (!PMediaDescriptor::restoreAttributes(attributes)) return false;
    CmObject* stored = attributes.getObject(kClusterMember);
    if (!stored || !stored->isA("AudioCluster")) {
        if (stored) stored->releaseCount();
        return false;
    }
    takeCluster(static_cast<AudioCluster*>(stored));
    // Each stored command becomes an entry; objects of other classes are passed over.
    const int32 storedCommands = attributes.getQueueCount(kEditHistoryMember);
    for (int32 i = 0; i < storedCommands; ++i) {
        CmObject* read = attributes.unqueueObject(kEditHistoryMember, "PAudioCommand");
        if (!read) continue;
        appendHistoryEntry(static_cast<PAudioCommand*>(read));
        read->releaseCount();
    }
    attributes.resetQueue(kEditHistoryMember);
    adoptStoredHistory();
    restoreUids(attributes);
    finishRestore();
    return true;
}

std::int32_t PAudioClip::handleMessage(FMessage* message) {
    if (!message) return 0;
    if (message->hasName("PostRecord")) {
        removeStatus(kStatusPostRecord);
        MRoot* root = getRoot();
        AudioFile* file = getFirstFile();
        if (root && file) {
            const double rate = root->getSampleRate();
            if (paclipUsableRate(rate) && static_cast<float>(rate) != file->getSampleRate())
                file->setSampleRate(static_cast<float>(rate));
        }
        return 1;
    }
    if (message->hasName("TestConstraints")) return testConstraints(message);
    return 0;
}

// ---------------------------------------------------------------- data node

MAccessor* PAudioClip::createAccessor(std::int32_t mode) { return new MAudioClipAccessor(this, mode); }

bool PAudioClip::extendByEvent(MEvent* event, bool flag) {
    if (event && !severalChanged) {
        if (!singleChangedEvent) {
            event->addRefCount();
            singleChangedEvent = event;
        } else if (singleChangedEvent != event) {
            releaseAndClear(singleChangedEvent);
            severalChanged = true;
        }
    }
    addChangeFlags(kChangeChildEvents);
    return PMediaDescriptor::extendByEvent(event, flag);
}

const TTimeDomain& PAudioClip::getDomain() const {
    const TTimeDomain& current = MDataNode::getDomain();
    if (current.isMusical()) return current;
    double rate = 0.0;
    if (MRoot* root = getRoot())
        rate = root->getSampleRate();
    else if (cluster)
        rate = cluster->getSampleRate();
    if (paclipUsableRate(rate)) {
        const TTimeDomain wanted(TTimeDomain::kSamples, rate);
        if (!current.isSameAs(wanted)) const_cast<PAudioClip*>(this)->MDataNode::setDomain(wanted);
    }
    return MDataNode::getDomain();
}

void PAudioClip::setDomain(const TTimeDomain& newDomain) {
    setFileInt("TempoSync", newDomain.isMusical() ? 1 : 0);
    MDataNode::setDomain(newDomain);
}

bool PAudioClip::isMusical() const { return MDataNode::getDomain().isMusical(); }

void PAudioClip::setRoot(MRoot* newRoot) {
    if (newRoot == getRoot()) return;
    // The check asks once: it is cleared whatever comes of it.
    const bool check = needsMusicalCheck();
    setMusicalCheck(false);
    PMediaDescriptor::setRoot(newRoot);
    if (getChangeFlags() & kChangeConvertTimes) {
        FMessage adjust("AdjustTimeDomain");
        for (int32 i = 0; i < getEventCount(); ++i) {
            if (MEvent* event = getEvent(i)) event->handleMessage(&adjust);
        }
    }
    // A clip that asked for it enters the project in musical mode at once; the switch
    // stays outside the undo history.
    if (!newRoot || !check || !(getTempo() > 0.0)) return;
    AiffRexData* slices = getRexData();
    if (slices && slices->getSliceCount() > 0) return;
    CmRef<MMacroCommand> macro(new MMacroCommand);
    if (setMusicalMode(macro.get(), true)) {
        macro->executeWithoutUndo();
        afterChanged();
    }
}

void PAudioClip::scheduledUpdate() {
    if (getChangeFlags() & kChangeChildEvents) deferUpdate(kCmChanged);
}

// ---------------------------------------------------------------- media descriptor

FPath* PAudioClip::getFile(int32 index) const {
    if (index == 0) return PMediaDescriptor::getFile(0);
    AudioFile* file = cluster ? cluster->getAudioFileAt(index) : nullptr;
    return file ? file->getPath() : nullptr;
}

int32 PAudioClip::getFileCount() const { return cluster ? cluster->countAudioFiles() : 1; }

bool PAudioClip::setFile(FPath* file, int32 index) { return setPath(file, index); }

bool PAudioClip::fitToFiles(int32 index) {
    if (!cluster) return false;
    return index == -1 ? cluster->isAccessible() : cluster->fitSegmentsToFile(index);
}

bool PAudioClip::releaseFiles() {
    // The cluster's files open an access only while they are read, so there is nothing
    // it could refuse to close.
    return PMediaDescriptor::setFile(nullptr, 0);
}

bool PAudioClip::isBeingRecorded() const { return cluster && cluster->hasMark(); }

void PAudioClip::setPool(PPool* newPool) { PMediaDescriptor::setPool(newPool); }

int64 PAudioClip::getLengthFrames() const { return cluster ? cluster->totalFrames() : 0; }

float PAudioClip::getSampleRate() const { return cluster ? cluster->getSampleRate() : 0.0f; }

bool PAudioClip::setPath(FPath* path, int32 index) {
    if (!path || index < 0) return false;
    if (!cluster) {
        if (index != 0) return false;
        takeCluster(new AudioCluster(path, false));
        if (cluster->isAccessible()) takeSampleRate(cluster->getSampleRate());
        PMediaDescriptor::setFile(path, 0);
        importFileAttributes();
    } else if (index > 0) {
        AudioFile* file = cluster->getAudioFileAt(index);
        if (!file) return false;
        file->setPath(path);
    } else {
        AudioFile* first = getFirstFile();
        FPath* old = first ? first->getPath() : nullptr;
        const bool nameChanged = !old || old->getName().compare(path->getName()) != 0;
        if (!old || !old->isEqual(path)) cluster->setPath(path);
        PMediaDescriptor::setFile(path, 0);
        // The image would be rebuilt here; without images only the metadata follows.
        if (nameChanged) importFileAttributes();
    }
    addChangeFlags(kChangeAudioContent);
    changed();
    return true;
}

// ---------------------------------------------------------------- IAudioClip

Krelthorn::IAudioStream* PAudioClip::getAudioStream() {
    return cluster ? static_cast<Krelthorn::IAudioStream*>(cluster) : nullptr;
}

bool PAudioClip::setAudioStream(Krelthorn::FUnknown* stream) {
    CmObject* object = objectFromUnknown(stream, "AudioStream");
    if (!object) return false;
    setCluster(static_cast<AudioStream*>(object), false);
    return true;
}

Krelthorn::FUnknown* PAudioClip::getImage() { return nullptr; }

double PAudioClip::getTempo() {
    if (PGridDefinition* grid = getGridDefinition(false)) return grid->getTempo();
    TaggedValue value;
    KrMedia::PAttributes* attributes = getFileAttributes();
    if (attributes && attributes->getAttribute("MusicalTempo", value) == Krelthorn::kResultOk &&
        value.getType() == TaggedValue::kFloat)
        return value.getFloatValue();
    return 0.0;
}

void PAudioClip::setTempo(double bpm) {
    PGridDefinition* grid = getGridDefinition(true);
    if (!grid) return;
    grid->setTempo(static_cast<float>(bpm));
    grid->changed();
}

bool PAudioClip::getSignature(int32& numerator, int32& denominator) {
    numerator = 4;
    denominator = 4;
    if (PGridDefinition* grid = getGridDefinition(false)) {
        grid->getSignature(numerator, denominator);
        return true;
    }
    TaggedValue value;
    KrMedia::PAttributes* attributes = getFileAttributes();
    if (!attributes || attributes->getAttribute("MusicalSignature", value) != Krelthorn::kResultOk)
        return false;
    CmObject* object = cmObjectBehind(value.getInterface());
    if (!object || !object->isA("CmRational")) return false;
    const auto* signature = static_cast<CmRational*>(object);
    numerator = static_cast<int32>(signature->getNumerator());
    denominator = static_cast<int32>(signature->getDenominator());
    return true;
}

void PAudioClip::setSignature(int32 numerator, int32 denominator) {
    PGridDefinition* grid = getGridDefinition(true);
    if (!grid) return;
    grid->setSignature(numerator == 0 ? 4 : numerator, denominator == 0 ? 4 : denominator);
}

tresult PAudioClip::replaceAudio(int64 startFrame, int64 frameCount, int64 streamFrameCount,
                                 Krelthorn::FUnknown* stream, Krelthorn::FUnknown* edit) {
    auto* projectEdit = static_cast<PProjectEdit*>(objectFromUnknown(edit, "PProjectEdit"));
    CmObject* source = objectFromUnknown(stream, "AudioStream");
    if (!projectEdit || projectEdit->getMode() == PProjectEdit::kDirect || !source)
        return Krelthorn::kInvalidArgument;
    // The command counts in 32 bits; a range it cannot hold would be cut silently.
    constexpr int64 kMaxFrames = std::numeric_limits<int32>::max();
    if (startFrame < 0 || frameCount < 0 || streamFrameCount < 0 || startFrame > kMaxFrames ||
        frameCount > kMaxFrames || streamFrameCount > kMaxFrames)
        return Krelthorn::kInvalidArgument;
    source->addRefCount();
    projectEdit->addCommand(new PAudioReplaceCommand(this, static_cast<int32>(startFrame),
                                                     static_cast<int32>(frameCount),
                                                     static_cast<int32>(streamFrameCount),
                                                     static_cast<AudioStream*>(source)));
    return Krelthorn::kResultOk;
}

// ---------------------------------------------------------------- audio

bool PAudioClip::removeAllEvents() {
    bool any = false;
    while (getEventCount() > 0) {
        MEvent* event = getEvent(0);
        if (!event || !removeEvent(event)) break;
        event->releaseCount();
        any = true;
    }
    if (any) releaseAndClear(singleChangedEvent);
    return any;
}

// importFileAttributes and stretchPresetFromCategory: paudioclipimport.cpp.

void PAudioClip::setCluster(AudioStream* newCluster, bool keepTime) {
    if (static_cast<AudioStream*>(cluster) == newCluster) return;
    if (editHistory.getCount() > 0) {
        editHistory.removeAll();
        addChangeFlags(kChangeHistoryCut);
    }
    PMediaDescriptor::setFile(newCluster ? newCluster->getPath() : nullptr, 0);

    double factor = 1.0;
    if (keepTime && cluster && newCluster) {
        const double oldRate = cluster->getSampleRate();
        const double newRate = newCluster->getSampleRate();
        if (paclipUsableRate(oldRate) && paclipUsableRate(newRate)) factor = newRate / oldRate;
    } else {
        removeAllEvents();
        addChangeFlags(kChangeChildEvents);
    }

    AudioCluster* taken = nullptr;
    if (newCluster && newCluster->isA("AudioCluster")) {
        newCluster->addRefCount();
        taken = static_cast<AudioCluster*>(newCluster);
    } else if (newCluster) {
        taken = new AudioCluster(newCluster);
    }
    takeCluster(taken);

    if (!keepTime) {
        importFileAttributes();
    } else if (factor != 1.0) {
        applyClipRate(factor);
        addChangeFlags(kChangeClipRate);
    }
    addChangeFlags(kChangeAudioRange | kChangeNewCluster);
    AudioFile* first = getFirstFile();
    PMediaDescriptor::setFile(first ? first->getPath() : PMediaDescriptor::getFile(0), 0);
    changed();
}

PAudioImage* PAudioClip::getImage(bool /*create*/) { return nullptr; }

PAudioImage* PAudioClip::createImage(FPath* /*folder*/) { return nullptr; }

FPath* PAudioClip::imagesFolder(FPath* folder) {
    // Without a pool or a project folder only a given folder can hold the images.
    if (!folder || !folder->isA("FNPath")) return nullptr;
    auto* images = new FNPath("Images", *folder, kPathFolder);
    if (!FNFileSystem::program().fileExists(images) && !FNFileSystem::program().createFolder(images)) {
        images->releaseCount();
        return nullptr;
    }
    return images;
}

int32 PAudioClip::getBitsPerSample() const { return cluster ? cluster->getSampleSize() : 0; }

int32 PAudioClip::getChannelCount() const { return cluster ? cluster->getChannels() : 0; }

AudioFile* PAudioClip::getFirstFile() const { return cluster ? cluster->getAudioFile() : nullptr; }

KrMedia::PAttributes* PAudioClip::getFileAttributes() const {
    AudioFile* file = getFirstFile();
    return file ? &file->getAttributeSet() : nullptr;
}

bool PAudioClip::setFileInt(const char* name, int64 value) {
    KrMedia::PAttributes* attributes = getFileAttributes();
    if (!attributes) return false;
    TaggedValue tagged;
    tagged.setInt(value);
    return attributes->setAttribute(name, tagged, kAttrFlagsInfo) == Krelthorn::kResultOk;
}

bool PAudioClip::isFileUnrestricted() const {
    AudioFile* file = getFirstFile();
    return !file || (file->getFileFlags() & AudioFile::kRestricted) == 0;
}

bool PAudioClip::checkLengthChange() {
    if (!cluster) return false;
    const bool changedLength = cluster->fitFirstSegmentToFile();
    // The pool hears of the new length from the UI thread only; there is no pool to tell
    // in this build.
    if (changedLength && getPoolObject() && UController::isUiThread()) addChangeFlags(kChangeAudioRange);
    return changedLength;
}

bool PAudioClip::audioChanged(int64 /*startFrame*/, int64 frameCount) {
    if (frameCount == 0) return false;
    addChangeFlags(kChangeAudioRange);
    return true;
}

bool PAudioClip::audioReplaced(int64 /*startFrame*/, int64 frameCount) {
    if (frameCount == 0) return false;
    addChangeFlags(kChangeAudioRange | kChangeAudioReplaced);
    return true;
}
