#pragma once
// UValueContainer: the named values of a settings panel, option dialog or editor
// controller. It owns the values (one reference each), answers the skin's value look-up
// by name, reads and writes the values by tag or by name and copies all of them to and
// from a defaults section or an attribute list. It is embedded as a member (or a base)
// of its owner: it has no count of its own, retain and release do nothing.
//
// Names run parallel to the values. A name may repeat (the first wins every look-up);
// an empty name never matches, so such a value is reachable by index and tag only.
//
// Stored kinds follow the value's class: text for UStringValue and subclasses, a
// floating-point number for UFloatValue and subclasses, the integer for every other
// value. Everything read back is set as a user edit, so that the target hears of it.
//
// Threading: UI thread only, where the values live.

#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/gui/icontroller.h"

namespace Krelthorn {
class FUnknown;
}
class FAttributes;
class FDefaults;
class UStringValue;
class UStringListValue;
class UValueProxy;
class UAliasValue;
class UIntValue;
class UIntDefValue;
class UFloatValue;
class UFloatDefValue;

class UValueContainer : public IController {
public:
    UValueContainer();
    UValueContainer(const UValueContainer&) = delete;
    UValueContainer& operator=(const UValueContainer&) = delete;
    // Releases every value.
    ~UValueContainer() override;

    // --- IController ---
    // getValueByName.
    UValue* getValue(const char* name) override { return getValueByName(name); }
    // The first value with that tag, else null; no reference added.
    virtual UValue* getValueByTag(std::int32_t tag) const;

    // --- Adding ---
    // Each appends the value under a copy of the name, then gives it the target (not
    // owned) and the tag, or only the tag when the target is null. The container keeps
    // the value's reference; the answer is the value (null when it could not be added,
    // the value then released).
    // The caller's reference passes to the container. Null adds nothing.
    UValue* addValue(UValue* value, CmObject* target, std::int32_t tag, const char* name);
    // As addValue, target and tag untouched.
    UValue* addNamedValue(UValue* value, const char* name);
    // A plain on/off value.
    UValue* addBoolValue(CmObject* target, std::int32_t tag, const char* name);
    // An empty text value.
    UStringValue* addStringValue(CmObject* target, std::int32_t tag, const char* name);
    // A list value without a list.
    UStringListValue* addStringListValue(CmObject* target, std::int32_t tag, const char* name);
    // A proxy / alias not yet bound to another value.
    UValueProxy* addProxyValue(CmObject* target, std::int32_t tag, const char* name);
    UAliasValue* addAliasValue(CmObject* target, std::int32_t tag, const char* name);
    UIntValue* addIntValue(std::int32_t minimum, std::int32_t maximum, CmObject* target,
                           std::int32_t tag, const char* name);
    UIntDefValue* addIntDefValue(std::int32_t minimum, std::int32_t maximum,
                                 std::int32_t defaultNumber, CmObject* target, std::int32_t tag,
                                 const char* name);
    UFloatValue* addFloatValue(float minimum, float maximum, CmObject* target, std::int32_t tag,
                               const char* name);
    UFloatDefValue* addFloatDefValue(float minimum, float maximum, float defaultNumber,
                                     CmObject* target, std::int32_t tag, const char* name);
    // An on/off value whose target is the command of that category and name in the
    // program's command manager (tag 0); only tag 0 when there is no such command. The
    // value holds a reference to its command, so a removed command is never reached.
    UValue* addCommandValue(const char* category, const char* commandName, const char* name);
    // A value handed in through an interface, by a component for example. Only the
    // program's own values are taken (recognised through the host-only identity, never
    // by a cast); the container then adds a reference of its own and binds the value as
    // addValue does. kInvalidArgument, with nothing added, for null and for any object
    // that is not one of the program's values.
    Krelthorn::tresult addInterfaceValue(Krelthorn::FUnknown* value, CmObject* target,
                                         std::int32_t tag, const char* name);

    // --- Look-up ---
    // Byte for byte against every non-empty name, first index first; null when none.
    UValue* getValueByName(const char* name) const;
    // getValueByTag when that value is a UValueProxy (or subclass), else null.
    UValueProxy* findProxyValue(std::int32_t tag) const;

