#include "vizo/source/audiofile/aspeakerarrangement.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "frame/source/base/translationtable.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(ASpeakerProperty, CmObject);
CM_DEFINE_CLASS(ASpeakerArrangement, CmObject);

namespace {

enum class SpkGroup : std::uint8_t { kNone, kFront, kRear };

struct SpkSpeakerRow {
    const char* shortName;
    bool shortTranslated;  // "M", "L", "R" and "C" stay as they are in every language
    const char* longName;
    const char* keyName;
    std::uint32_t maskBit;
    SpkGroup group;
};

// Indexed by speaker type code.
constexpr SpkSpeakerRow kSpkSpeakers[ASpeakerProperty::kKnownCount] = {
    {"M", false, "Mono", "mono", 0x1, SpkGroup::kFront},
    {"L", false, "Left", "left", 0x1, SpkGroup::kFront},
    {"R", false, "Right", "right", 0x2, SpkGroup::kFront},
    {"C", false, "Center", "center", 0x4, SpkGroup::kFront},
    {"Lfe", true, "Lfe", "lfe", 0x8, SpkGroup::kNone},
    {"Ls", true, "Left Surround", "left surround", 0x10, SpkGroup::kRear},
    {"Rs", true, "Right Surround", "right surround", 0x20, SpkGroup::kRear},
    {"Lc", true, "Left of Center", "left of center", 0x40, SpkGroup::kFront},
    {"Rc", true, "Right of Center", "right of center", 0x80, SpkGroup::kFront},
    {"S", true, "Center Surround", "center surround", 0x100, SpkGroup::kRear},
    {"Sl", true, "Side Left", "side left", 0x200, SpkGroup::kNone},
    {"Sr", true, "Side Right", "side right", 0x400, SpkGroup::kNone},
    {"Tm", true, "Top Middle", "top middle", 0x800, SpkGroup::kNone},
    {"Tfl", true, "Top Front Left", "top front left", 0x1000, SpkGroup::kFront},
    {"Tfc", true, "Top Front Center", "top front center", 0x2000, SpkGroup::kFront},
    {"Tfr", true, "Top Front Right", "top front right", 0x4000, SpkGroup::kFront},
    {"Trl", true, "Top Rear Left", "top rear left", 0x8000, SpkGroup::kRear},
    {"Trc", true, "Top Rear Center", "top rear center", 0x10000, SpkGroup::kRear},
    {"Trr", true, "Top Rear Right", "top rear right", 0x20000, SpkGroup::kRear},
    {"Lfe2", true, "Lfe2", "lfe2", 0x40000, SpkGroup::kNone},
};

constexpr const char* kSpkUnknownName = "XXX";
constexpr const char* kSpkUndefinedName = "Undefined";
constexpr const char* kSpkUndefinedKey = "undefined";

const char* spkTranslated(const char* text) {
    return gTranslator ? gTranslator->translate(text) : text;
}

bool spkIsKnown(std::int32_t type) noexcept {
    return type >= 0 && type < ASpeakerProperty::kKnownCount;
}

// Speaker codes in channel order, terminated by -1 (no list ends with a numbered
// undefined channel).
constexpr std::int32_t kSpkEnd = -1;

enum : std::int32_t {
    kSpkM = ASpeakerProperty::kMono,
    kSpkL = ASpeakerProperty::kLeft,
    kSpkR = ASpeakerProperty::kRight,
    kSpkC = ASpeakerProperty::kCenter,
    kSpkLfe = ASpeakerProperty::kLfe,
    kSpkLs = ASpeakerProperty::kLeftSurround,
    kSpkRs = ASpeakerProperty::kRightSurround,
    kSpkLc = ASpeakerProperty::kLeftOfCenter,
    kSpkRc = ASpeakerProperty::kRightOfCenter,
    kSpkS = ASpeakerProperty::kCenterSurround,
    kSpkSl = ASpeakerProperty::kSideLeft,
    kSpkSr = ASpeakerProperty::kSideRight,
    kSpkTfl = ASpeakerProperty::kTopFrontLeft,
    kSpkTfc = ASpeakerProperty::kTopFrontCenter,
    kSpkTfr = ASpeakerProperty::kTopFrontRight,
    kSpkTrl = ASpeakerProperty::kTopRearLeft,
    kSpkTrr = ASpeakerProperty::kTopRearRight,
    kSpkLfe2 = ASpeakerProperty::kLfe2,
};

struct SpkTypeRow {
    const char* longName;  // null: the code names no type
    const char* shortName;
    std::int32_t speakers[15];
};

// Indexed by arrangement type code. The channel order of a list is not always the
// order of its short name. 12.2 and Cube have no list of their own in the catalogue;
// they are built in the order of their short names, which is the order of their
// channel-mask bits, so a file with that mask gets them in its own channel order.
constexpr SpkTypeRow kSpkTypes[ASpeakerArrangement::kTypeLast + 1] = {
    {"Mono", "M", {kSpkM, kSpkEnd}},
    {"Stereo", "L R", {kSpkL, kSpkR, kSpkEnd}},
    {"Stereo (Ls Rs)", "Ls Rs", {kSpkLs, kSpkRs, kSpkEnd}},
    {"Stereo (Lc Rc)", "Lc Rc", {kSpkLc, kSpkRc, kSpkEnd}},
    {"Stereo (Sl Sr)", "Sl Sr", {kSpkSl, kSpkSr, kSpkEnd}},
    {"Stereo (C Lfe)", "C Lfe", {kSpkC, kSpkLfe, kSpkEnd}},
    {"LRC", "L R C", {kSpkL, kSpkC, kSpkR, kSpkEnd}},
    {"LRS", "L R S", {kSpkL, kSpkR, kSpkS, kSpkEnd}},
    {"LRC+Lfe", "L R C Lfe", {kSpkL, kSpkC, kSpkR, kSpkLfe, kSpkEnd}},
    {"LRS+Lfe", "L R Lfe S", {kSpkL, kSpkR, kSpkS, kSpkLfe, kSpkEnd}},
    {"LRCS", "L R C S", {kSpkL, kSpkC, kSpkR, kSpkS, kSpkEnd}},
    {"Quadro", "L R Ls Rs", {kSpkL, kSpkR, kSpkLs, kSpkRs, kSpkEnd}},
    {"LRCS+Lfe", "L R C Lfe S", {kSpkL, kSpkC, kSpkR, kSpkS, kSpkLfe, kSpkEnd}},
    {"Quadro+Lfe", "L R Lfe Ls Rs", {kSpkL, kSpkR, kSpkLs, kSpkRs, kSpkLfe, kSpkEnd}},
    {"5.0", "L R C Ls Rs", {kSpkL, kSpkR, kSpkLs, kSpkRs, kSpkC, kSpkEnd}},
    {"5.1", "L R C Lfe Ls Rs", {kSpkL, kSpkR, kSpkLs, kSpkRs, kSpkC, kSpkLfe, kSpkEnd}},
    {"6.0 Cine", "L R C Ls Rs Cs", {kSpkL, kSpkR, kSpkLs, kSpkRs, kSpkC, kSpkS, kSpkEnd}},
    {"6.0 Music", "L R Ls Rs Sl Sr", {kSpkL, kSpkR, kSpkSl, kSpkSr, kSpkLs, kSpkRs, kSpkEnd}},
    {"6.1 Cine", "L R C Lfe Ls Rs Cs",
     {kSpkL, kSpkR, kSpkLs, kSpkRs, kSpkC, kSpkS, kSpkLfe, kSpkEnd}},
    {"6.1 Music", "L R Lfe Ls Rs Sl Sr",
     {kSpkL, kSpkR, kSpkSl, kSpkSr, kSpkLs, kSpkRs, kSpkLfe, kSpkEnd}},
    {"7.0 Cine", "L R C Ls Rs Lc Rc",
     {kSpkL, kSpkR, kSpkLc, kSpkRc, kSpkLs, kSpkRs, kSpkC, kSpkEnd}},
    {"7.0 Music", "L R C Ls Rs Sl Sr",
     {kSpkL, kSpkR, kSpkSl, kSpkSr, kSpkLs, kSpkRs, kSpkC, kSpkEnd}},
    {"7.1 Cine", "L R C Lfe Ls Rs Lc Rc",
     {kSpkL, kSpkR, kSpkLc, kSpkRc, kSpkLs, kSpkRs, kSpkC, kSpkLfe, kSpkEnd}},
    {"7.1 Music", "L R C Lfe Ls Rs Sl Sr",
     {kSpkL, kSpkR, kSpkSl, kSpkSr, kSpkLs, kSpkRs, kSpkC, kSpkLfe, kSpkEnd}},
    {"8.0 Cine", "L R C Ls Rs Lc Rc Cs",
     {kSpkL, kSpkR, kSpkLc, kSpkRc, kSpkLs, kSpkRs, kSpkC, kSpkS, kSpkEnd}},
    {"8.0 Music", "L R C Ls Rs Cs Sl Sr",
     {kSpkL, kSpkR, kSpkSl, kSpkSr, kSpkLs, kSpkRs, kSpkC, kSpkS, kSpkEnd}},
    {"8.1 Cine", "L R C Lfe Ls Rs Lc Rc Cs",
     {kSpkL, kSpkR, kSpkLc, kSpkRc, kSpkLs, kSpkRs, kSpkC, kSpkS, kSpkLfe, kSpkEnd}},
    {"8.1 Music", "L R C Lfe Ls Rs Cs Sl Sr",
     {kSpkL, kSpkR, kSpkSl, kSpkSr, kSpkLs, kSpkRs, kSpkC, kSpkS, kSpkLfe, kSpkEnd}},
    {"10.2", "L R C Lfe Ls Rs Tfl Tfc Tfr Trl Trr Lfe2",
     {kSpkL, kSpkR, kSpkLs, kSpkRs, kSpkC, kSpkLfe, kSpkTfl, kSpkTfr, kSpkTrl, kSpkTrr, kSpkTfc,
      kSpkLfe2, kSpkEnd}},
    {nullptr, nullptr, {kSpkEnd}},
    {"12.2", "L R C Lfe Ls Rs Lc Rc Tfl Tfc Tfr Trl Trr Lfe2",
     {kSpkL, kSpkR, kSpkC, kSpkLfe, kSpkLs, kSpkRs, kSpkLc, kSpkRc, kSpkTfl, kSpkTfc, kSpkTfr,
      kSpkTrl, kSpkTrr, kSpkLfe2, kSpkEnd}},
    {"Cube", "L R Ls Rs Tfl Tfr Trl Trr",
     {kSpkL, kSpkR, kSpkLs, kSpkRs, kSpkTfl, kSpkTfr, kSpkTrl, kSpkTrr, kSpkEnd}},
};

// Each speaker's binary form is one 32-bit integer.
constexpr Krelthorn::int64 kSpkStoredSpeakerBytes = 4;

}  // namespace

