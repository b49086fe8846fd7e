#include "vizo/source/project/msignaturetrack.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtempocommands.h"
#include "vizo/source/project/mtempomethods.h"

namespace {

constexpr std::int64_t kSigMaxTicks = std::numeric_limits<std::int64_t>::max();
// Positions beyond this are refused, so that bar arithmetic never overflows.
constexpr std::int64_t kSigPositionLimit = std::int64_t{1} << 61;
// Per stored signature in the binary form: position plus six int16 values.
constexpr Krelthorn::int64 kSigSmallestRecord32 = 4;
constexpr Krelthorn::int64 kSigSmallestRecord64 = 8;

const MSignatureMap kSigEmptyMap{};

std::int64_t sigFloorDiv(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::int64_t sigFloorMod(std::int64_t a, std::int64_t b) noexcept { return a - sigFloorDiv(a, b) * b; }

std::int64_t sigSaturatingAdd(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kSigMaxTicks : std::numeric_limits<std::int64_t>::min();
    return sum;
}

MTimeSignatureEvent* sigEventOf(MEvent* event) {
    return event && event->isA("MTimeSignatureEvent") ? static_cast<MTimeSignatureEvent*>(event) : nullptr;
}

MTimeSignatureEvent* sigNextEvent(MEvent* event) {
    return event ? sigEventOf(static_cast<MEvent*>(event->getNextLink())) : nullptr;
}

MTimeSignatureEvent* sigPreviousEvent(MEvent* event) {
    return event ? sigEventOf(static_cast<MEvent*>(event->getPreviousLink())) : nullptr;
}

MSignatureTrackNode* sigNodeOf(MDataNode* node) {
    return node && node->isA("MSignatureTrackNode") ? static_cast<MSignatureTrackNode*>(node) : nullptr;
}

// A bad stored signature reads as 4/4.
void sigSanitize(std::int16_t& numerator, std::int16_t& denominator) noexcept {
    if (!MSignature::isValid(numerator, denominator)) {
        numerator = 4;
        denominator = 4;
    }
}

}  // namespace

// ---------------------------------------------------------------- MTimeSignatureEvent

CM_DEFINE_CLASS(MTimeSignatureEvent, MEvent);

MTimeSignatureEvent::MTimeSignatureEvent(std::int64_t atPosition, std::int16_t newNumerator,
                                         std::int16_t newDenominator)
    : numerator(newNumerator), denominator(newDenominator) {
    setPosition(atPosition);
}

MTimeSignatureEvent::MTimeSignatureEvent(const MTimeSignatureEvent& other)
    : MEvent(other),
      Krelthorn::ISignatureObject(),
      position(other.position),
      numerator(other.numerator),
      denominator(other.denominator),
      subNumerator1(other.subNumerator1),
      subNumerator2(other.subNumerator2),
      subNumerator3(other.subNumerator3),
      signatureFlags(other.signatureFlags) {}

Krelthorn::tresult MTimeSignatureEvent::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (Krelthorn::uidEquals(iid, Krelthorn::ISignatureObject::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::ISignatureObject*>(this);
        return Krelthorn::kResultOk;
    }
    return MEvent::queryInterface(iid, obj);
}

void MTimeSignatureEvent::setPosition(std::int64_t ticks) noexcept {
    position = std::clamp<std::int64_t>(ticks, -kSigPositionLimit, kSigPositionLimit);
    // The signature at tick 0 can be neither deleted nor moved.
    setFlagBits(kDeleteInhibited | kPositionLocked, position == 0);
}

void MTimeSignatureEvent::setStart(double start) {
    if (!std::isfinite(start)) return;
    const double rounded = start + 0.5;
    const double limit = static_cast<double>(kSigPositionLimit);
    setPosition(static_cast<std::int64_t>(std::clamp(rounded, -limit, limit)));
}

std::int16_t MTimeSignatureEvent::getSubNumerator(std::int32_t which) const noexcept {
    switch (which) {
        case 1: return subNumerator1;
        case 2: return subNumerator2;
        case 3: return subNumerator3;
        default: return 0;
    }
}

void MTimeSignatureEvent::setSubNumerator(std::int32_t which, std::int16_t value) noexcept {
    switch (which) {
        case 1: subNumerator1 = value; break;
        case 2: subNumerator2 = value; break;
        case 3: subNumerator3 = value; break;
        default: break;
    }
}

Krelthorn::tresult MTimeSignatureEvent::setSignature(Krelthorn::FUnknown* /*context*/,
                                                     Krelthorn::int32 newNumerator,
                                                     Krelthorn::int32 newDenominator,
                                                     Krelthorn::FUnknown* edit) {
    // Collecting edits for a later undo step is not available yet.
    if (edit) return Krelthorn::kInvalidArgument;
    if (!MSignature::isValid(newNumerator, newDenominator)) return Krelthorn::kInvalidArgument;
    setValues(static_cast<std::int16_t>(newNumerator), static_cast<std::int16_t>(newDenominator));
    if (MSignatureTrackNode* node = sigNodeOf(getContainerNode())) {
        node->extendByEvent(this, true);
        node->publishSignatureMap();
    }
    return Krelthorn::kResultOk;
}

bool MTimeSignatureEvent::writeBinary(FBinaryArchive& archive) {
    if (!MEvent::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeInt64(position) || !stream->writeInt16(numerator) ||
        !stream->writeInt16(denominator) || !stream->writeInt16(subNumerator1) ||
        !stream->writeInt16(subNumerator2) || !stream->writeInt16(subNumerator3) ||
        !stream->writeInt16(static_cast<Krelthorn::int16>(signatureFlags))) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    return archive.getError() == kArchiveOk;
}

bool MTimeSignatureEvent::readBinary(FBinaryArchive& archive) {
    if (!MEvent::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    Krelthorn::int64 stored = 0;
    Krelthorn::int16 values[6] = {};
    if (!stream || !stream->readInt64(stored)) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    for (Krelthorn::int16& value : values) {
        if (!stream->readInt16(value)) {
            archive.setError(kArchiveReadFailed);
            return false;
        }
    }
    setPosition(stored);
    numerator = values[0];
    denominator = values[1];
    sigSanitize(numerator, denominator);
    subNumerator1 = values[2];
    subNumerator2 = values[3];
    subNumerator3 = values[4];
    signatureFlags = static_cast<std::uint16_t>(values[5]);
    return archive.getError() == kArchiveOk;
}

bool MTimeSignatureEvent::storeAttributes(FAttributes& attributes) {
    attributes.setInt("Position", position);
    attributes.setInt("Numerator", numerator);
    attributes.setInt("Denominator", denominator);
    if (subNumerator1 != 0) attributes.setInt("SubNumerator1", subNumerator1);
    if (subNumerator2 != 0) attributes.setInt("SubNumerator2", subNumerator2);
    if (subNumerator3 != 0) attributes.setInt("SubNumerator3", subNumerator3);
    if (signatureFlags != 0) attributes.setInt("Flags", signatureFlags);
    return true;
}

bool MTimeSignatureEvent::restoreAttributes(FAttributes& attributes) {
    Krelthorn::int64 stored = 0;
    if (attributes.getInt64("Position", stored)) setPosition(stored);
    attributes.getInt16("Numerator", numerator);
    attributes.getInt16("Denominator", denominator);
    sigSanitize(numerator, denominator);
    attributes.getInt16("SubNumerator1", subNumerator1);
    attributes.getInt16("SubNumerator2", subNumerator2);
    attributes.getInt16("SubNumerator3", subNumerator3);
    attributes.getUInt16("Flags", signatureFlags);
    return true;
}

// ---------------------------------------------------------------- MSignatureMap

void MSignatureMap::add(std::int64_t position, std::int16_t numerator, std::int16_t denominator) {
    Entry entry;
    entry.position = std::clamp<std::int64_t>(position, -kSigPositionLimit, kSigPositionLimit);
    entry.numerator = numerator;
    entry.denominator = denominator;
    entry.barLength = MSignature::barLength(numerator, denominator);
    entry.beatLength = std::max<std::int64_t>(1, MSignature::ticksPerBeat(denominator));
    if (!entries.empty()) {
        const Entry& previous = entries.back();
        // A region that does not end on a bar line loses its partial bar from the count.
        entry.barsBefore = previous.barsBefore +
                           std::max<std::int64_t>(0, (entry.position - previous.position) / previous.barLength);
    }
    entries.push_back(entry);
}

bool MSignatureMap::getBarInfo(double ticks, Krelthorn::BarInfo& info) const noexcept {
    if (entries.empty() || !std::isfinite(ticks)) return false;
    const double magnitude = std::fabs(ticks);
    const double whole = std::floor(magnitude + 0.0000001);
    const double fraction = magnitude - whole;
    // Beyond 2^63 the position cannot be rounded to whole ticks.
    if (whole + 0.5 >= 9223372036854775807.0) return false;
    std::int64_t d = static_cast<std::int64_t>(whole + 0.5);
    if (d == 2147483647) d = 2147483646;

    if (ticks >= 0) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const std::int64_t next = i + 1 < entries.size() ? entries[i + 1].position : kSigMaxTicks;
            if (d >= next) continue;
            const std::int64_t offset = d - e.position;
            const std::int64_t r = sigFloorMod(offset, e.barLength);
            const std::int64_t q = sigFloorDiv(offset, e.barLength);
            info.barStart = d - r;
            info.barEnd = std::min(sigSaturatingAdd(info.barStart, e.barLength), next);
            info.bar = e.barsBefore + q;
            info.beat = static_cast<Krelthorn::int32>(r / e.beatLength);
            info.tick = static_cast<double>(r % e.beatLength) + fraction;
            info.signaturePosition = e.position;
            info.nextSignaturePosition = next;
            info.numerator = e.numerator;
            info.denominator = e.denominator;
            return true;
        }
        return false;
    }

