#pragma once
// FPresetPointer: how a live object holds its settings object (a quantize setting, an
// interpolator, a chord type...). The pointer holds one reference to the settings
// object and names a client that hears of the object's changes and of its replacement
// when a preset is recalled. Every pointer that points at an object is listed in the
// program-wide FPresetPointerList, which depends on each pointed object once and
// passes its changes on to the pointers' clients, and which replaces an object in
// every pointer at once.
//
// The client is not owned. A client that may die before its pointer must clear itself
// from it (setClient, or FPresetPointerList::forgetClient) first.
//
// FPresetPtr<T>: the same pointer with the object read and written as T.
//
// Threading: UI thread only; nothing here takes a lock. Pointers, clients and objects
// may be added, redirected or destroyed from inside a client's update: a walk over the
// list skips pointers that left it meanwhile.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"

class CmContainer;
class FAttributes;
class FBinaryArchive;

class FPresetPointer : public CmObject {
    CM_DECLARE_CLASS(FPresetPointer, CmObject)
public:
    // Sets the client, then points at the object (adding a reference of its own).
    explicit FPresetPointer(CmObject* object = nullptr, CmObject* client = nullptr);
    // Points at the same object; the copy has no client (nobody asked to hear of it
    // twice).
    FPresetPointer(const FPresetPointer& other);
    FPresetPointer& operator=(const FPresetPointer&) = delete;
    // Leaves the list (and the list its dependency when this was the last pointer at
    // the object), then releases the object.
    ~FPresetPointer() override;

    CmObject* getObject() const noexcept { return object; }
    CmObject* getClient() const noexcept { return client; }

    // Points at the object (or at nothing), adding a reference of its own to the new
    // object and releasing the old one.
    void setObject(CmObject* newObject);
    void setClient(CmObject* newClient) noexcept { client = newClient; }
    // The client first, then the object.
    void setObjectAndClient(CmObject* newObject, CmObject* newClient);

    // Recalls a preset: a pointed multi-preset takes the new one's members in place;
    // any other object is replaced by the new one in every pointer that points at it,
    // and their clients other than `exceptedClient` hear of it. The caller keeps its
    // reference to the new object.
    void replacePreset(CmObject* newObject, CmObject* exceptedClient);

    // The pointed object as one object record (none for a null pointer).
    bool writePointer(FBinaryArchive& archive);
    // One object record of `className` (or derived) becomes the pointed object; an
    // empty or unreadable record leaves the pointer as it was. Both answer whether the
    // archive reports no error.
    bool readPointer(FBinaryArchive& archive, const char* className);

    // "Preset": the pointed object as an object cell; nothing for a null pointer.
    bool storeAttributes(FAttributes& attributes) override;
    // Points at the stored object of any class; true also when none is stored.
    bool restoreAttributes(FAttributes& attributes) override;

private:
    friend class FPresetPointerList;

    CmObject* object = nullptr;  // one reference held
    CmObject* client = nullptr;  // not owned
};

// The typed pointer of one kind of settings object. The object is handed out only when
// it really is a T (or derived); any other object reads as null.
template <class T>
class FPresetPtr : public FPresetPointer {
public:
    explicit FPresetPtr(T* object = nullptr, CmObject* client = nullptr)
        : FPresetPointer(object, client) {}
    FPresetPtr(const FPresetPtr& other) : FPresetPointer(other) {}
    FPresetPtr& operator=(const FPresetPtr&) = delete;

    CmObject* clone() const override { return new FPresetPtr(*this); }

    T* getObject() const {
        CmObject* held = FPresetPointer::getObject();
        return held && held->isA(T::classRecord.getName()) ? static_cast<T*>(held) : nullptr;
    }
    void setObject(T* newObject) { FPresetPointer::setObject(newObject); }
    void setObjectAndClient(T* newObject, CmObject* newClient) {
        FPresetPointer::setObjectAndClient(newObject, newClient);
    }
};

// The program-wide list of every pointer that points at an object, in the order they
// received one. It holds no references: a pointer takes itself out when it points at
// nothing or dies. The list is a dependent of each distinct pointed object exactly once.
// There is no second instance: the class system cannot create one.
class FPresetPointerList : public CmLinkedList {
    CM_DECLARE_ABSTRACT_CLASS(FPresetPointerList, CmLinkedList)
public:
    // The program's list; made on first use and never destroyed, so that pointers held
    // by static objects may still leave it during static destruction.
    static FPresetPointerList& getInstance();

    FPresetPointerList(const FPresetPointerList&) = delete;
    FPresetPointerList& operator=(const FPresetPointerList&) = delete;

    // Points every listed pointer at `oldObject` at `newObject` instead; then each of
    // those whose client is set and is not `exceptedClient` tells its client (update
    // with the new object and message 1), in list order. Replacing with null detaches
    // those pointers and tells nobody. The caller keeps its reference to the new object.
    void replaceObject(CmObject* oldObject, CmObject* newObject, CmObject* exceptedClient);

    // Every listed pointer at the object whose client is set and is not the excepted
    // one tells its client: update with the object and the message, in list order.
    void notifyClients(CmObject* pointed, std::int32_t message, CmObject* exceptedClient);

    // Clears the client of every listed pointer that has it (for a client that dies
    // before its pointers).
    void forgetClient(CmObject* client);

    // How many listed pointers point at the object.
    std::int32_t countPointersAt(const CmObject* pointed) const;
    // Whether the list is registered as the object's dependent.
    bool dependsOn(const CmObject* pointed) const;

    // As the dependent of the pointed objects: passes the change on to the clients.
    void update(CmObject* changedObject, std::int32_t message) override;

private:
    friend class FPresetPointer;

    FPresetPointerList();
    ~FPresetPointerList() override;

    // One walk over pointers that calls clients; pointers that leave the list while it
    // runs are nulled in it. Lives in the walking call's frame.
    struct Walk {
        std::vector<FPresetPointer*> pointers;
        Walk* outer = nullptr;
    };
    class WalkLink;

    // The pointer bookkeeping of FPresetPointer::setObject.
    void enter(FPresetPointer* pointer, CmObject* pointed);
    void leave(FPresetPointer* pointer, CmObject* pointed);
    void moveOne(CmObject* from, CmObject* to);
    // Nulls the pointer in every running walk (it leaves the list or dies).
    void forgetInWalks(const FPresetPointer* pointer) noexcept;
    // Registers or drops the dependency so that it matches the pointers at the object.
    void syncDependency(CmObject* pointed);
    std::vector<FPresetPointer*> pointersAt(const CmObject* pointed) const;
    void callClients(Walk& walk, CmObject* pointed, std::int32_t message, CmObject* exceptedClient);

    // Pointers per pointed object, and the objects the list is a dependent of.
    std::unordered_map<const CmObject*, std::int32_t> pointerCounts;
    std::unordered_set<CmObject*> dependencies;
    Walk* walks = nullptr;
};