// ---------------------------------------------------------------- ASpeakerProperty

std::int32_t ASpeakerProperty::normalizeType(std::int32_t code) noexcept {
    if (code == 0) return kLeft;
    if (code == std::numeric_limits<std::int32_t>::min()) return kUndefined;
    return code < 0 ? -code : code;
}

bool ASpeakerProperty::isEqual(const CmObject* other) const {
    if (!other || !other->isTypeOf("ASpeakerProperty")) return false;
    const auto* speaker = static_cast<const ASpeakerProperty*>(other);
    return normalizeType(type) == normalizeType(speaker->type);
}

std::int32_t ASpeakerProperty::compare(const CmObject* other) const {
    if (!other || !other->isA("ASpeakerProperty")) return 0;
    const std::int32_t a = normalizeType(type);
    const std::int32_t b = normalizeType(static_cast<const ASpeakerProperty*>(other)->type);
    if (a == kUndefined) return b == kUndefined ? 0 : -1;
    if (b == kUndefined) return 1;
    if (a == b) return 0;
    return a > b ? 1 : -1;
}

bool ASpeakerProperty::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    Krelthorn::int32 stored = 0;
    if (!stream || !stream->readInt32(stored)) return archive.failed();
    type = stored;
    return archive.getError() == kArchiveOk;
}

