#pragma once
// FMessage: a named request or notification with named arguments, the currency between
// the program's objects. A message is sent at once (the receiver's handleMessage on the
// caller's thread) or posted to a messenger (fmessenger.h), which delivers it later on
// the thread that runs its delivery.
//
// Arguments are FStringIDAttribute cells in an ordered array sorted by name (bytes,
// case-sensitive), so names are unique and found by binary search. A cell holds one
// value at a time; setting another kind under the same name replaces it. Two marks
// stay with a cell whatever its value: transient (kMarker1, not written to the binary
// form) and no-copy (kMarker2, left out of copies). The message's own setters never set
// no-copy; a cell first made by setPointer is transient.
//
// Components that know only interfaces reach a message through Krelthorn::IMessage,
// which the message offers through queryInterface.
//
// Threading: a message belongs to one thread at a time (the poster hands it to the
// messenger, which hands it to the delivering thread); only its reference count may
// change elsewhere.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

class CmOrderedArray;
class FStringIDAttribute;

namespace Krelthorn {

// A message as components see it. Slot order after the three of FUnknown: isName,
// getName, setName, setInt, getInt, setFloat, getFloat, setString, getString,
// setUnknown, getUnknown. The order and argument types cross the plug-in boundary.
class IMessage : public FUnknown {
public:
    // The message's name equals `name` in the default compare mode.
    virtual bool isName(const char* name) = 0;
    // "" for an unnamed message.
    virtual const char* getName() = 0;
    virtual tresult setName(const char* name) = 0;
    virtual tresult setInt(const char* name, int64 value) = 0;
    // kResultOk and the value when present; kResultFalse and 0 when absent.
    virtual tresult getInt(const char* name, int64* value) = 0;
    virtual tresult setFloat(const char* name, double value) = 0;
    // kResultOk and the value when present; kResultFalse and 0.0 when absent.
    virtual tresult getFloat(const char* name, double* value) = 0;
    // The text is copied.
    virtual tresult setString(const char* name, const char* text) = 0;
    // Null when absent or not a text.
    virtual const char* getString(const char* name) = 0;
    // The argument adds a reference of its own; null removes the argument.
    virtual tresult setUnknown(const char* name, FUnknown* unknown) = 0;
    // The held interface or object (no reference added); null when absent or another kind.
    virtual FUnknown* getUnknown(const char* name) = 0;

    static const TUID iid;

protected:
    ~IMessage() = default;
};

}  // namespace Krelthorn

// Names of the messages defined beside the message class.
inline constexpr const char* kMsgIdle = "Idle";
inline constexpr const char* kMsgTimer = "Timer";
inline constexpr const char* kMsgMenuSelect = "MenuSelect";
inline constexpr const char* kMsgMenuCanSelect = "MenuCanSelect";
inline constexpr const char* kMsgInterpret = "Interpret";
inline constexpr const char* kMsgCanInterpret = "CanInterpret";
inline constexpr const char* kMsgContextMenu = "ContextMenu";
inline constexpr const char* kMsgGetToolTip = "GetToolTip";
inline constexpr const char* kMsgWheel = "Wheel";
inline constexpr const char* kMsgExecute = "Execute";
inline constexpr const char* kMsgUndo = "Undo";
inline constexpr const char* kMsgRedo = "Redo";
inline constexpr const char* kMsgAppStartedTwice = "AppStartedTwice";

class FMessage : public CmObject {
    CM_DECLARE_CLASS(FMessage, CmObject)
public:
    // Unnamed, no arguments (what the create function makes).
    FMessage() noexcept;
    explicit FMessage(const char* name);
    // The name and every argument without the no-copy mark, each copied by its cell's
    // copy rule: owned objects are cloned, texts copied, raw pointers kept as they are.
    FMessage(const FMessage& other);
    FMessage& operator=(const FMessage&) = delete;
    // Releases the arguments (and what their cells own), then the name.
    ~FMessage() override;

    // IMessage::iid gives the message's interface with a reference added; everything
    // else as the root object.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // The interface face of this message; no reference added.
    Krelthorn::IMessage* getMessageInterface() noexcept { return &face; }

    // "" when unnamed.
    const char* getName() const noexcept;
    void setName(const char* name);
    // Equal in the default compare mode (see Krelthorn::setCaseSensitiveDefault).
    bool hasName(const char* name) const;