    // Before tick 0 the first signature counts backwards from 0.
    const Entry& first = entries.front();
    const std::int64_t h = d / first.barLength;
    const std::int64_t r = d % first.barLength;
    std::int64_t back = 0;
    if (r != 0) {
        back = first.barLength - r;
        info.bar = -h - 1;
    } else {
        info.bar = -h;
    }
    info.barStart = -(d + back);
    info.barEnd = std::min<std::int64_t>(info.barStart + first.barLength, 0);
    info.beat = static_cast<Krelthorn::int32>(back / first.beatLength);
    info.tick = static_cast<double>(back % first.beatLength) - fraction;
    info.signaturePosition = first.position;
    info.nextSignaturePosition = 0;
    info.numerator = first.numerator;
    info.denominator = first.denominator;
    return true;
}

double MSignatureMap::barToPpq(std::int64_t bar, std::int32_t beat, double tick) const noexcept {
    if (entries.empty()) return MSignature::kNoBarPosition;
    std::size_t region = 0;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        if (bar < entries[i + 1].barsBefore) break;
        region = i + 1;
    }
    const Entry& e = entries[region];
    return static_cast<double>(bar - e.barsBefore) * static_cast<double>(e.barLength) +
           static_cast<double>(e.position) + static_cast<double>(beat) * static_cast<double>(e.beatLength) +
           tick;
}

