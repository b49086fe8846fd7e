#include "vizo/source/transport/ttime.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

namespace {

// Program-wide settings.
std::atomic<double> ttimePpqBase{480.0};
std::atomic<int32> ttimeUserFrameRate{60};
std::atomic<int32> ttimeUserFrameRadix{60};
std::atomic<double> ttimeRateFactor{1.0};
std::atomic<uint32> ttimeDisplayFlags{0};

// Ticks per second at the default tempo (120 beats per minute) that stands in for a
// missing tempo track.
constexpr double kTtimeDefaultTicksPerSecond = 120.0 / 60.0 * 480.0;
constexpr double kTtimeSecondsPerDay = 86400.0;
// Magnitudes beyond this many units (about 3000 years of samples at 10 kHz) are taken as
// this many, so that every count stays far inside 64 bits.
constexpr double kTtimeMaxUnits = 1e15;
// A remainder this close below a whole day counts as the next day.
constexpr double kTtimeDayTolerance = 0.001;

bool ttimeIsPositiveNumber(double x) { return std::isfinite(x) && x > 0.0; }

// NaN gives 0; everything else is kept within +-kTtimeMaxUnits.
double ttimeClampUnits(double x) {
    if (std::isnan(x)) return 0.0;
    if (x > kTtimeMaxUnits) return kTtimeMaxUnits;
    if (x < -kTtimeMaxUnits) return -kTtimeMaxUnits;
    return x;
}

// Truncation toward zero, saturated at the 64-bit limits; NaN gives 0.
int64 ttimeTruncate(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9.2e18) return std::numeric_limits<int64>::max();
    if (x <= -9.2e18) return std::numeric_limits<int64>::min();
    return static_cast<int64>(x);
}

int64 ttimeSaturatedAdd(int64 a, int64 b) {
    int64 result = 0;
    if (__builtin_add_overflow(a, b, &result))
        return b > 0 ? std::numeric_limits<int64>::max() : std::numeric_limits<int64>::min();
    return result;
}

int64 ttimeSaturatedMultiply(int64 a, int64 b) {
    int64 result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        return (a < 0) != (b < 0) ? std::numeric_limits<int64>::min()
                                  : std::numeric_limits<int64>::max();
    return result;
}

int64 ttimeMagnitude(int64 x) {
    return x == std::numeric_limits<int64>::min() ? std::numeric_limits<int64>::max() : std::llabs(x);
}

// --- the field table ---

struct TtimeFieldRow {
    int32 count;
    int64 radices[TTimeFields::kMaxFields];
    const char* separators[TTimeFields::kMaxFields];
    int32 digits[TTimeFields::kMaxFields];
};

constexpr int64 kTtimeLargest = 2147483647;

constexpr TtimeFieldRow kTtimeMusicalRow = {
    4, {kTtimeLargest, 16, 4, 4}, {".", ".", "."}, {5, 2, 2, 3}};
constexpr TtimeFieldRow kTtimeSecondsRow = {
    5, {99, 24, 60, 60, 1000}, {" ", ":", ":", "."}, {2, 2, 2, 2, 3}};
constexpr TtimeFieldRow kTtimeFps24Row = {
    6, {99, 24, 60, 60, 24, 80}, {" ", ":", ":", ":", "."}, {2, 2, 2, 2, 2, 2}};
constexpr TtimeFieldRow kTtimeFps23976Row = {
    6, {99, 24, 60, 60, 24, 80}, {" ", ".", ".", ".", "."}, {2, 2, 2, 2, 2, 2}};
constexpr TtimeFieldRow kTtimeFps25Row = {
    6, {99, 24, 60, 60, 25, 80}, {" ", ":", ":", ":", "."}, {2, 2, 2, 2, 2, 2}};
constexpr TtimeFieldRow kTtimeFps24975Row = {
    6, {99, 24, 60, 60, 25, 80}, {" ", ".", ".", ".", "."}, {2, 2, 2, 2, 2, 2}};
constexpr TtimeFieldRow kTtimeFps30Row = {
    6, {99, 24, 60, 60, 30, 80}, {" ", ":", ":", ":", "."}, {2, 2, 2, 2, 2, 2}};
constexpr TtimeFieldRow kTtimeDropRow = {
    6, {99, 24, 60, 60, 30, 80}, {" ", ":", ":", ";", "."}, {2, 2, 2, 2, 2, 2}};
