// Bytes from outside read as the binary form of a time and of a time domain, through a
// reading binary object archive over a memory stream that lends them: as a whole object
// with its class information, as a time's own data and as a domain's own data. The first
// byte picks the byte order, the reader and the field flags. Whatever is read is then
// converted, split into fields and joined back. No input may crash, overrun, leak or
// loop for ever.

#include <cstddef>
#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/transport/ttime.h"

namespace {

void tdfExercise(TTime& time, std::int32_t flags) {
    const TTimeDomain seconds;
    volatile double sink = time.getValueIn(seconds);
    sink = time.getValueIn(TTimeDomain(TTimeDomain::kFps2997Drop));
    TTimeFields fields(time, flags);
    std::int32_t first = 0;
    std::int32_t last = 0;
    fields.visibleFields(false, first, last);
    fields.addToField(last, 1);
    TTime joined(time);
    fields.join(joined);
    sink = joined.getValue();
    (void)sink;
    FAttributes stored;
    if (time.storeAttributes(stored)) {
        TTime restored;
        restored.restoreAttributes(stored);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();
    const std::int32_t flags = (mode >> 3) & 0xF;
    FBinaryObjectArchive archive(&input.getStream(), false);
    switch ((mode >> 1) % 3) {
        case 0: {
            CmRef<CmObject> object(archive.readObject("TTime"));
            if (object && object->isA("TTime")) tdfExercise(static_cast<TTime&>(*object), flags);
            break;
        }
        case 1: {
            TTime time;
            time.readBinary(archive);
            tdfExercise(time, flags);
            break;
        }
        default: {
            TTimeDomain domain(TTimeDomain::kFps25);
            domain.readBinary(archive);
            TTime time(domain, 1234.5);
            tdfExercise(time, flags);
            break;
        }
    }
    return 0;
}
