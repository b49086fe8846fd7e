#include "vizo/source/audioprocess/minterpolator.h"

#include <cfloat>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/project/mrange.h"

CM_DEFINE_ABSTRACT_CLASS(MInterpolator, CmObject);
CM_DEFINE_CLASS(MConstantInterpolator, MInterpolator);
CM_DEFINE_CLASS(MLinearInterpolator, MInterpolator);
CM_DEFINE_CLASS(MStepInterpolator, MInterpolator);
CM_DEFINE_CLASS(MPowerInterpolator, MInterpolator);
CM_DEFINE_CLASS(MEqualPowerInterpolator, MPowerInterpolator);

namespace {

// One stored point: two 64-bit floats.
constexpr Krelthorn::int64 kInterpolatorPointBytes = 16;
// Relative tolerance of isEqual, taken from the frame's width and height.
constexpr double kInterpolatorEqualTolerance = 1e-10;

// The equal-power middle value: computed once and kept, so every fit uses the same bits.
const double kInterpolatorEqualPowerMiddle = std::sqrt(0.5);

}  // namespace

// --- MInterpolator ---

MInterpolator::MInterpolator() noexcept : points(0, kPointGrowthStep) {
    points.setOwnership(kCmOwning);
}

MInterpolator::MInterpolator(const MInterpolator& other)
    : CmObject(other),
      points(other.points),
      xMin(other.xMin),
      xMax(other.xMax),
      yMin(other.yMin),
      yMax(other.yMax) {}

MPoint* MInterpolator::getPoint(std::int32_t index) const noexcept {
    if (index < 0 || index >= points.getCount()) return nullptr;
    return static_cast<MPoint*>(points.at(index));
}

bool MInterpolator::isEqual(const CmObject* other) const {
    if (!other || !cmNameEquals(other->getClassName(), getClassName())) return false;
    const auto* curve = static_cast<const MInterpolator*>(other);
    const std::int32_t n = getPointCount();
    if (curve->getPointCount() != n) return false;
    const double xTolerance = (xMax - xMin) * kInterpolatorEqualTolerance;
    const double yTolerance = (yMax - yMin) * kInterpolatorEqualTolerance;
    for (std::int32_t i = 0; i < n; ++i) {
        const MPoint& mine = pointAt(i);
        const MPoint& theirs = curve->pointAt(i);
        if (!approxEqual(mine.x, theirs.x, xTolerance) ||
            !approxEqual(mine.y, theirs.y, yTolerance))
            return false;
    }
    return true;
}

// --- persistence ---

bool MInterpolator::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    Krelthorn::int32 count = 0;
    if (!stream->readInt32(count)) return archive.failed();
    FStoredCount stored(*stream, count, kInterpolatorPointBytes);
    if (!stored.fits()) return archive.failed();

    // Read everything first, so that a broken form leaves the curve as it was.
    std::vector<std::pair<double, double>> read;
    read.reserve(static_cast<std::size_t>(stored.firstRoom()));
    for (Krelthorn::int32 i = 0; i < count; ++i) {
        double x = 0.0;
        double y = 0.0;
        if (!stored.next() || !stream->readDouble(x) || !stream->readDouble(y))
            return archive.failed();
        read.emplace_back(x, y);
    }
    double frame[4] = {};
    if (!stream->readDoubleArray(frame, 4)) return archive.failed();
    if (archive.getError() != kArchiveOk) return false;

    removeAllPoints();
    if (!points.resize(count)) return archive.failed();
    for (const auto& [x, y] : read) {
        auto* point = new (std::nothrow) MPoint(x, y);
        if (!point || !points.add(point)) {
            if (point) point->releaseCount();
            return archive.failed();
        }
    }
    xMin = frame[0];
    xMax = frame[1];
    yMin = frame[2];
    yMax = frame[3];
    pointsChanged();
    return archive.getError() == kArchiveOk;
}

