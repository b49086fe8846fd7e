#pragma once
// MInterpolator: a curve y = f(x) made from a short list of points, and the curve kinds
// built on it here (constant, linear, step, power, equal power). Callers hold an
// MInterpolator and use only its virtual operations, so a fade does not know which kind
// it draws. Each kind is created by its class name, which is how archives and presets
// name the kind.
//
// The owner fills a curve (points, frame), then calls pointsChanged (or update) once so
// that the kind fits what it derives from the points; the point-editing operations do
// not call it themselves. The frame (XMin..XMax, YMin..YMax) is set by the owner or by
// computeBounds, never derived from the points on its own; rescaling the frame moves the
// points with it, offsetting the points leaves the frame alone.
//
// Persisted: the points and the frame only (binary: count, x/y pairs, XMin, XMax, YMin,
// YMax; attributes: queued members "Points" with "X"/"Y", floats "XMin".."YMax"). The
// kind travels as the class name in the surrounding archive.
//
// Threading: no lock and no atomic state. getValue moves the search hint of the linear
// and step kinds, so one object is evaluated by one thread at a time and never edited
// while another thread evaluates it; a caller on another thread works on its own clone.
// getValue, getValueAt and evaluate allocate nothing and may run on the audio thread.

#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "vizo/source/audioprocess/mpoint.h"

class MInterpolator : public CmObject {
    CM_DECLARE_ABSTRACT_CLASS(MInterpolator, CmObject)
public:
    // Growth step of the point list.
    static constexpr std::int32_t kPointGrowthStep = 20;

    ~MInterpolator() override = default;

    // Exactly the same class, as many points, and each pair of points approximately
    // equal: x within (XMax - XMin) * 1e-10 and y within (YMax - YMin) * 1e-10 of this
    // curve's frame. Frames and the kinds' own fields are not compared.
    bool isEqual(const CmObject* other) const override;

    // Reads the binary form; on success the points and frame are replaced and
    // pointsChanged is called. A failed read sets the archive's error and leaves the
    // curve unchanged. True when the archive reports no error.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    // Appends every restorable "Points" member (no clearing, no sorting), then takes the
    // floats of the frame that are present. Does not call pointsChanged: the restoring
    // owner does. True.
    bool restoreAttributes(FAttributes& attributes) override;

    // --- point editing (none of these calls pointsChanged) ---
    // Inserts a copy in x order; -1 (nothing inserted) when a point with the same x
    // exists. An x that is not a number goes to index 0.
    virtual std::int32_t addPoint(const MPoint& point);
    // Appends a copy without looking at the order.
    virtual void appendPoint(const MPoint& point);
    // Gives the point whose x equals point.x exactly the y of `point`; false when none.
    virtual bool setPointValue(const MPoint& point);
    // Removes the point at the index and adds `point` in order; when that is refused the
    // removed point is back in its place and -1 is returned (also for a bad index).
    virtual std::int32_t movePoint(std::int32_t index, const MPoint& point);
    // movePoint for the point whose x equals `x` exactly; the search ends with -1 at the
    // first point right of it.
    virtual std::int32_t movePointAtX(double x, const MPoint& point);
    // movePoint for the point equal to `oldPoint` in x and y; ends like movePointAtX.
    virtual std::int32_t replacePoint(const MPoint& oldPoint, const MPoint& newPoint);
    // False for an index outside the list.
    virtual bool removePoint(std::int32_t index);
    virtual void removeAllPoints();
    // removeAllPoints, then addPoint of each of the other's points in its order. Nothing
    // happens without another curve, or when the other is this very curve.
    virtual void copyPoints(const MInterpolator* other);

    // getValue; no kind overrides it.
    virtual double evaluate(double x) noexcept;

    // Rescales every x into the new frame: x' = (x - XMin) * (b - a) / (XMax - XMin) + a.
    // False, with nothing changed, when the frame already is (a, b), when the old or
    // the new width is 0, or when a, b or b - a is not finite. Not announced: the caller
    // calls pointsChanged when the kind must refit.
    virtual bool setXRange(double a, double b);
    // The same on y.
    virtual bool setYRange(double a, double b);
    // Add the delta to every x (y); the frame stays. True.
    virtual bool offsetX(double delta);
    virtual bool offsetY(double delta);

    virtual double getXMin() const noexcept { return xMin; }
    virtual double getXMax() const noexcept { return xMax; }
    virtual double getYMin() const noexcept { return yMin; }
    virtual double getYMax() const noexcept { return yMax; }

    // The curve's value at x.
    virtual double getValue(double x) noexcept = 0;
    // Recomputes what the kind derives from its points, then announces the change
    // (changed with kCmChanged); the base only announces.
    virtual void pointsChanged();
    // The value at x using and updating a hint the caller keeps, so several sweeps over
    // one curve do not disturb each other. The base forwards to getValue.
    virtual double getValueAt(double x, std::int32_t& hint) noexcept;

    // --- not virtual ---
    // addPoint of the point (x, y).
    std::int32_t addPoint(double x, double y) { return addPoint(MPoint(x, y)); }
    // pointsChanged under the name the processing streams use.
    void update() { pointsChanged(); }
    using CmObject::update;

    // The frame becomes the smallest and largest x and y of the points. Without points
    // the minima are the largest finite double and the maxima its negative.
    void computeBounds() noexcept;
    void recomputeBounds() noexcept { computeBounds(); }

