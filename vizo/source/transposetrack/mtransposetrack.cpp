#include "vizo/source/transposetrack/mtransposetrack.h"

#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackkinds.h"
#include "vizo/source/transposetrack/mtransposeevent.h"

CM_DEFINE_CLASS(MTransposeTrackNode, MListNode);
CM_DEFINE_CLASS(MTransposeTrackAccessor, MListAccessor);
CM_DEFINE_CLASS(MTransposeTrackEvent, MTrackEvent);

namespace {

constexpr Krelthorn::int32 kTptTrackClassFlags = 1;
constexpr const char* kTptTrackClassCategory = "Track Class";
constexpr const char* kTptBeforeActivate = "Before Activate";
constexpr const char* kTptBoundMember = "bound";

ITransposeTrackContext* tptContext = nullptr;

void tptInvalidate() {
    if (tptContext) tptContext->invalidateTransposedTracks();
}

void tptTellTrack(MTransposeTrackEvent* track) {
    if (tptContext) tptContext->setTransposeTrack(track);
}

// The root's tempo and signature tracks as the default track domain asks for them.
class TptRootTracks : public ITrackKindProject {
public:
    explicit TptRootTracks(MRoot* owner) noexcept : root(owner) {}
    Krelthorn::ITempoTrack* getTempoTrack() override { return root->getTempoTrackInterface(); }
    Krelthorn::ISignatureTrack* getSignatureTrack() override {
        return root->getSignatureTrackInterface();
    }

private:
    MRoot* root;
};

const char* tptTranslatedName() {
    static TranslatableText name{MTransposeTrackEvent::kDefaultName};
    return name.text();
}

// The registry's factory: a transpose track for a project root only.
CmObject* tptCreateForRegistry(CmObject* context, FComponentDescription* /*description*/) {
    if (!context || !context->isA("MRoot")) return nullptr;
    auto* track = new MTransposeTrackEvent(static_cast<MRoot*>(context), tptTranslatedName());
    return static_cast<MEvent*>(track);
}

bool tptRegisterTrackClass() {
    registerTransposeTrackClass();
    return true;
}

const FPreInitializer tptPreInitializer(&tptRegisterTrackClass, "MTransposeTrackEvent", 0);

}  // namespace

void mSetTransposeTrackContext(ITransposeTrackContext* context) noexcept { tptContext = context; }

ITransposeTrackContext* mGetTransposeTrackContext() noexcept { return tptContext; }

bool registerTransposeTrackClass() {
    static bool registered = false;
    if (registered) return true;
    registered = FComponentRegistry::getInstance().registerClass(
        kTptTrackClassCategory, MTransposeTrackEvent::kTrackClassName, kTptTrackClassFlags,
        &tptCreateForRegistry);
    if (FDefaults* section =
            FDefaultPool::program().getSection(MTransposeTrackEvent::kDefaultsSection))
        section->initInt(MTransposeTrackEvent::kUseBoundingKey, 1);
    return registered;
}

// ---------------------------------------------------------------- node, accessor, strategy

MAccessor* MTransposeTrackNode::createAccessor(std::int32_t mode) {
    return new MTransposeTrackAccessor(this, mode);
}

MTransposeTrackEditMethods* MTransposeTrackEditMethods::instance() {
    static MTransposeTrackEditMethods shared;
    return &shared;
}

bool MTransposeTrackEditMethods::acceptsEvent(MEvent* event, MContext* /*context*/) {
    return event && event->isA("MTransposeEvent");
}

MEvent* MTransposeTrackEditMethods::createEvent(MContext* /*context*/, std::uint8_t /*kind*/) {
    return new MTransposeEvent;
}

// ---------------------------------------------------------------- MTransposeTrackEvent

MTransposeTrackEvent::MTransposeTrackEvent() {
    setTrackFlagBits(kTrackProjectWide, true);
    setCopyAllowed(false);
    applyDefaultBound();
}

MTransposeTrackEvent::MTransposeTrackEvent(MRoot* root, const char* name)
    : MTrackEvent(CmRef<MDataNode>(new MTransposeTrackNode(name)).get(),
                  CmRef<MTrack>(new MTrack(root, PDeviceConnection())).get()) {
    setTrackFlagBits(kTrackProjectWide, true);
    setCopyAllowed(false);
    applyDefaultBound();
    if (root) {
        TptRootTracks tracks(root);
        applyDefaultTrackDomain(this, &tracks);
    }
}

