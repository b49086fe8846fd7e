#include "vizo/source/audiofile/aixmlhandler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "frame/source/base/cmdate.h"
#include "frame/source/base/cmrational.h"
#include "frame/source/base/cmtime.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/collect/fxmlparser2.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fstream.h"
#include "platform/text/codepage.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/media/attributes/attributeitemlist.h"
#include "vizo/source/media/attributes/iattributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::tresult;
using Krelthorn::uint32;
using Krelthorn::uint64;

const Krelthorn::TUID KrMedia::IXmlHandler::iid =
    KRELTHORN_UID(0x5B1E0C47, 0x9A2D4F63, 0xB7C81E25, 0x6D3F90A4);

CM_DEFINE_CLASS(AIXmlAttributes, CmObject);
CM_DEFINE_ABSTRACT_CLASS(AIXmlReader2, CmObject);
CM_DEFINE_CLASS(AIXmlWriter, FXmlWriter);

namespace {

[[maybe_unused]] const bool ixmlHandlerRegistered =
    registerCreateFunction(KrMedia::IXmlHandler::iid, &AIXmlHandler::createInstance);

constexpr const char* kIxmlRoot = "BWFXML";
constexpr const char* kIxmlOwnElement = "KRELTHORN";
constexpr const char* kIxmlChannelTrackNumber = "ChannelTrackNumber";
constexpr const char* kIxmlChannelTrackName = "ChannelTrackName";
constexpr int32 kIxmlUnknownFunction = 0x7FFFFFFF;
// Nested attribute lists written into "KRELTHORN" beyond this are left out: a list that
// holds itself must not recurse for ever.
constexpr int32 kIxmlMaxListNesting = 16;

constexpr uint32 kIxmlFlagFormat = 1;
constexpr uint32 kIxmlFlagNotCopied = KrMedia::IAttributes::kNotCopied;
constexpr uint32 kIxmlFlagRemoved = KrMedia::IAttributes::kRemoved;

struct IXmlFunctionRow {
    const char* text;
    int32 code;
};

constexpr IXmlFunctionRow kIxmlFunctions[] = {
    {"M-MID_SIDE", -1},       {"S-MID_SIDE", -2},       {"X-X_Y", -1},
    {"Y-X_Y", -2},            {"L-MIX", 1},             {"R-MIX", 2},
    {"MIX", 0},               {"LEFT", 1},              {"RIGHT", 2},
    {"L-LCRS", 1},            {"C-LCRS", 3},            {"R-LCRS", 2},
    {"S-LCRS", 9},            {"L-5.1", 1},             {"C-5.1", 3},
    {"R-5.1", 2},             {"Ls-5.1", 5},            {"Rs-5.1", 6},
    {"LFE-5.1", 4},           {"L-7.1", 1},             {"Lc-7.1", 7},
    {"C-7.1", 3},             {"Rc-7.1", 8},            {"R-7.1", 2},
    {"Ls-7.1", 5},            {"Rs-7.1", 6},            {"LFE-7.1", 4},
    {"L-GENERIC", 1},         {"R-GENERIC", 2},         {"C-GENERIC", 3},
    {"LFE-GENERIC", 4},       {"Ls-GENERIC", 5},        {"Rs-GENERIC", 6},
    {"Lc-GENERIC", 7},        {"Rc-GENERIC", 8},        {"Cs-GENERIC", 9},
    {"Sl-GENERIC", 10},       {"Sr-GENERIC", 11},       {"Tm-GENERIC", 12},
    {"Tfl-GENERIC", 13},      {"Tfc-GENERIC", 14},      {"Tfr-GENERIC", 15},
    {"Trl-GENERIC", 16},      {"Trc-GENERIC", 17},      {"Trr-GENERIC", 18},
    {"LFE2-GENERIC", 19},     {"W-SOUNDFIELD", 0x7FFFFFFF}, {"X-SOUNDFIELD", 0x7FFFFFFF},
    {"Y-SOUNDFIELD", 0x7FFFFFFF}, {"Z-SOUNDFIELD", 0x7FFFFFFF},
};

constexpr const char* kIxmlExcluded[] = {
    "AudioSampleSize", "AudioSampleRate", "AudioBitRate", "AudioCompressionFactor",
    "AudioOriginTime", "MediaType",       "FileSize",     "FileName",
    "FileDCreated",    "FileDModified",   "FilePath",     "FileType",
};

bool ixmlNoCaseEquals(const char* a, const char* b) {
    return a && b && Platform::compareAnsiNoCase(a, b) == 0;
}

bool ixmlIsListPair(const std::string& child, const std::string& parent) {
    return (child == "TRACK" && parent == "TRACK_LIST") ||
           (child == "SYNC_POINT" && parent == "SYNC_POINT_LIST") ||
           (child == "ATTR" && parent == "ATTR_LIST") || (child == "ITEM" && parent == "ITEM_LIST");
}

bool ixmlIsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string> ixmlSplitPath(const char* path) {
    std::vector<std::string> parts;
    if (!path) return parts;
    std::string part;
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == 0) {
            parts.push_back(part);
            part.clear();
            if (*p == 0) break;
        } else {
            part += *p;
        }
    }
    return parts;
}

bool ixmlPathUsable(const std::vector<std::string>& parts) {
    if (parts.empty()) return false;
    for (const std::string& part : parts)
        if (part.empty()) return false;
    return true;
}

AIXmlAttributes* ixmlChildOf(const FStringIDAttribute* cell) {
    if (!cell) return nullptr;
    CmObject* object = cell->getObject();
    return dynamic_cast<AIXmlAttributes*>(object);
}

CmLinkedList* ixmlListOf(const FStringIDAttribute* cell) {
    if (!cell) return nullptr;
    CmObject* object = cell->getObject();
    return dynamic_cast<CmLinkedList*>(object);
}

// Calls `visit` with each element of the list in order (a null one for an element that
// is no element of a document). A walk, not indexed access: a list's at() walks from its
// head, and lists of a few hundred attributes are common.
template <typename Visit>
void ixmlForEach(const CmLinkedList& list, Visit visit) {
    const std::unique_ptr<CmIterator> it = list.newIterator();
    while (it && !it->isDone()) visit(dynamic_cast<AIXmlAttributes*>(it->next()));
}