bool ASpeakerProperty::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeInt32(type)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

void ASpeakerProperty::getShortName(Krelthorn::String& name) const {
    if (spkIsKnown(type)) {
        const SpkSpeakerRow& row = kSpkSpeakers[type];
        name.assignChars(row.shortTranslated ? spkTranslated(row.shortName) : row.shortName);
    } else if (type < 0) {
        // Widened: the lowest code has no positive 32-bit counterpart.
        name.printf("U%lld", -static_cast<long long>(type));
    } else {
        name.assignChars(kSpkUnknownName);
    }
}

void ASpeakerProperty::getLongName(Krelthorn::String& name) const {
    if (spkIsKnown(type)) {
        name.assignChars(spkTranslated(kSpkSpeakers[type].longName));
    } else if (type < 0) {
        name.printf("U%lld", -static_cast<long long>(type));
    } else {
        name.assignChars(kSpkUnknownName);
    }
}

const char* ASpeakerProperty::getDisplayName() const {
    if (spkIsKnown(type)) return spkTranslated(kSpkSpeakers[type].longName);
    if (type == kUndefined) return spkTranslated(kSpkUndefinedName);
    return nullptr;
}

const char* ASpeakerProperty::getKeyName() const {
    if (spkIsKnown(type)) return kSpkSpeakers[type].keyName;
    if (type == kUndefined) return kSpkUndefinedKey;
    return nullptr;
}

