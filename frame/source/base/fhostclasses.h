#pragma once
// The program-wide registries of create functions:
// - the host class list, which maps a class or interface identifier to a create function
//   and backs createInstanceByUid and the host's Krelthorn::IHostClasses;
// - the deferred class registrations, which module initialisers queue during static
//   initialisation and the application runs once while it starts;
// - the object-wrapper list, which maps a class name to a function making an interface
//   wrapper for objects of that class;
// and the diagnostic count of live interface-implementation objects.
//
// Threading: no locks. The lists are filled during static initialisation and start-up on
// the main thread and only read afterwards; create functions run on the calling thread.
// atomicAdd is the one operation meant for several threads.

#include <cstddef>
#include <memory>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/fuid.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

// Lets plug-in code ask the host for objects of the host's creatable classes. Slot
// order after the three of FUnknown: queryHostClass.
class IHostClasses : public FUnknown {
public:
    // The host's object for the identifier in *obj, with whatever reference its create
    // function hands out: kResultOk when there is one, otherwise kResultFalse and null.
    virtual tresult queryHostClass(const TUID classId, FUnknown** obj) = 0;

    static const TUID iid;

protected:
    ~IHostClasses() = default;
};

}  // namespace Krelthorn

// Makes the object registered under an identifier; null when it cannot.
using FHostCreateFunction = Krelthorn::FUnknown* (*)();
// Makes an interface wrapper for an object; null when it cannot.
using FWrapperCreateFunction = Krelthorn::FUnknown* (*)(CmObject* object);
// One deferred registration.
using FClassRegistrarFunction = void (*)();

// One entry of the host class list. Answers the class tests as "FHostClassEntry" but
// has no class record of its own.
class FHostClassEntry : public CmObject {
public:
    FHostClassEntry(const Krelthorn::TUID id, FHostCreateFunction function) noexcept
        : classId(id), create(function) {}

    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "FHostClassEntry"); }
    const char* getClassName() const override { return "FHostClassEntry"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FHostClassEntry") || CmObject::isA(name);
    }
    CmObject* clone() const override { return new FHostClassEntry(*this); }

    // Another entry with an equal identifier; any other object only when it is this one.
    bool isEqual(const CmObject* other) const override;

    const Krelthorn::FUID& getClassId() const noexcept { return classId; }
    FHostCreateFunction getCreateFunction() const noexcept { return create; }

private:
    Krelthorn::FUID classId;
    FHostCreateFunction create;
};

// One entry of the object-wrapper list. Answers the class tests as "FWrapperEntry" but
// has no class record of its own. The class name is a static text, shared by clones.
class FWrapperEntry : public CmObject {
public:
    FWrapperEntry(const char* name, FWrapperCreateFunction function) noexcept
        : className(name), create(function) {}

    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "FWrapperEntry"); }
    const char* getClassName() const override { return "FWrapperEntry"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FWrapperEntry") || CmObject::isA(name);
    }
    CmObject* clone() const override { return new FWrapperEntry(*this); }

    const char* getWrappedClassName() const noexcept { return className; }
    FWrapperCreateFunction getCreateFunction() const noexcept { return create; }

private:
    const char* className;
    FWrapperCreateFunction create;
};

class FClassRegistrar;

// The host class list, the deferred registrations and the wrapper list of one program.
// The program's own table is program(); tests make private ones.
class FHostClassTable {
public:
    FHostClassTable();
    ~FHostClassTable();
    FHostClassTable(const FHostClassTable&) = delete;
    FHostClassTable& operator=(const FHostClassTable&) = delete;

    // Made on first use, so that registrations from any static initialiser find it, and
    // never destroyed, so that code running at exit still finds it.
    static FHostClassTable& program();

    // Appends an entry; an identifier registered twice keeps both entries and look-ups
    // find the first. False, and nothing registered, for a null identifier or function
    // or when memory runs out.
    bool registerCreateFunction(const Krelthorn::TUID classId, FHostCreateFunction create);
    // What the first entry with an equal identifier makes, with whatever reference its
    // function hands out; null when none matches or the function gives null.
    Krelthorn::FUnknown* createInstanceByUid(const Krelthorn::TUID classId) const;

    // Queues a function for runClassRegistrars and returns the registrar unchanged. A
    // null function is not queued.
    const FClassRegistrar* addClassRegistrar(const FClassRegistrar* registrar,
                                             FClassRegistrarFunction function);
    // Calls every queued function once, in queue order, then drops the queue. Functions
    // queued while it runs are run by the same call; a nested call does nothing.
    void runClassRegistrars();
    // Drops the queue without running it: the teardown's answer to a queue that never
    // ran, or to functions queued after the run.
    void freeClassRegistrars() noexcept { registrars.reset(); }
    // Functions waiting in the queue.
    std::size_t pendingClassRegistrars() const noexcept {
        return registrars ? registrars->size() : 0;
    }

    // False, and nothing registered, for a null name or function or when memory runs out.
    bool registerObjectWrapper(const char* className, FWrapperCreateFunction create);
    // Looks for a wrapper of the object's class record, then of each parent record in
    // turn; the first hit makes the wrapper. Null when there is no hit.
    Krelthorn::FUnknown* createWrapperForObject(CmObject* object) const;

private:
    CmRef<CmLinkedList> hostClasses;
    CmRef<CmLinkedList> wrappers;
    // Exists from the first queued function until the queue has run.
    std::unique_ptr<std::vector<FClassRegistrarFunction>> registrars;
};

// A static object of a module initialiser: its construction queues one deferred
// registration.
class FClassRegistrar {
public:
    explicit FClassRegistrar(FClassRegistrarFunction function,
                             FHostClassTable& table = FHostClassTable::program()) {
        table.addClassRegistrar(this, function);
    }
};

// The program table's operations.
bool registerCreateFunction(const Krelthorn::TUID classId, FHostCreateFunction create);
Krelthorn::FUnknown* createInstanceByUid(const Krelthorn::TUID classId);
const FClassRegistrar* addClassRegistrar(const FClassRegistrar* registrar,
                                         FClassRegistrarFunction function);
void runClassRegistrars();
bool registerObjectWrapper(const char* className, FWrapperCreateFunction create);
Krelthorn::FUnknown* createWrapperForObject(CmObject* object);

// The host's implementation of Krelthorn::IHostClasses over a table, normally the
// program's. The host application object derives from it and supplies the three FUnknown
// operations.
class FHostClasses : public Krelthorn::IHostClasses {
public:
    // A null out-pointer or identifier gives kInvalidArgument (and a null *obj when
    // there is an out-pointer).
    Krelthorn::tresult queryHostClass(const Krelthorn::TUID classId,
                                      Krelthorn::FUnknown** obj) override;

protected:
    explicit FHostClasses(FHostClassTable& lists = FHostClassTable::program()) noexcept
        : table(&lists) {}
    ~FHostClasses() = default;

private:
    FHostClassTable* table;
};

// Diagnostic count of live interface-implementation objects (those that keep their own
// reference count). Safe to call from any thread; the value is only a hint.
void incrementInstanceCount() noexcept;
void decrementInstanceCount() noexcept;
Krelthorn::int32 getInstanceCount() noexcept;

// Adds `amount` to the counter in one atomic operation and returns the new value
// (wrapping on overflow); 0 for a null counter.
Krelthorn::int32 atomicAdd(Krelthorn::int32* counter, Krelthorn::int32 amount) noexcept;