// A leading decimal integer as "%d" reads it: blanks, an optional sign, digits. Values
// from INT32_MIN to UINT32_MAX are taken as their low 32 bits (other writers store the
// time reference's low half unsigned); anything else does not parse.
bool ixmlParseInt(const char* text, int32& value) {
    if (!text) return false;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int64 magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > int64{0xFFFFFFFF}) return false;
    }
    const int64 number = negative ? -magnitude : magnitude;
    if (number < std::numeric_limits<int32>::min()) return false;
    value = static_cast<int32>(static_cast<uint32>(static_cast<uint64>(number)));
    return true;
}

// Exactly three integers separated by `separator` (blanks allowed before each number).
bool ixmlParseThree(const char* text, char separator, int32& a, int32& b, int32& c) {
    char format[16];
    std::snprintf(format, sizeof format, "%%11d%c%%11d%c%%11d", separator, separator);
    // Width-limited conversions cannot overflow an int.
    return text && std::sscanf(text, format, &a, &b, &c) == 3;
}

std::string ixmlToUtf8(const char* ansi) { return ansi ? Platform::ansiToUtf8(ansi) : std::string(); }
std::string ixmlToAnsi(const char* utf8) { return utf8 ? Platform::utf8ToAnsi(utf8) : std::string(); }

// --- attribute set access ---

void ixmlSetObject(KrMedia::IAttributes& set, const char* name, Krelthorn::FUnknown* object,
                   uint32 flags) {
    TaggedValue value;
    value.setInterface(object, false);
    setAudioAttribute(set, name, value, flags);
}

bool ixmlGetInt(KrMedia::IAttributes& set, const char* name, int64& number) {
    TaggedValue value;
    if (set.getAttribute(name, value) != Krelthorn::kResultOk) return false;
    if (value.getType() == TaggedValue::kInteger) {
        number = value.getIntValue();
        return true;
    }
    if (value.getType() == TaggedValue::kFloat) {
        const double f = value.getFloatValue();
        if (!std::isfinite(f) || std::fabs(f) >= 9.2e18) return false;
        number = static_cast<int64>(f);
        return true;
    }
    return false;
}

// The item list an attribute holds, or null (no reference added).
KrMedia::IAttributeItemList* ixmlItemListOf(const TaggedValue& value) {
    Krelthorn::FUnknown* unknown = value.getInterface();
    if (!unknown) return nullptr;
    KrMedia::IAttributeItemList* list = nullptr;
    if (unknown->queryInterface(KrMedia::IAttributeItemList::iid, reinterpret_cast<void**>(&list)) !=
            Krelthorn::kResultOk ||
        !list)
        return nullptr;
    list->release();  // the attribute value keeps it alive
    return list;
}

KrMedia::IAttributeItemList* ixmlItemList(KrMedia::IAttributes& set, const char* name) {
    TaggedValue value;
    if (set.getAttribute(name, value) != Krelthorn::kResultOk) return nullptr;
    return ixmlItemListOf(value);
}

// --- the translation table ---

// The out value of a row's write function: a text or a list of elements.
struct IXmlOutValue {
    std::string text;
    CmRef<CmLinkedList> list;
};

// Per-document state of the readers.
struct IXmlReadContext {
    bool dateFromDocument = false;
};

using IXmlReadFunction = bool (*)(KrMedia::IAttributes& set, FStringIDAttribute& found,
                                  uint32 flags, IXmlReadContext& context);
using IXmlWriteFunction = bool (*)(KrMedia::IAttributes& set, const TaggedValue& value,
                                   IXmlOutValue& out);

struct IXmlAttributeTranslation {
    const char* path;
    int32 keep;
    const char* attribute;
    int32 type;
    IXmlReadFunction read;
    IXmlWriteFunction write;
};

constexpr int32 kIxmlTypeInt = 1;
constexpr int32 kIxmlTypeLow = 2;
constexpr int32 kIxmlTypeHigh = 3;
constexpr int32 kIxmlTypeFrameRate = 4;
constexpr int32 kIxmlTypeValue = 6;
constexpr int32 kIxmlTypeFunctions = 7;

bool ixmlReadTrackList(KrMedia::IAttributes& set, FStringIDAttribute& found, uint32 flags,
                       IXmlReadContext&) {
    CmLinkedList* tracks = ixmlListOf(&found);
    if (!tracks) return false;
    // A list that does not describe every channel once would give channels the wrong
    // speakers: only a list of exactly the file's channel count is taken.
    int64 channels = 0;
    if (!ixmlGetInt(set, kAttrAudioChannels, channels) || channels != tracks->getCount())
        return false;
    CmRef<AttributeItemList> list(new AttributeItemList);
    ixmlForEach(*tracks, [&list](AIXmlAttributes* track) {
        CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
        list->appendItem(item->getInterface());
        if (!track) return;
        const char* index = track->getStringAttribute("CHANNEL_INDEX");
        int32 number = 0;
        if (index && *index && ixmlParseInt(index, number))
            setAudioIntAttribute(*item, kIxmlChannelTrackNumber, number, 0);
        const char* name = track->getStringAttribute("NAME");
        if (name && *name) setAudioTextAttribute(*item, kIxmlChannelTrackName, ixmlToAnsi(name).c_str(), 0);
        const char* function = track->getStringAttribute("FUNCTION");
        if (function && *function)
            setAudioIntAttribute(*item, kAttrChannelType, AIXmlHandler::functionCode(function), 0);
    });
    ixmlSetObject(set, kAttrAudioChannelList, list->getInterface(), flags);
    return true;
}

// The channel list when it has exactly "AudioChannels" items, else null.
KrMedia::IAttributeItemList* ixmlMatchingChannelList(KrMedia::IAttributes& set, int64& channels) {
    if (!ixmlGetInt(set, kAttrAudioChannels, channels)) return nullptr;
    KrMedia::IAttributeItemList* list = ixmlItemList(set, kAttrAudioChannelList);
    return list && list->getItemCount() == channels ? list : nullptr;
}

bool ixmlWriteTrackList(KrMedia::IAttributes& set, const TaggedValue&, IXmlOutValue& out) {
    int64 channels = 0;
    KrMedia::IAttributeItemList* list = ixmlMatchingChannelList(set, channels);
    if (!list) return false;
    out.list.reset(AIXmlAttributes::newList());
    for (int32 i = 0; i < list->getItemCount(); ++i) {
        KrMedia::IAttributes* item = list->getItemAt(i);
        CmRef<AIXmlAttributes> track(new AIXmlAttributes);
        const std::string number = std::to_string(i + 1);
        int64 type = 0;
        if (item && ixmlGetInt(*item, kAttrChannelType, type) && type >= INT32_MIN &&
            type <= INT32_MAX) {
            if (const char* function = AIXmlHandler::functionText(static_cast<int32>(type)))
                track->setStringAttribute("FUNCTION", function);
        }
        if (channels > 1) track->setStringAttribute("INTERLEAVE_INDEX", number.c_str());
        int64 trackNumber = 0;
        if (item && ixmlGetInt(*item, kIxmlChannelTrackNumber, trackNumber))
            track->setStringAttribute("CHANNEL_INDEX", std::to_string(trackNumber).c_str());
        else if (channels > 1)
            track->setStringAttribute("CHANNEL_INDEX", number.c_str());
        TaggedValue name;
        if (item && item->getAttribute(kIxmlChannelTrackName, name) == Krelthorn::kResultOk &&
            name.getText())
            track->setStringAttribute("NAME", ixmlToUtf8(name.getText()).c_str());
        out.list->append(track.detach());
    }
    return true;
}