constexpr TtimeFieldRow kTtimeFeet16Row = {2, {kTtimeLargest, 40}, {"'"}, {6, 2}};
constexpr TtimeFieldRow kTtimeFeet35Row = {3, {kTtimeLargest, 16, 4}, {"+", ":"}, {6, 2, 1}};
constexpr TtimeFieldRow kTtimeSamplesRow = {1, {kTtimeLargest}, {}, {10}};
// Types 11, 14 and 15; type 11's frame radix is the user frame rate.
constexpr TtimeFieldRow kTtimeFps60Row = {
    6, {99, 24, 60, 60, 60, 80}, {" ", ".", ".", ".", "."}, {2, 2, 2, 2, 2, 2}};

// Types without a row of their own count one unit a second: they use the seconds row.
const TtimeFieldRow& ttimeRowOf(int32 type) {
    switch (type) {
        case TTimeDomain::kMusical: return kTtimeMusicalRow;
        case TTimeDomain::kFps24: return kTtimeFps24Row;
        case TTimeDomain::kFps23976: return kTtimeFps23976Row;
        case TTimeDomain::kFps25: return kTtimeFps25Row;
        case TTimeDomain::kFps24975: return kTtimeFps24975Row;
        case TTimeDomain::kFps2997:
        case TTimeDomain::kFps30: return kTtimeFps30Row;
        case TTimeDomain::kFps2997Drop:
        case TTimeDomain::kFps30Drop: return kTtimeDropRow;
        case TTimeDomain::kFeetFrames16mm: return kTtimeFeet16Row;
        case TTimeDomain::kFeetFrames35mm: return kTtimeFeet35Row;
        case TTimeDomain::kSamples: return kTtimeSamplesRow;
        case TTimeDomain::kUserFps:
        case TTimeDomain::kFps5994:
        case TTimeDomain::kFps60: return kTtimeFps60Row;
        default: return kTtimeSecondsRow;
    }
}

// Seconds and the time-code types: days, a clock and a smallest field. Unknown types
// count as seconds.
bool ttimeIsClockType(int32 type) {
    return type != TTimeDomain::kMusical && type != TTimeDomain::kFeetFrames16mm &&
           type != TTimeDomain::kFeetFrames35mm && type != TTimeDomain::kSamples;
}

bool ttimeIsTimecodeType(int32 type) {
    return (type >= TTimeDomain::kFps24 && type <= TTimeDomain::kFps30Drop) ||
           (type >= TTimeDomain::kUserFps && type <= TTimeDomain::kFps60);
}

bool ttimeCountsMilliseconds(int32 type) {
    return ttimeIsClockType(type) && !ttimeIsTimecodeType(type);
}

// Time-code label of a frame count (drop frame), in 80ths of a frame. The frame numbers
// the label skips are the first two of every minute except each tenth.
int64 ttimeDropFrameLabel(double frames) {
    const double whole = std::floor(frames);
    int64 n = static_cast<int64>(whole);
    int64 s = static_cast<int64>((frames - whole) * 80.0 + 0.05);
    if (s >= 80) {
        ++n;
        s = 0;
    }
    int64 c = n;
    if (n >= 108001) {
        c = n + 108 * ((n - 108001) / 107892) + 108;
        n = (n - 108001) % 107892 + 109;
    }
    const int64 m = n < 17982 ? n : n % 17982;
    const int64 tens = n < 17982 ? 0 : 18 * (n / 17982);
    const int64 minutes = m < 1800 ? 0 : 2 * ((m - 2) / 1798);
    return s + 80 * (c + tens + minutes);
}

// The frame count of a drop-frame label in 80ths of a frame.
double ttimeDropFrameCount(int64 a) {
    int64 b = a / 80;
    int64 c = b;
    if (b >= 108001) {
        c = b - 108 * ((b - 108001) / 108000) - 108;
        b = (b - 108001) % 108000 + 1;
    }
    const int64 d = b < 18001 ? b : (b - 18001) % 18000 + 1;
    const int64 tens = b < 18001 ? 0 : -18 * ((b - 18001) / 18000) - 18;
    const int64 minutes = d <= 1800 ? 0 : -2 * ((d - 1801) / 1800) - 2;
    return static_cast<double>(a % 80) / 80.0 + static_cast<double>(c + tens + minutes);
}

const char* const kTtimeDisplayNames[TTimeDomain::kTypeCount] = {
    "Bars+Beats", "Seconds",          "24 fps",           "25 fps",
    "29.97 fps",  "30 fps",           "29.97 dfps",       "30 dfps",
    "Feet+Frames 16mm", "Feet+Frames 35mm", "Samples", "%d fps (User)",
    "23.9 fps",   "24.9 fps",         "59.9 fps",         "60 fps",
};