std::int64_t MSignatureMap::snapToBar(std::int64_t position, std::int32_t mode,
                                      std::int32_t threshold) const noexcept {
    if (position < 0) return 0;
    if (entries.empty()) return position;
    std::size_t ruling = 0;
    for (std::size_t i = 0; i < entries.size() && entries[i].position <= position; ++i) ruling = i;
    const Entry& e = entries[ruling];
    if (e.position == position) return position;
    const std::int64_t r = sigFloorMod(position - e.position, e.barLength);
    const std::int64_t previous = position - r;
    const std::int64_t next = sigSaturatingAdd(previous, e.barLength);
    switch (mode) {
        case 0: return r > e.barLength / 2 ? next : previous;
        case 2: return r > threshold ? next : previous;
        default: return previous;
    }
}

// ---------------------------------------------------------------- MSignatureTrackNode

CM_DEFINE_CLASS(MSignatureTrackNode, MListNode);

MSignatureTrackNode::MSignatureTrackNode() : MListNode(nullptr, true) {}

MSignatureTrackNode::MSignatureTrackNode(const MSignatureTrackNode& other) : MListNode(other) {
    publishSignatureMap();
}

MSignatureTrackNode::~MSignatureTrackNode() {
    delete current.exchange(nullptr);
    for (const MSignatureMap* map : retired) delete map;
}