bool ixmlWriteTrackCount(KrMedia::IAttributes& set, const TaggedValue&, IXmlOutValue& out) {
    int64 channels = 0;
    if (!ixmlMatchingChannelList(set, channels)) return false;
    out.text = std::to_string(channels);
    return true;
}

// The record date as local date and clock time; false when the set holds none.
struct IXmlLocalDate {
    CmDate date;
    int32 hour = 0, minute = 0, second = 0;
};

bool ixmlRecordDate(KrMedia::IAttributes& set, IXmlLocalDate& local) {
    int64 seconds = 0;
    if (!ixmlGetInt(set, kAttrAudioRecordDate, seconds) || seconds < 0 ||
        seconds > int64{0xFFFFFFFF})
        return false;
    const CmTime time = CmTime::fromSeconds(static_cast<uint32>(seconds));
    local.date = time.localDate();
    const CmTime clock = time.toLocal();
    local.hour = clock.hour();
    local.minute = clock.minute();
    local.second = clock.second();
    return true;
}

bool ixmlWriteDate(KrMedia::IAttributes& set, const TaggedValue&, IXmlOutValue& out) {
    IXmlLocalDate local;
    if (!ixmlRecordDate(set, local)) return false;
    char text[48];  // the caller's own buffer: documents are made on any thread
    std::snprintf(text, sizeof text, "%d-%02d-%02d", static_cast<int>(local.date.year()),
                  static_cast<int>(local.date.month()), static_cast<int>(local.date.dayOfMonth()));
    out.text = text;
    return true;
}

bool ixmlWriteTime(KrMedia::IAttributes& set, const TaggedValue&, IXmlOutValue& out) {
    IXmlLocalDate local;
    if (!ixmlRecordDate(set, local)) return false;
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(local.hour),
                  static_cast<int>(local.minute), static_cast<int>(local.second));
    out.text = text;
    return true;
}

bool ixmlReadDate(KrMedia::IAttributes& set, FStringIDAttribute& found, uint32 flags,
                  IXmlReadContext& context) {
    int32 year = 0, month = 0, day = 0;
    if (!ixmlParseThree(found.getString(), '-', year, month, day) ||
        !CmDate::isValidDay(day, month, year))
        return false;
    IXmlLocalDate present;  // 00:00:00 without a present value
    ixmlRecordDate(set, present);
    const CmTime combined(CmDate(day, month, year),
                          CmTime(present.hour, present.minute, present.second));
    setAudioIntAttribute(set, kAttrAudioRecordDate, combined.getSeconds(), flags);
    context.dateFromDocument = true;
    return true;
}

