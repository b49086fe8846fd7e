#pragma once
// Value proxies: values that show and edit another value, their source, so that a
// control is bound once and re-pointed later (the selected channel's parameter, the
// value of the current page).
// - UValueProxy forwards every value operation to its source and passes the source's
//   change notices on to its own dependents. Its target and tag mirror the source's.
// - UAliasValue forwards the same way but keeps a target and tag of its own.
// - UValueSelector picks its source from a list of choices by an integer index value.
// A proxy holds one reference on its source and is registered as its dependent; when
// the source is destroyed the proxy detaches and tells its dependents changed(1).
// Chains of proxies are allowed; a source that would close a loop is refused.
//
// Threading: everything runs on the UI thread, except attaching and detaching (and so
// the destruction of a source), which may happen on any thread. Off the UI thread the
// proxy's own announcement is always deferred to the pump, so that its dependents are
// only ever called on the UI thread. Nothing here takes a lock: a proxy attached or
// detached on another thread must not be used on the UI thread at the same moment.

#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ivalue.h"
#include "frame/source/base/ivalueproxy.h"
#include "frame/source/gui/uvalue.h"

class UIntValue;

class UValueProxy : public UValue, public Krelthorn::IValueProxy {
    CM_DECLARE_CLASS(UValueProxy, UValue)
public:
    // Tag -1, then setSource(source).
    explicit UValueProxy(UValue* source = nullptr);
    // A new proxy on the other's source (the copy clone makes).
    UValueProxy(const UValueProxy& other);
    UValueProxy& operator=(const UValueProxy&) = delete;
    // Detaches from the source (changed(1) to the dependents), then the value's own
    // destruction (message 2).
    ~UValueProxy() override;

    // --- Krelthorn::FUnknown (shared by the object and both interfaces) ---
    // IValueProxy, then the value interfaces, then CmObject; other ids are asked of
    // the source, so a proxy on a float value also answers IFloatValue.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- CmObject ---
    // Notices of the source only: message 2 detaches; any other message takes the
    // source's target and tag over again when they changed and is passed on at once.
    void update(CmObject* changedObject, std::int32_t message) override;

    // --- Proxy operations ---
    // Attaches a value (null detaches). The same source again only takes its target and
    // tag over again and announces nothing unless they had changed. A value whose
    // chain of sources leads back to this proxy is refused (nothing changes).
    virtual void setSource(UValue* value);
    // Sets the target and tag (not owned) on the proxy and on the source, then tells
    // the dependents changed(1) at once.
    virtual void setTargetBoth(CmObject* newTarget, std::int32_t newTag);
    // No reference added.
    virtual UValue* getSource() const;
    // Follows the chain of proxies to its end; null without a source.
    virtual UValue* getRootSource() const;

    // --- UValue, forwarded to the source; neutral answers without one ---
    // The proxy's own tag and the source's.
    void setTag(std::int32_t newTag) override;
    void setInt(std::int32_t number) override;
    std::int32_t getInt() const override;
    std::int32_t getMin() const override;
    void setMin(std::int32_t number) override;
    std::int32_t getMax() const override;
    void setMax(std::int32_t number) override;
    std::int32_t constrain(std::int32_t number) const override;
    void setNormalized(float fraction) override;
    // The proxy's own flag as well, with or without a source.
    void setImmediateNotify(bool on) override;
    void decrement() override;
    void increment() override;
    void copyFrom(UValue* other) override;
    bool getDefault(std::int32_t& number) const override;
    bool setDefault(std::int32_t number) override;
    void performEdit() override;
    void beginEdit() override;
    void endEdit() override;
    bool isGestureReported() const override;
    void setGestureReported(bool on) override;
    bool getFlag8000() const override;
    void setFlag8000(bool on) override;
    void setEditing(bool on) override;
    // Without a source the text is left as it is.
    void toString(Krelthorn::String& out) const override;
    void toDisplayString(Krelthorn::String& out) const override;
    void setStyle(std::int32_t style) override;
    std::int32_t getStyle() const override;

    // --- Krelthorn::IValue2, forwarded to the source's interface ---
    // Without a source these do nothing and answer kResultFalse, false, 0 or 0.0.
    Krelthorn::tresult setText(const char* text) override;
    // The source's setValue; when the source has no target but the proxy has one, the
    // proxy reports the edit to its own target as well.
    Krelthorn::tresult setValue(Krelthorn::int32 number) override;
    Krelthorn::int32 getType() override;
    // The proxy's own flag as well, with or without a source.
    Krelthorn::tresult setNotify(bool on) override;
    Krelthorn::tresult setEnabled(bool on) override;
    bool isEnabled() override;
    bool isEditing() override;
    // The source's own form, so that without report the source's target hears nothing.
    Krelthorn::tresult setTextReport(const char* text, bool report) override;
    float getFloatValue() override;
    Krelthorn::tresult setFloatValue(float number, bool report) override;
    float getMinFloat() override;
    float getMaxFloat() override;
    Krelthorn::tresult setMinFloat(float number) override;
    Krelthorn::tresult setMaxFloat(float number) override;
    float getNormalized() override;
    // The source's normalised position, then with report an edit through the proxy.
    Krelthorn::tresult setNormalizedValue(float fraction, bool report) override;
    bool resetToDefault() override;
    // The source's own float forms, so that a fractional default is not truncated.
    bool setDefaultFloat(float number) override;
    bool getDefaultFloat(float* number) override;

