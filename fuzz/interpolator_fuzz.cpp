// Bytes from outside read as a curve. The first byte picks the byte order (bit 0),
// whether the bytes arrive as from an expanding compression stream with no length known
// ahead (bit 1), and what is read: a whole object archive naming the curve's kind (bit
// 2), an attribute tree document restored into a curve (bit 6, bit 2 clear), or the
// curve's own binary form read in place (both clear); bits 3-5 pick the kind read into.
// What was read is evaluated, searched, rescaled, written again and read back, and stored
// in its attribute form and restored: both must give the same points. A failed in-place
// read leaves the curve as it was. No input may crash, overrun, leak, loop for ever or
// allocate what a count claims.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audioprocess/minterpolator.h"

namespace {

bool fzCurveSamePoints(const MInterpolator& a, const MInterpolator& b) {
    if (a.getPointCount() != b.getPointCount()) return false;
    for (std::int32_t i = 0; i < a.getPointCount(); ++i) {
        // Bit for bit, so that stored non-numbers count as kept.
        if (std::memcmp(&a.getPoint(i)->x, &b.getPoint(i)->x, sizeof(double)) != 0) return false;
        if (std::memcmp(&a.getPoint(i)->y, &b.getPoint(i)->y, sizeof(double)) != 0) return false;
    }
    return true;
}

void fzCurveAsk(MInterpolator& curve) {
    const std::int32_t n = curve.getPointCount();
    curve.pointsChanged();
    const double xs[] = {-1e300, -1.0, 0.0, 0.5, 1.0, 1e300, curve.getXMin(), curve.getXMax()};
    for (double x : xs) {
        curve.getValue(x);
        std::int32_t hint = static_cast<std::int32_t>(x);
        const bool found = curve.findSegment(x, hint);
        if (found != (n > 0)) std::abort();
        if (found && (hint < 0 || hint >= n)) std::abort();
    }
    // Sweeps over the points in both directions keep the hint inside the list.
    const std::int32_t walked = n < 256 ? n : 256;
    std::int32_t hint = 0;
    for (std::int32_t i = 0; i < walked; ++i) {
        curve.getValueAt(curve.getPoint(i)->x, hint);
        if (n > 0 && (hint < 0 || hint >= n)) std::abort();
    }
    for (std::int32_t i = walked - 1; i >= 0; --i) {
        curve.getValueAt(curve.getPoint(i)->x, hint);
        if (n > 0 && (hint < 0 || hint >= n)) std::abort();
    }
}

void fzCurveRoundTrips(MInterpolator& curve, Krelthorn::int16 byteOrder) {
    CmRef<CmObject> copy(curve.clone());
    if (!copy || !cmNameEquals(copy->getClassName(), curve.getClassName())) std::abort();
    auto& clone = static_cast<MInterpolator&>(*copy);
    if (!fzCurveSamePoints(curve, clone)) std::abort();

    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        if (!writer.writeObject(&curve)) std::abort();
    }
    stream->rewind();
    {
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> again(reader.readObject("MInterpolator"));
        if (!again || !cmNameEquals(again->getClassName(), curve.getClassName())) std::abort();
        if (!fzCurveSamePoints(curve, static_cast<MInterpolator&>(*again))) std::abort();
    }
    CmRef<FAttributes> node(new FAttributes);
    if (!curve.storeAttributes(*node)) std::abort();
    CmRef<CmObject> empty(curve.getClassRecord()->create());
    if (!empty) std::abort();
    auto& restored = static_cast<MInterpolator&>(*empty);
    if (!restored.restoreAttributes(*node) || !fzCurveSamePoints(curve, restored)) std::abort();

    // Editing what was read must stay safe too.
    clone.setRanges(0.0, 1.0, 0.0, 1.0);
    clone.computeBounds();
    clone.setLengths(2.0, 3.0);
    clone.invertY();
    if (clone.getPointCount() > 0) clone.movePoint(0, MPoint(0.5, 0.5));
    clone.addPoint(0.25, 0.25);
    fzCurveAsk(clone);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();
    const Krelthorn::int16 byteOrder = input.getStream().byteOrder;
    FStream* source = input.getSource((mode & 2) != 0);

    if ((mode & 4) != 0) {
        CmRef<CmObject> read = FuzzSupport::readArchivedObject(source, "MInterpolator");
        if (!read) return 0;
        if (!read->isA("MInterpolator")) std::abort();
        auto& curve = static_cast<MInterpolator&>(*read);
        fzCurveAsk(curve);
        fzCurveRoundTrips(curve, byteOrder);
        return 0;
    }

    static const char* const kKinds[] = {"MLinearInterpolator", "MStepInterpolator",
                                         "MPowerInterpolator", "MEqualPowerInterpolator",
                                         "MConstantInterpolator"};
    CmRef<CmObject> made(createObjectByName(kKinds[((mode >> 3) & 7) % 5]));
    if (!made) std::abort();
    auto& curve = static_cast<MInterpolator&>(*made);
    if ((mode & 0x40) != 0) {
        CmRef<FAttributes> tree(new FAttributes);
        FAttributeXmlArchive reader(source, false);
        if (!reader.read("Curve", *tree)) return 0;
        if (!curve.restoreAttributes(*tree)) std::abort();
    } else {
        curve.addPoint(0.5, 0.5);
        bool ok = false;
        {
            FBinaryObjectArchive reader(source, false);
            ok = curve.readBinary(reader);
        }
        if (!ok &&
            (curve.getPointCount() != 1 || curve.getPoint(0)->x != 0.5 || curve.getXMax() != 1.0))
            std::abort();
    }
    fzCurveAsk(curve);
    fzCurveRoundTrips(curve, byteOrder);
    return 0;
}
