#include "vizo/source/project/mroot.h"

#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mrootupdater.h"

CM_DEFINE_CLASS(MRoot, MEvent);

MRoot::MRoot() {
    setFlagBits(kRootNotActivated, true);
    updater = new MRootUpdater;
    updater->addDependent(this);
}

MRoot::MRoot(CmObject* ownerDocument) : MRoot() {
    document = ownerDocument;
    CmRef<MArrayNode> tracks(new MArrayNode);
    setNode(tracks.get());
}

MRoot::~MRoot() {
    setFlagBits(kRootNotActivated, true);
    if (updater) {
        // Queued nodes must not keep a mark of a queue that goes away, nor be told later.
        updater->clear();
        updater->removeDependent(this);
        updater->releaseCount();
        updater = nullptr;
    }
    setNode(nullptr);
}

void MRoot::update(CmObject* sender, std::int32_t message) {
    if (sender && sender == updater) updater->flush(this, message);
}

void MRoot::setLength(double newLength) {
    length = newLength > kMaxLength ? kMaxLength : newLength;
}

bool MRoot::setNode(MDataNode* node) {
    if (node == trackList) return true;
    if (node) node->addRefCount();
    MDataNode* old = trackList;
    trackList = node;
    if (old) {
        old->removeReferrer(this);
        old->setRoot(nullptr);
        old->releaseCount();
    }
    if (node) {
        node->addReferrer(this);
        node->setRoot(this);
    }
    return true;
}

bool MRoot::activate() {
    const bool result = MEvent::activate();
    setFlagBits(kRootNotActivated, false);
    return result;
}

bool MRoot::noteNodeChanged(MDataNode* node, std::int32_t message) {
    if (!updater || isBuildingOrDestroying()) return false;
    updater->addNode(node, message);
    return true;
}

void MRoot::forgetNode(MDataNode* node) {
    if (updater) updater->removeNode(node);
}

void MRoot::clearUpdater() {
    if (updater) updater->clear();
}

void MRoot::setChanging(bool end) {
    if (!updater) return;
    if (!end) {
        if (isChanging()) return;
        setRootFlags(kRootChanging, true);
        // Changes collected during the edit are delivered once, when it ends.
        updater->removeDependent(this);
        return;
    }
    if (!isChanging()) return;
    setRootFlags(kRootChanging, false);
    updater->addDependent(this);
    if (updater->getQueueCount() > 0) updater->deferUpdate(kCmChanged);
}
