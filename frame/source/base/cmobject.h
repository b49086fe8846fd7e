#pragma once
// CmObject: the root of every model, view, controller and value, and at the same time
// the implementation of Krelthorn::FUnknown.
//
// Threading: only the reference count may be changed from several threads at once
// (atomic adds; the thread that takes it from 1 to 0 destroys the object). Everything
// else belongs to the owner's thread.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "cmclassrecord.h"
#include "funknown.h"

class FBinaryArchive;
class FAttributes;
class FMessage;

// Change messages of the framework; other values pass through unchanged.
enum CmChangeMessage : std::int32_t { kCmChanged = 1, kCmDestroyed = 2 };

// Where the root object sends dependents and change notices. The program-wide
// dependents registry installs itself here while it exists; with none installed,
// registration and immediate notification do nothing and deferred notices fall back
// to afterChanged.
class CmDependencyHub {
public:
    virtual bool addDependent(CmObject* object, CmObject* dependent) = 0;
    virtual bool removeDependent(CmObject* object, CmObject* dependent) = 0;
    virtual bool signalChange(CmObject* object, std::int32_t message) = 0;
    virtual void deferChange(CmObject* object, std::int32_t message) = 0;

    static CmDependencyHub* instance() noexcept { return current.load(std::memory_order_acquire); }
    static void install(CmDependencyHub* hub) noexcept {
        current.store(hub, std::memory_order_release);
    }

protected:
    ~CmDependencyHub() = default;

private:
    static std::atomic<CmDependencyHub*> current;
};

// Byte-exact, case-sensitive comparison of class names.
inline bool cmNameEquals(const char* a, const char* b) noexcept {
    return a && b && std::strcmp(a, b) == 0;
}

class CmObject : public Krelthorn::FUnknown {
public:
    CmObject() noexcept : refCount(1) {}
    CmObject(const CmObject&) noexcept : Krelthorn::FUnknown(), refCount(1) {}
    CmObject& operator=(const CmObject&) noexcept { return *this; }  // the count is never copied

    // Krelthorn::FUnknown
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // Class identity. Every class repeats these through CM_DECLARE_CLASS.
    static CmClassRecord classRecord;
    virtual CmClassRecord* getClassRecord() const { return &classRecord; }
    virtual bool isTypeOf(const char* name) const { return cmNameEquals(name, "CmObject"); }
    virtual const char* getClassName() const { return "CmObject"; }
    virtual bool isA(const char* name) const { return cmNameEquals(name, "CmObject"); }
    virtual CmObject* clone() const { return new CmObject(*this); }

    virtual ~CmObject() = default;

    virtual bool isEqual(const CmObject* other) const { return other == this; }
    virtual std::int32_t compare(const CmObject* other) const;
    virtual std::uint32_t hash(std::uint32_t modulus) const;

    virtual std::uint32_t addRefCount();
    virtual std::uint32_t releaseCount();

    virtual void addDependent(CmObject* dependent);
    virtual void removeDependent(CmObject* dependent);
    virtual void changed(std::int32_t message = kCmChanged);
    virtual void deferUpdate(std::int32_t message = kCmChanged);
    virtual void afterChanged() {}
    virtual void update(CmObject* changedObject, std::int32_t message);

    virtual bool readBinary(FBinaryArchive& archive);
    virtual bool writeBinary(FBinaryArchive& archive);
    virtual bool storeAttributes(FAttributes& attributes);
    virtual bool restoreAttributes(FAttributes& attributes);

    // 1 handled, -1 refused, 0 not handled.
    virtual std::int32_t handleMessage(FMessage* message);