bool ixmlReadTime(KrMedia::IAttributes& set, FStringIDAttribute& found, uint32 flags,
                  IXmlReadContext&) {
    int32 hour = 0, minute = 0, second = 0;
    if (!ixmlParseThree(found.getString(), ':', hour, minute, second) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    IXmlLocalDate present;
    if (!ixmlRecordDate(set, present)) return false;
    const CmTime combined(present.date, CmTime(hour, minute, second));
    setAudioIntAttribute(set, kAttrAudioRecordDate, combined.getSeconds(), flags);
    return true;
}

void ixmlReadAttrList(KrMedia::IAttributes& set, CmLinkedList& attrs);

bool ixmlReadOwnAttributes(KrMedia::IAttributes& set, FStringIDAttribute& found, uint32,
                           IXmlReadContext&) {
    CmLinkedList* attrs = ixmlListOf(&found);
    if (!attrs) return false;
    ixmlReadAttrList(set, *attrs);
    return true;
}

constexpr IXmlAttributeTranslation kIxmlTable[] = {
    {"NOTE", 0, "AudioNotes", kIxmlTypeValue, nullptr, nullptr},
    {"SCENE", 0, "AudioScene", kIxmlTypeValue, nullptr, nullptr},
    {"TAKE", 0, "AudioTake", kIxmlTypeValue, nullptr, nullptr},
    {"TAPE", 0, "AudioReel", kIxmlTypeValue, nullptr, nullptr},
    {"NOTE", 0, "AudioNotes", kIxmlTypeValue, nullptr, nullptr},
    {"USER", 0, "AudioIXMLUser", kIxmlTypeValue, nullptr, nullptr},
    {"TRACK_LIST/TRACK", 1, "AudioChannelList", kIxmlTypeFunctions, &ixmlReadTrackList,
     &ixmlWriteTrackList},
    {"PROJECT", 0, "MediaProjectName", kIxmlTypeValue, nullptr, nullptr},
    {"SPEED/MASTER_SPEED", 0, "MediaFrameRate", kIxmlTypeFrameRate, nullptr, nullptr},
    {"TRACK_LIST/TRACK_COUNT", 1, "AudioChannels", kIxmlTypeInt, nullptr, &ixmlWriteTrackCount},
    {"BEXT/BWF_DESCRIPTION", 0, "AudioBWFDescription", kIxmlTypeValue, nullptr, nullptr},
    {"BEXT/BWF_ORIGINATOR", 0, "MediaAuthor", kIxmlTypeValue, nullptr, nullptr},
    {"BEXT/BWF_ORIGINATOR_REFERENCE", 1, "AudioBWFOrigRef", kIxmlTypeValue, nullptr, nullptr},
    {"BEXT/BWF_ORIGINATION_DATE", 1, "AudioRecordDate", kIxmlTypeFunctions, &ixmlReadDate,
     &ixmlWriteDate},
    {"BEXT/BWF_ORIGINATION_TIME", 1, "AudioRecordDate", kIxmlTypeFunctions, &ixmlReadTime,
     &ixmlWriteTime},
    {"BEXT/BWF_TIME_REFERENCE_LOW", 0, "TempAttrOriginTimeSamples", kIxmlTypeLow, nullptr, nullptr},
    {"BEXT/BWF_TIME_REFERENCE_HIGH", 0, "TempAttrOriginTimeSamples", kIxmlTypeHigh, nullptr,
     nullptr},
    {"BEXT/BWF_UMID", 1, "AudioMUID", kIxmlTypeValue, nullptr, nullptr},
    {"BEXT/BWF_CODING_HISTORY", 1, "AudioBWFCodingHistory", kIxmlTypeValue, nullptr, nullptr},
    {"KRELTHORN/ATTR_LIST/ATTR", 0, nullptr, kIxmlTypeFunctions, &ixmlReadOwnAttributes, nullptr},
};

// --- generic "ATTR" elements ---

void ixmlReadAttr(KrMedia::IAttributes& set, AIXmlAttributes& attr) {
    const char* type = attr.getStringAttribute("TYPE");
    const char* nameUtf8 = attr.getStringAttribute("NAME");
    if (!type || !nameUtf8) return;
    const std::string name = ixmlToAnsi(nameUtf8);
    if (name.empty()) return;
    int32 flags = 0;
    if (const char* flagText = attr.getStringAttribute("FLAGS")) ixmlParseInt(flagText, flags);
    // A value read is a live value whatever the file says.
    const uint32 entryFlags = static_cast<uint32>(flags) & ~kIxmlFlagRemoved;
    const char* value = attr.getStringAttribute("VALUE");
    if (std::strcmp(type, "int") == 0) {
        int32 number = 0;
        if (ixmlParseInt(value, number)) setAudioIntAttribute(set, name.c_str(), number, entryFlags);
    } else if (std::strcmp(type, "float") == 0) {
        double number = 0.0;
        if (value && std::sscanf(value, "%lf", &number) == 1)
            setAudioFloatAttribute(set, name.c_str(), number, entryFlags);
    } else if (std::strcmp(type, "string") == 0) {
        if (value) setAudioTextAttribute(set, name.c_str(), ixmlToAnsi(value).c_str(), entryFlags);
    } else if (std::strcmp(type, "list") == 0) {
        if (CmLinkedList* inner = ixmlListOf(attr.getPath("ATTR_LIST/ATTR"))) {
            ixmlReadAttrList(set, *inner);
        } else if (CmLinkedList* items = ixmlListOf(attr.getPath("ITEM_LIST/ITEM"))) {
            CmRef<AttributeItemList> list(new AttributeItemList);
            ixmlForEach(*items, [&list](AIXmlAttributes* element) {
                CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
                list->appendItem(item->getInterface());
                if (!element) return;
                if (CmLinkedList* itemAttrs = ixmlListOf(element->getPath("ATTR_LIST/ATTR")))
                    ixmlReadAttrList(*item, *itemAttrs);
            });
            ixmlSetObject(set, name.c_str(), list->getInterface(), entryFlags);
        }
    } else if (std::strcmp(type, "rational") == 0) {
        int32 numerator = 0;
        int32 denominator = 0;
        if (ixmlParseInt(attr.getStringAttribute("NUMERATOR"), numerator) &&
            ixmlParseInt(attr.getStringAttribute("DENOMINATOR"), denominator)) {
            CmRef<CmRational> fraction(new CmRational(numerator, denominator));
            ixmlSetObject(set, name.c_str(), static_cast<Krelthorn::FUnknown*>(fraction.get()),
                          entryFlags);
        }
    }
}

void ixmlReadAttrList(KrMedia::IAttributes& set, CmLinkedList& attrs) {
    ixmlForEach(attrs, [&set](AIXmlAttributes* attr) {
        if (attr) ixmlReadAttr(set, *attr);
    });
}

// A generic "ATTR" element, or null for a value of another kind.
AIXmlAttributes* ixmlMakeAttr(const char* name, uint32 flags, const TaggedValue& value,
                              int32 nesting) {
    CmRef<AIXmlAttributes> attr(new AIXmlAttributes);
    char number[64];
    switch (value.getType()) {
        case TaggedValue::kInteger:
            attr->setStringAttribute("TYPE", "int");
            std::snprintf(number, sizeof number, "%d",
                          static_cast<int32>(static_cast<uint32>(value.getIntValue())));
            attr->setStringAttribute("VALUE", number);
            break;
        case TaggedValue::kFloat: {
            attr->setStringAttribute("TYPE", "float");
            std::string text(512, '\0');
            const int n = std::snprintf(text.data(), text.size(), "%f", value.getFloatValue());
            text.resize(n > 0 ? std::min<size_t>(static_cast<size_t>(n), text.size() - 1) : 0);
            attr->setStringAttribute("VALUE", text.c_str());
            break;
        }
        case TaggedValue::kText:
            attr->setStringAttribute("TYPE", "string");
            attr->setStringAttribute("VALUE", ixmlToUtf8(value.getText()).c_str());
            break;
        case TaggedValue::kInterface: {
            if (CmObject* object = cmObjectBehind(value.getInterface());
                object && object->isA("CmRational")) {
                // Written like integers: the low 32 bits of each part.
                const auto* fraction = static_cast<const CmRational*>(object);
                attr->setStringAttribute("TYPE", "rational");
                std::snprintf(number, sizeof number, "%d",
                              static_cast<int32>(static_cast<uint32>(fraction->getNumerator())));
                attr->setStringAttribute("NUMERATOR", number);
                std::snprintf(number, sizeof number, "%d",
                              static_cast<int32>(static_cast<uint32>(fraction->getDenominator())));
                attr->setStringAttribute("DENOMINATOR", number);
                break;
            }
            KrMedia::IAttributeItemList* list = ixmlItemListOf(value);
            if (!list || list->getItemCount() <= 0 || nesting >= kIxmlMaxListNesting)
                return nullptr;
            attr->setStringAttribute("TYPE", "list");
            CmRef<CmLinkedList> items(AIXmlAttributes::newList());
            for (int32 k = 0; k < list->getItemCount(); ++k) {
                CmRef<AIXmlAttributes> item(new AIXmlAttributes);
                item->setStringAttribute("TYPE", "list");
                std::snprintf(number, sizeof number, "item%d", k);
                item->setStringAttribute("NAME", number);
                CmRef<CmLinkedList> itemAttrs(AIXmlAttributes::newList());
                if (KrMedia::IAttributes* set = list->getItemAt(k)) {
                    for (int32 i = 0; i < set->countAttributes(); ++i) {
                        uint32 itemFlags = 0;
                        TaggedValue itemValue;
                        const char* itemName = set->getAttributeAt(i, itemFlags, &itemValue);
                        if (!itemName || itemValue.getType() == 0) continue;
                        if (AIXmlAttributes* inner =
                                ixmlMakeAttr(itemName, itemFlags, itemValue, nesting + 1))
                            itemAttrs->append(inner);
                    }
                }
                item->setPath("ATTR_LIST/ATTR", itemAttrs.get());
                items->append(item.detach());
            }
            attr->setPath("ITEM_LIST/ITEM", items.get());
            break;
        }
        default:
            return nullptr;
    }
    attr->setStringAttribute("NAME", ixmlToUtf8(name).c_str());
    std::snprintf(number, sizeof number, "%d", static_cast<int32>(flags));
    attr->setStringAttribute("FLAGS", number);
    return attr.detach();
}

// --- UTF-8 for the writer ---

// The code point of the UTF-8 sequence at `p` (of `left` bytes) and its length; length 0
// for a byte that starts no well-formed sequence.
char32_t ixmlDecodeUtf8(const unsigned char* p, size_t left, size_t& length) {
    length = 0;
    const unsigned char first = p[0];
    size_t count = 0;
    char32_t code = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        count = 2;
        code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        count = 3;
        code = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        count = 4;
        code = first & 0x07;
    } else {
        return 0;
    }
    if (count > left) return 0;
    for (size_t i = 1; i < count; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    const char32_t minimum = count == 2 ? 0x80 : (count == 3 ? 0x800 : 0x10000);
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    length = count;
    return code;
}

}  // namespace