bool MInterpolator::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    const std::int32_t n = getPointCount();
    if (!stream->writeInt32(n)) return archive.failed();
    for (std::int32_t i = 0; i < n; ++i) {
        const MPoint& point = pointAt(i);
        if (!stream->writeDouble(point.x) || !stream->writeDouble(point.y)) return archive.failed();
    }
    const double frame[4] = {xMin, xMax, yMin, yMax};
    if (!stream->writeDoubleArray(frame, 4)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool MInterpolator::storeAttributes(FAttributes& attributes) {
    for (std::int32_t i = 0; i < getPointCount(); ++i) {
        if (!attributes.queueMember("Points", getPoint(i), false)) return false;
    }
    return attributes.setFloat("XMin", xMin) && attributes.setFloat("XMax", xMax) &&
           attributes.setFloat("YMin", yMin) && attributes.setFloat("YMax", yMax);
}

bool MInterpolator::restoreAttributes(FAttributes& attributes) {
    attributes.resetQueue("Points");
    while (FAttributes* node = attributes.unqueueSubAttributes("Points")) {
        CmRef<FAttributes> held(node);
        MPoint point;
        // A member without both coordinates is no point; it is skipped.
        if (point.restoreAttributes(*node)) appendPoint(point);
    }
    attributes.getDouble("XMin", xMin);
    attributes.getDouble("XMax", xMax);
    attributes.getDouble("YMin", yMin);
    attributes.getDouble("YMax", yMax);
    return true;
}

// --- point editing ---

std::int32_t MInterpolator::addPoint(const MPoint& point) {
    const std::int32_t n = getPointCount();
    std::int32_t at = 0;
    if (n > 0 && !(point.x < pointAt(0).x) && !std::isnan(point.x)) {
        at = -1;
        for (std::int32_t i = n - 1; i >= 0; --i) {
            const double x = pointAt(i).x;
            if (x == point.x) return -1;
            if (x < point.x) {
                at = i + 1;
                break;
            }
        }
        // Only a list out of order (appended or restored as stored) gets here.
        if (at < 0) at = 0;
    }
    auto* copy = new (std::nothrow) MPoint(point);
    if (!copy) return -1;
    if (!points.insertAt(at, copy)) {
        copy->releaseCount();
        return -1;
    }
    return at;
}

void MInterpolator::appendPoint(const MPoint& point) {
    auto* copy = new (std::nothrow) MPoint(point);
    if (copy && !points.add(copy)) copy->releaseCount();
}

bool MInterpolator::setPointValue(const MPoint& point) {
    for (std::int32_t i = 0; i < getPointCount(); ++i) {
        MPoint* stored = getPoint(i);
        if (stored->x == point.x) {
            stored->y = point.y;
            return true;
        }
    }
    return false;
}

std::int32_t MInterpolator::movePoint(std::int32_t index, const MPoint& point) {
    if (index < 0 || index >= getPointCount()) return -1;
    const MPoint removed(pointAt(index));
    points.removeAt(index);
    const std::int32_t at = addPoint(point);
    if (at >= 0) return at;
    auto* back = new (std::nothrow) MPoint(removed);
    if (back && !points.insertAt(index, back)) back->releaseCount();
    return -1;
}

std::int32_t MInterpolator::movePointAtX(double x, const MPoint& point) {
    for (std::int32_t i = 0; i < getPointCount(); ++i) {
        const double stored = pointAt(i).x;
        if (stored == x) return movePoint(i, point);
        if (stored > x) break;
    }
    return -1;
}

std::int32_t MInterpolator::replacePoint(const MPoint& oldPoint, const MPoint& newPoint) {
    for (std::int32_t i = 0; i < getPointCount(); ++i) {
        const MPoint& stored = pointAt(i);
        if (stored.x == oldPoint.x && stored.y == oldPoint.y) return movePoint(i, newPoint);
        if (stored.x > oldPoint.x) break;
    }
    return -1;
}

bool MInterpolator::removePoint(std::int32_t index) {
    if (index < 0 || index >= getPointCount()) return false;
    return points.removeAt(index);
}

void MInterpolator::removeAllPoints() { points.removeAll(); }

void MInterpolator::copyPoints(const MInterpolator* other) {
    // Clearing first would lose the very points to be copied.
    if (!other || other == this) return;
    removeAllPoints();
    for (std::int32_t i = 0; i < other->getPointCount(); ++i)
        addPoint(other->pointAt(i));
}

double MInterpolator::evaluate(double x) noexcept { return getValue(x); }

double MInterpolator::getValueAt(double x, std::int32_t& /*hint*/) noexcept { return getValue(x); }

void MInterpolator::pointsChanged() { changed(kCmChanged); }

// --- frame ---

bool MInterpolator::setXRange(double a, double b) {
    if (a == xMin && b == xMax) return false;
    const double oldWidth = xMax - xMin;
    const double newWidth = b - a;
    if (oldWidth == 0.0 || newWidth == 0.0) return false;
    // A frame that is not finite would turn every point into a non-number for good.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(newWidth)) return false;
    const double scale = newWidth / oldWidth;
    for (std::int32_t i = 0; i < getPointCount(); ++i) {
        MPoint* point = getPoint(i);
        point->x = (point->x - xMin) * scale + a;
    }
    xMin = a;
    xMax = b;
    return true;
}

bool MInterpolator::setYRange(double a, double b) {
    if (a == yMin && b == yMax) return false;
    const double oldHeight = yMax - yMin;
    const double newHeight = b - a;
    if (oldHeight == 0.0 || newHeight == 0.0) return false;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(newHeight)) return false;
    const double scale = newHeight / oldHeight;
    for (std::int32_t i = 0; i < getPointCount(); ++i) {
        MPoint* point = getPoint(i);
        point->y = (point->y - yMin) * scale + a;
    }
    yMin = a;
    yMax = b;
    return true;
}