bool ASpeakerProperty::setFromKeyName(const char* name) {
    if (!name) return false;
    const Krelthorn::String wanted(name);
    for (std::int32_t code = 0; code < kKnownCount; ++code) {
        if (wanted.compareChars(kSpkSpeakers[code].keyName, Krelthorn::kCompareCaseInsensitive) == 0) {
            type = code;
            return true;
        }
    }
    if (wanted.compareChars(kSpkUndefinedKey, Krelthorn::kCompareCaseInsensitive) == 0) {
        type = kUndefined;
        return true;
    }
    return false;
}

std::int32_t ASpeakerProperty::nextType() const noexcept {
    if (type == kMono) return kRight;
    // The lowest code counts as the undefined speaker; its next code would overflow.
    if (type == kUndefined || type == std::numeric_limits<std::int32_t>::min()) return 0;
    return type < 0 ? type - 1 : type + 1;
}

bool ASpeakerProperty::isFront() const noexcept {
    return spkIsKnown(type) && kSpkSpeakers[type].group == SpkGroup::kFront;
}

bool ASpeakerProperty::isRear() const noexcept {
    return spkIsKnown(type) && kSpkSpeakers[type].group == SpkGroup::kRear;
}

std::uint32_t ASpeakerProperty::getChannelMaskBit() const noexcept {
    const std::int32_t speaker = normalizeType(type);  // mono answers Left's bit
    return speaker < kKnownCount ? kSpkSpeakers[speaker].maskBit : kUnknownBits;
}

// ---------------------------------------------------------------- ASpeakerArrangement

ASpeakerArrangement::ASpeakerArrangement(std::int32_t arrangementType) {
    speakers.setOwnership(kCmOwning);
    setType(arrangementType);
}

ASpeakerArrangement::ASpeakerArrangement(const ASpeakerArrangement& other) : CmObject(other) {
    speakers.setOwnership(kCmOwning);
    pushAll(other);
}

ASpeakerProperty* ASpeakerArrangement::at(std::int32_t index) const {
    return static_cast<ASpeakerProperty*>(speakers.at(index));
}

void ASpeakerArrangement::reserveOne() {
    const std::int32_t room = speakers.capacity();
    if (speakers.getCount() < room) return;
    const std::int32_t limit = std::numeric_limits<std::int32_t>::max();
    const std::int32_t grown = room < 8 ? 8 : (room > limit / 2 ? limit : room * 2);
    // A block that cannot be had leaves add to try its own, smaller step.
    speakers.resize(grown);
}

void ASpeakerArrangement::push(std::int32_t speakerType) {
    reserveOne();
    auto* speaker = new ASpeakerProperty(speakerType);
    if (!speakers.add(speaker)) speaker->releaseCount();
}

void ASpeakerArrangement::pushAll(const ASpeakerArrangement& other) {
    const std::int32_t count = other.getCount();
    if (count > 0) speakers.resize(count);
    for (std::int32_t i = 0; i < count; ++i) push(other.at(i)->getType());
}

void ASpeakerArrangement::clear() { speakers.removeAll(); }

void ASpeakerArrangement::setType(std::int32_t arrangementType) {
    clear();
    if (arrangementType < 0 || arrangementType > kTypeLast) return;
    const SpkTypeRow& row = kSpkTypes[arrangementType];
    for (std::int32_t speakerType : row.speakers) {
        if (speakerType == kSpkEnd) break;
        addSpeaker(speakerType);
    }
}