// The interface of a stored track object, with a reference for the caller; null when
// the object is missing or does not answer it.
template <class Interface>
Interface* ttimeInterfaceOf(CmObject* object) {
    if (!object) return nullptr;
    void* found = nullptr;
    if (object->queryInterface(Interface::iid, &found) != Krelthorn::kResultOk) return nullptr;
    return static_cast<Interface*>(found);
}

template <class Interface>
Interface* ttimeTrackFrom(FAttributes* node, const char* name) {
    if (!node) return nullptr;
    CmRef<CmObject> object(node->getObject(name));
    return ttimeInterfaceOf<Interface>(object.get());
}

// The program's default track of that interface, made by its class identifier.
template <class Interface>
Interface* ttimeDefaultTrack() {
    Krelthorn::FUnknown* made = createInstanceByUid(Interface::iid);
    if (!made) return nullptr;
    void* found = nullptr;
    const Krelthorn::tresult result = made->queryInterface(Interface::iid, &found);
    made->release();
    return result == Krelthorn::kResultOk ? static_cast<Interface*>(found) : nullptr;
}

bool ttimeWriteTrack(FBinaryArchive& archive, Krelthorn::FUnknown* track) {
    return archive.writeObject(cmObjectBehind(track));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TTimeDomain

TTimeDomain::TTimeDomain(int32 newType, double rate) noexcept { setType(newType, rate); }

TTimeDomain::TTimeDomain(Krelthorn::ITempoTrack* tempo, Krelthorn::ISignatureTrack* signature) noexcept
    : type(kMusical), tempoTrack(tempo), signatureTrack(signature) {
    if (tempoTrack) tempoTrack->addRef();
    if (signatureTrack) signatureTrack->addRef();
}

TTimeDomain::TTimeDomain(const TTimeDomain& other) noexcept
    : type(other.type), period(other.period), tempoTrack(other.tempoTrack),
      signatureTrack(other.signatureTrack) {
    if (tempoTrack) tempoTrack->addRef();
    if (signatureTrack) signatureTrack->addRef();
}

TTimeDomain& TTimeDomain::operator=(const TTimeDomain& other) noexcept {
    if (this == &other) return *this;
    // References first, so that assigning a domain that shares a track keeps it alive.
    if (other.tempoTrack) other.tempoTrack->addRef();
    if (other.signatureTrack) other.signatureTrack->addRef();
    releaseTracks();
    type = other.type;
    period = other.period;
    tempoTrack = other.tempoTrack;
    signatureTrack = other.signatureTrack;
    return *this;
}

TTimeDomain::~TTimeDomain() { releaseTracks(); }

void TTimeDomain::releaseTracks() noexcept {
    Krelthorn::ITempoTrack* tempo = tempoTrack;
    Krelthorn::ISignatureTrack* signature = signatureTrack;
    tempoTrack = nullptr;
    signatureTrack = nullptr;
    if (tempo) tempo->release();
    if (signature) signature->release();
}

void TTimeDomain::setType(int32 newType, double rate) noexcept {
    releaseTracks();
    if (newType == kMusical) {
        // Musical needs tracks; a bare type cannot make one.
        type = kSeconds;
        period = 1.0;
        return;
    }
    type = newType;
    if (newType == kSamples) {
        period = ttimeIsPositiveNumber(rate) ? 1.0 / rate : 1.0;
        return;
    }
    const double units = framesPerSecond(newType);
    period = ttimeIsPositiveNumber(units) ? 1.0 / units : 1.0;
}

void TTimeDomain::setMusical(Krelthorn::ITempoTrack* tempo,
                             Krelthorn::ISignatureTrack* signature) noexcept {
    if (type != kMusical) {
        type = kMusical;
        period = 1.0;
        tempoTrack = nullptr;
        signatureTrack = nullptr;
    }
    if (tempo != tempoTrack) {
        if (tempo) tempo->addRef();
        if (tempoTrack) tempoTrack->release();
        tempoTrack = tempo;
    }
    if (signature != signatureTrack) {
        if (signature) signature->addRef();
        if (signatureTrack) signatureTrack->release();
        signatureTrack = signature;
    }
}

double TTimeDomain::framesPerSecond(int32 type) noexcept {
    switch (type) {
        case kMusical: return 0.0;
        case kSeconds: return 1.0;
        case kFps24: return 24.0;
        case kFps25: return 25.0;
        case kFps2997:
        case kFps2997Drop: return 30000.0 / 1001.0;
        case kFps30:
        case kFps30Drop: return 30.0;
        case kFeetFrames16mm: return 24.0 * getRateFactor();
        case kFeetFrames35mm: return 96.0 * getRateFactor();
        case kSamples: return 1.0;
        case kUserFps: return static_cast<double>(getUserFrameRate());
        case kFps23976: return 24000.0 / 1001.0;
        case kFps24975: return 25000.0 / 1001.0;
        case kFps5994: return 60000.0 / 1001.0;
        case kFps60: return 60.0;
        default: return 1.0;
    }
}

bool TTimeDomain::isDropFrame(int32 type) noexcept { return type == kFps2997Drop || type == kFps30Drop; }

bool TTimeDomain::isFractionalRate(int32 type) noexcept {
    return type == kFps2997 || type == kFps2997Drop || type == kFps23976 || type == kFps24975 ||
           type == kFps5994;
}

const char* TTimeDomain::getDisplayName(int32 type) {
    if (type < 0 || type >= kTypeCount) return "";
    return gTranslator->translate(kTtimeDisplayNames[type]);
}

double TTimeDomain::convertMusical(const TTimeDomain& from, const TTimeDomain& to, double value) {
    if (value == 0.0 || from.isSameAs(to)) return value;
    double seconds = 0.0;
    if (from.type == kMusical) {
        seconds = from.tempoTrack ? from.tempoTrack->ticksToSeconds(value)
                                  : value / kTtimeDefaultTicksPerSecond;
    } else {
        seconds = value * from.period;
    }
    if (to.type == kMusical) {
        return to.tempoTrack ? to.tempoTrack->secondsToTicks(seconds)
                             : seconds * kTtimeDefaultTicksPerSecond;
    }
    return seconds / to.period;
}

bool TTimeDomain::storeAttributes(FAttributes& node) const {
    if (!node.setInt("Type", type)) return false;
    if (type != kMusical) return node.setFloat("Period", period);
    if (FArchiveFlags::isSet(FArchiveFlags::kOmitTrackReferences)) return true;
    // A track that is not one of the program's objects cannot be written.
    const struct {
        const char* name;
        Krelthorn::FUnknown* track;
    } tracks[] = {{"Tempo Track", tempoTrack}, {"Signature Track", signatureTrack}};
    for (const auto& entry : tracks) {
        CmObject* object = cmObjectBehind(entry.track);
        if (!object) continue;
        object->addRefCount();
        if (!node.setObject(entry.name, object, true)) {
            object->releaseCount();
            return false;
        }
    }
    return true;
}

bool TTimeDomain::restoreAttributes(FAttributes& node, FAttributes* enclosing) {
    int64 storedType = 0;
    if (!node.getInt64("Type", storedType)) return false;
    if (storedType < std::numeric_limits<int32>::min() || storedType > std::numeric_limits<int32>::max())
        return false;
    const auto newType = static_cast<int32>(storedType);
    if (newType != kMusical) {
        double storedPeriod = 0.0;
        const bool hasPeriod = node.getDouble("Period", storedPeriod);
        if (hasPeriod && !ttimeIsPositiveNumber(storedPeriod)) return false;
        setType(newType);
        if (hasPeriod) period = storedPeriod;
        return true;
    }
    auto* tempo = ttimeTrackFrom<Krelthorn::ITempoTrack>(&node, "Tempo Track");
    if (!tempo) tempo = ttimeTrackFrom<Krelthorn::ITempoTrack>(enclosing, "Tempo Track");
    if (!tempo) tempo = ttimeDefaultTrack<Krelthorn::ITempoTrack>();
    auto* signature = ttimeTrackFrom<Krelthorn::ISignatureTrack>(&node, "Signature Track");
    if (!signature) signature = ttimeTrackFrom<Krelthorn::ISignatureTrack>(enclosing, "Signature Track");
    if (!signature) signature = ttimeDefaultTrack<Krelthorn::ISignatureTrack>();
    return adoptFoundTracks(tempo, signature);
}

bool TTimeDomain::adoptFoundTracks(Krelthorn::ITempoTrack* tempo, Krelthorn::ISignatureTrack* signature) {
    if (!tempo || !signature) {
        if (tempo) tempo->release();
        if (signature) signature->release();
        setType(kSeconds);
        return false;
    }
    releaseTracks();
    type = kMusical;
    period = 1.0;
    tempoTrack = tempo;
    signatureTrack = signature;
    return true;
}

bool TTimeDomain::writeBinary(FBinaryArchive& archive) const {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeInt32(type)) return false;
    if (type != kMusical) return stream->writeDouble(period);
    return ttimeWriteTrack(archive, tempoTrack) && ttimeWriteTrack(archive, signatureTrack);
}