MAccessor* MSignatureTrackNode::createAccessor(std::int32_t mode) {
    return new MSignatureTrackAccessor(this, mode);
}

bool MSignatureTrackNode::addEvent(MEvent* event) {
    const bool added = MListNode::addEvent(event);
    if (added) publishSignatureMap();
    return added;
}

bool MSignatureTrackNode::removeEvent(MEvent* event) {
    const bool removed = MListNode::removeEvent(event);
    if (removed) publishSignatureMap();
    return removed;
}

void MSignatureTrackNode::announceChanges() {
    publishSignatureMap();
    MListNode::announceChanges();
}

void MSignatureTrackNode::deferChanged(std::int32_t message) {
    publishSignatureMap();
    MListNode::deferChanged(message);
}

bool MSignatureTrackNode::readBinary(FBinaryArchive& archive) {
    const bool read = MListNode::readBinary(archive);
    publishSignatureMap();
    return read;
}

bool MSignatureTrackNode::restoreAttributes(FAttributes& attributes) {
    const bool restored = MListNode::restoreAttributes(attributes);
    publishSignatureMap();
    return restored;
}

void MSignatureTrackNode::publishSignatureMap() {
    auto* map = new MSignatureMap;
    for (CmIDLink* link = getList().getHead(); link; link = link->getNextLink()) {
        if (MTimeSignatureEvent* event = sigEventOf(static_cast<MEvent*>(link)))
            map->add(event->getPosition(), event->getNumeratorValue(), event->getDenominatorValue());
    }
    const MSignatureMap* old = current.exchange(map, std::memory_order_seq_cst);
    if (old) retired.push_back(old);
    freeRetired();
}

void MSignatureTrackNode::freeRetired() {
    // A reader pins before it loads the map: seeing no reader after the exchange means
    // every later reader loads the new map, so the old ones are free.
    if (retired.empty() || readers.load(std::memory_order_seq_cst) != 0) return;
    for (const MSignatureMap* map : retired) delete map;
    retired.clear();
}

MSignatureTrackNode::Reader::Reader(const MSignatureTrackNode& node) noexcept : owner(node) {
    owner.readers.fetch_add(1, std::memory_order_seq_cst);
    const MSignatureMap* loaded = owner.current.load(std::memory_order_seq_cst);
    pinned = loaded ? loaded : &kSigEmptyMap;
}

MSignatureTrackNode::Reader::~Reader() { owner.readers.fetch_sub(1, std::memory_order_seq_cst); }

// ---------------------------------------------------------------- MSignatureTrackAccessor

CmClassRecord MSignatureTrackAccessor::classRecord("MSignatureTrackAccessor", &MListAccessor::classRecord,
                                                   nullptr,
                                                   static_cast<std::uint16_t>(sizeof(MSignatureTrackAccessor)));

MSignatureTrackAccessor::MSignatureTrackAccessor(MSignatureTrackNode* walked, std::int32_t accessMode)
    : MListAccessor(walked, accessMode), signatureNode(walked) {}

MSignatureTrackAccessor::~MSignatureTrackAccessor() {
    // A write accessor publishes through the node's announcement; the unlocked editing
    // modes publish here.
    if (signatureNode && mode != kRead && mode != kWrite) signatureNode->publishSignatureMap();
}

