#include "frame/source/base/cmrational.h"

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(CmRational, CmObject);

namespace {

constexpr const char* kCmRationalNumerator = "Numerator";
constexpr const char* kCmRationalDenominator = "Denominator";

}  // namespace

double CmRational::quotient() const noexcept {
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

bool CmRational::isEqual(const CmObject* other) const {
    if (other && other->isA("CmRational")) {
        const auto* theirs = static_cast<const CmRational*>(other);
        return theirs->numerator == numerator && theirs->denominator == denominator;
    }
    return CmObject::isEqual(other);
}

std::int32_t CmRational::compare(const CmObject* other) const {
    if (other && other->isA("CmRational")) {
        const auto* theirs = static_cast<const CmRational*>(other);
        if (theirs->numerator == numerator && theirs->denominator == denominator) return 0;
        const double mine = quotient();
        const double their = theirs->quotient();
        if (mine == their) return 0;
        if (mine > their) return 1;
        return -1;  // smaller, or not ordered (a 0/0 on either side)
    }
    return CmObject::compare(other);
}

std::uint32_t CmRational::hash(std::uint32_t modulus) const {
    if (modulus == 0) return 0;
    // Equal objects (same parts) hash alike; fractions of one value need not.
    const auto mixed =
        static_cast<std::uint64_t>(numerator) * 31u + static_cast<std::uint64_t>(denominator);
    return static_cast<std::uint32_t>(mixed % modulus);
}

bool CmRational::storeAttributes(FAttributes& attributes) {
    return attributes.setInt(kCmRationalNumerator, numerator) &&
           attributes.setInt(kCmRationalDenominator, denominator);
}

bool CmRational::restoreAttributes(FAttributes& attributes) {
    Krelthorn::int64 num = 0;
    Krelthorn::int64 denom = 0;
    if (!attributes.getInt64(kCmRationalNumerator, num) ||
        !attributes.getInt64(kCmRationalDenominator, denom))
        return false;
    numerator = num;
    denominator = denom;
    return true;
}

bool CmRational::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    Krelthorn::int64 num = 0;
    Krelthorn::int64 denom = 0;
    if (!stream || !stream->readInt64(num) || !stream->readInt64(denom)) return archive.failed();
    numerator = num;
    denominator = denom;
    return archive.getError() == kArchiveOk;
}

bool CmRational::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && stream->writeInt64(numerator) && stream->writeInt64(denominator) &&
           archive.getError() == kArchiveOk;
}