bool TTimeDomain::readBinary(FBinaryArchive& archive) {
    return readBinaryForm(archive) == ReadResult::kRead;
}

TTimeDomain::ReadResult TTimeDomain::readBinaryForm(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    int32 newType = 0;
    if (!stream || !stream->readInt32(newType)) return ReadResult::kBroken;
    if (newType != kMusical) {
        double storedPeriod = 0.0;
        if (!stream->readDouble(storedPeriod) || !ttimeIsPositiveNumber(storedPeriod))
            return ReadResult::kBroken;
        setType(newType);
        period = storedPeriod;
        return ReadResult::kRead;
    }
    CmRef<CmObject> tempoObject(archive.readObject(nullptr));
    if (archive.getError() != kArchiveOk) return ReadResult::kBroken;
    CmRef<CmObject> signatureObject(archive.readObject(nullptr));
    if (archive.getError() != kArchiveOk) return ReadResult::kBroken;
    auto* tempo = ttimeInterfaceOf<Krelthorn::ITempoTrack>(tempoObject.get());
    if (!tempo) tempo = ttimeDefaultTrack<Krelthorn::ITempoTrack>();
    auto* signature = ttimeInterfaceOf<Krelthorn::ISignatureTrack>(signatureObject.get());
    if (!signature) signature = ttimeDefaultTrack<Krelthorn::ISignatureTrack>();
    return adoptFoundTracks(tempo, signature) ? ReadResult::kRead : ReadResult::kTracksMissing;
}