// --- AIXmlAttributes ---

FStringIDAttribute* AIXmlAttributes::getPath(const char* path) const {
    const std::vector<std::string> parts = ixmlSplitPath(path);
    if (!ixmlPathUsable(parts)) return nullptr;
    const AIXmlAttributes* node = this;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        node = ixmlChildOf(node->findAttributeCell(parts[i].c_str()));
        if (!node) return nullptr;
    }
    return node->findAttributeCell(parts.back().c_str());
}

const char* AIXmlAttributes::getPathText(const char* path) const {
    const FStringIDAttribute* cell = getPath(path);
    return cell ? cell->getString() : nullptr;
}

namespace {

// The element that holds the last component, inner elements made as needed.
AIXmlAttributes* ixmlMakeParents(AIXmlAttributes& root, const std::vector<std::string>& parts) {
    AIXmlAttributes* node = &root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        AIXmlAttributes* child = ixmlChildOf(node->findAttributeCell(parts[i].c_str()));
        if (!child) {
            child = new AIXmlAttributes;
            if (!node->setObjectAttribute(parts[i].c_str(), child, 1)) {
                child->releaseCount();
                return nullptr;
            }
        }
        node = child;
    }
    return node;
}

}  // namespace

bool AIXmlAttributes::setPath(const char* path, const char* text) {
    const std::vector<std::string> parts = ixmlSplitPath(path);
    if (!ixmlPathUsable(parts) || !text) return false;
    AIXmlAttributes* node = ixmlMakeParents(*this, parts);
    return node && node->setStringAttribute(parts.back().c_str(), text);
}

bool AIXmlAttributes::setPath(const char* path, CmObject* list) {
    const std::vector<std::string> parts = ixmlSplitPath(path);
    if (!ixmlPathUsable(parts) || !list || !list->isA("CmLinkedList")) return false;
    AIXmlAttributes* node = ixmlMakeParents(*this, parts);
    if (!node) return false;
    list->addRefCount();
    if (node->setObjectAttribute(parts.back().c_str(), list, 1)) return true;
    list->releaseCount();
    return false;
}

bool AIXmlAttributes::removePath(const char* path) {
    const std::vector<std::string> parts = ixmlSplitPath(path);
    if (!ixmlPathUsable(parts)) return false;
    std::vector<AIXmlAttributes*> chain{this};
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        AIXmlAttributes* child = ixmlChildOf(chain.back()->findAttributeCell(parts[i].c_str()));
        if (!child) return false;
        chain.push_back(child);
    }
    if (!chain.back()->removeAttribute(parts.back().c_str())) return false;
    // Inner elements emptied by the removal go as well; the document itself stays.
    for (size_t i = chain.size() - 1; i > 0 && chain[i]->getAttributeCount() == 0; --i)
        chain[i - 1]->removeAttribute(parts[i - 1].c_str());
    return true;
}

AIXmlAttributes* AIXmlAttributes::getChild(const char* name) const {
    return ixmlChildOf(findAttributeCell(name));
}

CmLinkedList* AIXmlAttributes::getList(const char* name) const {
    return ixmlListOf(findAttributeCell(name));
}

bool AIXmlAttributes::appendToList(const char* name, AIXmlAttributes* child) {
    if (!child) return false;
    CmLinkedList* list = getList(name);
    if (!list) {
        list = newList();
        if (!setObjectAttribute(name, list, 1)) {
            list->releaseCount();
            child->releaseCount();
            return false;
        }
    }
    if (list->append(child)) return true;
    child->releaseCount();
    return false;
}

CmLinkedList* AIXmlAttributes::newList() {
    auto* list = new CmLinkedList;
    list->setOwnership(kCmOwning);
    return list;
}

// --- AIXmlReader2 ---

AIXmlReader2::~AIXmlReader2() {
    for (Level& level : levels)
        if (level.node) level.node->releaseCount();
    if (document) document->releaseCount();
}

Krelthorn::tresult AIXmlReader2::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::INewXmlHandler::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::INewXmlHandler*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

void AIXmlReader2::startElement(Krelthorn::IXmlParser*, const char* name, const char**) {
    if (done || skipped > 0 || static_cast<int32>(levels.size()) >= kMaxDepth) {
        ++skipped;
        return;
    }
    // The enclosing element has a child: it becomes an element with entries.
    if (!levels.empty() && !levels.back().node) levels.back().node = new AIXmlAttributes;
    levels.push_back(Level{name ? name : "", nullptr});
    text.clear();
}

void AIXmlReader2::characterData(Krelthorn::IXmlParser*, const char* piece, int32 length) {
    if (skipped > 0 || levels.empty() || levels.back().node || !piece || length <= 0) return;
    text.append(piece, static_cast<size_t>(length));
}

