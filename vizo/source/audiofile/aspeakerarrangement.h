#pragma once
// Speaker arrangements: which loudspeaker each channel of a multi-channel signal feeds,
// in channel order. Audio files (the WAVE extensible channel mask), streams, tracks,
// busses and devices all describe their channels with them.
//
// ASpeakerProperty: one speaker, a signed 32-bit type code. 0 to 19 are the known
// speakers, -n is the numbered undefined channel n, kUndefined the undefined speaker.
// Every identity test (equality, contains, indexOf, the set operations) uses the
// normalised code: the absolute value, with mono counted as Left, so mono and Left are
// the same speaker and so are -3 and 3.
//
// ASpeakerArrangement: the ordered speaker list of one channel format, the catalogue of
// standard formats (arrangement type codes), names, set operations, the channel-mask
// mapping and the binary and attribute forms. Operations that say so notify the
// arrangement's dependents (CmObject::changed).
//
// Threading: no locks. An arrangement and its speakers belong to the owner's thread.
// The static name and catalogue look-ups touch no shared state and may be called from
// any thread once the translations are loaded.

#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"

class ASpeakerProperty : public CmObject {
    CM_DECLARE_CLASS(ASpeakerProperty, CmObject)
public:
    // Speaker type codes.
    enum : std::int32_t {
        kMono = 0,
        kLeft = 1,
        kRight = 2,
        kCenter = 3,
        kLfe = 4,
        kLeftSurround = 5,
        kRightSurround = 6,
        kLeftOfCenter = 7,
        kRightOfCenter = 8,
        kCenterSurround = 9,
        kSideLeft = 10,
        kSideRight = 11,
        kTopMiddle = 12,
        kTopFrontLeft = 13,
        kTopFrontCenter = 14,
        kTopFrontRight = 15,
        kTopRearLeft = 16,
        kTopRearCenter = 17,
        kTopRearRight = 18,
        kLfe2 = 19,
        kKnownCount = 20,
        kUndefined = 0x7FFFFFFF,
    };
    // The channel-mask bit of mono, beyond the WAVE extensible speaker bits 0x1..0x20000
    // and Lfe2's 0x40000.
    static constexpr std::uint32_t kMonoBit = 0x80000;
    // What a speaker outside the table answers as its mask bit.
    static constexpr std::uint32_t kUnknownBits = 0x7FFC0000;

    explicit ASpeakerProperty(std::int32_t speakerType = kMono) noexcept : type(speakerType) {}
    ASpeakerProperty(const ASpeakerProperty& other) noexcept : CmObject(other), type(other.type) {}
    ASpeakerProperty& operator=(const ASpeakerProperty&) = delete;
    ~ASpeakerProperty() override = default;

    // Exactly this class with the same normalised type; false for null.
    bool isEqual(const CmObject* other) const override;
    // Ascending normalised type with the undefined speaker first; 0 for null and for
    // objects of other classes.
    std::int32_t compare(const CmObject* other) const override;
    // The type as one 32-bit integer in the stream's byte order; true when the archive
    // reports no error afterwards. A failed read leaves the type as it was.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

    std::int32_t getType() const noexcept { return type; }
    void setType(std::int32_t speakerType) noexcept { type = speakerType; }

    // Table names; "U<n>" for the numbered undefined channel -n; "XXX" for anything
    // else (20 and up, the undefined speaker). Translated except "M", "L", "R", "C".
    void getShortName(Krelthorn::String& name) const;
    void getLongName(Krelthorn::String& name) const;
    // The translated long name for 0 to 19, "Undefined" for the undefined speaker,
    // null otherwise.
    const char* getDisplayName() const;
    // The untranslated key name ("left", ..., "undefined"); null outside the table.
    const char* getKeyName() const;
    // Case-insensitive look-up of a key name; false, with the type unchanged, when
    // unknown.
    bool setFromKeyName(const char* name);

    // The type a list would add after this one: 2 after mono (mono counts as Left), 0
    // after the undefined speaker, -(n + 1) after -n, type + 1 otherwise.
    std::int32_t nextType() const noexcept;
    bool isFront() const noexcept;
    bool isRear() const noexcept;
    // The bit of the speaker of the absolute type (mono and Left 0x1, -n the bit of
    // speaker n); kUnknownBits for the undefined speaker and types beyond 19.
    std::uint32_t getChannelMaskBit() const noexcept;

    // Absolute value, 1 for 0. The one code whose absolute value has no 32-bit form,
    // the lowest integer, names no channel number and counts as the undefined speaker.
    static std::int32_t normalizeType(std::int32_t code) noexcept;

private:
    std::int32_t type;
};