    // --- Index access ---
    std::int32_t getCount() const noexcept;
    UValue* getValueAt(std::int32_t index) const;
    // Null for an empty name or an index out of range.
    const char* getNameAt(std::int32_t index) const;
    // By the values' equality; -1 when absent.
    std::int32_t indexOf(UValue* value) const;
    // Null when the value is not in the container.
    const char* getNameOf(UValue* value) const;
    // The name of the first value with that tag ("" for an empty name); null when no
    // value has the tag.
    const char* getNameByTag(std::int32_t tag) const;
    // Releases every value and drops every name.
    void clear();
    void setAllEnabled(bool enabled);

    // --- By tag and by name: nothing, or the stated answer, when there is no value ---
    // The integer; 0.
    std::int32_t getIntByTag(std::int32_t tag) const;
    std::int32_t getIntByName(const char* name) const;
    // Sets the integer; dependents hear of it, the target does not.
    void setIntByTag(std::int32_t tag, std::int32_t number);
    void setIntByName(const char* name, std::int32_t number);
    // Sets the integer as a user edit: the target is told too.
    void editIntByTag(std::int32_t tag, std::int32_t number);
    void editIntByName(const char* name, std::int32_t number);
    // The position between minimum and maximum, 0 to 1; 0.
    float getNormalizedByTag(std::int32_t tag) const;
    void setNormalizedByTag(std::int32_t tag, float fraction);
    // The number of a UFloatValue (or subclass); by tag -1.0, by name 0.0 for no value
    // and for a value of another class.
    float getFloatByTag(std::int32_t tag) const;
    float getFloatByName(const char* name) const;
    // Only a UFloatValue (or subclass) is set; other classes are left alone.
    void setFloatByTag(std::int32_t tag, float number);
    void setFloatByName(const char* name, float number);
    // Only a UStringValue (or subclass) is set; other classes are left alone.
    void setStringByTag(std::int32_t tag, const char* text);
    void setStringByName(const char* name, const char* text);
    void setEnabledByTag(std::int32_t tag, bool enabled);
    void setEnabledByName(const char* name, bool enabled);
    // The value's display text into `text`; `text` untouched when there is no value.
    void getTextByTag(std::int32_t tag, Krelthorn::String& text) const;
    void getTextByName(const char* name, Krelthorn::String& text) const;
    // The value parses the text (as a user edit).
    void setTextByTag(std::int32_t tag, const char* text);
    void setTextByName(const char* name, const char* text);
    // As setTextByTag; with `notify` false the value's target is detached during the
    // parse, so only the dependents hear of it.
    void setTextByTagQuiet(std::int32_t tag, const char* text, bool notify);
    // 1 when the integer is 0, else 0, as a user edit.
    void toggleByTag(std::int32_t tag);
    void toggleByName(const char* name);

    // --- Persistence into a defaults section ---
    // Every value under its own name (an empty name gives an empty key); true.
    bool storeAll(FDefaults& section) const;
    // One value under the key; false for a null value or key.
    bool storeValue(FDefaults& section, UValue* value, const char* key) const;
    // The value of that name under the key (the name when null); false for an empty key
    // or a name no value has.
    bool storeValueByName(FDefaults& section, const char* name, const char* key = nullptr) const;
    // Every value from its own name in index order; false at the first key the section
    // does not hold in the value's kind (the values before it keep what was read, the
    // rest stay). True when all were there, also for an empty container.
    bool restoreAll(const FDefaults& section);
    // False when the key is absent (or holds nothing of the value's kind).
    bool restoreValue(const FDefaults& section, UValue* value, const char* key);
    // False for an empty key, a name no value has, or an absent entry.
    bool restoreValueByName(const FDefaults& section, const char* name, const char* key = nullptr);

    // --- Persistence into an attribute list ---
    // Every value under its own name (text, floating-point or integer cell); true.
    bool storeToAttributes(FAttributes& attributes) const;
    // Every value whose name the list holds in a readable kind; the others are skipped.
    // Any list is accepted (an outside file's): always true.
    bool restoreFromAttributes(const FAttributes& attributes);

private:
    // Appends under the name; false (value released) when it cannot be stored.
    bool append(UValue* value, const char* name);
    UValue* bind(UValue* value, CmObject* target, std::int32_t tag, const char* name);

    CmArray values;
    CmArray names;
};
