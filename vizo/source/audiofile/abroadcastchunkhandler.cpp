#include "vizo/source/audiofile/abroadcastchunkhandler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmdate.h"
#include "frame/source/base/cmtime.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/gui/uvalue.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/media/attributes/pattributes.h"
#include "vizo/source/transport/tgtransport.h"

using namespace Krelthorn;

namespace {

// Field offsets and widths of the data block.
constexpr int32 kBextDescriptionAt = 0;
constexpr int32 kBextDescriptionSize = 256;
constexpr int32 kBextOriginatorAt = 256;
constexpr int32 kBextOriginatorSize = 32;
constexpr int32 kBextReferenceAt = 288;
constexpr int32 kBextReferenceSize = 32;
constexpr int32 kBextDateAt = 320;
constexpr int32 kBextDateSize = 10;
constexpr int32 kBextTimeAt = 330;
constexpr int32 kBextTimeSize = 8;
constexpr int32 kBextTimeLowAt = 338;
constexpr int32 kBextTimeHighAt = 342;
constexpr int32 kBextVersionAt = 346;
constexpr int32 kBextUmidAt = 348;
constexpr int32 kBextUmidSize = 64;

constexpr double kBextSecondsPerDay = 86400.0;

// The text of a live text attribute, or null.
const char* bextText(KrMedia::IAttributes& attributes, const char* name, TaggedValue& holder) {
    if (attributes.getAttribute(name, holder) != 0) return nullptr;
    return holder.getText();
}

void bextSetText(KrMedia::IAttributes& attributes, const char* name, const char* text,
                 uint32 flags) {
    TaggedValue value;
    if (value.setText(text)) attributes.setAttribute(name, value, flags);
}

void bextSetInt(KrMedia::IAttributes& attributes, const char* name, int64 number, uint32 flags) {
    TaggedValue value;
    value.setInt(number);
    attributes.setAttribute(name, value, flags);
}

void bextSetFloat(KrMedia::IAttributes& attributes, const char* name, double number,
                  uint32 flags) {
    TaggedValue value;
    value.setFloat(number);
    attributes.setAttribute(name, value, flags);
}

// A rate a time reference can be divided by.
bool bextUsableRate(double rate) {
    return std::isfinite(rate) && rate > 0.0;
}

uint32 bextGet32(const uint8* bytes, bool bigEndian) {
    if (bigEndian) {
        return (uint32(bytes[0]) << 24) | (uint32(bytes[1]) << 16) | (uint32(bytes[2]) << 8) |
               uint32(bytes[3]);
    }
    return uint32(bytes[0]) | (uint32(bytes[1]) << 8) | (uint32(bytes[2]) << 16) |
           (uint32(bytes[3]) << 24);
}

void bextPut32(uint8* bytes, uint32 value, bool bigEndian) {
    for (int32 i = 0; i < 4; i++) {
        const int32 shift = bigEndian ? 24 - 8 * i : 8 * i;
        bytes[i] = static_cast<uint8>(value >> shift);
    }
}

void bextPut16(uint8* bytes, uint16 value, bool bigEndian) {
    bytes[bigEndian ? 0 : 1] = static_cast<uint8>(value >> 8);
    bytes[bigEndian ? 1 : 0] = static_cast<uint8>(value);
}

// A fixed-width field as a terminated text (the field need not hold a terminator).
std::string bextField(const uint8* bytes, int32 width) {
    const auto* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, strnlen(text, static_cast<size_t>(width)));
}

// Up to `width` bytes of the text, without a terminator when it fills the field.
void bextPutField(uint8* bytes, int32 width, const char* text) {
    if (!text) return;
    std::memcpy(bytes, text, strnlen(text, static_cast<size_t>(width)));
}

