#pragma once
// Warp contexts: converting positions between the material's own time (sample positions
// inside an audio event, measured from the event start) and the time in which it is
// shown or played (display steps, or a time stretched by a factor), through a chain of
// transforms.
//
// TWarpContext holds the chain (each scale with a reference of the context's own), the
// time domain of the material side and an origin: the absolute position that material
// position 0 stands for. forward runs the chain in order, backward in reverse.
//
// TWarpScale is one transform. A context calls its attach whenever the scale is added
// or the context's domain or origin changes, so a scale can cache what it needs of
// them. PDisplayWarpScale maps to display steps of a fixed number of domain units;
// PWarpFactor multiplies durations by a factor. A display scale's unitsPerStep or a
// factor of 0 passes positions through unchanged.
//
// Threading: a context and its scales belong to the thread that builds and uses them
// (one per drawing, drag or stream preparation). A scale shared by two contexts is
// attached by both and keeps the last context's origins. Conversions through a musical
// domain call its tempo track, whose own contract applies.

#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/transport/ttime.h"

class TWarpContext;

// One transform of a warp chain. Abstract: the class record creates nothing.
class TWarpScale : public CmObject {
    CM_DECLARE_ABSTRACT_CLASS(TWarpScale, CmObject)
public:
    TWarpScale() noexcept = default;
    TWarpScale(const TWarpScale& other) noexcept = default;
    ~TWarpScale() override = default;

    // A material-side position (relative to the context's origin, in the context's
    // domain) to the warped side.
    virtual double forward(double x, TWarpContext& context) = 0;
    // The inverse of forward.
    virtual double backward(double x, TWarpContext& context) = 0;
    // The scale was added to the context, or the context's domain or origin changed.
    // Does nothing here.
    virtual void attach(TWarpContext& context);
};

// Display steps of `unitsPerStep` units of its own domain (a waveform display: the
// zoom domain and units per pixel). Positions convert between domains as absolute
// positions (origin added), since a musical conversion depends on where it happens.
class PDisplayWarpScale : public TWarpScale {
    CM_DECLARE_CLASS(PDisplayWarpScale, TWarpScale)
public:
    // Seconds, 0 units per step (passes through), both origins 0.
    PDisplayWarpScale() noexcept = default;
    PDisplayWarpScale(const TTimeDomain& stepDomain, double unitsPerStep) noexcept;
    PDisplayWarpScale(const PDisplayWarpScale& other) noexcept = default;
    ~PDisplayWarpScale() override = default;

    // (x + origin) into the scale's domain, less the origin there, per unitsPerStep.
    double forward(double x, TWarpContext& context) override;
    double backward(double y, TWarpContext& context) override;
    // Takes the context's origin in the context's domain and in the scale's domain.
    void attach(TWarpContext& context) override;

    const TTimeDomain& getDomain() const noexcept { return domain; }
    double getUnitsPerStep() const noexcept { return unitsPerStep; }
    double getOriginInContext() const noexcept { return originInContext; }
    double getOriginInDomain() const noexcept { return originInDomain; }

private:
    TTimeDomain domain;
    double unitsPerStep = 0.0;
    double originInContext = 0.0;
    double originInDomain = 0.0;
};

// Durations multiplied by `factor`, counted in seconds whatever the context's domain.
class PWarpFactor : public TWarpScale {
    CM_DECLARE_CLASS(PWarpFactor, TWarpScale)
public:
    // Factor 0: passes through.
    PWarpFactor() noexcept = default;
    explicit PWarpFactor(double factor) noexcept : factor(factor) {}
    PWarpFactor(const PWarpFactor& other) noexcept = default;
    ~PWarpFactor() override = default;

    double forward(double x, TWarpContext& context) override;
    double backward(double x, TWarpContext& context) override;

    double getFactor() const noexcept { return factor; }

private:
    double factor = 0.0;
};

// A chain of scales over a material domain and an origin.
class TWarpContext : public CmObject {
    CM_DECLARE_CLASS_COMMON(TWarpContext, CmObject)
public:
    // Empty chain in seconds with origin 0; adds `first` when given.
    explicit TWarpContext(TWarpScale* first = nullptr);
    // The same scales (each with a reference of the copy's own), domain and origin. The
    // scales are not attached again: their origins already are the copy's.
    TWarpContext(const TWarpContext& other);
    TWarpContext& operator=(const TWarpContext&) = delete;
    ~TWarpContext() override;

    CmObject* clone() const override { return new TWarpContext(*this); }

    // Appends the scale with a reference of the context's own and attaches it. A null
    // scale is ignored.
    void addScale(TWarpScale* scale);
    // Takes the scale out of the chain and releases the context's reference. False when
    // it is not in the chain.
    bool removeScale(TWarpScale* scale);

    // Copies the domain and attaches every scale again.
    void setDomain(const TTimeDomain& newDomain);
    // The origin takes the time (converted into the origin's own domain), then every
    // scale is attached again.
    void setOrigin(const TTime& time);

    // Through every scale in chain order; x itself without scales.
    double forward(double x);
    // Through every scale in reverse order.
    double backward(double x);

    // A position relative to the origin, from `fromDomain` into the context's domain.
    double convertIntoContext(double x, const TTimeDomain& fromDomain) const;
    // A position relative to the origin, from the context's domain into `targetDomain`.
    double convertOutOfContext(double x, const TTimeDomain& targetDomain) const;

    const TTimeDomain& getDomain() const noexcept { return domain; }
    const TTime& getOrigin() const noexcept { return origin; }
    Krelthorn::int32 getScaleCount() const noexcept {
        return static_cast<Krelthorn::int32>(scales.size());
    }
    // The scale at that place in the chain (no reference added); null outside.
    TWarpScale* getScale(Krelthorn::int32 index) const noexcept;

private:
    // x relative to the origin from one domain into another.
    double convertAroundOrigin(double x, const TTimeDomain& from, const TTimeDomain& to) const;
    void attachAll();

    std::vector<CmRef<TWarpScale>> scales;
    TTimeDomain domain;
    TTime origin;
};
