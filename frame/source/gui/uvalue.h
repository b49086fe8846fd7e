#pragma once
// UValue: the root of the value model. Every control shows and edits a value object
// instead of data of its own. A plain UValue is an on/off value; the subclasses change
// the stored data and its text forms, the notification and edit protocol stays here:
// - dependents (the controls showing it) hear of changes through the dependents
//   registry (message 1 changed, 2 destroyed), deferred to the pump by default;
// - the target (the object that owns the meaning of the value) hears of user edits
//   only, through performEdit, and optionally of the start and end of a gesture
//   ("BeginEdit" / "EndEdit" messages).
// The same object is offered to components as Krelthorn::IValue2; every interface
// operation answers through the virtual operations below, so subclasses change the
// interface by replacing those.
//
// Threading: values belong to the UI thread. They are created, set, edited and
// destroyed there; the edit hook is one unguarded global of that thread.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ivalue.h"

class UValue;

// The program's one edit hook (remote-control dial groups, audio channels): hears of
// every edit gesture step and every edit report of values without kNoEditHook.
class IValueHook {
public:
    virtual void onValueEdit(UValue* value) = 0;

protected:
    ~IValueHook() = default;
};

class UValue : public CmObject, public Krelthorn::IValue2 {
    CM_DECLARE_CLASS(UValue, CmObject)
public:
    // Flag bits.
    static constexpr std::uint32_t kStyleMask = 0xF;
    static constexpr std::uint32_t kNotifyHeld = 0x10;
    static constexpr std::uint32_t kTargetOwned = 0x20;
    static constexpr std::uint32_t kOn = 0x100;
    static constexpr std::uint32_t kEnabled = 0x200;
    static constexpr std::uint32_t kEditing = 0x400;
    static constexpr std::uint32_t kNotifyOff = 0x800;
    static constexpr std::uint32_t kImmediateNotify = 0x1000;
    static constexpr std::uint32_t kGestureReported = 0x2000;  // interface option 1
    static constexpr std::uint32_t kOption2 = 0x4000;          // interface option 2
    static constexpr std::uint32_t kStepped = 0x8000;
    static constexpr std::uint32_t kWantsEditMessages = 0x10000;
    static constexpr std::uint32_t kCentred = 0x20000;  // interface option 4
    static constexpr std::uint32_t kFlag40000 = 0x40000;
    static constexpr std::uint32_t kAlwaysEditOnEnd = 0x80000;
    static constexpr std::uint32_t kOption8 = 0x100000;  // interface option 8
    static constexpr std::uint32_t kNoEditHook = 0x200000;

    // Styles (the low four flag bits).
    static constexpr std::int32_t kStyleOnOff = 1;
    static constexpr std::int32_t kStyleRange = 2;
    static constexpr std::int32_t kStyleList = 3;
    static constexpr std::int32_t kStyleZoom = 4;

    // Interface option codes.
    static constexpr Krelthorn::int32 kOptionGestureReported = 1;
    static constexpr Krelthorn::int32 kOptionTwo = 2;
    static constexpr Krelthorn::int32 kOptionCentred = 4;
    static constexpr Krelthorn::int32 kOptionEight = 8;

    // Size of the caller's buffer that getText fills, and of getTextSized's buffer when
    // the caller gives no size.
    static constexpr Krelthorn::int32 kTextBufferSize = 128;

    // A plain on/off value: flags kStyleOnOff | kEnabled, tag 0, no target, off.
    UValue();
    // Flags, tag and target; an owned target gets a reference of the copy's own.
    UValue(const UValue& other);
    UValue& operator=(const UValue&) = delete;
    // Releases an owned target, tells every dependent at once (message 2), then drops
    // every registration and queued change of the value.
    ~UValue() override;

    // --- Krelthorn::FUnknown (shared by the object and the interface) ---
    // IParameter, IValue and IValue2 answer the interface with a reference added.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- CmObject ---
    // Clears kNotifyHeld, then registers.
    void addDependent(CmObject* dependent) override;
    // Nothing while kNotifyOff or kNotifyHeld; at once with kImmediateNotify; otherwise
    // deferred through the registry (merged per message until the pump delivers).
    void changed(std::int32_t message = kCmChanged) override;
    // One 32-bit integer through setInt (no edit).
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // "Value", "Min", "Max" integer attributes.
    bool storeAttributes(FAttributes& attributes) override;
    // "Min", "Max", then "Value", each only when present.
    bool restoreAttributes(FAttributes& attributes) override;