double TTimeDomain::getPpqBase() noexcept { return ttimePpqBase.load(std::memory_order_relaxed); }

bool TTimeDomain::setPpqBase(double ppq) noexcept {
    if (!ttimeIsPositiveNumber(ppq)) return false;
    ttimePpqBase.store(ppq, std::memory_order_relaxed);
    return true;
}

int32 TTimeDomain::getUserFrameRate() noexcept { return ttimeUserFrameRate.load(std::memory_order_relaxed); }

bool TTimeDomain::setUserFrameRate(int32 rate) noexcept {
    if (rate < 1) return false;
    ttimeUserFrameRate.store(rate, std::memory_order_relaxed);
    ttimeUserFrameRadix.store(rate, std::memory_order_relaxed);
    return true;
}

int32 TTimeDomain::getUserFrameRadix() noexcept { return ttimeUserFrameRadix.load(std::memory_order_relaxed); }

double TTimeDomain::getRateFactor() noexcept { return ttimeRateFactor.load(std::memory_order_relaxed); }

bool TTimeDomain::setRateFactor(double factor) noexcept {
    if (!ttimeIsPositiveNumber(factor)) return false;
    ttimeRateFactor.store(factor, std::memory_order_relaxed);
    return true;
}

uint32 TTimeDomain::getDisplayFlags() noexcept { return ttimeDisplayFlags.load(std::memory_order_relaxed); }

void TTimeDomain::setDisplayFlags(uint32 flags) noexcept {
    ttimeDisplayFlags.store(flags, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// TTime

CM_DEFINE_CLASS(TTime, CmObject);

TTime::TTime(const TTimeDomain& newDomain, double newValue) noexcept : value(newValue), domain(newDomain) {}

TTime::TTime(int32 type, double rate, double newValue) noexcept : value(newValue), domain(type, rate) {}

TTime::TTime(const TTimeDomain& newDomain, const TTime& other) : domain(newDomain) {
    value = converted(other);
}

TTime::TTime(int32 type, double rate, const TTime& other) : domain(type, rate) {
    value = converted(other);
}

TTime::TTime(Krelthorn::ITempoTrack* tempo, Krelthorn::ISignatureTrack* signature, double newValue) noexcept
    : value(newValue), domain(tempo, signature) {}

double TTime::converted(const TTime& other) const {
    return TTimeDomain::convert(other.domain, domain, other.value);
}

void TTime::setDomain(const TTimeDomain& target) {
    value = TTimeDomain::convert(domain, target, value);
    domain = target;
}

double TTime::assignConverted(const TTime& other) {
    value = converted(other);
    return value;
}

double TTime::add(const TTime& other) {
    value += converted(other);
    return value;
}

double TTime::subtract(const TTime& other) {
    value -= converted(other);
    return value;
}

double TTime::sum(const TTime& other) const { return value + converted(other); }

double TTime::difference(const TTime& other) const { return value - converted(other); }

bool TTime::isEqual(const TTime& other) const { return value == converted(other); }
bool TTime::isAtOrAfter(const TTime& other) const { return value >= converted(other); }
bool TTime::isAtOrBefore(const TTime& other) const { return value <= converted(other); }
bool TTime::isAfter(const TTime& other) const { return value > converted(other); }
bool TTime::isBefore(const TTime& other) const { return value < converted(other); }

bool TTime::isEqual(const CmObject* other) const {
    if (other == this) return true;
    if (!other || !other->isA("TTime")) return false;
    return isEqual(*static_cast<const TTime*>(other));
}

bool TTime::storeAttributes(FAttributes& attributes) {
    if (!attributes.setFloat("Time", value)) return false;
    CmRef<FAttributes> node(new FAttributes);
    if (!domain.storeAttributes(*node)) return false;
    return attributes.setObject("Domain", node.detach(), true);
}

bool TTime::restoreAttributes(FAttributes& attributes) {
    double storedValue = 0.0;
    const bool hasValue = attributes.getDouble("Time", storedValue);
    if (hasValue) value = storedValue;
    FAttributes* node = attributes.getSubAttributes("Domain");
    const bool domainRead = node && domain.restoreAttributes(*node, &attributes);
    return hasValue && domainRead;
}

bool TTime::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && stream->writeDouble(value) && domain.writeBinary(archive);
}

bool TTime::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    double storedValue = 0.0;
    if (!stream || !stream->readDouble(storedValue)) return false;
    const TTimeDomain::ReadResult result = domain.readBinaryForm(archive);
    if (result == TTimeDomain::ReadResult::kBroken) return false;
    value = storedValue;
    return result == TTimeDomain::ReadResult::kRead;
}

