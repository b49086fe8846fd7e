#pragma once
// Broadcast-wave extension data: a description, the originator and its reference, the
// recording's date and time, the time reference of the first frame, a UMID and a coding
// history, kept in an audio file's attributes.
//
// ABroadcastChunkHandler reads and writes that data block (the contents of a Wave file's
// "bext" chunk, or the same bytes inside another container) in the byte order of the
// stream it is given; it never reads beyond the data length it is told. It writes no pad
// byte: a container whose chunks must have even sizes adds it after an odd block.
//
// ABroadcastAttrController holds the broadcast-wave attributes a user edits before a
// recording or an export, filled with the program's defaults when made without a set.
//
// originTimeToProject / originTimeToFile convert a time reference in seconds between a
// file's sample rate and the project's.
//
// Threading: none of these take locks. A chunk handler is made on the stack for one header
// operation by the thread that owns the file; a controller belongs to the UI thread.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"

class CmDate;
class CmTime;
class FFileType;
class FStream;
namespace KrMedia {
class IAttributes;
class PAttributes;
}  // namespace KrMedia

class ABroadcastChunkHandler {
public:
    // The fixed fields before the coding history.
    static constexpr Krelthorn::int64 kFixedSize = 602;
    // The coding history takes at least this many bytes when written at its natural size.
    static constexpr Krelthorn::int64 kMinHistorySize = 200;
    // A damaged length beyond this is not followed for the coding history.
    static constexpr Krelthorn::int64 kMaxHistoryRead = 1 << 20;

    // The set is not owned; it must outlive the handler.
    explicit ABroadcastChunkHandler(KrMedia::IAttributes& attributes) noexcept
        : attributes(attributes) {}

    // 602 + the coding history's length when that is longer than 200 characters, else
    // 802: the data bytes `write(stream, -1)` produces (no pad byte).
    Krelthorn::int64 getSize();

    // Reads a data block of `length` bytes from the stream's position into the
    // attributes; fields that are empty or lie beyond `length` or the end of the stream
    // set nothing. The stream is left after the bytes read (at most `length`). False only
    // without a stream.
    bool read(FStream* stream, Krelthorn::int64 length);

    // Writes the attributes as a data block at the stream's position: with a negative
    // `length` at its natural size (getSize), else exactly `length` bytes (the coding
    // history cut or padded with zero bytes; below 602 bytes the fixed fields are cut).
    // False without a stream or when the stream takes fewer bytes.
    bool write(FStream* stream, Krelthorn::int64 length = -1);

private:
    KrMedia::IAttributes& attributes;
};

class ABroadcastAttrController : public CmObject {
    CM_DECLARE_CLASS(ABroadcastAttrController, CmObject)
public:
    // A new attribute set filled by setDefaults.
    ABroadcastAttrController();
    // Holds a reference to `attributes`; null acts as the default constructor.
    explicit ABroadcastAttrController(KrMedia::PAttributes* attributes);
    // The same set, with a reference of its own (clone).
    ABroadcastAttrController(const ABroadcastAttrController& other);
    ABroadcastAttrController& operator=(const ABroadcastAttrController&) = delete;
    ~ABroadcastAttrController() override;

    // No reference added.
    KrMedia::PAttributes* getAttributes() const noexcept { return attributes; }

    // Description, originator and reference from the program's defaults (the "Broadcast
    // Wave" section of the defaults pool, or their default texts), and the record date
    // from today's date and the current local time.
    void setDefaults();
    // "AudioRecordDate": the date at the local clock time of `timeOfDay`.
    void setRecordDate(const CmDate& date, const CmTime& timeOfDay);

    // An edited value of the options view, by its tag: 0 description, 1 originator,
    // 2 reference (the value's text), 3 the date and 4 the time of day of the record date
    // (a text in the user's language; an unreadable one changes nothing). Objects that
    // are no values and other tags are ignored. Tag 5 (the time reference, edited in a
    // time control against the transport's display offset) is ignored until that control
    // and offset exist.
    void update(CmObject* changedObject, std::int32_t message) override;

    // The defaults-pool section and keys of the three texts, and their default texts.
    static constexpr const char* kPreferenceSection = "Broadcast Wave";
    static constexpr const char* kDescriptionKey = "Description";
    static constexpr const char* kAuthorKey = "Author";
    static constexpr const char* kReferenceKey = "Reference";
    static constexpr const char* kDefaultDescription = "Description";
    static constexpr const char* kDefaultAuthor = "Author";
    // The layout of a source identifier, written as it stands.
    static constexpr const char* kDefaultReference = "CCOOONNNNNNNNNNNNHHMMSSRRRRRRRRR";

private:
    KrMedia::PAttributes* attributes = nullptr;
};

// "Broadcast Wave File": type "WAVE", extension "wav", "audio/wav" and "audio/x-wav".
const FFileType& getBroadcastWaveFileType();

// Seconds at a file's rate as seconds at the project's rate (the transport's): unchanged
// without a transport, with equal rates or a project rate of 0.
double originTimeToProject(double fileRate, double seconds);
// Seconds at the project's rate as seconds at a file's rate, within one day
// ([0, 86400)): unchanged apart from that without a transport, with equal rates or a
// file rate of 0.
double originTimeToFile(double fileRate, double seconds);
// The same at a given project rate (0: no project rate known).
double originTimeToProjectAt(double fileRate, double projectRate, double seconds);
double originTimeToFileAt(double fileRate, double projectRate, double seconds);
