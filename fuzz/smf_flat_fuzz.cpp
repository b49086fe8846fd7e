// Bytes from outside flat-read as a Standard MIDI File. The first byte is the mode:
// bit 0 keeps attributes only, bit 1 lends the bytes as a forward-only stream.
//
// Whatever the result, the flattener's list must be ordered by start, hold no note-off
// (every note has a velocity), no note with a negative length, and no more events than
// the input has bytes; the tempo at 0 must be a finite positive number and the signature
// at 0 a valid one. A refused read leaves the list empty. No input may crash, overrun,
// leak or loop for ever.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/midi/mmidievent.h"
#include "vizo/source/midi/mmidifileflattener.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"

namespace {

void fzFlatCheck(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    FuzzSupport::LentBytes lent(data + 1, size - 1);
    FuzzSupport::ForwardOnlyStream forward(lent.getStream());
    FStream* source = (mode & 2) ? static_cast<FStream*>(&forward) : &lent.getStream();

    MMidiFileFlattener flattener;
    flattener.attributesOnly = (mode & 1) != 0;
    MMidiFileReader reader(source);
    const bool read = reader.readFlat(flattener);

    std::size_t count = 0;
    double previous = -1.0;
    for (CmIDLink* link = flattener.getHead(); link; link = link->getNextLink()) {
        ++count;
        auto* event = dynamic_cast<MMidiEvent*>(link);
        fzFlatCheck(event != nullptr);
        fzFlatCheck(event->getStart() >= previous);
        previous = event->getStart();
        if (auto* note = dynamic_cast<MMidiNote*>(link)) {
            fzFlatCheck(note->getData2Byte() > 0);
            fzFlatCheck(note->getLength() >= 0.0);
        }
    }
    fzFlatCheck(count <= size);
    if (!read || flattener.attributesOnly) fzFlatCheck(count == 0);
    if (read) {
        const float tempo = flattener.getTempoTrack()->getTempo(0.0);
        fzFlatCheck(std::isfinite(tempo) && tempo > 0.0f);
        fzFlatCheck(flattener.startPlace.numerator >= 1 && flattener.startPlace.denominator >= 1);
        fzFlatCheck(flattener.lastNotePlace.bar >= 0);
    }
    return 0;
}