// ---------------------------------------------------------------------------------------
// TTimeFields

TTimeFields::TTimeFields(int32 newType) noexcept : type(newType) {}

TTimeFields::TTimeFields(const TTime& time, int32 newFlags) : type(time.getDomain().getType()), flags(newFlags) {
    split(time);
}

void TTimeFields::clearFields() noexcept {
    for (int64& field : fields) field = 0;
}

void TTimeFields::setFieldType(int32 newType) noexcept {
    if (newType == type) return;
    type = newType;
    clearFields();
}

int64 TTimeFields::getField(int32 index) const noexcept {
    return index >= 0 && index < fieldCount() ? fields[index] : 0;
}

void TTimeFields::setField(int32 index, int64 field) noexcept {
    if (index >= 0 && index < fieldCount()) fields[index] = field;
}

int64 TTimeFields::getDisplayField(int32 index) const noexcept {
    const int64 raw = getField(index);
    if (type == TTimeDomain::kMusical && !isLength() && index >= 0 && index < 3)
        return ttimeSaturatedAdd(raw, 1);
    return raw;
}

void TTimeFields::setDisplayField(int32 index, int64 field) noexcept {
    if (type == TTimeDomain::kMusical && !isLength() && index >= 0 && index < 3)
        field = ttimeSaturatedAdd(field, -1);
    setField(index, field);
}

int32 TTimeFields::fieldCount() const noexcept { return ttimeRowOf(type).count; }

int64 TTimeFields::radix(int32 index) const noexcept {
    if (index < 0 || index >= fieldCount()) return 1;
    if (type == TTimeDomain::kUserFps && index == 4) return TTimeDomain::getUserFrameRadix();
    return ttimeRowOf(type).radices[index];
}

int32 TTimeFields::digits(int32 index) const noexcept {
    return index >= 0 && index < fieldCount() ? ttimeRowOf(type).digits[index] : 0;
}

const char* TTimeFields::separator(int32 index) const noexcept {
    if (index < 0 || index >= lastField()) return "";
    return ttimeRowOf(type).separators[index];
}

bool TTimeFields::isZeroPadded(int32 index) const noexcept {
    if (type == TTimeDomain::kMusical) return false;
    if (ttimeIsClockType(type)) return index > 1;
    return index > 0;
}

bool TTimeFields::showsMinus() const noexcept {
    if (!isNegative()) return false;
    if (type == TTimeDomain::kMusical && !isLength()) return fields[0] != 0;
    for (int32 i = 0; i < fieldCount(); ++i)
        if (fields[i] != 0) return true;
    return false;
}

void TTimeFields::setNegative(bool negative) noexcept {
    if (negative)
        flags |= kNegative;
    else
        flags &= ~kNegative;
}

void TTimeFields::visibleFields(bool keepLeading, int32& first, int32& last) const noexcept {
    first = 0;
    last = lastField();
    if (ttimeIsTimecodeType(type) || type == TTimeDomain::kFeetFrames35mm) {
        const bool showSubframes = (TTimeDomain::getDisplayFlags() & TTimeDomain::kShowSubframes) != 0;
        if ((flags & kHideSubframes) || !showSubframes) --last;
    } else if (type == TTimeDomain::kMusical && fields[0] >= 99999) {
        --last;
    }
    if (keepLeading || type == TTimeDomain::kMusical) return;
    if (ttimeIsClockType(type) && fields[0] == 0) first = 1;
    if (flags & kHideLeadingZeros) {
        while (last - first + 1 > 2 && fields[first] == 0) ++first;
    }
}