void MSignatureTrackAccessor::shiftFrom(MEvent* from, std::int64_t delta) {
    if (delta == 0) return;
    for (MTimeSignatureEvent* event = sigEventOf(from); event; event = sigNextEvent(event)) {
        MDataNode* container = event->getContainerNode();
        if (container) container->extendByEvent(event, true);
        event->setPosition(event->getPosition() + delta);
        if (container) container->extendByEvent(event, true);
    }
}

bool MSignatureTrackAccessor::add(MEvent* event) {
    MTimeSignatureEvent* added = sigEventOf(event);
    // A signature list holds signatures only.
    if (!added || !MListAccessor::add(event)) return false;
    MTimeSignatureEvent* before = sigPreviousEvent(added);
    MTimeSignatureEvent* after = sigNextEvent(added);
    if (before && after) {
        // The bars between the new signature and the next one are now its bars.
        const std::int64_t bars = (after->getPosition() - added->getPosition()) / before->barLength();
        shiftFrom(after, bars * (added->barLength() - before->barLength()));
    }
    return true;
}

bool MSignatureTrackAccessor::remove(MEvent* event) {
    MTimeSignatureEvent* removed = sigEventOf(event);
    if (!removed || !holds(removed)) return MListAccessor::remove(event);
    MTimeSignatureEvent* before = sigPreviousEvent(removed);
    MTimeSignatureEvent* after = sigNextEvent(removed);
    std::int64_t shift = 0;
    if (before && after) {
        const std::int64_t bars = (after->getPosition() - removed->getPosition()) / removed->barLength();
        shift = bars * (before->barLength() - removed->barLength());
    }
    if (!MListAccessor::remove(event)) return false;
    shiftFrom(after, shift);
    return true;
}

// ---------------------------------------------------------------- MSignatureTrackEvent

CmClassRecord MSignatureTrackEvent::classRecord(
    "MSignatureTrackEvent", &MTrackEvent::classRecord, []() -> CmObject* { return new MSignatureTrackEvent; },
    static_cast<std::uint16_t>(sizeof(MSignatureTrackEvent)), MSignatureTrackEvent::kClassVersion);

MSignatureTrackEvent::MSignatureTrackEvent()
    : MTrackEvent(CmRef<MDataNode>(new MSignatureTrackNode).get(), nullptr) {
    setTrackFlagBits(kTrackProjectWide, true);
    setFlagBits(kCopyInhibited, true);
}

MSignatureTrackEvent::MSignatureTrackEvent(std::int16_t numerator, std::int16_t denominator)
    : MSignatureTrackEvent() {
    sigSanitize(numerator, denominator);
    if (MSignatureTrackNode* node = getSignatureNode()) {
        CmRef<MAccessor> access(node->createAccessor(MAccessor::kUnlocked));
        access->add(new MTimeSignatureEvent(0, numerator, denominator));
    }
}

CmObject* MSignatureTrackEvent::clone() const {
    auto* copy = new MSignatureTrackEvent;
    if (MSignatureTrackNode* source = getSignatureNode()) {
        // The copy's own node with clones of the signatures.
        CmRef<MDataNode> node(new MSignatureTrackNode(*source));
        copy->setNode(node.get());
    }
    return copy;
}

Krelthorn::tresult MSignatureTrackEvent::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (Krelthorn::uidEquals(iid, Krelthorn::ISignatureTrack::iid) ||
        Krelthorn::uidEquals(iid, Krelthorn::ISignatureTrackObsolete::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::ISignatureTrack*>(this);
        return Krelthorn::kResultOk;
    }
    return MTrackEvent::queryInterface(iid, obj);
}

MSignatureTrackNode* MSignatureTrackEvent::getSignatureNode() const {
    return sigNodeOf(MTrackEvent::getNode());
}

MDataNode* MSignatureTrackEvent::getNode() const {
    return baseFormOnly ? nullptr : MTrackEvent::getNode();
}

bool MSignatureTrackEvent::setNode(MDataNode* newNode) {
    if (baseFormOnly) return true;
    return MTrackEvent::setNode(newNode);
}