void AIXmlReader2::endElement(Krelthorn::IXmlParser*, const char*) {
    if (skipped > 0) {
        --skipped;
        return;
    }
    if (levels.empty()) return;
    Level level = std::move(levels.back());
    levels.pop_back();
    if (levels.empty()) {
        // The root: the document when it is "BWFXML" and has entries.
        if (level.node && ixmlNoCaseEquals(level.name.c_str(), kIxmlRoot)) {
            document = level.node;
        } else if (level.node) {
            level.node->releaseCount();
        }
        done = true;
        text.clear();
        return;
    }
    AIXmlAttributes* parent = levels.back().node;  // made when this element started
    if (level.node) {
        if (ixmlIsListPair(level.name, levels.back().name))
            parent->appendToList(level.name.c_str(), level.node);
        else if (!parent->setObjectAttribute(level.name.c_str(), level.node, 1))
            level.node->releaseCount();
    } else {
        // Blanks around a text stay, unless they hold a line break: those are the
        // indentation of a document written over several lines.
        size_t lead = 0;
        while (lead < text.size() && ixmlIsBlank(text[lead])) ++lead;
        if (lead < text.size()) {
            size_t trail = text.size();
            while (trail > lead && ixmlIsBlank(text[trail - 1])) --trail;
            auto hasBreak = [this](size_t from, size_t to) {
                return text.find_first_of("\r\n", from) < to;
            };
            const size_t first = hasBreak(0, lead) ? lead : 0;
            const size_t last = hasBreak(trail, text.size()) ? trail : text.size();
            parent->setStringAttribute(level.name.c_str(), text.substr(first, last - first).c_str());
        }
    }
    text.clear();
}

void AIXmlReader2::closeOpenLevels() {
    if (levels.empty()) return;
    // Completed elements of open levels hang under their parents, so a cut-off document
    // keeps what it had.
    while (levels.size() > 1) {
        Level level = std::move(levels.back());
        levels.pop_back();
        if (!level.node) continue;
        if (ixmlIsListPair(level.name, levels.back().name))
            levels.back().node->appendToList(level.name.c_str(), level.node);
        else if (!levels.back().node->setObjectAttribute(level.name.c_str(), level.node, 1))
            level.node->releaseCount();
    }
    Level root = std::move(levels.back());
    levels.pop_back();
    if (root.node && ixmlNoCaseEquals(root.name.c_str(), kIxmlRoot))
        document = root.node;
    else if (root.node)
        root.node->releaseCount();
}

bool AIXmlReader2::parse(const char* data, int64 size) {
    if (!data || size <= 0 || size > std::numeric_limits<int32>::max()) return false;
    CmRef<FMemoryStream> stream(new FMemoryStream(data, static_cast<int32>(size), true));
    CmRef<FXmlParser2> parser(new FXmlParser2(this, nullptr));
    if (!parser->isValid()) return false;
    parser->parse(stream.get());
    parser->setHandler(nullptr);
    if (!done) closeOpenLevels();
    done = true;
    return document != nullptr;
}

AIXmlAttributes* AIXmlReader2::takeDocument() {
    AIXmlAttributes* taken = document;
    document = nullptr;
    return taken;
}

AIXmlAttributes* parseIXmlDocument(const char* data, int64 size) {
    CmRef<AIXmlReader2> reader(new AIXmlReader2);
    if (!reader->parse(data, size)) return nullptr;
    return reader->takeDocument();
}

// --- AIXmlWriter ---

namespace {

// Whether an element name can be written into the chunk, which is always UTF-8. A name
// kept from a document in another encoding (say Latin-1) may be a name there and not in
// UTF-8; written as it is, it would make the whole chunk unreadable, so such an element is
// left out instead.
bool ixmlIsWritableName(const char* name) {
    bool ascii = true;
    for (const char* p = name; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) ascii = false;
    // The reader took it from a well-formed document, and ASCII names read the same in
    // every encoding.
    if (ascii) return true;
    const std::string probe = std::string("<") + name + "/>";
    CmRef<FMemoryStream> stream(
        new FMemoryStream(probe.data(), static_cast<int32>(probe.size()), true));
    CmRef<FXmlParser2> parser(new FXmlParser2(nullptr, "UTF-8"));
    return parser->isValid() && parser->parse(stream.get());
}

}  // namespace

void AIXmlWriter::appendEscaped(std::string& out, const char* text) {
    if (!text) return;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t left = std::strlen(text);
    char reference[16];
    while (left > 0) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c >= 0x20 || c == '\t' || c == '\r')
                out += static_cast<char>(c);
            // A line feed, and every control byte XML cannot hold, is dropped.
            ++p;
            --left;
            continue;
        }
        size_t length = 0;
        char32_t code = ixmlDecodeUtf8(p, left, length);
        if (length == 0) {
            // Not UTF-8: a byte of the program's code page.
            code = Platform::ansiCharToUnicode(static_cast<char>(c));
            length = 1;
        }
        if (code != 0xFFFE && code != 0xFFFF) {
            std::snprintf(reference, sizeof reference, "&#x%x;", static_cast<unsigned>(code));
            out += reference;
        }
        p += length;
        left -= length;
    }
}

bool AIXmlWriter::writeEntry(const char* name, const AIXmlAttributes& node, int32 indent) {
    std::string tag = "<";
    tag += name;
    tag += '>';
    if (!writeLine(tag.c_str(), indent)) return false;
    if (!writeNode(node, indent + 1)) return false;
    tag.insert(1, "/");
    return writeLine(tag.c_str(), indent);
}

bool AIXmlWriter::writeNode(const AIXmlAttributes& node, int32 indent) {
    const CmOrderedArray* entries = node.getAttributeList();
    if (!entries) return true;
    std::string line;
    for (int32 i = 0; i < entries->getCount(); ++i) {
        const auto* cell = static_cast<const FStringIDAttribute*>(entries->at(i));
        const char* name = cell->getName().getText();
        if (!name || !*name || !ixmlIsWritableName(name)) continue;
        if (const AIXmlAttributes* child = ixmlChildOf(cell)) {
            if (!writeEntry(name, *child, indent)) return false;
        } else if (const CmLinkedList* list = ixmlListOf(cell)) {
            bool written = true;
            ixmlForEach(*list, [&](AIXmlAttributes* item) {
                if (written && item) written = writeEntry(name, *item, indent);
            });
            if (!written) return false;
        } else if (const char* text = cell->getString()) {
            line = "<";
            line += name;
            line += '>';
            appendEscaped(line, text);
            line += "</";
            line += name;
            line += '>';
            if (!writeLine(line.c_str(), indent)) return false;
        }
    }
    return true;
}

bool AIXmlWriter::writeDocument(const AIXmlAttributes& document) {
    return writeLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0) &&
           writeEntry(kIxmlRoot, document, 0);
}

// --- AIXmlHandler ---

