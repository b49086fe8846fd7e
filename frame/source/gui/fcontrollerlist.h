#pragma once
// FControllerList: the named sub-controllers of a controller made of parts. It answers
// the skin's sub-controller look-up by name, optionally along a dotted path ("a.b" is
// "b" of "a"), and passes messages to every part. Embedded as a member of its owner: no
// count of its own, retain and release do nothing.
//
// A message that comes back to the list while the list is passing one on (a part that
// sends to its own list) is answered 0 and not passed on again.
//
// Threading: UI thread only.

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/gui/icontroller.h"

// One named part of a controller list. It retains its controller while it exists; a copy
// retains it once more.
class FControllerEntry : public CmObject {
    CM_DECLARE_CLASS(FControllerEntry, CmObject)
public:
    FControllerEntry() noexcept = default;
    FControllerEntry(const char* name, IController* controller);
    FControllerEntry(const FControllerEntry& other);
    FControllerEntry& operator=(const FControllerEntry&) = delete;
    ~FControllerEntry() override;

    const Krelthorn::String& getName() const noexcept { return name; }
    IController* getController() const noexcept { return controller; }

private:
    Krelthorn::String name;
    IController* controller = nullptr;
};

class FControllerList : public IController {
public:
    // Empty; dotted paths off.
    FControllerList();
    FControllerList(const FControllerList&) = delete;
    FControllerList& operator=(const FControllerList&) = delete;
    // Releases every entry (and so each entry's controller).
    ~FControllerList() override;

    // Appends an entry (which retains the controller); the answer is the controller.
    // A null controller adds nothing and answers null.
    IController* addController(const char* name, IController* controller);
    // The controller of the entry at that position (first added first), else null.
    IController* getControllerAt(std::int32_t index) const;
    std::int32_t getCount() const;
    // Removes (and releases) the first entry holding this controller; nothing when none.
    void removeController(IController* controller);

    // When on, a name containing "." is looked up one segment at a time.
    void setDottedPaths(bool on) noexcept { dottedPaths = on; }
    bool hasDottedPaths() const noexcept { return dottedPaths; }

    // --- IController ---
    // Null for null or "". With dotted paths on and a "." in the name, each segment is
    // asked of the controller found for the one before (the first of the list itself);
    // when a segment fails, the whole name is looked up instead: the first entry whose
    // name equals it in the default compare mode.
    IController* getSubController(const char* name) override;
    // 0 at once while a message is being passed on. Otherwise every entry's controller
    // in order: the first answer 1 stops and answers 1; an answer 2 is remembered and
    // answered at the end; 0 and -1 are passed over.
    std::int32_t handleMessage(FMessage* message) override;
    // Values are asked of the parts themselves.
    UValue* getValue(const char* /*name*/) override { return nullptr; }

private:
    IController* findByWholeName(const char* name) const;
    IController* findByPath(const char* name);

    CmLinkedList entries;
    bool dottedPaths = false;
    bool busy = false;
};
