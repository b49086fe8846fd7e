// MRoot: activation and deactivation, the studio state, the project's name, length and
// set-up, the modified state and the faces Krelthorn::IProject2 and
// Krelthorn::IProjectPrivate.
#include "vizo/source/project/mroot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstream.h"
#include "platform/files/filesystem.h"
#include "vizo/source/project/iprojectdocument.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/studio/pstudio.h"
#include "vizo/source/transport/tgtransport.h"

namespace {

// Sent to every track just before the project's tree activates.
constexpr const char* kRootActBeforeActivate = "Before Activate";
constexpr const char* kRootActUntitled = "Untitled";
constexpr const char* kRootActTrackCategory = "Track Class";
// The project path of a root without a document (an FNPath object).
constexpr std::uint32_t kRootActPathId = mEventAttributeId("PATH");

const char* rootActTranslate(const char* text) {
    const char* translated = gTranslator ? gTranslator->translate(text) : nullptr;
    return translated ? translated : text;
}

// Lower-cased ASCII letters, for comparing extensions as the file types do.
std::string rootActLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The text with the extension of the document's type: kept when its own extension is
// that one, else replaced (or added when it has none).
std::string rootActWithTypeExtension(const char* text, const std::string& extension) {
    std::string name(text);
    if (extension.empty()) return name;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && rootActLower(name.substr(dot + 1)) == rootActLower(extension))
        return name;
    if (dot != std::string::npos) name.erase(dot);
    return name + "." + extension;
}

}  // namespace

// --- interfaces ----------------------------------------------------------------------

Krelthorn::tresult MRoot::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && (Krelthorn::uidEquals(iid, Krelthorn::IProject::iid) ||
                Krelthorn::uidEquals(iid, Krelthorn::IProject2::iid))) {
        addRefCount();
        *obj = static_cast<Krelthorn::IProject2*>(&projectFace);
        return Krelthorn::kResultOk;
    }
    if (iid && Krelthorn::uidEquals(iid, Krelthorn::IProjectPrivate::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IProjectPrivate*>(&privateFace);
        return Krelthorn::kResultOk;
    }
    return MGroupEvent::queryInterface(iid, obj);
}

// --- activation ----------------------------------------------------------------------

bool MRoot::activate() {
    // Whoever is told may let go of the root.
    CmRef<MRoot> kept = CmRef<MRoot>::share(this);
    const bool wasModified = (rootFlags & kRootModified) != 0;
    setRootFlags(kRootActivating, true);

    if (TransportDevice* device = TransportDevice::get()) {
        device->setProjectEnd(TTime(TTimeDomain(), getLength()));
        device->setMarkerTrack(markerTrack ? static_cast<Krelthorn::IMarkerTrack*>(markerTrack) : nullptr);
    }
    if (projectSetup) projectSetup->apply();

    const bool result = restoreStudioState();

    if (TGTransport* transport = TGTransport::get()) {
        // The transport does not listen to the tracks' nodes: update forwards them.
        transport->setTempoTrack(getTempoTrackInterface());
        transport->setSignatureTrack(getSignatureTrackInterface());
    }

    // A marker track in the track list activates with the list.
    if (markerTrack && !markerTrack->getContainerNode()) markerTrack->activate();

    {
        CmLinkedList tracks;
        tracks.setOwnership(kCmSharing);
        MTrackEventCollector collector(tracks);
        if (MDataNode* list = getNode()) visitNodeWithoutContext(collector, list);
        collectGlobalTracks(tracks);
        CmRef<FMessage> before(new FMessage(kRootActBeforeActivate));
        for (std::unique_ptr<CmIterator> it = tracks.newIterator(); !it->isDone(); it->next())
            it->current()->handleMessage(before.get());
    }

    MEvent::activate();

    if (isBuildingOrDestroying()) {
        // The tree comes into use once, with the first activation.
        if (MDataNode* list = getNode(); list && list->getUseCount() == 0) attachTo(nullptr);
        if (markerTrack) {
            MDataNode* markers = markerTrack->getNode();
            if (markers && markers->getUseCount() == 0) markerTrack->attachTo(nullptr);
        }
        if (FDependencies* dependencies = FDependencies::getInstance()) dependencies->flushDeferred();
        setFlagBits(kRootNotActivated, false);
    }

    if (PStudio* studio = PStudio::get()) studio->updateDevicesForActiveProject();
    renumberMixerChannels();
    if (TransportDevice* device = TransportDevice::get())
        device->locate(device->getCursorTime(), TransportDevice::kLocateProjectSwitch);
    if (UController* controller = gController; controller && !idleClient) {
        controller->addIdleClient(this);
        idleClient = true;
    }
    if (IProjectDocument* owner = getProjectDocument()) owner->documentActivated();

    setRootFlags(kRootModified, wasModified);
    setRootFlags(kRootActivating, false);
    return result;
}