    // --- Krelthorn::IValueProxy ---
    Krelthorn::tresult setSourceInterface(Krelthorn::IValue* value) override;
    Krelthorn::IValue2* getSourceInterface() override;
    Krelthorn::IValue2* getRootSourceInterface() override;

    Krelthorn::IValueProxy* asProxyInterface() noexcept { return this; }

protected:
    struct CopyWithoutSource {};
    // The value part of the other (flags, tag, target), no source yet.
    UValueProxy(const UValueProxy& other, CopyWithoutSource);

    // Changed(1) for an attach or detach: at once on the UI thread (without looking
    // at the notification flags), otherwise deferred to the pump.
    void announceAttachment();
    // Off the UI thread: deferred unless notification is off or held.
    void deferAnnouncement();
    // Whether attaching the value would make the chain of sources a loop.
    bool wouldCloseLoop(const UValue* value) const;
    // Registers with and takes a reference on the new source after releasing the old
    // one (the new one is retained first, in case the old one held it alive).
    void exchangeSource(UValue* value);
    // Whether the proxy's target and tag are the source's.
    bool mirrorsSource() const;
    // Drops a source that is being destroyed, without releasing it.
    void forgetDestroyedSource();

    UValue* source = nullptr;
};

// A proxy that keeps its own target and tag: edits go to the source and reach the
// source's target, while the alias's own tag and target stay as they are.
class UAliasValue : public UValueProxy {
    CM_DECLARE_CLASS(UAliasValue, UValueProxy)
public:
    explicit UAliasValue(UValue* source = nullptr);
    // The same source as the other alias.
    UAliasValue(const UAliasValue& other);
    // Detaches (changed(1)) before the proxy part is destroyed.
    ~UAliasValue() override;

    // Message 2 of the source detaches; any other message of the source is passed on at
    // once; others are ignored.
    void update(CmObject* changedObject, std::int32_t message) override;
    // Nothing for the current source or a loop; otherwise exchanges the source and
    // announces changed(1). The alias's target and tag are not touched.
    void setSource(UValue* value) override;
    // On the source only.
    void setTargetBoth(CmObject* newTarget, std::int32_t newTag) override;
    // The alias's own tag only.
    void setTag(std::int32_t newTag) override;

private:
    // changed(1) by the value's own rule on the UI thread, otherwise deferred.
    void announceAliasChange();
};

// A proxy whose source is the choice at its index value's number: a change of the index
// value selects that choice (none, and so detached, when out of range). The selector
// owns the index value (an integer 0..1 at first, its maximum the number of choices - 1
// after each addChoice) and holds a reference on every choice. A copy has an index value
// of its own, at the same number, and references of its own on the same choices.
class UValueSelector : public UValueProxy {
public:
    UValueSelector();
    UValueSelector(const UValueSelector& other);
    UValueSelector& operator=(const UValueSelector&) = delete;
    ~UValueSelector() override;

    // The record is the proxy's: stored selectors are read back as proxies.
    bool isTypeOf(const char* name) const override;
    const char* getClassName() const override;
    bool isA(const char* name) const override;
    CmObject* clone() const override;

    // Changes of the index value select; notices of the source as for any proxy.
    void update(CmObject* changedObject, std::int32_t message) override;

    // Appends the value (a reference is added) and sets the index value's maximum to the
    // number of choices - 1. Nothing for null.
    void addChoice(UValue* value);

    // Owned by the selector; no reference added.
    UIntValue* getIndexValue() const noexcept { return indexValue; }
    // The choices; what is removed is released.
    CmArray& getChoices() noexcept { return choices; }
    std::int32_t countChoices() const noexcept { return choices.getCount(); }

private:
    void selectIndex(std::int32_t index);

    UIntValue* indexValue = nullptr;
    CmArray choices;
};

// The class id under which the host class list makes a proxy without a source.
inline constexpr Krelthorn::TUID kUValueProxyClassUid =
    KRELTHORN_UID(0x86C522DF, 0x163F47DD, 0x8B725319, 0xE1F7CEBC);