bool MInterpolator::offsetX(double delta) {
    for (std::int32_t i = 0; i < getPointCount(); ++i)
        getPoint(i)->x += delta;
    return true;
}

bool MInterpolator::offsetY(double delta) {
    for (std::int32_t i = 0; i < getPointCount(); ++i)
        getPoint(i)->y += delta;
    return true;
}

void MInterpolator::computeBounds() noexcept {
    xMin = DBL_MAX;
    yMin = DBL_MAX;
    xMax = -DBL_MAX;
    yMax = -DBL_MAX;
    for (std::int32_t i = 0; i < getPointCount(); ++i) {
        const MPoint& point = pointAt(i);
        if (point.x < xMin) xMin = point.x;
        if (point.x > xMax) xMax = point.x;
        if (point.y < yMin) yMin = point.y;
        if (point.y > yMax) yMax = point.y;
    }
}

bool MInterpolator::setRanges(double xFrom, double xTo, double yFrom, double yTo) {
    const bool xChanged = setXRange(xFrom, xTo);
    const bool yChanged = setYRange(yFrom, yTo);
    return xChanged || yChanged;
}

bool MInterpolator::setRangesFrom(const MInterpolator* other) {
    if (!other) return false;
    return setRanges(other->getXMin(), other->getXMax(), other->getYMin(), other->getYMax());
}

bool MInterpolator::setXLength(double length) { return setXRange(xMin, xMin + length); }

bool MInterpolator::setYLength(double length) { return setYRange(yMin, yMin + length); }

bool MInterpolator::setLengths(double xLength, double yLength) {
    const bool xChanged = setXLength(xLength);
    const bool yChanged = setYLength(yLength);
    return xChanged || yChanged;
}

void MInterpolator::invertY() noexcept {
    if (getPointCount() < 2) return;
    for (std::int32_t i = 0; i < getPointCount(); ++i) {
        MPoint* point = getPoint(i);
        point->y = yMax - point->y + yMin;
    }
}