AIXmlHandler::AIXmlHandler(KrMedia::IAttributes* set) noexcept : attributes(set) {
    if (attributes) attributes->addRef();
}

AIXmlHandler::~AIXmlHandler() {
    if (attributes) attributes->release();
}

Krelthorn::FUnknown* AIXmlHandler::createInstance() {
    auto* handler = new (std::nothrow) AIXmlHandler(nullptr);
    return handler ? static_cast<KrMedia::IXmlHandler*>(handler) : nullptr;
}

Krelthorn::tresult AIXmlHandler::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && Krelthorn::uidEquals(iid, KrMedia::IXmlHandler::iid)) {
        addRefCount();
        *obj = static_cast<KrMedia::IXmlHandler*>(this);
        return Krelthorn::kResultOk;
    }
    *obj = nullptr;
    return Krelthorn::kNoInterface;
}

int32 AIXmlHandler::functionCode(const char* function) {
    if (!function) return kIxmlUnknownFunction;
    for (const IXmlFunctionRow& row : kIxmlFunctions)
        if (ixmlNoCaseEquals(function, row.text)) return row.code;
    return kIxmlUnknownFunction;
}

const char* AIXmlHandler::functionText(int32 code) {
    for (const IXmlFunctionRow& row : kIxmlFunctions)
        if (row.code == code) return row.text;
    return nullptr;
}

std::string AIXmlHandler::frameRateText(double rate) {
    const double f = static_cast<float>(rate);
    if (!std::isfinite(f)) return std::string();
    struct Known {
        double rate;
        const char* text;
    };
    static constexpr Known kKnown[] = {
        {30.0, "30/1"},          {29.97, "30000/1001"},  {24.0, "24/1"},
        {25.0, "25/1"},          {23.976, "24000/1001"}, {24.976, "25000/1001"},
        {59.94, "60000/1001"},   {60.0, "60/1"},
    };
    for (const Known& known : kKnown)
        if (std::fabs(f - known.rate) < 0.001) return known.text;
    const double scaled = std::floor(f * 10000.0 + 0.5);
    if (scaled < std::numeric_limits<int32>::min() || scaled > std::numeric_limits<int32>::max())
        return std::string();
    char text[48];
    std::snprintf(text, sizeof text, "%d/10000", static_cast<int32>(scaled));
    return text;
}

namespace {

// Up to `length` bytes (all the stream has left for a negative length) from the stream's
// position, read in pieces so that a damaged size costs no more memory than the stream
// holds. False, with nothing read, for nothing or more than a chunk may hold.
bool ixmlReadBytes(FStream& stream, int64 length, std::vector<char>& bytes) {
    bytes.clear();
    if (length < 0) length = stream.getBytesLeft();
    if (length <= 0 || length > AIXmlHandler::kMaxChunkSize) return false;
    constexpr int64 kPiece = 64 * 1024;
    while (static_cast<int64>(bytes.size()) < length) {
        const int64 want = std::min(kPiece, length - static_cast<int64>(bytes.size()));
        const size_t at = bytes.size();
        bytes.resize(at + static_cast<size_t>(want));
        const int64 got = stream.readRaw(bytes.data() + at, want);
        bytes.resize(at + static_cast<size_t>(got > 0 ? got : 0));
        if (got < want) break;
    }
    return !bytes.empty();
}

}  // namespace

bool AIXmlHandler::readChunk(FStream& stream, int64 length) {
    if (!attributes) return false;
    std::vector<char> bytes;
    if (!ixmlReadBytes(stream, length, bytes)) return false;
    return readChunkData(bytes.data(), static_cast<int64>(bytes.size()));
}

bool AIXmlHandler::readChunkData(const char* data, int64 size) {
    if (!attributes || size > kMaxChunkSize) return false;
    CmRef<AIXmlAttributes> document(parseIXmlDocument(data, size));
    if (!document) return false;
    applyDocument(*document);
    return true;
}

void AIXmlHandler::applyDocument(AIXmlAttributes& document) {
    KrMedia::IAttributes& set = *attributes;
    IXmlReadContext context;
    for (const IXmlAttributeTranslation& row : kIxmlTable) {
        FStringIDAttribute* found = document.getPath(row.path);
        if (!found) continue;
        const uint32 k = row.keep == 1 ? kAttrFlagsInfo : 0;
        uint32 present = 0;
        const bool held =
            row.attribute && set.getAttributeFlags(row.attribute, present) == Krelthorn::kResultOk;
        // Values already read from the file's other chunks win, except those marked to
        // be replaced (8). The time of day may complete a date taken from this document.
        if (held && !(present & kIxmlFlagNotCopied) &&
            !(row.read == &ixmlReadTime && context.dateFromDocument))
            continue;
        switch (row.type) {
            case kIxmlTypeValue:
                if (const char* text = found->getString())
                    setAudioTextAttribute(set, row.attribute, ixmlToAnsi(text).c_str(), k);
                break;
            case kIxmlTypeFrameRate: {
                int32 numerator = 0, denominator = 0;
                const char* text = found->getString();
                if (text && std::sscanf(text, "%11d/%11d", &numerator, &denominator) == 2 &&
                    denominator != 0)
                    setAudioFloatAttribute(set, row.attribute,
                                 static_cast<double>(numerator) / static_cast<double>(denominator),
                                 k);
                break;
            }
            case kIxmlTypeInt:
            case kIxmlTypeLow:
            case kIxmlTypeHigh: {
                int32 v = 0;
                if (!ixmlParseInt(found->getString(), v)) break;
                if (row.type == kIxmlTypeInt) {
                    setAudioIntAttribute(set, row.attribute, v, k);
                    break;
                }
                int64 value = 0;
                ixmlGetInt(set, row.attribute, value);
                auto bits = static_cast<uint64>(value);
                // Each half replaces its own 32 bits, so a low half of 2^31 or more is not
                // taken as negative and the order of the two elements does not matter.
                if (row.type == kIxmlTypeLow)
                    bits = (bits & 0xFFFFFFFF00000000ull) | static_cast<uint32>(v);
                else
                    bits = (bits & 0xFFFFFFFFull) | (static_cast<uint64>(static_cast<uint32>(v)) << 32);
                const uint32 flags = held && (present & kIxmlFlagNotCopied) ? k : kIxmlFlagNotCopied;
                setAudioIntAttribute(set, row.attribute, static_cast<int64>(bits), flags);
                break;
            }
            case kIxmlTypeFunctions:
                if (row.read) row.read(set, *found, k, context);
                break;
            default:
                break;
        }
    }
    int64 samples = 0;
    double rate = 0.0;
    if (ixmlGetInt(set, kAttrTempOriginTimeSamples, samples) &&
        getAudioNumberAttribute(set, kAttrAudioSampleRate, rate) && rate != 0.0 && std::isfinite(rate)) {
        set.removeAttribute(kAttrTempOriginTimeSamples);
        setAudioFloatAttribute(set, kAttrAudioOriginTime, static_cast<double>(samples) / rate, 0);
    }
}