MEditMethods* MSignatureTrackEvent::getEditMethods() const { return MSignatureTrackEditMethods::instance(); }

void MSignatureTrackEvent::setRoot(MRoot* root) {
    if (MDataNode* node = MTrackEvent::getNode()) {
        TTimeDomain domain;
        if (root) domain.setMusical(root->getTempoTrackInterface(), this);
        node->setDomain(domain);
    }
    MTrackEvent::setRoot(root);
}

bool MSignatureTrackEvent::getBarInfo(double ticks, Krelthorn::BarInfo& info) {
    MSignatureTrackNode* node = getSignatureNode();
    if (!node) return false;
    MSignatureTrackNode::Reader reader(*node);
    return reader.map().getBarInfo(ticks, info);
}

double MSignatureTrackEvent::barToPpq(Krelthorn::int64 bar, Krelthorn::int32 beat, double tick) {
    MSignatureTrackNode* node = getSignatureNode();
    if (!node) return MSignature::kNoBarPosition;
    MSignatureTrackNode::Reader reader(*node);
    return reader.map().barToPpq(bar, beat, tick);
}

Krelthorn::int64 MSignatureTrackEvent::snapToBar(Krelthorn::int64 position, Krelthorn::int32 mode,
                                                 Krelthorn::int32 threshold) {
    MSignatureTrackNode* node = getSignatureNode();
    if (!node) return position < 0 ? 0 : position;
    MSignatureTrackNode::Reader reader(*node);
    return reader.map().snapToBar(position, mode, threshold);
}

bool MSignatureTrackEvent::hasSignatureEvents() {
    MSignatureTrackNode* node = getSignatureNode();
    if (!node) return false;
    MSignatureTrackNode::Reader reader(*node);
    return !reader.map().isEmpty();
}

Krelthorn::tresult MSignatureTrackEvent::setSignature(Krelthorn::int64 position, Krelthorn::int32 numerator,
                                                      Krelthorn::int32 denominator) {
    if (!MSignature::isValid(numerator, denominator) || position < 0 || position > kSigPositionLimit)
        return Krelthorn::kInvalidArgument;
    MSignatureTrackNode* node = getSignatureNode();
    if (!node) return Krelthorn::kResultFalse;
    MRoot* root = getRoot();
    if (root && (root->getFlags() & MRoot::kRootNotActivated) != 0) root = nullptr;

    // The look-up accessor (and the shared lock it may hold) ends before the command runs:
    // the command takes the lock exclusively.
    CmRef<MTimeSignatureEvent> existing;
    {
        CmRef<MAccessor> access(node->createAccessor(root ? MAccessor::kRead : MAccessor::kUnlocked));
        MTimeSignatureEvent* nearest = sigEventOf(access->seekNearest(static_cast<double>(position)));
        if (nearest && nearest->getPosition() == position) existing = CmRef<MTimeSignatureEvent>::share(nearest);
    }

    CmRef<MCommand> command;
    const char* text = nullptr;
    if (existing) {
        command.reset(new MTimeSignatureCommand(existing.get(), node, static_cast<std::int16_t>(numerator),
                                                static_cast<std::int16_t>(denominator)));
        text = "Modify Signature";
    } else {
        command.reset(new MInsertCommand(
            new MTimeSignatureEvent(position, static_cast<std::int16_t>(numerator),
                                    static_cast<std::int16_t>(denominator)),
            node));
        text = "Add Signature";
    }
    if (root)
        command->submit(text, root);
    else
        command->executeWithoutUndo();
    return Krelthorn::kResultOk;
}