double TTimeFields::dayLength() const noexcept {
    if (type == TTimeDomain::kMusical) return 0.0;
    return TTimeDomain::convert(TTimeDomain(), TTimeDomain(type), kTtimeSecondsPerDay);
}

void TTimeFields::addToField(int32 index, int64 amount) noexcept {
    if (index < 0 || index >= fieldCount()) return;
    // The display shows the magnitude of a negative time: adding to what is shown moves
    // the field away from zero.
    if (isNegative() && (index == 0 || isLength())) amount = ttimeSaturatedMultiply(amount, -1);
    fields[index] = ttimeSaturatedAdd(fields[index], amount);
    if (index == 0 && fields[0] < 0) {
        fields[0] = ttimeMagnitude(fields[0]);
        flags ^= kNegative;
    }
}

int64 TTimeFields::toSubunits(double units) const noexcept {
    const double clamped = ttimeClampUnits(units);
    // Every rule is written for non-negative values; a negative one is its magnitude's
    // count, negated.
    const double magnitude = std::fabs(clamped);
    int64 count = 0;
    if (TTimeDomain::isDropFrame(type))
        count = ttimeDropFrameLabel(magnitude);
    else if (ttimeCountsMilliseconds(type))
        count = static_cast<int64>(magnitude * 1000.0 + 0.0001);
    else if (ttimeIsTimecodeType(type))
        count = static_cast<int64>(magnitude * 80.0 + 0.05);
    else
        count = static_cast<int64>(magnitude + 0.0001);
    return clamped < 0.0 ? -count : count;
}

double TTimeFields::fromSubunits(int64 count) const noexcept {
    const int64 magnitude = ttimeMagnitude(count);
    double units = 0.0;
    if (TTimeDomain::isDropFrame(type))
        units = ttimeDropFrameCount(magnitude);
    else if (ttimeCountsMilliseconds(type))
        units = static_cast<double>(magnitude) / 1000.0;
    else if (ttimeIsTimecodeType(type))
        units = static_cast<double>(magnitude) / 80.0;
    else
        units = static_cast<double>(magnitude);
    return count < 0 ? -units : units;
}

bool TTimeFields::split(const TTime& time) {
    const TTimeDomain& domain = time.getDomain();
    if (domain.getType() == TTimeDomain::kMusical) return splitMusical(time);
    type = domain.getType();
    clearFields();
    setNegative(false);
    const double value = ttimeClampUnits(time.getValue());
    if (type == TTimeDomain::kSamples) {
        fields[0] = ttimeTruncate(std::fabs(value) + 0.5);
        setNegative(value < 0.0 && fields[0] != 0);
        return true;
    }
    if (!ttimeIsClockType(type)) {
        splitMagnitude(value);
        return true;
    }
    splitClock(value, TTimeDomain::convert(TTimeDomain(), domain, kTtimeSecondsPerDay));
    return true;
}

bool TTimeFields::splitMusical(const TTime& time) {
    Krelthorn::ISignatureTrack* signature = time.getDomain().getSignatureTrack();
    if (!signature) return false;
    const double ppq = TTimeDomain::getPpqBase();
    const double scale = ppq / 480.0;
    const double position = ttimeClampUnits(time.getValue());
    // The track is asked for the nearest displayed tick itself (half a tick just rounds
    // down, towards zero), not for the position plus half a tick: before tick 0 a track
    // counts the beat forwards from the bar start and takes the fraction off, so the
    // fraction would move the fields one tick early.
    const double magnitude = std::floor(std::fabs(position) * scale + 0.499999) / scale;
    Krelthorn::BarInfo info;
    if (!signature->getBarInfo(position < 0.0 ? -magnitude : magnitude, info)) return false;
    int64 bar = info.bar;
    int64 beat = info.beat;
    double inBeat = std::isfinite(info.tick) ? std::round(info.tick * scale) : 0.0;
    // A position reported just before its beat belongs to the beat before.
    if (inBeat < 0.0 && info.denominator > 0) {
        inBeat += 1920.0 / info.denominator * scale;
        if (--beat < 0) {
            beat += info.numerator;
            --bar;
        }
    }
    type = TTimeDomain::kMusical;
    clearFields();
    fields[0] = ttimeMagnitude(bar);
    setNegative(bar < 0);
    fields[1] = beat;
    const double sixteenth = ppq / 4.0;
    fields[2] = ttimeTruncate(std::floor(inBeat / sixteenth));
    fields[3] = ttimeTruncate(std::fmod(inBeat, sixteenth));
    return true;
}