bool MRoot::restoreStudioState() {
    PStudio* studio = PStudio::get();
    // Without a studio the stored state waits for an activation that can use it.
    if (!studio) return true;
    if (pendingStudioState) {
        FStream* stream = std::exchange(pendingStudioState, nullptr);
        bool read = false;
        {
            FBinaryObjectArchive archive(stream, false);
            read = studio->readState(archive);
        }
        stream->releaseCount();
        return read;
    }
    if (studioSnapshot) {
        CmRef<FAttributes> snapshot(std::exchange(studioSnapshot, nullptr));
        return studio->restoreState(*snapshot);
    }
    studio->resetToDefault();
    return true;
}

bool MRoot::deactivate() {
    CmRef<MRoot> kept = CmRef<MRoot>::share(this);
    const bool wasModified = (rootFlags & kRootModified) != 0;
    const bool beingRemoved = (getFlags() & kRootBeingRemoved) != 0;

    if (IProjectDocument* owner = getProjectDocument()) owner->documentDeactivated();
    if (!beingRemoved) {
        setStudioSnapshot(nullptr);
        studioSnapshot = getStudioSnapshot();
    }
    MTrack::refreshAllActive();
    if (markerTrack && !markerTrack->getContainerNode()) markerTrack->deactivate();
    if (TransportDevice* device = TransportDevice::get()) device->setMarkerTrack(nullptr);
    if (TGTransport* transport = TGTransport::get()) {
        transport->setTempoTrack(nullptr);
        transport->setSignatureTrack(nullptr);
    }
    MEvent::deactivate();
    if (idleClient) {
        if (UController* controller = gController) controller->removeIdleClient(this);
        idleClient = false;
    }
    if (PStudio* studio = PStudio::get()) studio->resetToDefault();

    setRootFlags(kRootModified, wasModified);
    if (beingRemoved) {
        if (FDependencies* dependencies = FDependencies::getInstance()) dependencies->flushDeferred();
    }
    return true;
}

void MRoot::releaseActivationState() {
    if (idleClient) {
        if (UController* controller = gController) controller->removeIdleClient(this);
        idleClient = false;
    }
    releaseAndClear(pendingStudioState);
    releaseAndClear(studioSnapshot);
    releaseAndClear(cleanAction);
    storageListeners.clear();
    projectSetup = nullptr;
}

// --- studio state --------------------------------------------------------------------

FAttributes* MRoot::getStudioSnapshot() {
    if (studioSnapshot) {
        studioSnapshot->addRefCount();
        return studioSnapshot;
    }
    if (!isActiveRoot()) return nullptr;
    PStudio* studio = PStudio::get();
    if (!studio) return nullptr;
    CmRef<FAttributes> node(new FAttributes);
    if (!studio->storeState(*node)) return nullptr;
    return node.detach();
}

void MRoot::setStudioSnapshot(FAttributes* attributes) {
    // The caller's reference becomes the member's, also when it is the snapshot held
    // already (handed back after getStudioSnapshot): the old reference goes either way.
    FAttributes* old = std::exchange(studioSnapshot, attributes);
    if (old) old->releaseCount();
}

void MRoot::setPendingStudioState(FStream* stream) {
    FStream* old = std::exchange(pendingStudioState, stream);
    if (old && old != stream) old->releaseCount();
    if (stream) stream->rewind();
}

// --- length --------------------------------------------------------------------------

void MRoot::setLength(double newLength) {
    if (std::isnan(newLength)) return;
    double clamped = newLength > kMaxLength ? kMaxLength : newLength;
    if (clamped < 0.0) clamped = 0.0;
    if (clamped == getLength()) return;
    MGroupEvent::setLength(clamped);
    if (document) document->update(this, kCmChanged);
    if (isActiveRoot()) {
        if (TransportDevice* device = TransportDevice::get())
            device->setProjectEnd(TTime(TTimeDomain(), getLength()));
    }
}

void MRoot::growWhileRecording() {
    TGTransport* transport = TGTransport::get();
    if (!transport || !transport->isRecording()) return;
    const double position = transport->getPosition();
    if (getLength() < position + kRecordHeadroom) setLength(position + kRecordGrowth);
}

// --- set-up and document -------------------------------------------------------------

IProjectDocument* MRoot::getProjectDocument() const {
    return dynamic_cast<IProjectDocument*>(document);
}

double MRoot::getSampleRate() const {
    return projectSetup ? projectSetup->getEffectiveSampleRate() : kDefaultSampleRate;
}

double MRoot::getNominalSampleRate() const {
    return projectSetup ? projectSetup->getNominalSampleRate() : kDefaultSampleRate;
}

