#pragma once
// The attribute keys an audio file keeps its format and metadata under, with the entry
// flags its writers set, and the few operations on them that the file object and every
// format handler share: the defaults after a reset, the clean-up after a header was read,
// the metadata copied between files and the names of the switchable chunks.
//
// Keys that only one format or the clip uses are defined beside the code that writes
// them.
//
// Threading: none; the attribute set belongs to the thread that owns its file.

#include <initializer_list>

#include "frame/source/base/ftypes.h"

struct TaggedValue;
namespace KrMedia {
class IAttributes;
}

// --- keys ---
inline constexpr const char* kAttrMediaType = "MediaType";                    // string
inline constexpr const char* kAttrFilePath = "FilePath";                      // object (path)
inline constexpr const char* kAttrMediaFrameCount = "MediaFrameCount";        // integer
inline constexpr const char* kAttrAudioSampleRate = "AudioSampleRate";        // float
inline constexpr const char* kAttrAudioSampleSize = "AudioSampleSize";        // integer, bits
inline constexpr const char* kAttrAudioFrameSize = "AudioFrameSize";          // integer, bytes
inline constexpr const char* kAttrAudioSampleFormat = "AudioSampleFormat";    // integer
inline constexpr const char* kAttrAudioFrameFormat = "AudioFrameFormat";      // integer
inline constexpr const char* kAttrAudioByteOrder = "AudioByteOrder";          // integer
inline constexpr const char* kAttrAudioChannels = "AudioChannels";            // integer
inline constexpr const char* kAttrAudioChannelList = "AudioChannelList";      // object (item list)
inline constexpr const char* kAttrChannelType = "ChannelType";                // integer, in an item
inline constexpr const char* kAttrAudioBitRate = "AudioBitRate";              // float
inline constexpr const char* kAttrMediaDuration = "MediaDuration";            // float, seconds
inline constexpr const char* kAttrAudioOriginTime = "AudioOriginTime";        // float, seconds
inline constexpr const char* kAttrTempOriginTimeSamples = "TempAttrOriginTimeSamples";  // integer
inline constexpr const char* kAttrAudioMUID = "AudioMUID";                    // string
// Spelled so in every file and document that carries it.
inline constexpr const char* kAttrChunkBroadcast = "ChunkBroadast";           // integer 1
inline constexpr const char* kAttrChunkIXML = "ChunkIXML";                    // integer 1
inline constexpr const char* kAttrArchivePath = "archivePath";                // object (path)
inline constexpr const char* kAttrMediaAuthor = "MediaAuthor";                // string
inline constexpr const char* kAttrAudioRecordDate = "AudioRecordDate";        // integer, seconds
inline constexpr const char* kAttrAudioNotes = "AudioNotes";                  // string
inline constexpr const char* kAttrMediaProjectName = "MediaProjectName";      // string
inline constexpr const char* kAttrAudioBWFDescription = "AudioBWFDescription";      // string
inline constexpr const char* kAttrAudioBWFOrigRef = "AudioBWFOrigRef";              // string
inline constexpr const char* kAttrAudioBWFCodingHistory = "AudioBWFCodingHistory";  // string

// --- entry flags the audio code passes (their meaning belongs to the attribute set) ---
inline constexpr Krelthorn::uint32 kAttrFlagsFormat = 1;  // format keys fixed by the header
inline constexpr Krelthorn::uint32 kAttrFlagsInfo = 2;    // descriptive keys
inline constexpr Krelthorn::uint32 kAttrFlagsPath = 10;   // "FilePath": kept out of plain copies

// --- values ---
inline constexpr const char* kMediaTypeAudio = "Audio";
inline constexpr double kDefaultAudioSampleRate = 44100.0;

// Set a value together with its entry flags (a live element keeps its old flags on a
// plain set). A text that cannot be held sets nothing.
void setAudioAttribute(KrMedia::IAttributes& attributes, const char* key, const TaggedValue& value,
                       Krelthorn::uint32 flags);
void setAudioTextAttribute(KrMedia::IAttributes& attributes, const char* key, const char* text,
                           Krelthorn::uint32 flags);
// A number stored as a float or an integer; false when absent or of another kind.
bool getAudioNumberAttribute(KrMedia::IAttributes& attributes, const char* key, double& number);
void setAudioIntAttribute(KrMedia::IAttributes& attributes, const char* key,
                          Krelthorn::int64 value, Krelthorn::uint32 flags);
void setAudioFloatAttribute(KrMedia::IAttributes& attributes, const char* key, double value,
                            Krelthorn::uint32 flags);

// The format keys with their reset defaults and entry flags: byte order 0, frame count
// 0, rate 44100.0, frame format 0, frame size 2, sample format 1, sample size 16,
// channels 1. Identity ("MediaType", "FilePath") is the file's business.
void setDefaultAudioFormatAttributes(KrMedia::IAttributes& attributes);

// Run by every format reader when it has parsed a header. With a usable rate (finite and
// above 0) a left-over "TempAttrOriginTimeSamples" becomes "AudioOriginTime" (seconds)
// and "MediaFrameCount" gives "MediaDuration", both with entry flags 2. Answers whether
// the rate was usable; without one nothing changes.
bool normalizeReadAttributes(KrMedia::IAttributes& attributes);

// Copies the metadata keys a file takes over from another file's set, with their entry
// flags, in the fixed order; keys absent in the source stay as they are in the target,
// object values are copied as copies when they are the program's own objects.
void copyAudioMetadataAttributes(KrMedia::IAttributes& target, KrMedia::IAttributes& source);
// The same for the named keys (a format's own keys a handler takes over).
void copyAudioAttributes(KrMedia::IAttributes& target, KrMedia::IAttributes& source,
                         std::initializer_list<const char*> keys);

// The five format keys a codec's header fixes get entry flags 1.
void lockAudioFormatAttributeFlags(KrMedia::IAttributes& attributes);

// The key a switchable chunk is kept under: "BWF" -> "ChunkBroadast", "IXML" ->
// "ChunkIXML" (exact spelling); null for any other name.
const char* audioChunkAttribute(const char* chunkName) noexcept;
// Switching on sets the key to 1 with entry flags 1, off removes it. False, with nothing
// changed, for a name that is not a switchable chunk.
bool switchAudioChunk(KrMedia::IAttributes& attributes, const char* chunkName, bool on);