    // setXRange, then setYRange; true when either changed something.
    bool setRanges(double xFrom, double xTo, double yFrom, double yTo);
    bool setRange(double xFrom, double xTo, double yFrom, double yTo) {
        return setRanges(xFrom, xTo, yFrom, yTo);
    }
    // setRanges with the other curve's frame; false without one.
    bool setRangesFrom(const MInterpolator* other);
    // setXRange(XMin, XMin + length), setYRange(YMin, YMin + length), and both.
    bool setXLength(double length);
    bool setYLength(double length);
    bool setLengths(double xLength, double yLength);
    // With at least two points, mirrors every y inside the vertical frame.
    void invertY() noexcept;

    // Moves `hint` to the segment holding x, one point at a time from where it stood:
    // going right it ends with x[hint] < x <= x[hint + 1] (n - 1 right of the last
    // point), going left with x[hint] <= x < x[hint + 1] (0 left of the first point).
    // False only without points.
    bool findSegment(double x, std::int32_t& hint) const noexcept;

    std::int32_t getPointCount() const noexcept { return points.getCount(); }
    // Null for an index outside the list. The curve keeps the point.
    MPoint* getPoint(std::int32_t index) const noexcept;

protected:
    MInterpolator() noexcept;
    // Copies every point (the owning list clones them), the frame and nothing else.
    MInterpolator(const MInterpolator& other);
    MInterpolator& operator=(const MInterpolator&) = delete;

    // The point at a valid index; no check.
    const MPoint& pointAt(std::int32_t index) const noexcept {
        return *static_cast<const MPoint*>(points.at(index));
    }

    CmArray points;
    double xMin = 0.0;
    double xMax = 1.0;
    double yMin = 0.0;
    double yMax = 1.0;
};

// One stored constant for every x. The owner sets it; clone copies it; it is not
// persisted.
class MConstantInterpolator : public MInterpolator {
    CM_DECLARE_CLASS(MConstantInterpolator, MInterpolator)
public:
    MConstantInterpolator() noexcept = default;
    explicit MConstantInterpolator(double constant) noexcept : value(constant) {}
    MConstantInterpolator(const MConstantInterpolator&) = default;
    ~MConstantInterpolator() override = default;

    double getValue(double x) noexcept override;

    void setConstant(double constant) noexcept { value = constant; }
    double getConstant() const noexcept { return value; }

private:
    double value = 0.0;
};

// Straight lines between the points; the first and last segments go on beyond the
// points (no clamping to the frame). 0 without points, the point's y with one.
class MLinearInterpolator : public MInterpolator {
    CM_DECLARE_CLASS(MLinearInterpolator, MInterpolator)
public:
    MLinearInterpolator() noexcept = default;
    // A copy starts searching from segment 0.
    MLinearInterpolator(const MLinearInterpolator& other) : MInterpolator(other) {}
    ~MLinearInterpolator() override = default;

    double getValue(double x) noexcept override;
    double getValueAt(double x, std::int32_t& segmentHint) noexcept override;
    // Resets the hint to 0, then announces.
    void pointsChanged() override;
    void removeAllPoints() override;

private:
    std::int32_t hint = 0;
};

// The y of the segment's left point: the first point's y left of the curve, the last
// point's right of it; 0 without points. Exactly at a point its own y, from whichever
// side the search came.
class MStepInterpolator : public MInterpolator {
    CM_DECLARE_CLASS(MStepInterpolator, MInterpolator)
public:
    MStepInterpolator() noexcept = default;
    MStepInterpolator(const MStepInterpolator& other) : MInterpolator(other) {}
    ~MStepInterpolator() override = default;

    double getValue(double x) noexcept override;
    double getValueAt(double x, std::int32_t& segmentHint) noexcept override;
    void pointsChanged() override;

private:
    std::int32_t hint = 0;
};

// A power law through the frame's corners and a middle point: with exactly three points
// pointsChanged fits exponent = ln(v) / ln(u) from the middle point's place (u, v) in
// the frame; the curve falls (mirrored in x) when the last point lies below the first.
// Other point counts keep the previous fit. A middle point on the frame's edge or a
// zero-width frame gives non-finite values; they are not trapped.
class MPowerInterpolator : public MInterpolator {
    CM_DECLARE_CLASS(MPowerInterpolator, MInterpolator)
public:
    MPowerInterpolator() noexcept = default;
    MPowerInterpolator(const MPowerInterpolator&) = default;
    ~MPowerInterpolator() override = default;

    // t = (x - XMin) / (XMax - XMin) held to 0..1 (not a number as 0), mirrored when
    // falling; t^exponent scaled into the vertical frame.
    double getValue(double x) noexcept override;
    void pointsChanged() override;

    double getExponent() const noexcept { return exponent; }
    // Once set by a fit, the flag stays set on this object.
    bool isFalling() const noexcept { return falling; }

protected:
    // The fit without the announcement; false when there are not exactly three points.
    bool fitExponent() noexcept;

private:
    double exponent = 0.0;
    bool falling = false;
};

// The power law with the middle point held at sqrt(1/2) of the frame's height: with the
// middle point at the frame's centre the square-root (constant power) law.
class MEqualPowerInterpolator : public MPowerInterpolator {
    CM_DECLARE_CLASS(MEqualPowerInterpolator, MPowerInterpolator)
public:
    MEqualPowerInterpolator() noexcept = default;
    MEqualPowerInterpolator(const MEqualPowerInterpolator&) = default;
    ~MEqualPowerInterpolator() override = default;

    // With exactly three points: moves the middle point to YMin + (YMax - YMin) *
    // sqrt(0.5), then fits as the power kind.
    void pointsChanged() override;
};
