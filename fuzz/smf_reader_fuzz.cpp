// Bytes from outside read as a Standard MIDI File. The first byte is the mode: bit 0
// splits format-0 files by channel, bit 1 reads the file as dropped with the single-part
// option, bit 2 lends the bytes as a forward-only stream, bit 3 looks for a tagged block
// instead of reading the events.
//
// Every block a hook gets must be well framed (SysEx from F0 to F7, meta data followed
// by their zero byte), every destination must be one the reader was given, and no
// chunk may deliver more events than it has bytes. The channel events read are then
// written by the writer and must read back as the same events with 7-bit data. No input
// may crash, overrun, leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/midi/mmidifilechunks.h"

using Krelthorn::int32;
using Krelthorn::uint8;

namespace {

void fzSmfCheck(bool condition) {
    if (!condition) std::abort();
}

struct FzSmfChannel {
    int32 time;
    uint8 status;
    uint8 data1;
    uint8 data2;
};

class FzSmfReader : public MidiFileReader {
public:
    FzSmfReader(FStream* stream, bool split, bool dropped, std::size_t inputSize)
        : MidiFileReader(stream), inputSize(inputSize), dropped(dropped) {
        splitByChannel = split;
        if (dropped) importFlags = kImportDroppedFileAsSinglePart;
    }

    std::vector<FzSmfChannel> channels;

protected:
    void* destinationFor(int32 key) override {
        fzSmfCheck(key >= 0 && key <= 0xFFFF);
        keys.push_back(key);
        if (dropped) mergeDestination = &keys.back();
        return &keys.back();
    }
    void setDestinationName(void* destination, const char* name) override {
        known(destination);
        fzSmfCheck(name && name[0] != 0);
    }
    void endDestination(void* destination, int32) override {
        if (destination) known(destination);
    }
    void channelEvent(void* destination, int32 time, uint8 status, uint8 data1,
                      uint8 data2) override {
        known(destination);
        fzSmfCheck(status >= 0x80 && status < 0xF0 && time >= 0);
        count();
        channels.push_back({time, status, data1, data2});
    }
    void sysexEvent(void* destination, int32, const uint8* bytes, int32 length) override {
        known(destination);
        fzSmfCheck(bytes && length >= 2 && static_cast<std::size_t>(length) <= inputSize);
        fzSmfCheck(bytes[0] == 0xF0 && bytes[length - 1] == 0xF7);
        count();
    }
    void metaEvent(void* destination, int32, uint8, int32 length, const uint8* data) override {
        known(destination);
        block(length, data);
    }
    void textEvent(void* destination, int32, uint8 type, int32 length, const char* text) override {
        known(destination);
        fzSmfCheck(type == 0x01 || type == 0x05);
        block(length, reinterpret_cast<const uint8*>(text));
    }
    void tempoEvent(int32 time, float secondsPerQuarter) override {
        fzSmfCheck(time >= 0 && secondsPerQuarter >= 0.0f && secondsPerQuarter < 17.0f);
        count();
    }
    void signatureEvent(int32 time, int32, int32 denominator) override {
        fzSmfCheck(time >= 0 && denominator >= 1 && denominator <= 64);
        count();
    }
    bool markerEvent(int32, uint8 type, int32 length, const char* text) override {
        fzSmfCheck(type == 0x06);
        block(length, reinterpret_cast<const uint8*>(text));
        return (length & 1) != 0;
    }

private:
    void known(void* destination) {
        fzSmfCheck(destination != nullptr);
        for (const auto& key : keys)
            if (&key == destination) return;
        std::abort();
    }
    void block(int32 length, const uint8* data) {
        fzSmfCheck(length >= 0 && static_cast<std::size_t>(length) <= inputSize);
        fzSmfCheck(length == 0 ? data == nullptr : (data != nullptr && data[length] == 0));
        count();
    }
    // Every event takes at least two bytes of the file.
    void count() { fzSmfCheck(++events <= inputSize / 2 + 1); }

    std::size_t inputSize;
    bool dropped;
    std::size_t events = 0;
    std::deque<int32> keys;
};

// Writes the events in one track, times made non-decreasing, and reads them back.
void fzSmfRoundTrip(const std::vector<FzSmfChannel>& channels) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    MidiFileWriter writer(stream.get());
    MidiFileHeader header;
    header.format = 1;
    header.ticks = 480;
    fzSmfCheck(writer.writeHeader(header) && writer.beginTrack(nullptr));
    std::vector<FzSmfChannel> written;
    int32 time = 0;
    for (const auto& event : channels) {
        // A delta wider than the file's 4-byte numbers cannot be written.
        if (event.time > time) {
            if (event.time - time > 0x0FFFFFFF) continue;
            time = event.time;
        }
        fzSmfCheck(writer.writeChannelEvent(time, event.status, event.data1, event.data2));
        const uint8 kind = event.status & 0xF0;
        const bool one = kind == 0xC0 || kind == 0xD0;
        written.push_back({time, event.status, static_cast<uint8>(event.data1 & 0x7F),
                           static_cast<uint8>(one ? 0 : event.data2 & 0x7F)});
    }
    fzSmfCheck(writer.endTrack() && writer.finish());
    stream->seek(0, Krelthorn::IBStream::kSeekSet);
    FzSmfReader reader(stream.get(), false, false, static_cast<std::size_t>(stream->getSize()));
    fzSmfCheck(reader.read(-1.0));
    fzSmfCheck(reader.channels.size() == written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto& a = reader.channels[i];
        const auto& b = written[i];
        fzSmfCheck(a.time == b.time && a.status == b.status && a.data1 == b.data1 &&
                   a.data2 == b.data2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const uint8 mode = data[0];
    FuzzSupport::LentBytes lent(data + 1, size - 1);
    FuzzSupport::ForwardOnlyStream forward(lent.getStream());
    FStream* source = (mode & 4) ? static_cast<FStream*>(&forward) : &lent.getStream();

    FzSmfReader reader(source, (mode & 1) != 0, (mode & 2) != 0, size);
    if (mode & 8) {
        Krelthorn::int64 eventPosition = 0, eventSize = 0, payloadPosition = 0,
                         payloadLength = 0, lengthPosition = 0;
        Krelthorn::uint32 chunkLength = 0;
        if (reader.findTaggedBlock(0x51525354, 0, eventPosition, eventSize, payloadPosition,
                                   payloadLength, lengthPosition, chunkLength)) {
            fzSmfCheck(payloadLength >= 0 && eventSize >= payloadLength + 10);
            fzSmfCheck(eventPosition > lengthPosition &&
                       eventPosition + eventSize <= lengthPosition + 4 + chunkLength);
            fzSmfCheck(payloadPosition + payloadLength == eventPosition + eventSize);
        }
        return 0;
    }
    reader.read((mode & 2) ? 0.0 : -1.0);
    fzSmfRoundTrip(reader.channels);
    return 0;
}