std::int32_t ASpeakerArrangement::getType() const {
    const bool lfe = contains(ASpeakerProperty::kLfe);
    const bool center = contains(ASpeakerProperty::kCenter);
    const bool side = contains(ASpeakerProperty::kSideLeft);
    switch (getCount()) {
        case 1: return kTypeMono;
        case 2:
            if (contains(ASpeakerProperty::kLeft)) return kTypeStereo;
            if (contains(ASpeakerProperty::kLeftSurround)) return kTypeStereoSurround;
            if (contains(ASpeakerProperty::kLeftOfCenter)) return kTypeStereoCenter;
            if (side) return kTypeStereoSide;
            if (lfe) return kTypeStereoCLfe;
            // No two-speaker format fits; a three-speaker type would misstate the count.
            return kTypeNone;
        case 3: return center ? kTypeLRC : kTypeLRS;
        case 4:
            if (lfe) return center ? kTypeLRCLfe : kTypeLRSLfe;
            return center ? kTypeLRCS : kTypeQuadro;
        case 5:
            if (lfe) return center ? kTypeLRCSLfe : kTypeQuadroLfe;
            return kType50;
        case 6:
            if (lfe) return kType51;
            return side ? kType60Music : kType60Cine;
        case 7:
            if (lfe) return side ? kType61Music : kType61Cine;
            return side ? kType70Music : kType70Cine;
        case 8:
            if (lfe) return side ? kType71Music : kType71Cine;
            if (side) return kType80Music;
            return contains(ASpeakerProperty::kTopFrontLeft) ? kTypeCube : kType80Cine;
        case 9: return side ? kType81Music : kType81Cine;
        case 12: return kType102;
        case 14: return kType122;
        default: return kTypeNone;
    }
}

const char* ASpeakerArrangement::getTypeName() const { return getTypeNameOf(getType(), false); }

const char* ASpeakerArrangement::getTypeNameOf(std::int32_t arrangementType, bool shortName) {
    if (arrangementType < 0 || arrangementType > kTypeLast) return nullptr;
    const SpkTypeRow& row = kSpkTypes[arrangementType];
    const char* name = shortName ? row.shortName : row.longName;
    return name ? spkTranslated(name) : nullptr;
}

std::int32_t ASpeakerArrangement::indexOf(std::int32_t speakerType) const {
    const std::int32_t wanted = ASpeakerProperty::normalizeType(speakerType);
    const std::int32_t count = getCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (ASpeakerProperty::normalizeType(at(i)->getType()) == wanted) return i;
    return -1;
}

bool ASpeakerArrangement::contains(std::int32_t speakerType) const { return indexOf(speakerType) >= 0; }

bool ASpeakerArrangement::addSpeaker(std::int32_t speakerType) {
    const bool adding = !contains(speakerType);
    if (adding) push(speakerType);
    changed();
    return adding;
}

void ASpeakerArrangement::appendSpeaker(std::int32_t speakerType) {
    push(speakerType);
    changed();
}

bool ASpeakerArrangement::removeSpeaker(std::int32_t speakerType) {
    const std::int32_t index = indexOf(speakerType);
    return index >= 0 && speakers.removeAt(index);
}

bool ASpeakerArrangement::removeSpeakerAt(std::int32_t index) {
    if (!speakers.removeAt(index)) return false;
    changed();
    return true;
}

void ASpeakerArrangement::removeAll() {
    clear();
    changed();
}

bool ASpeakerArrangement::moveSpeaker(std::int32_t speakerType, std::int32_t newIndex) {
    const std::int32_t index = indexOf(speakerType);
    if (index < 0 || newIndex == index || newIndex < 0 || newIndex >= getCount()) return false;
    ASpeakerProperty* speaker = at(index);
    // Held across the removal, which releases in owning mode; the insertion takes the
    // reference over again.
    speaker->addRefCount();
    speakers.removeAt(index);
    if (!speakers.insertAt(newIndex, speaker)) {
        speaker->releaseCount();
        changed();
        return false;
    }
    changed();
    return true;
}

void ASpeakerArrangement::sortSpeakers() {
    if (getCount() > 1) speakers.sort();
    changed();
}

void ASpeakerArrangement::setChannelCount(std::int32_t channelCount) {
    removeAll();
    if (channelCount < 1) return;
    speakers.resize(channelCount);
    // U1..Un directly: each Uk is the greatest speaker so far, so nextFreeType would
    // answer -(k + 1) each time, at the cost of a walk per channel.
    for (std::int32_t n = 1;; ++n) {
        push(-n);
        if (n == channelCount) break;  // before ++n, which would overflow for the largest count
    }
    changed();
}

std::int32_t ASpeakerArrangement::nextFreeType() const {
    ASpeakerProperty greatest(ASpeakerProperty::kUndefined);
    const ASpeakerProperty* best = &greatest;
    const std::int32_t count = getCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (at(i)->compare(best) > 0) best = at(i);
    return best->nextType();
}

std::uint32_t ASpeakerArrangement::getChannelMask() const {
    std::uint32_t mask = 0;
    const std::int32_t count = getCount();
    for (std::int32_t i = 0; i < count; ++i) mask |= at(i)->getChannelMaskBit();
    return mask;
}