    // --- The value's own operations ---
    // `owned`: the value takes a reference of its own to the target (the caller keeps
    // its own) and releases it when the target is replaced or the value destroyed.
    virtual void setTarget(CmObject* target, std::int32_t tag, bool owned);
    virtual void setTag(std::int32_t tag);
    // Plain value: non-zero is on. changed(1) only when the state changed.
    virtual void setInt(std::int32_t number);
    virtual std::int32_t getInt() const;
    virtual std::int32_t getMin() const;
    virtual void setMin(std::int32_t number);
    virtual std::int32_t getMax() const;
    virtual void setMax(std::int32_t number);
    // The number limited to getMin..getMax (the maximum wins over a higher minimum).
    virtual std::int32_t constrain(std::int32_t number) const;
    // Stores only; no edit is performed.
    virtual void setNormalized(float fraction);
    // setNotify(bool) is the interface operation below.
    virtual void setImmediateNotify(bool on);
    // One step with an edit; nothing at the end of the range.
    virtual void decrement();
    virtual void increment();
    // The other value's number, set with an edit; nothing for null.
    virtual void copyFrom(UValue* other);
    // False when the value has no default (a plain value has none).
    virtual bool getDefault(std::int32_t& number) const;
    virtual bool setDefault(std::int32_t number);
    // Tells the edit hook and the target (update with message 1) about an edit, also
    // when nothing changed.
    virtual void performEdit();
    virtual void beginEdit();
    virtual void endEdit();
    virtual bool isGestureReported() const;
    virtual void setGestureReported(bool on);
    virtual bool getFlag8000() const;
    virtual void setFlag8000(bool on);
    virtual bool getFlag40000() const;
    virtual void setFlag40000(bool on);
    // isEditing() is the interface operation below.
    virtual void setEditing(bool on);
    // The text the value would show at another position; the value is unchanged
    // afterwards and nobody is told.
    virtual void toStringNormalized(float fraction, Krelthorn::String& out);
    virtual void toStringFor(std::int32_t number, Krelthorn::String& out);
    // Plain value: the translated "On" or "Off".
    virtual void toString(Krelthorn::String& out) const;
    // The text controls show.
    virtual void toDisplayString(Krelthorn::String& out) const;
    virtual void setStyle(std::int32_t style);
    virtual std::int32_t getStyle() const;

    // --- Krelthorn::IParameter ---
    // At most 127 characters and a zero into a 128-byte buffer.
    Krelthorn::tresult getText(char* buffer) override;
    // Plain value: exactly the translated "On" gives 1, anything else 0; with an edit.
    Krelthorn::tresult setText(const char* text) override;
    Krelthorn::int32 getValue() override;
    // setInt, then performEdit (also when nothing changed).
    Krelthorn::tresult setValue(Krelthorn::int32 number) override;
    Krelthorn::int32 getMinValue() override;
    Krelthorn::int32 getMaxValue() override;
    // Wraps the component in a UPlugTarget that becomes the owned target; null detaches.
    Krelthorn::tresult setListener(Krelthorn::FUnknown* component, Krelthorn::int32 tag) override;

    // --- Krelthorn::IValue ---
    // 0 plain, 1 integer, 2 floating point, 3 text.
    Krelthorn::int32 getType() override;
    Krelthorn::int32 getTag() override;
    Krelthorn::tresult setNotify(bool on) override;
    Krelthorn::tresult setEnabled(bool on) override;
    bool isEnabled() override;
    Krelthorn::tresult edit(bool begin) override;
    bool isEditing() override;
    // With a buffer: at most size - 1 characters and a zero (128 bytes when no size is
    // given; nothing at all for a size below 1). Without a buffer: *size = length + 1.
    Krelthorn::tresult getTextSized(char* buffer, Krelthorn::int32* size) override;
    // Nothing for null; without report the edit reaches only the edit hook.
    Krelthorn::tresult setTextReport(const char* text, bool report) override;
    Krelthorn::tresult setValueEx(Krelthorn::int32 number, bool report) override;
    Krelthorn::tresult setMinValue(Krelthorn::int32 number) override;
    Krelthorn::tresult setMaxValue(Krelthorn::int32 number) override;
    float getFloatValue() override;
    Krelthorn::tresult setFloatValue(float number, bool report) override;
    float getMinFloat() override;
    float getMaxFloat() override;
    Krelthorn::tresult setMinFloat(float number) override;
    Krelthorn::tresult setMaxFloat(float number) override;
    // 0 for an empty range.
    float getNormalized() override;
    Krelthorn::tresult setNormalizedValue(float fraction, bool report) override;