// Three numbers separated by colons, read the way "%d:%d:%d" reads them (blanks before
// each number, an optional sign, then digits), but saturating instead of overflowing.
bool bextThreeNumbers(const std::string& text, int32& a, int32& b, int32& c) {
    int32* targets[3] = {&a, &b, &c};
    size_t at = 0;
    for (int32 i = 0; i < 3; i++) {
        if (i > 0) {
            if (at >= text.size() || text[at] != ':') return false;
            at++;
        }
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) at++;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
        const size_t digitsAt = at;
        int64 number = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            number = std::min<int64>(number * 10 + (text[at] - '0'), 1000000000);
            at++;
        }
        if (at == digitsAt) return false;
        *targets[i] = static_cast<int32>(negative ? -number : number);
    }
    return true;
}

int32 bextHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The date and time fields read into a record date (seconds), or 0 when they hold none.
uint32 bextRecordDate(const std::string& dateText, const std::string& timeText) {
    CmDate date;
    bool haveDate = false;
    if (!dateText.empty()) {
        int32 year = 0, month = 0, day = 0;
        if (bextThreeNumbers(dateText, year, month, day)) {
            date = CmDate(day, month, year);
            haveDate = !date.isEmpty();
        } else {
            haveDate = date.parse(dateText.c_str());
        }
    }
    if (!timeText.empty()) {
        if (!haveDate) date.setToday();
        int32 hour = 0, minute = 0, second = 0;
        if (bextThreeNumbers(timeText, hour, minute, second) && hour >= 0 && hour < 24 &&
            minute >= 0 && minute < 60 && second >= 0 && second < 60) {
            return CmTime(date, CmTime(hour, minute, second)).getSeconds();
        }
        CmTime timeOfDay;
        if (timeOfDay.parse(timeText.c_str())) return CmTime(date, timeOfDay).getSeconds();
        return 0;
    }
    if (haveDate) return CmTime(date, CmTime(0, 0, 0)).getSeconds();
    return 0;
}

// One of the three default texts: the defaults pool's value, else its default.
const char* bextPreference(const char* key, const char* fallback) {
    FDefaults* section =
        FDefaultPool::program().getSection(ABroadcastAttrController::kPreferenceSection, 0, false);
    const char* text = section ? section->getString(key) : nullptr;
    return text ? text : fallback;
}

// The project's sample rate; 0 while none is known. The transport does not offer its
// rate yet, so an installed transport answers 0 too and times pass unchanged.
double bextProjectRate() {
    return 0.0;
}

}  // namespace

// --- ABroadcastChunkHandler ---

int64 ABroadcastChunkHandler::getSize() {
    TaggedValue holder;
    const char* history = bextText(attributes, kAttrAudioBWFCodingHistory, holder);
    const int64 length = history ? static_cast<int64>(std::strlen(history)) : 0;
    return kFixedSize + std::max(length, kMinHistorySize);
}