void ASpeakerArrangement::setChannelMask(std::uint32_t mask) {
    clear();
    for (std::int32_t code = ASpeakerProperty::kLeft; code < ASpeakerProperty::kKnownCount; ++code)
        if ((mask & kSpkSpeakers[code].maskBit) != 0) addSpeaker(code);
    // Mono comes last: after Left it is a duplicate and adds nothing.
    if ((mask & ASpeakerProperty::kMonoBit) != 0) addSpeaker(ASpeakerProperty::kMono);
    changed();
}

void ASpeakerArrangement::setChannelMaskMono(std::uint32_t mask) { setChannelMask(mask); }

bool ASpeakerArrangement::isSameAs(const ASpeakerArrangement& other) const {
    const std::int32_t count = getCount();
    if (count != other.getCount()) return false;
    // Looked up in the other's sorted types: a file may name thousands of channels, and a
    // look-up per speaker through the other's list would take minutes.
    std::vector<std::int32_t> types(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        types[static_cast<std::size_t>(i)] = ASpeakerProperty::normalizeType(other.at(i)->getType());
    std::sort(types.begin(), types.end());
    for (std::int32_t i = 0; i < count; ++i)
        if (!std::binary_search(types.begin(), types.end(),
                                ASpeakerProperty::normalizeType(at(i)->getType())))
            return false;
    return true;
}

void ASpeakerArrangement::assign(const ASpeakerArrangement& other) {
    if (&other != this && other.differsFrom(*this)) {
        clear();
        pushAll(other);
    }
    changed();
}

void ASpeakerArrangement::subtract(const ASpeakerArrangement& a, const ASpeakerArrangement& b,
                                   ASpeakerArrangement& result) {
    result.removeAll();
    for (std::int32_t i = 0; i < a.getCount(); ++i) {
        const std::int32_t speakerType = a.at(i)->getType();
        if (!b.contains(speakerType)) result.addSpeaker(speakerType);
    }
}

void ASpeakerArrangement::intersect(const ASpeakerArrangement& a, const ASpeakerArrangement& b,
                                    ASpeakerArrangement& result) {
    result.removeAll();
    for (std::int32_t i = 0; i < a.getCount(); ++i) {
        const std::int32_t speakerType = a.at(i)->getType();
        if (b.contains(speakerType)) result.addSpeaker(speakerType);
    }
}

void ASpeakerArrangement::unite(const ASpeakerArrangement& a, const ASpeakerArrangement& b,
                                ASpeakerArrangement& result) {
    result.removeAll();
    for (std::int32_t i = 0; i < a.getCount(); ++i) result.addSpeaker(a.at(i)->getType());
    for (std::int32_t i = 0; i < b.getCount(); ++i) result.addSpeaker(b.at(i)->getType());
}

bool ASpeakerArrangement::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeInt32(getCount())) return archive.failed();
    for (std::int32_t i = 0; i < getCount(); ++i)
        if (!at(i)->writeBinary(archive)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

// The list is kept as stored, also past six speakers: every stored form of this class
// can hold any number of speakers, so folding longer lists into a six-channel format
// would change the channel count of what was saved.
bool ASpeakerArrangement::readBinary(FBinaryArchive& archive) {
    clear();
    FStream* stream = archive.getStream();
    Krelthorn::int32 count = 0;
    if (!stream || !stream->readInt32(count)) return archive.failed();
    FStoredCount stored(*stream, count, kSpkStoredSpeakerBytes);
    if (!stored.fits()) return archive.failed();
    if (stored.firstRoom() > 0) speakers.resize(static_cast<std::int32_t>(stored.firstRoom()));
    for (Krelthorn::int32 i = 0; i < count; ++i) {
        ASpeakerProperty speaker;
        if (!stored.next() || !speaker.readBinary(archive)) {
            clear();
            return archive.failed();
        }
        push(speaker.getType());
    }
    return archive.getError() == kArchiveOk;
}

bool ASpeakerArrangement::storeAttributes(FAttributes& attributes) {
    for (std::int32_t i = 0; i < getCount(); ++i) attributes.queueInt("Type", at(i)->getType());
    return true;
}

bool ASpeakerArrangement::restoreAttributes(FAttributes& attributes) {
    clear();
    const Krelthorn::int32 queued = attributes.getQueueCount("Type");
    if (queued > 0) speakers.resize(queued);
    Krelthorn::int32 speakerType = 0;
    while (attributes.unqueueInt("Type", speakerType)) push(speakerType);
    return true;
}