bool MSignatureTrackEvent::alignToBars(MMacroCommand* macro) {
    MSignatureTrackNode* node = getSignatureNode();
    if (!node) return false;
    const std::int64_t total = node->getEventCount();
    // Each fix moves one signature back or removes it; this bounds a walk whose
    // commands were refused.
    std::int64_t budget = total * total + total + 1;
    bool changed = total == 0;
    while (budget-- > 0) {
        MTimeSignatureEvent* earlier = nullptr;
        MTimeSignatureEvent* later = nullptr;
        std::int64_t target = 0;
        {
            CmRef<MAccessor> access(node->createAccessor(MAccessor::kRead));
            MTimeSignatureEvent* previous = nullptr;
            for (MEvent* event = access->next(); event; event = access->next()) {
                MTimeSignatureEvent* signature = sigEventOf(event);
                if (!signature) continue;
                if (previous) {
                    const std::int64_t offset = signature->getPosition() - previous->getPosition();
                    if (offset == 0 || offset % previous->barLength() != 0) {
                        earlier = previous;
                        later = signature;
                        target = previous->getPosition() + (offset / previous->barLength()) * previous->barLength();
                        break;
                    }
                }
                previous = signature;
            }
        }
        if (!later) break;
        changed = true;
        const bool samePlace = later->getPosition() == earlier->getPosition() || target == earlier->getPosition();
        if (macro) {
            MCommand* command = samePlace
                                    ? static_cast<MCommand*>(new MRemoveCommand(later, node))
                                    : static_cast<MCommand*>(new MMoveInsideCommand(
                                          later, node, static_cast<double>(target), later->getPriority(), -1));
            command->executeWithoutUndo();
            if (!macro->addCommand(command)) command->releaseCount();
        } else {
            CmRef<MAccessor> access(node->createAccessor(MAccessor::kWrite));
            if (samePlace) {
                if (access->remove(later)) later->releaseCount();
            } else {
                // Moving goes through the list so that the order stays sorted.
                later->addRefCount();
                if (access->remove(later)) later->releaseCount();
                later->setPosition(target);
                if (!access->add(later)) later->releaseCount();
            }
        }
    }
    return changed;
}

void MSignatureTrackEvent::ensureDefaultSignature() {
    MSignatureTrackNode* node = getSignatureNode();
    if (!node) return;
    CmRef<MAccessor> access(node->createAccessor(MAccessor::kUnlocked));
    if (access->count() == 0) access->add(new MTimeSignatureEvent(0, 4, 4));
}

bool MSignatureTrackEvent::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    MSignatureTrackNode* node = getSignatureNode();
    if (!stream || !node) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    {
        CmRef<MAccessor> access(node->createAccessor(MAccessor::kRead));
        const Krelthorn::int32 count = node->getEventCount();
        if (!stream->writeInt32(count)) {
            archive.setError(kArchiveReadFailed);
            return false;
        }
        Krelthorn::int32 walked = 0;
        for (MEvent* event = access->next(); event; event = access->next()) {
            MTimeSignatureEvent* signature = sigEventOf(event);
            if (!signature) continue;
            ++walked;
            // Positions are written in 64 bits (class version 3): cutting them to 32 bits
            // would move far signatures.
            if (!stream->writeInt64(signature->getPosition()) ||
                !stream->writeInt16(signature->getNumeratorValue()) ||
                !stream->writeInt16(signature->getDenominatorValue()) ||
                !stream->writeInt16(signature->getSubNumerator(1)) ||
                !stream->writeInt16(signature->getSubNumerator(2)) ||
                !stream->writeInt16(signature->getSubNumerator(3)) ||
                !stream->writeInt16(static_cast<Krelthorn::int16>(signature->getSignatureFlags()))) {
                archive.setError(kArchiveReadFailed);
                return false;
            }
        }
        if (walked != count) {
            archive.setError(kArchiveReadFailed);
            return false;
        }
    }
    baseFormOnly = true;
    const bool written = MEvent::writeBinary(archive);
    baseFormOnly = false;
    return written && archive.getError() == kArchiveOk;
}