bool ABroadcastChunkHandler::read(FStream* stream, int64 length) {
    if (!stream) return false;
    if (length <= 0) return true;
    const bool bigEndian = stream->byteOrder != 0;

    // Short reads leave the rest zero, which reads as empty fields.
    uint8 fixed[kFixedSize] = {};
    const int64 fixedWanted = std::min<int64>(length, kFixedSize);
    const int64 fixedRead = stream->readRaw(fixed, fixedWanted);
    if (fixedRead < 0) return true;

    std::string history;
    if (length > kFixedSize && fixedRead == kFixedSize) {
        int64 wanted = std::min<int64>(length - kFixedSize, kMaxHistoryRead);
        const int64 left = stream->getBytesLeft();
        if (left >= 0) wanted = std::min(wanted, left);
        if (wanted > 0) {
            std::vector<char> bytes(static_cast<size_t>(wanted) + 1, 0);
            const int64 got = stream->readRaw(bytes.data(), wanted);
            if (got > 0) history.assign(bytes.data(), strnlen(bytes.data(), static_cast<size_t>(got)));
        }
    }

    const std::string description = bextField(fixed + kBextDescriptionAt, kBextDescriptionSize);
    const std::string originator = bextField(fixed + kBextOriginatorAt, kBextOriginatorSize);
    const std::string reference = bextField(fixed + kBextReferenceAt, kBextReferenceSize);
    if (!description.empty()) bextSetText(attributes, kAttrAudioBWFDescription, description.c_str(), 0);
    if (!originator.empty()) bextSetText(attributes, kAttrMediaAuthor, originator.c_str(), 0);
    if (!reference.empty()) {
        bextSetText(attributes, kAttrAudioBWFOrigRef, reference.c_str(), kAttrFlagsInfo);
    }

    const uint32 recordDate = bextRecordDate(bextField(fixed + kBextDateAt, kBextDateSize),
                                             bextField(fixed + kBextTimeAt, kBextTimeSize));
    if (recordDate != 0) bextSetInt(attributes, kAttrAudioRecordDate, recordDate, kAttrFlagsInfo);

    const uint64 reference64 = uint64(bextGet32(fixed + kBextTimeLowAt, bigEndian)) |
                               (uint64(bextGet32(fixed + kBextTimeHighAt, bigEndian)) << 32);
    if (reference64 != 0) {
        double rate = 0.0;
        if (getAudioNumberAttribute(attributes, kAttrAudioSampleRate, rate) && bextUsableRate(rate)) {
            bextSetFloat(attributes, kAttrAudioOriginTime, static_cast<double>(reference64) / rate, 0);
        } else {
            const int64 samples = static_cast<int64>(
                std::min<uint64>(reference64, uint64(std::numeric_limits<int64>::max())));
            bextSetInt(attributes, kAttrTempOriginTimeSamples, samples, 0);
        }
    }

    int32 umidLength = kBextUmidSize;
    while (umidLength > 0 && fixed[kBextUmidAt + umidLength - 1] == 0) umidLength--;
    if (umidLength > 0) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string hex;
        hex.reserve(static_cast<size_t>(umidLength) * 2);
        for (int32 i = 0; i < umidLength; i++) {
            const uint8 byte = fixed[kBextUmidAt + i];
            hex.push_back(kDigits[byte >> 4]);
            hex.push_back(kDigits[byte & 0xF]);
        }
        bextSetText(attributes, kAttrAudioMUID, hex.c_str(), kAttrFlagsInfo);
    }

    if (!history.empty()) {
        bextSetText(attributes, kAttrAudioBWFCodingHistory, history.c_str(), kAttrFlagsInfo);
    }
    return true;
}