    // --- Krelthorn::IValue2 ---
    // No reference added.
    CmObject* getTarget() override;
    bool resetToDefault() override;
    bool setDefaultFloat(float number) override;
    bool getDefaultFloat(float* number) override;
    bool getOption(Krelthorn::int32 code) override;
    Krelthorn::tresult setOption(Krelthorn::int32 code, bool on) override;

    // --- Program-wide ---
    // Installs (null removes) the one edit hook; a new hook replaces the old.
    static void setEditHook(IValueHook* hook) noexcept;
    static IValueHook* getEditHook() noexcept;
    // The value's Krelthorn::IValue with one reference for the caller: an adapter made
    // by the first wrapper registered for the value's class or a parent class, else the
    // value's own interface. Null for null.
    static Krelthorn::IValue* getValueInterface(UValue* value);

    // The interface pointer of a value, without a reference, and back. fromInterface
    // answers null for an interface that is not one of the program's values.
    Krelthorn::IValue2* asInterface() noexcept { return this; }
    static UValue* fromInterface(Krelthorn::FUnknown* unknown);

    // Toward zero, saturated at the 32-bit limits; NaN gives 0.
    static std::int32_t truncateNumber(double number) noexcept;

    std::uint32_t getFlags() const noexcept { return flags; }
    void setFlags(std::uint32_t newFlags) noexcept { flags = newFlags; }
    bool hasFlags(std::uint32_t mask) const noexcept { return (flags & mask) == mask; }
    // Sets or clears the bits without telling anybody.
    void changeFlags(std::uint32_t mask, bool on) noexcept {
        flags = on ? (flags | mask) : (flags & ~mask);
    }

protected:
    // The edit hook when installed and the value is not excluded from it.
    IValueHook* activeEditHook() const noexcept;

    std::uint32_t flags;
    std::int32_t tag;
    CmObject* target;

private:
    // Shared by beginEdit and endEdit: the hook, then the message to a target that wants
    // it. True when the target is a UPlugTarget (the gesture then performs no edit).
    bool announceGesture(const char* messageName);
};

// The value's IValue2 with the creation reference, as a host create function answers:
// `return valueCreationInterface(new UIntDefValue(...));`
inline Krelthorn::FUnknown* valueCreationInterface(UValue* created) noexcept {
    return created ? static_cast<Krelthorn::IValue2*>(created) : nullptr;
}

// Registers a value class's create function in the program's host class list under its
// class id at static initialisation. In the class's .cpp, at namespace scope:
//   UVALUE_REGISTER_CLASS_ID(UIntDefValue, 0x2DDEF5F8, 0x479D4317, 0xB44FB7A9, 0xA82CE8AA,
//                            [] { ... return valueCreationInterface(value); });
// The create function is anything convertible to FHostCreateFunction.
class UValueClassIdRegistration {
public:
    UValueClassIdRegistration(const Krelthorn::TUID classId, FHostCreateFunction create) {
        registered = FHostClassTable::program().registerCreateFunction(classId, create);
    }
    bool isRegistered() const noexcept { return registered; }

private:
    bool registered = false;
};

#define UVALUE_REGISTER_CLASS_ID(Class, l1, l2, l3, l4, createFunction)                   \
    namespace {                                                                           \
    constexpr Krelthorn::TUID k##Class##CreationUid = KRELTHORN_UID(l1, l2, l3, l4);      \
    const UValueClassIdRegistration g##Class##CreationRegistration(k##Class##CreationUid, \
                                                                   createFunction);       \
    }

// The class id of the plain value in the host class list.
inline constexpr Krelthorn::TUID kUValueClassUid =
    KRELTHORN_UID(0x780588D2, 0x311A488A, 0x8CF82954, 0x7E768DBF);