MTransposeTrackEvent::~MTransposeTrackEvent() {
    // The last transpose track that goes decides how the next new one starts.
    if (FDefaults* section = FDefaultPool::program().getSection(kDefaultsSection))
        section->setInt(kUseBoundingKey, isBound() ? 1 : 0);
}

void MTransposeTrackEvent::applyDefaultBound() {
    FDefaults* section = FDefaultPool::program().getSection(kDefaultsSection);
    setTrackFlagBits(kTrackBound, section && section->getInt(kUseBoundingKey) > 0);
}

void MTransposeTrackEvent::setBoundTranspose(bool on, bool withoutInvalidation) {
    if (on == isBound()) return;
    setTrackFlagBits(kTrackBound, on);
    if (!withoutInvalidation) tptInvalidate();
}

MTransposeTrackNode* MTransposeTrackEvent::getTransposeNode() const {
    MDataNode* held = getNode();
    return held && held->isA("MTransposeTrackNode") ? static_cast<MTransposeTrackNode*>(held)
                                                    : nullptr;
}

void MTransposeTrackEvent::update(CmObject* changedObject, std::int32_t message) {
    MDataNode* own = getNode();
    if (own && changedObject == own &&
        (own->getChangeFlags() & (MDataNode::kChangeEvents | MDataNode::kChangeTrackEvent)) != 0) {
        MRoot* root = getRoot();
        // While an editor drags, the tracks are rebuilt once the drag ends.
        if (root && (root->getRootFlags() & MRoot::kRootManipulating) == 0) tptInvalidate();
    }
    MTrackEvent::update(changedObject, message);
}

bool MTransposeTrackEvent::writeBinary(FBinaryArchive& archive) {
    const bool bound = isBound();
    if (bound) setIntIdAttribute(kBoundAttributeId, 1);
    const bool written = MTrackEvent::writeBinary(archive);
    // Only for the time of writing: the list never keeps it.
    if (bound) removeAttributeById(kBoundAttributeId);
    return written && archive.getError() == kArchiveOk;
}

bool MTransposeTrackEvent::readBinary(FBinaryArchive& archive) {
    const bool read = MTrackEvent::readBinary(archive);
    const bool bound = hasAttributeById(kBoundAttributeId);
    if (bound) removeAttributeById(kBoundAttributeId);
    setTrackFlagBits(kTrackBound, bound);
    return read && archive.getError() == kArchiveOk;
}

bool MTransposeTrackEvent::storeAttributes(FAttributes& attributes) {
    if (!MTrackEvent::storeAttributes(attributes)) return false;
    if (isBound()) attributes.setInt(kTptBoundMember, 1);
    return true;
}

bool MTransposeTrackEvent::restoreAttributes(FAttributes& attributes) {
    const bool restored = MTrackEvent::restoreAttributes(attributes);
    Krelthorn::int64 bound = 0;
    setTrackFlagBits(kTrackBound, attributes.getInt64(kTptBoundMember, bound) && bound >= 1);
    return restored;
}

std::int32_t MTransposeTrackEvent::handleMessage(FMessage* message) {
    if (message && message->hasName(kTptBeforeActivate)) {
        tptTellTrack(this);
        return 1;
    }
    return MTrackEvent::handleMessage(message);
}

MEvent* MTransposeTrackEvent::copy(Krelthorn::int32 /*mode*/) { return nullptr; }

bool MTransposeTrackEvent::activate() {
    tptTellTrack(this);
    return MTrackEvent::activate();
}

bool MTransposeTrackEvent::deactivate() {
    tptTellTrack(nullptr);
    return MTrackEvent::deactivate();
}

MEditMethods* MTransposeTrackEvent::getEditMethods() const {
    return MTransposeTrackEditMethods::instance();
}

bool MTransposeTrackEvent::isKind(const char* kind) {
    if (mEventKindIs(kind, "transpose")) return true;
    return MTrackEvent::isKind(kind);
}