bool ABroadcastChunkHandler::write(FStream* stream, int64 length) {
    if (!stream) return false;
    const bool bigEndian = stream->byteOrder != 0;
    TaggedValue holder;

    uint8 fixed[kFixedSize] = {};
    bextPutField(fixed + kBextDescriptionAt, kBextDescriptionSize,
                 bextText(attributes, kAttrAudioBWFDescription, holder));
    bextPutField(fixed + kBextOriginatorAt, kBextOriginatorSize,
                 bextText(attributes, kAttrMediaAuthor, holder));
    bextPutField(fixed + kBextReferenceAt, kBextReferenceSize,
                 bextText(attributes, kAttrAudioBWFOrigRef, holder));

    double recordDate = 0.0;
    if (getAudioNumberAttribute(attributes, kAttrAudioRecordDate, recordDate) && recordDate >= 0.0 &&
        recordDate <= double(std::numeric_limits<uint32>::max())) {
        const CmTime time = CmTime::fromSeconds(static_cast<uint32>(recordDate));
        const CmDate date = time.localDate();
        const CmTime local = time.toLocal();
        char text[32];
        std::snprintf(text, sizeof text, "%04d:%02d:%02d", static_cast<int>(date.year()),
                      static_cast<int>(date.month()), static_cast<int>(date.dayOfMonth()));
        std::memcpy(fixed + kBextDateAt, text, strnlen(text, kBextDateSize));
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(local.hour()),
                      static_cast<int>(local.minute()), static_cast<int>(local.second()));
        std::memcpy(fixed + kBextTimeAt, text, strnlen(text, kBextTimeSize));
    }

    double originTime = 0.0;
    if (getAudioNumberAttribute(attributes, kAttrAudioOriginTime, originTime)) {
        double rate = 0.0;
        if (!getAudioNumberAttribute(attributes, kAttrAudioSampleRate, rate) || !bextUsableRate(rate)) {
            rate = kDefaultAudioSampleRate;
        }
        // The field is unsigned: a negative or unrepresentable time becomes 0 / the largest.
        const double samples = rate * originTime + 0.5;
        uint64 reference = 0;
        if (samples >= 9.2233720368547748e18) {
            reference = uint64(std::numeric_limits<int64>::max());
        } else if (samples >= 1.0) {
            reference = static_cast<uint64>(static_cast<int64>(samples));
        }
        bextPut32(fixed + kBextTimeLowAt, static_cast<uint32>(reference), bigEndian);
        bextPut32(fixed + kBextTimeHighAt, static_cast<uint32>(reference >> 32), bigEndian);
    }

    const char* umid = bextText(attributes, kAttrAudioMUID, holder);
    if (umid) {
        const size_t digits = std::strlen(umid);
        bool valid = digits % 2 == 0;
        for (size_t i = 0; valid && i < digits; i++) valid = bextHexDigit(umid[i]) >= 0;
        if (valid) {
            const size_t bytes = std::min<size_t>(digits / 2, kBextUmidSize);
            for (size_t i = 0; i < bytes; i++) {
                fixed[kBextUmidAt + i] = static_cast<uint8>(bextHexDigit(umid[2 * i]) * 16 +
                                                            bextHexDigit(umid[2 * i + 1]));
            }
        }
    }

    bextPut16(fixed + kBextVersionAt, 1, bigEndian);

    const char* history = bextText(attributes, kAttrAudioBWFCodingHistory, holder);
    const int64 historyLength = history ? static_cast<int64>(std::strlen(history)) : 0;
    int64 fixedCount = kFixedSize;
    int64 historyCount = std::max(historyLength, kMinHistorySize);
    if (length >= 0) {
        // An existing block keeps its size: a short one cannot even hold the fixed fields.
        fixedCount = std::min(length, kFixedSize);
        historyCount = std::max<int64>(length - kFixedSize, 0);
    }
    if (stream->writeRaw(fixed, fixedCount) != fixedCount) return false;
    if (historyCount > 0) {
        const int64 textCount = std::min(historyLength, historyCount);
        if (textCount > 0 && stream->writeRaw(history, textCount) != textCount) return false;
        static constexpr uint8 kZeros[256] = {};
        for (int64 left = historyCount - textCount; left > 0;) {
            const int64 count = std::min<int64>(left, sizeof kZeros);
            if (stream->writeRaw(kZeros, count) != count) return false;
            left -= count;
        }
    }
    return true;
}

// --- ABroadcastAttrController ---

CM_DEFINE_CLASS(ABroadcastAttrController, CmObject);

ABroadcastAttrController::ABroadcastAttrController()
    : attributes(new KrMedia::PAttributes) {
    setDefaults();
}

ABroadcastAttrController::ABroadcastAttrController(KrMedia::PAttributes* set) {
    if (set) {
        attributes = set;
        attributes->addRef();
    } else {
        attributes = new KrMedia::PAttributes;
        setDefaults();
    }
}

ABroadcastAttrController::ABroadcastAttrController(const ABroadcastAttrController& other)
    : CmObject(other), attributes(other.attributes) {
    attributes->addRef();
}

ABroadcastAttrController::~ABroadcastAttrController() {
    attributes->release();
}