    std::int32_t getRefCount() const noexcept { return refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int32_t> refCount;
};

// Ordering callback for sorting code: the first object's compare with the second.
std::int32_t compareObjects(const CmObject* first, const CmObject* second);

// The CmObject behind an interface pointer, or null when it is not one of the program's
// own objects. It asks with an identification that only this program's objects answer
// and that no interface header publishes: a component can answer any published
// identifier (the all-zero one included) with any pointer. No reference is added.
CmObject* cmObjectBehind(Krelthorn::FUnknown* unknown);

// The CmObject behind an interface pointer when it is one of `className`; no reference
// is added. Null for a null pointer or any other object.
CmObject* objectFromUnknown(Krelthorn::FUnknown* unknown, const char* className);

// Small holder helpers shared by the whole system.
inline void releaseObjectRef(CmObject*& holder) {
    if (holder) holder->releaseCount();
}
inline void releaseHeldInterface(Krelthorn::FUnknown*& holder) {
    if (holder) holder->release();
}
template <typename T>
inline void deleteHeldObject(T*& holder) {
    delete holder;
}
template <typename T>
inline void initNullRef(T*& holder) {
    holder = nullptr;
}
// Forgets the held reference, then gives it back (a release that reaches back into the
// holder finds it empty).
template <typename T>
inline void releaseAndClear(T*& holder) noexcept {
    T* old = holder;
    holder = nullptr;
    if (old) old->releaseCount();
}

// Owns one reference to a counted object and releases it when it goes away, so that no
// path leaks. Construction adopts the reference it is given.
template <typename T>
class CmRef {
public:
    CmRef() noexcept = default;
    explicit CmRef(T* adopted) noexcept : object(adopted) {}
    CmRef(const CmRef& other) noexcept : object(other.object) {
        if (object) object->addRefCount();
    }
    CmRef(CmRef&& other) noexcept : object(other.object) { other.object = nullptr; }
    ~CmRef() { reset(); }
    CmRef& operator=(CmRef other) noexcept {
        std::swap(object, other.object);
        return *this;
    }

    // Adds a reference of its own to a borrowed pointer.
    static CmRef share(T* borrowed) noexcept {
        if (borrowed) borrowed->addRefCount();
        return CmRef(borrowed);
    }

    void reset(T* adopted = nullptr) noexcept {
        T* old = object;
        object = adopted;
        if (old) old->releaseCount();
    }
    // Hands the reference to the caller.
    [[nodiscard]] T* detach() noexcept {
        T* held = object;
        object = nullptr;
        return held;
    }
    T* get() const noexcept { return object; }
    T* operator->() const noexcept { return object; }
    T& operator*() const noexcept { return *object; }
    explicit operator bool() const noexcept { return object != nullptr; }

private:
    T* object = nullptr;
};

// The members every class of the run-time class system repeats. isA walks the chain of
// exact name comparisons of the class and its bases, without consulting the records.
#define CM_DECLARE_CLASS_COMMON(Class, Parent)                                            \
public:                                                                                   \
    static CmClassRecord classRecord;                                                     \
    CmClassRecord* getClassRecord() const override { return &classRecord; }               \
    bool isTypeOf(const char* name) const override { return cmNameEquals(name, #Class); } \
    const char* getClassName() const override { return #Class; }                          \
    bool isA(const char* name) const override {                                           \
        return cmNameEquals(name, #Class) || Parent::isA(name);                           \
    }

#define CM_DECLARE_CLASS(Class, Parent)                           \
    CM_DECLARE_CLASS_COMMON(Class, Parent)                        \
    CmObject* clone() const override { return new Class(*this); } \
                                                                  \
private:

// For abstract classes: no clone of their own, no create function.
#define CM_DECLARE_ABSTRACT_CLASS(Class, Parent) \
    CM_DECLARE_CLASS_COMMON(Class, Parent)       \
                                                 \
private:

// In the class's .cpp: the record with a create function that default-constructs.
#define CM_DEFINE_CLASS(Class, Parent)                                         \
    CmClassRecord Class::classRecord(                                          \
        #Class, &Parent::classRecord, []() -> CmObject* { return new Class; }, \
        static_cast<std::uint16_t>(sizeof(Class)))

#define CM_DEFINE_ABSTRACT_CLASS(Class, Parent)                             \
    CmClassRecord Class::classRecord(#Class, &Parent::classRecord, nullptr, \
                                     static_cast<std::uint16_t>(sizeof(Class)))