bool MInterpolator::findSegment(double x, std::int32_t& hint) const noexcept {
    const std::int32_t n = getPointCount();
    if (n == 0) return false;
    if (hint < 0) hint = 0;
    if (hint > n - 1) hint = n - 1;
    if (n == 1 || pointAt(hint).x == x) return true;
    if (pointAt(hint).x < x) {
        if (x > pointAt(n - 1).x) {
            hint = n - 1;
        } else {
            while (hint + 1 < n && pointAt(hint + 1).x < x)
                ++hint;
        }
    } else if (pointAt(hint).x > x) {
        while (hint > 0 && pointAt(hint).x > x)
            --hint;
    }
    return true;
}

// --- MConstantInterpolator ---

double MConstantInterpolator::getValue(double /*x*/) noexcept { return value; }

// --- MLinearInterpolator ---

double MLinearInterpolator::getValue(double x) noexcept { return getValueAt(x, hint); }

double MLinearInterpolator::getValueAt(double x, std::int32_t& segmentHint) noexcept {
    const std::int32_t n = getPointCount();
    if (n == 0) return 0.0;
    if (n == 1) return pointAt(0).y;
    findSegment(x, segmentHint);
    if (segmentHint >= n - 1) segmentHint = n - 2;
    const MPoint& left = pointAt(segmentHint);
    const MPoint& right = pointAt(segmentHint + 1);
    double slope = 0.0;
    double intercept = 0.0;
    lineThrough(left.x, left.y, right.x, right.y, slope, intercept);
    return slope * x + intercept;
}

void MLinearInterpolator::pointsChanged() {
    hint = 0;
    MInterpolator::pointsChanged();
}

void MLinearInterpolator::removeAllPoints() {
    MInterpolator::removeAllPoints();
    hint = 0;
}

// --- MStepInterpolator ---

double MStepInterpolator::getValue(double x) noexcept { return getValueAt(x, hint); }

double MStepInterpolator::getValueAt(double x, std::int32_t& segmentHint) noexcept {
    if (!findSegment(x, segmentHint)) return 0.0;
    // A search coming from the left stops before a point lying exactly at x; the value
    // there must not depend on where the previous call left the hint.
    if (segmentHint + 1 < getPointCount() && pointAt(segmentHint + 1).x == x) ++segmentHint;
    return pointAt(segmentHint).y;
}

void MStepInterpolator::pointsChanged() {
    hint = 0;
    MInterpolator::pointsChanged();
}

// --- MPowerInterpolator ---

bool MPowerInterpolator::fitExponent() noexcept {
    if (getPointCount() != 3) return false;
    const MPoint& first = pointAt(0);
    const MPoint& middle = pointAt(1);
    const MPoint& last = pointAt(2);
    if (last.y < first.y) falling = true;
    double u = (middle.x - xMin) / (xMax - xMin);
    const double v = (middle.y - yMin) / (yMax - yMin);
    if (falling) u = 1.0 - u;
    exponent = std::log(v) / std::log(u);
    return true;
}

void MPowerInterpolator::pointsChanged() {
    if (fitExponent()) MInterpolator::pointsChanged();
}

double MPowerInterpolator::getValue(double x) noexcept {
    double t = (x - xMin) / (xMax - xMin);
    if (!(t >= 0.0)) t = 0.0;  // not a number counts as 0
    if (t > 1.0) t = 1.0;
    if (falling) t = 1.0 - t;
    return std::pow(t, exponent) * (yMax - yMin) + yMin;
}

// --- MEqualPowerInterpolator ---

void MEqualPowerInterpolator::pointsChanged() {
    if (getPointCount() != 3) return;
    getPoint(1)->y = yMin + (yMax - yMin) * kInterpolatorEqualPowerMiddle;
    MPowerInterpolator::pointsChanged();
}