class ASpeakerArrangement : public CmObject {
    CM_DECLARE_CLASS(ASpeakerArrangement, CmObject)
public:
    // Arrangement type codes (the standard channel formats).
    enum : std::int32_t {
        kTypeNone = -1,
        kTypeMono = 0,
        kTypeStereo = 1,
        kTypeStereoSurround = 2,  // Ls Rs
        kTypeStereoCenter = 3,    // Lc Rc
        kTypeStereoSide = 4,      // Sl Sr
        kTypeStereoCLfe = 5,      // C Lfe
        kTypeLRC = 6,
        kTypeLRS = 7,
        kTypeLRCLfe = 8,
        kTypeLRSLfe = 9,
        kTypeLRCS = 10,
        kTypeQuadro = 11,
        kTypeLRCSLfe = 12,
        kTypeQuadroLfe = 13,
        kType50 = 14,
        kType51 = 15,
        kType60Cine = 16,
        kType60Music = 17,
        kType61Cine = 18,
        kType61Music = 19,
        kType70Cine = 20,
        kType70Music = 21,
        kType71Cine = 22,
        kType71Music = 23,
        kType80Cine = 24,
        kType80Music = 25,
        kType81Cine = 26,
        kType81Music = 27,
        kType102 = 28,
        kType122 = 30,
        kTypeCube = 31,
        kTypeLast = 31,
    };

    // An empty list, then setType(arrangementType); the default is the empty list.
    explicit ASpeakerArrangement(std::int32_t arrangementType = kTypeNone);
    // The types of all the other's speakers in order, duplicates included.
    ASpeakerArrangement(const ASpeakerArrangement& other);
    ASpeakerArrangement& operator=(const ASpeakerArrangement&) = delete;
    ~ASpeakerArrangement() override = default;

    // The list, read-only: count and speaker at an index (null out of range).
    std::int32_t getCount() const noexcept { return speakers.getCount(); }
    ASpeakerProperty* at(std::int32_t index) const;

    // Empties the list without notification, then adds the catalogue's speakers in
    // channel order (each addition notifies). -1, 29 and codes outside -1..31 leave it
    // empty.
    void setType(std::int32_t arrangementType);
    // The type code the list matches by its count and a few contains tests; -1 when
    // none.
    std::int32_t getType() const;
    // The long name of getType(); null when the list matches no type.
    const char* getTypeName() const;
    // The long or short name of a type (translated); null for -1, 29 and codes outside
    // 0..31.
    static const char* getTypeNameOf(std::int32_t arrangementType, bool shortName);

    bool contains(std::int32_t speakerType) const;
    // The first speaker of the same normalised type; -1 when absent.
    std::int32_t indexOf(std::int32_t speakerType) const;

    // Appends a speaker of exactly this type unless the list contains it; notifies in
    // both cases. True when a speaker was added.
    bool addSpeaker(std::int32_t speakerType);
    // Appends without the duplicate test; notifies.
    void appendSpeaker(std::int32_t speakerType);
    // Removes the speaker at indexOf(type) when present; no notification.
    bool removeSpeaker(std::int32_t speakerType);
    // Removes the speaker at the index; notifies when one was removed.
    bool removeSpeakerAt(std::int32_t index);
    // Empties the list; notifies.
    void removeAll();
    // Moves the speaker of the type to the index and notifies; nothing when the type is
    // absent, already there, or the index is outside the list.
    bool moveSpeaker(std::int32_t speakerType, std::int32_t newIndex);
    // Undefined speaker first, then ascending normalised type (equal speakers in no
    // defined order); notifies.
    void sortSpeakers();
    // Empties the list and notifies; for n >= 1 then fills it with U1..Un and notifies
    // again.
    void setChannelCount(std::int32_t channelCount);
    // nextType() of the greatest speaker; 0 for an empty list.
    std::int32_t nextFreeType() const;

    // OR of the speakers' mask bits; 0 for an empty list.
    std::uint32_t getChannelMask() const;
    // Empties the list, then adds the speaker of every set bit in bit order (0x80000
    // standing for mono, so 0x80001 yields Left alone); notifies.
    void setChannelMask(std::uint32_t mask);
    void setChannelMaskMono(std::uint32_t mask);

    // Same number of speakers and every speaker of this list in the other; order
    // ignored.
    bool isSameAs(const ASpeakerArrangement& other) const;
    bool differsFrom(const ASpeakerArrangement& other) const { return !isSameAs(other); }
    // Takes copies of the other's speakers in its order when the two differ as sets
    // (the same speakers in another order stay as they are); notifies in every case.
    void assign(const ASpeakerArrangement& other);

    // The result is emptied (with notification) and then filled through addSpeaker,
    // in the order of a, then b. The result must be a third arrangement.
    static void subtract(const ASpeakerArrangement& a, const ASpeakerArrangement& b,
                         ASpeakerArrangement& result);
    static void intersect(const ASpeakerArrangement& a, const ASpeakerArrangement& b,
                          ASpeakerArrangement& result);
    static void unite(const ASpeakerArrangement& a, const ASpeakerArrangement& b,
                      ASpeakerArrangement& result);

    // The count as a 32-bit integer, then each speaker's binary form. Reading replaces
    // the list (no notification, no duplicate test) and keeps it exactly as stored,
    // whatever its length; a count the stream cannot hold, or a stream that ends early,
    // fails and leaves the list empty.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // The speakers' types in order on the integer list "Type". Restoring replaces the
    // list with one speaker per entry, kept as stored.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

private:
    // Appends a new speaker without notification or duplicate test.
    void push(std::int32_t speakerType);
    // Appends the other's speakers in its order, without notification.
    void pushAll(const ASpeakerArrangement& other);
    // Empties the list without notification.
    void clear();
    // Makes room for one more speaker, doubling so that long stored lists fill in
    // linear time.
    void reserveOne();

    CmArray speakers;  // owns its ASpeakerProperty elements
};