void ABroadcastAttrController::setDefaults() {
    bextSetText(*attributes, kAttrAudioBWFDescription,
                bextPreference(kDescriptionKey, kDefaultDescription), 0);
    bextSetText(*attributes, kAttrMediaAuthor, bextPreference(kAuthorKey, kDefaultAuthor), 0);
    bextSetText(*attributes, kAttrAudioBWFOrigRef,
                bextPreference(kReferenceKey, kDefaultReference), kAttrFlagsInfo);
    CmDate today;
    today.setToday();
    CmTime now;
    now.setNow();
    setRecordDate(today, now);
}

void ABroadcastAttrController::setRecordDate(const CmDate& date, const CmTime& timeOfDay) {
    bextSetInt(*attributes, kAttrAudioRecordDate, CmTime(date, timeOfDay).getSeconds(),
               kAttrFlagsInfo);
}

void ABroadcastAttrController::update(CmObject* changedObject, std::int32_t /*message*/) {
    if (!changedObject || !changedObject->isA("UValue")) return;
    auto* value = static_cast<UValue*>(changedObject);
    String text;
    value->toString(text);
    const char* chars = text.getText();
    switch (value->getTag()) {
        case 0:
            bextSetText(*attributes, kAttrAudioBWFDescription, chars, 0);
            break;
        case 1:
            bextSetText(*attributes, kAttrMediaAuthor, chars, 0);
            break;
        case 2:
            bextSetText(*attributes, kAttrAudioBWFOrigRef, chars, kAttrFlagsInfo);
            break;
        case 3:
        case 4: {
            double present = 0.0;
            const bool havePresent =
                getAudioNumberAttribute(*attributes, kAttrAudioRecordDate, present) && present >= 0.0 &&
                present <= double(std::numeric_limits<uint32>::max());
            const CmTime current = CmTime::fromSeconds(havePresent ? uint32(present) : 0);
            const CmTime local = current.toLocal();
            if (value->getTag() == 3) {
                CmDate date;
                if (!date.parse(chars)) return;
                const CmTime timeOfDay = havePresent
                                             ? CmTime(local.hour(), local.minute(), local.second())
                                             : CmTime(0, 0, 0);
                setRecordDate(date, timeOfDay);
            } else {
                CmTime timeOfDay;
                if (!timeOfDay.parse(chars)) return;
                CmDate date;
                // Without a record date the time belongs to today.
                if (havePresent) {
                    date = current.localDate();
                } else {
                    date.setToday();
                }
                setRecordDate(date, timeOfDay);
            }
            break;
        }
        default:
            break;
    }
}

// --- file type and origin-time conversions ---

const FFileType& getBroadcastWaveFileType() {
    static const FFileType type("Broadcast Wave File", "WAVE", "wav", nullptr, "audio/wav",
                                "audio/x-wav");
    return type;
}

double originTimeToProjectAt(double fileRate, double projectRate, double seconds) {
    if (projectRate == fileRate || projectRate == 0.0) return seconds;
    return std::trunc(fileRate * seconds + 0.5) / projectRate;
}

double originTimeToFileAt(double fileRate, double projectRate, double seconds) {
    double folded = std::fmod(seconds, kBextSecondsPerDay);
    if (folded < 0.0) folded += kBextSecondsPerDay;
    if (!std::isfinite(folded) || folded >= kBextSecondsPerDay) folded = 0.0;
    if (projectRate == fileRate || fileRate == 0.0 || projectRate == 0.0) return folded;
    // From the folded value, so that the result stays within the day too.
    return std::trunc(projectRate * folded + 0.5) / fileRate;
}

double originTimeToProject(double fileRate, double seconds) {
    if (!TGTransport::get()) return seconds;
    return originTimeToProjectAt(fileRate, bextProjectRate(), seconds);
}

double originTimeToFile(double fileRate, double seconds) {
    if (!TGTransport::get()) return originTimeToFileAt(fileRate, 0.0, seconds);
    return originTimeToFileAt(fileRate, bextProjectRate(), seconds);
}
