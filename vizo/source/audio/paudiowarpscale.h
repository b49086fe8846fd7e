#pragma once
// Warp tabs and the audio warp scale of an audio clip.
//
// A PWarpTab ties one sample position of the clip's audio (frames from the clip's first
// frame, fractions allowed) to a warped position in the clip's own time domain: ticks
// at 480 per quarter note when that domain is musical, sample frames when it is linear.
// PAudioWarpScale keeps its tabs in ascending tab order and maps linearly between them,
// so moving one tab stretches the audio on both sides of it. As a TWarpScale it sits in
// a TWarpContext: forward turns a material (sample-side) position of the context into
// the warped side, backward the other way.
//
// The scale works in two time domains: the sample domain (samples at the rate of the
// clip's audio) and the warped domain (the clip's own domain). A scale without an owner
// counts samples at the active project's rate and warps into samples at 44100 Hz.
//
// Threading: no lock of its own. Tabs are added, moved and removed by commands and tools
// on the thread that edits the project; readers on that thread (drawing, stream
// preparation) see a consistent list. The domains are derived anew on every query.

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/timeedit/twarpcontext.h"
#include "vizo/source/transport/ttime.h"

class FAttributes;
class FBinaryArchive;
class PAudioClip;

// One tab: a sample position and the warped position it stands for.
class PWarpTab : public CmObject {
    CM_DECLARE_CLASS(PWarpTab, CmObject)
public:
    // -1 and -1: what the class registry makes before a read fills it.
    PWarpTab() noexcept = default;
    PWarpTab(double position, double warped) noexcept : position(position), warped(warped) {}
    PWarpTab(const PWarpTab& other) noexcept = default;
    ~PWarpTab() override = default;

    double getPosition() const noexcept { return position; }
    double getWarped() const noexcept { return warped; }
    // Changing a tab in place does not move it within its scale's list.
    void setPosition(double value) noexcept { position = value; }
    void setWarped(double value) noexcept { warped = value; }

    // 0 when both positions and both warped positions are equal; else 1 when this
    // position is greater than the other's, -1 otherwise. Two tabs at one position
    // with different warped positions are each smaller than the other. Anything that
    // is not a tab compares as CmObject does.
    std::int32_t compare(const CmObject* other) const override;

    // The position, then the warped position, as 64-bit floats.
    bool writeBinary(FBinaryArchive& archive) override;
    // Both values or neither: a short form leaves the tab as it was (error set).
    bool readBinary(FBinaryArchive& archive) override;
    // Floats "Position" and "Warped".
    bool storeAttributes(FAttributes& attributes) override;
    // Takes whichever of the two is present; false when either is missing.
    bool restoreAttributes(FAttributes& attributes) override;

private:
    double position = -1.0;
    double warped = -1.0;
};

// The ordered tab list of a clip and the piecewise linear mapping it defines.
class PAudioWarpScale : public TWarpScale {
    CM_DECLARE_CLASS(PAudioWarpScale, TWarpScale)
public:
    // Attribute key of the tab list.
    static constexpr const char* kWarpTabList = "WarpTab";
    // The warped domain's rate of a scale without owner.
    static constexpr double kOwnerlessWarpedRate = 44100.0;

    // Without owner, no tabs.
    PAudioWarpScale();
    // For a clip (not referenced; may be null); no tabs.
    explicit PAudioWarpScale(PAudioClip* owner);
    // The same owner and a clone of every tab.
    PAudioWarpScale(const PAudioWarpScale& other);
    PAudioWarpScale& operator=(const PAudioWarpScale&) = delete;
    // Releases the tabs.
    ~PAudioWarpScale() override;

    // --- tabs ---
    // Inserts at its sorted place and takes over the caller's reference: a tab equal to
    // existing ones goes after them, one at the same position with another warped
    // position before. False for null (nothing changes) and when the list cannot grow
    // (the reference stays the caller's).
    bool addTab(PWarpTab* tab);
    // Removes this very tab object (not an equal one) and releases it; false when the
    // scale does not hold it.
    bool removeTab(PWarpTab* tab);
    // Index of this very tab object; -1 when absent.
    Krelthorn::int32 indexOfTab(const PWarpTab* tab) const;
    Krelthorn::int32 getTabCount() const { return tabs.getCount(); }
    // Null outside 0..count-1; no reference added.
    PWarpTab* getTab(Krelthorn::int32 index) const;
    // The list itself (owning, ascending); for walking, not for inserting.
    const CmArray& getTabs() const noexcept { return tabs; }

    // Index of the tab nearest to the sample position; a tie goes to the lower tab.
    // 0 with fewer than two tabs and before the first tab, the last index at or after
    // the last tab.
    Krelthorn::int32 findNearestTab(double samplePosition) const;

    // --- TWarpScale ---
    // A context position through the tabs into the context's domain: positions are
    // taken in the sample domain, warped by the tabs and given back from the warped
    // domain. Without tabs the value passes unchanged; one tab gives its warped
    // position; two extend their line on both sides; with more, positions at or after
    // the last tab hold its warped position and positions before the first give 0.
    double forward(double value, TWarpContext& context) override;
    // The mirror image of forward over the warped positions.
    double backward(double value, TWarpContext& context) override;

    // --- conversions relative to the context's origin ---
    double contextToSamples(double value, const TWarpContext& context) const;
    double samplesToContext(double samples, const TWarpContext& context) const;
    double contextToWarped(double value, const TWarpContext& context) const;
    double warpedToContext(double warped, const TWarpContext& context) const;

    // Every position times the factor, and every warped position too when the warped
    // domain is linear (the clip's rate changed).
    void scalePositions(float factor);
    // Musical warped domain only: every warped position times new / old tempo, the
    // ratio taken in 32-bit float. Tempos that are not positive finite numbers change
    // nothing.
    void rescaleWarped(float oldTempo, float newTempo);

    // Samples (type 10) at the rate of the owner's audio; without owner at the active
    // project's sample rate (the default rate without an active project).
    virtual TTimeDomain getSampleDomain() const;
    // The owner clip's own domain; without owner samples at 44100 Hz.
    virtual TTimeDomain getWarpedDomain() const;

    PAudioClip* getOwner() const noexcept { return owner; }

    // --- stored forms ---
    // Every tab, in order, queued under "WarpTab".
    bool storeAttributes(FAttributes& attributes) override;
    // Adds each tab of the "WarpTab" list through addTab, so stored order does not
    // matter; tabs already in the scale stay. Entries that are not tabs are skipped.
    bool restoreAttributes(FAttributes& attributes) override;
    // A 32-bit count, then each tab's position and warped position (64-bit floats).
    bool writeBinary(FBinaryArchive& archive) override;
    // Reads that form, adding each tab through addTab (tabs already held stay). False,
    // with nothing read, when the archive recorded a class version other than 0 for
    // this class; false when the count is negative or more than the stream holds, and
    // when a tab is cut short (reading stops there; tabs read before it stay).
    bool readBinary(FBinaryArchive& archive) override;

private:
    // The mapping of step 2 of forward and backward, on values already in the sample
    // (forward) or warped (backward) domain.
    double warpSamples(double samples) const;
    double unwarpWarped(double warped) const;
    PWarpTab* tabAt(Krelthorn::int32 index) const { return static_cast<PWarpTab*>(tabs.at(index)); }

    PAudioClip* owner = nullptr;  // not referenced
    CmArray tabs;                 // owning, ascending by PWarpTab::compare
};