bool MSignatureTrackEvent::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    MSignatureTrackNode* node = getSignatureNode();
    if (!stream || !node) return false;
    const std::int32_t classVersion = archive.getClassVersion("MSignatureTrackEvent");
    const bool wide = classVersion >= 3;
    const bool trailing = archive.getVersion() > 0 || wide;

    Krelthorn::int32 count = 0;
    if (!stream->readInt32(count)) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    const Krelthorn::int64 recordSize = (wide ? kSigSmallestRecord64 : kSigSmallestRecord32) + 4 + (trailing ? 8 : 0);
    FStoredCount records(*stream, count < 1 ? 0 : count, recordSize);
    if (!records.fits()) {
        archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    std::vector<MTimeSignatureEvent*> read;
    bool failed = false;
    for (Krelthorn::int32 i = 0; i < count && !failed; ++i) {
        Krelthorn::int64 position = 0;
        Krelthorn::int16 values[6] = {};
        if (!records.next()) {
            failed = true;
            break;
        }
        if (wide) {
            failed = !stream->readInt64(position);
        } else {
            Krelthorn::int32 narrow = 0;
            failed = !stream->readInt32(narrow);
            position = narrow;
        }
        const int valueCount = trailing ? 6 : 2;
        for (int v = 0; v < valueCount && !failed; ++v) failed = !stream->readInt16(values[v]);
        if (failed) break;
        sigSanitize(values[0], values[1]);
        auto* signature = new MTimeSignatureEvent(std::max<std::int64_t>(0, position), values[0], values[1]);
        signature->setSubNumerator(1, values[2]);
        signature->setSubNumerator(2, values[3]);
        signature->setSubNumerator(3, values[4]);
        signature->setSignatureFlags(static_cast<std::uint16_t>(values[5]));
        read.push_back(signature);
    }
    if (failed) {
        for (MTimeSignatureEvent* signature : read) signature->releaseCount();
        archive.setError(kArchiveReadFailed);
        return false;
    }
    {
        CmRef<MAccessor> access(node->createAccessor(MAccessor::kUnlocked));
        access->removeAll();
        // Appended directly: stored signatures keep their positions.
        for (MTimeSignatureEvent* signature : read) {
            if (!node->addEvent(signature)) signature->releaseCount();
        }
    }
    ensureDefaultSignature();
    node->publishSignatureMap();

    if (classVersion >= 2) {
        baseFormOnly = true;
        const bool base = MEvent::readBinary(archive);
        baseFormOnly = false;
        if (!base) return false;
    }
    return archive.getError() == kArchiveOk;
}

bool MSignatureTrackEvent::storeAttributes(FAttributes& attributes) {
    MSignatureTrackNode* node = getSignatureNode();
    if (node) {
        CmRef<MAccessor> access(node->createAccessor(MAccessor::kRead));
        const bool presetOnly = FArchiveFlags::isSet(static_cast<std::uint32_t>(kStorePresetBit));
        for (MEvent* event = access->next(); event; event = access->next()) {
            MTimeSignatureEvent* signature = sigEventOf(event);
            if (!signature) continue;
            attributes.queueObject("SignatureEvent", signature, false);
            if (presetOnly) break;
        }
    }
    attributes.storeAdditionalAttributes(*this, FAttributes::kAdditionalAttributes);
    return true;
}

bool MSignatureTrackEvent::restoreAttributes(FAttributes& attributes) {
    MSignatureTrackNode* node = getSignatureNode();
    if (!node) return false;
    {
        CmRef<MAccessor> access(node->createAccessor(MAccessor::kUnlocked));
        access->removeAll();
        bool first = true;
        for (;;) {
            CmObject* object = attributes.unqueueObject("SignatureEvent");
            if (!object) break;
            MTimeSignatureEvent* signature = sigEventOf(dynamic_cast<MEvent*>(object));
            if (!signature) {
                object->releaseCount();
                break;
            }
            if (first) {
                signature->setPosition(0);
                first = false;
            }
            // Straight into the list: the stored positions already keep their bars.
            if (!node->addEvent(signature)) signature->releaseCount();
        }
    }
    ensureDefaultSignature();
    node->publishSignatureMap();
    attributes.restoreAdditionalAttributes(*this, FAttributes::kAdditionalAttributes, false);
    return true;
}