// Days and a clock. A negative time that is not a length counts days downwards from
// a clock that runs forwards (-1 s is day -1 at 23:59:59); a length keeps its magnitude.
void TTimeFields::splitClock(double value, double day) {
    if (!ttimeIsPositiveNumber(day)) day = kTtimeSecondsPerDay;
    double days = 0.0;
    double remainder = value;
    if (value < 0.0 || value >= day) {
        const double counted = isLength() ? std::fabs(value) : value;
        days = std::floor(counted / day);
        remainder = counted - days * day;
        if (remainder < 0.0) remainder = 0.0;
        if (remainder >= day - kTtimeDayTolerance) {
            remainder = 0.0;
            days += 1.0;
        }
    }
    int64 sub = toSubunits(remainder);
    const int32 last = lastField();
    for (int32 i = last; i >= 1; --i) {
        const int64 r = radix(i);
        fields[i] = sub % r;
        sub /= r;
    }
    // Whatever the clock could not hold is whole days.
    const int64 signedDays = ttimeSaturatedAdd(ttimeTruncate(days), sub);
    fields[0] = ttimeMagnitude(signedDays);
    setNegative(isLength() ? value < 0.0 : signedDays < 0);
    bool allZero = true;
    for (int32 i = 0; i <= last; ++i) allZero = allZero && fields[i] == 0;
    if (allZero) setNegative(false);
}

void TTimeFields::splitMagnitude(double value) {
    int64 sub = toSubunits(std::fabs(value));
    const int32 last = lastField();
    for (int32 i = last; i >= 1; --i) {
        const int64 r = radix(i);
        fields[i] = sub % r;
        sub /= r;
    }
    fields[0] = sub;
    bool allZero = true;
    for (int32 i = 0; i <= last; ++i) allZero = allZero && fields[i] == 0;
    setNegative(value < 0.0 && !allZero);
}

bool TTimeFields::join(TTime& time) const {
    const TTimeDomain& domain = time.getDomain();
    if (domain.getType() != type) return false;
    if (type == TTimeDomain::kMusical) {
        Krelthorn::ISignatureTrack* signature = domain.getSignatureTrack();
        if (!signature) return false;
        const double scale = TTimeDomain::getPpqBase() / 480.0;
        int64 beat = fields[1];
        int64 sixteenths = fields[2];
        if (sixteenths == -1 && beat == -1) {
            sixteenths = 0;
            beat = 0;
        }
        if (beat > std::numeric_limits<int32>::max()) beat = std::numeric_limits<int32>::max();
        if (beat < std::numeric_limits<int32>::min()) beat = std::numeric_limits<int32>::min();
        const int64 bar = isNegative() ? -ttimeMagnitude(fields[0]) : fields[0];
        const double inBeat = static_cast<double>(fields[3]) / scale + static_cast<double>(sixteenths) * 120.0;
        time.setValue(signature->barToPpq(bar, static_cast<int32>(beat), inBeat));
        return true;
    }
    if (type == TTimeDomain::kSamples) {
        const double samples = static_cast<double>(fields[0]);
        time.setValue(isNegative() ? -samples : samples);
        return true;
    }
    const int32 last = lastField();
    int64 sub = 0;
    int64 weight = 1;
    for (int32 i = last; i >= 1; --i) {
        sub = ttimeSaturatedAdd(sub, ttimeSaturatedMultiply(fields[i], weight));
        weight = ttimeSaturatedMultiply(weight, radix(i));
    }
    if (!ttimeIsClockType(type)) {
        sub = ttimeSaturatedAdd(sub, ttimeSaturatedMultiply(fields[0], weight));
        const double units = fromSubunits(sub);
        time.setValue(isNegative() ? -units : units);
        return true;
    }
    // weight is now one day of subunits.
    int64 days = isNegative() && !isLength() ? -ttimeMagnitude(fields[0]) : fields[0];
    if (sub >= weight) {
        days = ttimeSaturatedAdd(days, sub / weight);
        sub %= weight;
    } else if (sub < 0 && !isLength()) {
        const int64 borrowed = (ttimeMagnitude(sub) + weight - 1) / weight;
        days = ttimeSaturatedAdd(days, -borrowed);
        sub = ttimeSaturatedAdd(sub, ttimeSaturatedMultiply(borrowed, weight));
    }
    double day = TTimeDomain::convert(TTimeDomain(), domain, kTtimeSecondsPerDay);
    if (!ttimeIsPositiveNumber(day)) day = kTtimeSecondsPerDay;
    double units = static_cast<double>(days) * day + fromSubunits(sub);
    if (isNegative() && isLength()) units = -units;
    time.setValue(units);
    return true;
}