std::int32_t MRoot::getRecordFormat() const {
    return projectSetup ? projectSetup->getRecordFormat() : kDefaultRecordFormat;
}

FNPath* MRoot::getProjectPath() {
    if (document) {
        IProjectDocument* owner = getProjectDocument();
        return owner ? owner->getDocumentFile() : nullptr;
    }
    return static_cast<FNPath*>(getObjectAttributeById(kRootActPathId, "FNPath"));
}

// --- name ----------------------------------------------------------------------------

const char* MRoot::getName() {
    IProjectDocument* owner = getProjectDocument();
    nameText.assignChars("");
    if (owner) {
        if (FNPath* file = owner->getDocumentFile())
            nameText.assign(file->getName());
        else
            owner->getDocumentTitle(nameText);
    }
    if (nameText.length() == 0) nameText.assignChars(rootActTranslate(kRootActUntitled));
    return nameText.getText();
}

void MRoot::setName(const char* text) { (void)renameProject(text); }

bool MRoot::isPlainFileName(const char* name) {
    if (!name || !*name) return false;
    const std::size_t length = std::strlen(name);
    if (length > kMaxFileNameLength) return false;
    // ".." anywhere is refused with the separators: the name must stay in its folder
    // however the text is later taken apart.
    if (std::strstr(name, "..") || std::strcmp(name, ".") == 0) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

bool MRoot::renameProject(const char* text) {
    IProjectDocument* owner = getProjectDocument();
    if (!text || !owner) return false;
    FNPath* file = owner->getDocumentFile();
    if (!file) {
        owner->setDocumentTitle(text);
        return true;
    }
    // The text comes from components: only a plain name in the file's own folder, and
    // never over another file.
    if (!isPlainFileName(text)) return false;
    FString typeExtension;
    owner->getTypeExtension(typeExtension);
    const std::string name =
        rootActWithTypeExtension(text, typeExtension.getText() ? typeExtension.getText() : "");
    if (!isPlainFileName(name.c_str())) return false;
    const char* current = file->getName().getText();
    if (current && name == current) return true;

    FNPath target(*file);
    target.setName(name.c_str());
    std::string from, to;
    if (!FNFileSystem::diskPathOf(file, from) || !FNFileSystem::diskPathOf(&target, to)) return false;
    if (!Platform::renameNoReplace(from, to)) return false;

    CmRef<FNPath> old(new FNPath(*file));
    owner->setDocumentFile(target);
    if (FNFileSystem* files = FNFileSystem::getInstance())
        files->notifyFileChange(FNFileSystem::kFileMoved, &target, old.get());
    owner->reportDocumentChange();
    return true;
}

// --- modified state ------------------------------------------------------------------

bool MRoot::isModified() const {
    if ((rootFlags & kRootModified) != 0) return true;
    GAction* top = actionProcessor ? actionProcessor->getLastUndoable() : nullptr;
    return reinterpret_cast<std::intptr_t>(top) != cleanMark;
}

void MRoot::clearModified() {
    GAction* top = actionProcessor ? actionProcessor->getLastUndoable() : nullptr;
    if (top) top->addRefCount();
    releaseAndClear(cleanAction);
    cleanAction = top;
    cleanMark = reinterpret_cast<std::intptr_t>(top);
    setRootFlags(kRootModified, false);
}

// --- storage listeners ---------------------------------------------------------------

bool MRoot::addStorageNotification(Krelthorn::IProjectStorageNotification* listener) {
    if (!listener) return false;
    if (std::find(storageListeners.begin(), storageListeners.end(), listener) == storageListeners.end())
        storageListeners.push_back(listener);
    return true;
}

bool MRoot::removeStorageNotification(Krelthorn::IProjectStorageNotification* listener) {
    const auto found = std::find(storageListeners.begin(), storageListeners.end(), listener);
    if (found == storageListeners.end()) return false;
    storageListeners.erase(found);
    return true;
}

void MRoot::notifyAboutToStore() {
    // A copy: a listener may add or remove listeners while it is told.
    const std::vector<Krelthorn::IProjectStorageNotification*> listeners = storageListeners;
    for (Krelthorn::IProjectStorageNotification* listener : listeners) {
        if (std::find(storageListeners.begin(), storageListeners.end(), listener) == storageListeners.end())
            continue;
        listener->aboutToStore(&projectFace);
    }
}

// --- tracks by class name ------------------------------------------------------------

MEvent* MRoot::createTrack(const char* className) {
    if (!className || !*className) return nullptr;
    CmRef<CmObject> made(
        FComponentRegistry::getInstance().createInstance(this, kRootActTrackCategory, className));
    if (!made || !made->isA("MEvent")) return nullptr;
    return static_cast<MEvent*>(made.detach());
}

// --- Krelthorn::IProject2 ------------------------------------------------------------

double MRoot::ProjectFace::getLength() { return root.getLength(); }

Krelthorn::tresult MRoot::ProjectFace::setLength(double seconds) {
    if (std::isnan(seconds)) return Krelthorn::kInvalidArgument;
    root.setLength(seconds);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult MRoot::ProjectFace::updateLength() {
    return root.extendToContent() ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult MRoot::ProjectFace::setName(const char* name) {
    if (!name) return Krelthorn::kInvalidArgument;
    return root.renameProject(name) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

float MRoot::ProjectFace::getSampleRate() { return static_cast<float>(root.getNominalSampleRate()); }

Krelthorn::int32 MRoot::ProjectFace::getRecordFormat() { return root.getRecordFormat(); }

Krelthorn::IHostPath* MRoot::ProjectFace::getWorkingDirectory() {
    FNPath* folder = root.getWorkingDirectory();
    return folder ? static_cast<Krelthorn::IHostPath*>(folder) : nullptr;
}

Krelthorn::IHostPath* MRoot::ProjectFace::getProjectPath() {
    FNPath* path = root.getProjectPath();
    return path ? static_cast<Krelthorn::IHostPath*>(path) : nullptr;
}

// The pool comes with its subsystem; until then a project has none to offer.
Krelthorn::FUnknown* MRoot::ProjectFace::getPool() { return nullptr; }

Krelthorn::IMarkerTrack* MRoot::ProjectFace::getMarkerTrack() {
    MMarkerTrackEvent* track = root.getMarkerTrack();
    return track ? static_cast<Krelthorn::IMarkerTrack*>(track) : nullptr;
}

Krelthorn::ITempoTrack* MRoot::ProjectFace::getTempoTrack() { return root.getTempoTrackInterface(); }

Krelthorn::ISignatureTrack* MRoot::ProjectFace::getSignatureTrack() {
    return root.getSignatureTrackInterface();
}

// No window shows a project until the window system exists.
Krelthorn::FUnknown* MRoot::ProjectFace::getWindow() { return nullptr; }

Krelthorn::IProjectContext* MRoot::ProjectFace::getContext(Krelthorn::FUnknown* object) {
    MEvent* event = &root;
    if (object) {
        // Only the program's own events: a foreign object is never taken for one.
        event = static_cast<MEvent*>(objectFromUnknown(object, "MEvent"));
        if (!event) return nullptr;
    }
    MEditContext* context = root.getContext(event);
    return context ? static_cast<Krelthorn::IProjectContext*>(context) : nullptr;
}

Krelthorn::FUnknown* MRoot::ProjectFace::createTrack(const char* className) {
    MEvent* track = root.createTrack(className);
    return track ? static_cast<Krelthorn::FUnknown*>(static_cast<CmObject*>(track)) : nullptr;
}

Krelthorn::tresult MRoot::ProjectFace::isClosing() {
    return (root.getFlags() & kRootBeingRemoved) != 0 ? Krelthorn::kResultTrue : Krelthorn::kResultFalse;
}

Krelthorn::tresult MRoot::ProjectFace::addStorageNotification(
    Krelthorn::IProjectStorageNotification* listener) {
    return root.addStorageNotification(listener) ? Krelthorn::kResultOk : Krelthorn::kInvalidArgument;
}

Krelthorn::tresult MRoot::ProjectFace::removeStorageNotification(
    Krelthorn::IProjectStorageNotification* listener) {
    return root.removeStorageNotification(listener) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult MRoot::ProjectFace::isModified() {
    return root.isModified() ? Krelthorn::kResultTrue : Krelthorn::kResultFalse;
}

Krelthorn::tresult MRoot::ProjectFace::setModified() {
    root.setModified();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult MRoot::ProjectFace::clearModified() {
    root.clearModified();
    return Krelthorn::kResultOk;
}

// --- Krelthorn::IProjectPrivate ------------------------------------------------------

Krelthorn::tresult MRoot::PrivateFace::getDocumentPath(Krelthorn::IStringResult* receiver) {
    if (!receiver) return Krelthorn::kInvalidArgument;
    IProjectDocument* owner = root.getProjectDocument();
    FNPath* file = owner ? owner->getDocumentFile() : nullptr;
    if (!file) return Krelthorn::kResultFalse;
    FString text;
    if (!file->getFullPath(text)) return Krelthorn::kResultFalse;
    receiver->setText(text.getText() ? text.getText() : "");
    return Krelthorn::kResultTrue;
}

Krelthorn::tresult MRoot::PrivateFace::isActivating() {
    return (root.getRootFlags() & kRootActivating) != 0 ? Krelthorn::kResultTrue : Krelthorn::kResultFalse;
}