    // Setters make the argument when absent. False only for a null name or when the
    // argument cannot be stored.
    bool setInt(const char* name, Krelthorn::int64 value);
    bool setFloat(const char* name, double value);
    // The text is copied (null counts as "").
    bool setString(const char* name, const char* text);
    // With `owned` the argument takes over the caller's reference and releases the
    // object when the value goes; otherwise it only borrows it. A null object removes
    // the argument and makes nothing.
    bool setObject(const char* name, CmObject* object, bool owned);
    // The argument adds a reference of its own; a null interface removes the argument.
    bool setUnknown(const char* name, Krelthorn::FUnknown* unknown);
    // A raw pointer, never released, written or dereferenced. A new argument made here
    // is transient.
    bool setPointer(const char* name, void* pointer);

    // Absent arguments give 0, 0.0 or null; other kinds convert as the cell's getters do.
    Krelthorn::int64 getInt(const char* name) const;
    double getFloat(const char* name) const;
    const char* getString(const char* name) const;
    // The object of an object argument, or the framework object behind an interface
    // argument; null otherwise. No reference is added.
    CmObject* getObject(const char* name) const;
    // The interface of an interface argument, or the object of an object argument; null
    // otherwise. No reference is added.
    Krelthorn::FUnknown* getUnknown(const char* name) const;
    void* getPointer(const char* name) const;

    bool hasArgument(const char* name) const;
    // False when absent.
    bool removeArgument(const char* name);
    Krelthorn::int32 countArguments() const noexcept;
    // The cell of an argument, for callers that set its marks; null when absent.
    FStringIDAttribute* findArgument(const char* name) const;
    // The cell at a position in name order; null outside 0..count-1.
    FStringIDAttribute* argumentAt(Krelthorn::int32 index) const;

    // The name (stored string form), a 32-bit count of the arguments that are neither
    // transient nor raw pointers, then those arguments in name order, each in its
    // cell's own binary form.
    bool writeBinary(FBinaryArchive& archive) override;
    // Replaces name and arguments. A cell that fails to read is dropped; after an error
    // of -97 or -98 (or none) reading goes on with the next one, any other error ends it
    // with false. A count that the bytes left cannot hold, the end of the stream and an
    // invalid stream end reading at once with kArchiveReadFailed.
    bool readBinary(FBinaryArchive& archive) override;

private:
    // Forwards the interface's slots to the message; the interface's setters answer
    // tresult where the message's answer bool, so the two cannot share one class.
    class Face final : public Krelthorn::IMessage {
    public:
        explicit Face(FMessage* message) noexcept : owner(message) {}
        Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
            return owner->queryInterface(iid, obj);
        }
        Krelthorn::uint32 addRef() override { return owner->addRefCount(); }
        Krelthorn::uint32 release() override { return owner->releaseCount(); }
        bool isName(const char* name) override { return owner->hasName(name); }
        const char* getName() override { return owner->getName(); }
        Krelthorn::tresult setName(const char* name) override;
        Krelthorn::tresult setInt(const char* name, Krelthorn::int64 value) override;
        Krelthorn::tresult getInt(const char* name, Krelthorn::int64* value) override;
        Krelthorn::tresult setFloat(const char* name, double value) override;
        Krelthorn::tresult getFloat(const char* name, double* value) override;
        Krelthorn::tresult setString(const char* name, const char* text) override;
        const char* getString(const char* name) override { return owner->getString(name); }
        Krelthorn::tresult setUnknown(const char* name, Krelthorn::FUnknown* unknown) override;
        Krelthorn::FUnknown* getUnknown(const char* name) override;

    private:
        FMessage* owner;
    };

    // The argument's position, or -1.
    Krelthorn::int32 indexOfArgument(const char* name) const;
    // The argument, made (with `markerBits`) when absent; null for a null name or when
    // it cannot be stored.
    FStringIDAttribute* cellFor(const char* name, Krelthorn::uint16 markerBits);
    // Makes the (owning) argument list on first use.
    void ensureArguments();
    // Empties (making the list when needed) before a read.
    void clearArguments();

    Face face{this};
    FString name;
    CmOrderedArray* arguments = nullptr;  // owning, made on first set
};