void AIXmlHandler::fillDocument(AIXmlAttributes& document) {
    KrMedia::IAttributes& set = *attributes;
    CmRef<AIXmlAttributes> own(new AIXmlAttributes);
    CmRef<CmLinkedList> attrs(AIXmlAttributes::newList());
    own->setPath("ATTR_LIST/ATTR", attrs.get());
    own->addRefCount();
    if (!document.setObjectAttribute(kIxmlOwnElement, own.get(), 1)) own->releaseCount();

    for (int32 i = 0; i < set.countAttributes(); ++i) {
        const char* name = set.getAttributeName(i);
        uint32 flags = 0;
        if (!name || !*name || set.getAttributeFlags(name, flags) != Krelthorn::kResultOk) continue;
        if (flags & (kIxmlFlagFormat | kIxmlFlagNotCopied)) continue;
        TaggedValue value;
        set.getAttribute(name, value);

        bool anyRow = false;
        for (const IXmlAttributeTranslation& row : kIxmlTable) {
            if (!row.attribute || std::strcmp(row.attribute, name) != 0) continue;
            anyRow = true;
            if (flags & kIxmlFlagRemoved) {
                document.removePath(row.path);
            } else if (row.write) {
                IXmlOutValue out;
                if (!row.write(set, value, out))
                    document.removePath(row.path);
                else if (out.list)
                    document.setPath(row.path, out.list.get());
                else
                    document.setPath(row.path, out.text.c_str());
            } else if (row.type == kIxmlTypeValue) {
                if (value.getText()) document.setPath(row.path, ixmlToUtf8(value.getText()).c_str());
            } else if (row.type == kIxmlTypeFrameRate) {
                double rate = 0.0;
                if (getAudioNumberAttribute(set, name, rate)) {
                    const std::string text = frameRateText(rate);
                    if (!text.empty()) document.setPath(row.path, text.c_str());
                }
            } else if (row.type == kIxmlTypeInt || row.type == kIxmlTypeLow ||
                       row.type == kIxmlTypeHigh) {
                int64 number = 0;
                if (ixmlGetInt(set, name, number)) {
                    const auto bits = static_cast<uint64>(number);
                    const auto half = static_cast<int32>(
                        static_cast<uint32>(row.type == kIxmlTypeHigh ? bits >> 32 : bits));
                    document.setPath(row.path, std::to_string(half).c_str());
                }
            }
            if (row.type == kIxmlTypeInt || row.type == kIxmlTypeFrameRate ||
                row.type == kIxmlTypeValue)
                break;
        }
        if (anyRow || (flags & kIxmlFlagRemoved)) continue;
        bool excluded = false;
        for (const char* key : kIxmlExcluded) excluded = excluded || std::strcmp(key, name) == 0;
        if (excluded) continue;
        if (AIXmlAttributes* attr = ixmlMakeAttr(name, flags, value, 0)) attrs->append(attr);
    }
}

FMemoryStream* AIXmlHandler::makeChunkData(FStream* existing, int64 length) {
    if (!attributes) return nullptr;
    std::vector<char> bytes;
    if (existing) ixmlReadBytes(*existing, length, bytes);
    return makeChunkDataFrom(bytes.data(), static_cast<int64>(bytes.size()));
}

FMemoryStream* AIXmlHandler::makeChunkDataFrom(const char* data, int64 size) {
    if (!attributes) return nullptr;
    KrMedia::IAttributes& set = *attributes;
    CmRef<AIXmlAttributes> document;
    if (data && size > 0 && size <= kMaxChunkSize) document.reset(parseIXmlDocument(data, size));
    if (!document) document.reset(new AIXmlAttributes);

    double origin = 0.0;
    double rate = 0.0;
    if (getAudioNumberAttribute(set, kAttrAudioOriginTime, origin) &&
        getAudioNumberAttribute(set, kAttrAudioSampleRate, rate)) {
        const double samples = rate * origin;
        // Only a time reference the 64-bit field can hold is written.
        if (std::isfinite(samples) && samples > -9.2e18 && samples < 9.2e18)
            setAudioIntAttribute(set, kAttrTempOriginTimeSamples, static_cast<int64>(samples), 0);
    }
    fillDocument(*document);
    if (set.contains(kAttrTempOriginTimeSamples)) set.removeAttribute(kAttrTempOriginTimeSamples);

    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        CmRef<AIXmlWriter> writer(new AIXmlWriter(stream.get()));
        if (!writer->writeDocument(*document)) return nullptr;
    }
    if (stream->getSize() & 1) {
        stream->seek(0, Krelthorn::IBStream::kSeekEnd);
        if (stream->writeRaw(" ", 1) != 1) return nullptr;
    }
    if (!stream->isValid()) return nullptr;
    stream->rewind();
    return stream.detach();
}

Krelthorn::tresult AIXmlHandler::readXml(const char* data, int32 size,
                                         KrMedia::IAttributes* set) {
    if (!data || size <= 0 || !set) return Krelthorn::kResultFalse;
    KrMedia::IAttributes* previous = attributes;
    attributes = set;
    const bool read = readChunkData(data, size);
    attributes = previous;
    return read ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult AIXmlHandler::writeXml(char** data, int32* size, KrMedia::IAttributes* set) {
    if (!data || !size || !set) return Krelthorn::kInvalidArgument;
    KrMedia::IAttributes* previous = attributes;
    attributes = set;
    CmRef<FMemoryStream> stream(
        makeChunkDataFrom(*size > 0 ? *data : nullptr, *size > 0 ? *size : 0));
    attributes = previous;
    if (!stream || stream->getSize() <= 0 || stream->getSize() > std::numeric_limits<int32>::max())
        return Krelthorn::kResultFalse;
    const auto length = static_cast<size_t>(stream->getSize());
    auto* block = static_cast<char*>(std::malloc(length));
    if (!block) return KrMedia::kIXmlOutOfMemory;
    std::memcpy(block, stream->getData(), length);
    *data = block;
    *size = static_cast<int32>(length);
    return Krelthorn::kResultOk;
}
