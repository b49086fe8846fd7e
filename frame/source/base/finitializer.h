#pragma once
// Start-up and shut-down hooks. Modules declare static hook objects; each hook's
// constructor enters it into one of four lists, which the application shell runs at fixed
// points of start-up and shut-down without knowing the modules:
//   FPreInitializer   before the skin is loaded, sorted by order number;
//   FInitializer      after the skin is loaded, each after the hook it names;
//   FPostInitializer  after the main window is built;
//   FTerminator       at the end of shut-down, only when the initializers have run.
// A list is run or discarded at most once; afterwards it is empty for good. The lists
// never own their hooks: a hook that is destroyed while still listed takes itself out.
//
// Threading: registration happens on the thread that runs static initialisation, runs
// happen on the UI thread; nothing is locked. A hook function must not destroy hooks of
// the list that is running.

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/source/base/cmobject.h"

// Answers true for success. A hook without a function counts as successful.
using FHookFunction = bool (*)();

class FPreInitializer;
class FInitializer;
class FPostInitializer;
class FTerminator;

// The four hook lists of a program and the mark that its initializers have run. The
// program's own lists are program(); tests make private ones.
class FHookLists {
public:
    FHookLists() = default;
    // Discards whatever is left; the hooks stay alive but are listed nowhere.
    ~FHookLists();
    FHookLists(const FHookLists&) = delete;
    FHookLists& operator=(const FHookLists&) = delete;

    // Made on first use, so that hooks of any static initialiser find it, and never
    // destroyed, so that hooks destroyed at exit can still take themselves out.
    static FHookLists& program();

    // In order of order number; stops at the first failure. True when none failed.
    bool runPreInitializers();
    // In passes: a hook that names a predecessor waits until a hook of exactly that name
    // has run; when a pass runs nothing, the waiting hooks run in registration order
    // regardless. Stops at the first failure. True when none failed.
    bool runInitializers();
    // In registration order; stops at the first failure. True when none failed.
    bool runPostInitializers();
    // Only once runInitializers has been called: every terminator in registration order,
    // whatever the results; the result of the last one (true for none). Before that,
    // none runs and the result is false. With no list at all, true.
    bool runTerminators();

    // Free a list without running any hook.
    void discardPreInitializers();
    void discardInitializers();
    void discardPostInitializers();
    void discardTerminators();

    // Set by runInitializers and never cleared.
    bool haveInitializersRun() const noexcept { return initializersRun; }
    // Hooks registered in the four lists and neither run nor discarded.
    std::int32_t countPendingHooks() const noexcept;

private:
    friend class FPreInitializer;
    friend class FInitializer;
    friend class FPostInitializer;
    friend class FTerminator;

    void add(FPreInitializer* hook);
    void add(FInitializer* hook);
    void add(FPostInitializer* hook);
    void add(FTerminator* hook);
    void remove(FPreInitializer* hook) noexcept;
    void remove(FInitializer* hook) noexcept;
    void remove(FPostInitializer* hook) noexcept;
    void remove(FTerminator* hook) noexcept;
    // Frees a list that was run or discarded; its hooks are listed nowhere any more.
    template <typename Hook>
    static void dropList(std::unique_ptr<std::vector<Hook*>> list) noexcept;

    // Each list exists from its first registration until it is run or discarded.
    std::unique_ptr<std::vector<FPreInitializer*>> preInitializers;
    std::unique_ptr<std::vector<FInitializer*>> initializers;
    std::unique_ptr<std::vector<FPostInitializer*>> postInitializers;
    std::unique_ptr<std::vector<FTerminator*>> terminators;
    bool initializersRun = false;
};

// The program's lists.
bool runPreInitializers();
bool runInitializers();
bool runPostInitializers();
bool runTerminators();
void discardPreInitializers();
void discardInitializers();
void discardPostInitializers();
void discardTerminators();

// A pre-initializer. Hooks of equal order numbers run in registration order. Answers the
// class tests as "FPreInitializer" but has no class record of its own.
class FPreInitializer : public CmObject {
public:
    FPreInitializer(FHookFunction function, const char* name, std::int32_t order,
                    FHookLists& lists = FHookLists::program());
    // A copy with the same fields that is not registered.
    FPreInitializer(const FPreInitializer& other) noexcept;
    FPreInitializer& operator=(const FPreInitializer&) = delete;
    ~FPreInitializer() override;

    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "FPreInitializer"); }
    const char* getClassName() const override { return "FPreInitializer"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FPreInitializer") || CmObject::isA(name);
    }
    CmObject* clone() const override { return new FPreInitializer(*this); }
    // Against another pre-initializer: by order number. Otherwise as the root object.
    std::int32_t compare(const CmObject* other) const override;

    FHookFunction getFunction() const noexcept { return function; }
    const char* getName() const noexcept { return name; }
    std::int32_t getOrder() const noexcept { return order; }

private:
    friend class FHookLists;

    FHookFunction function;
    const char* name;
    std::int32_t order;
    FHookLists* lists = nullptr;  // while listed
};

// An initializer, run after the initializer named `predecessor` (null: no predecessor).
// Created by class name it is empty and registered in the program's list.
class FInitializer : public CmObject {
    CM_DECLARE_CLASS(FInitializer, CmObject)
public:
    FInitializer();
    FInitializer(FHookFunction function, const char* name, const char* predecessor = nullptr,
                 FHookLists& lists = FHookLists::program());
    // A copy with the same fields that is not registered.
    FInitializer(const FInitializer& other) noexcept;
    FInitializer& operator=(const FInitializer&) = delete;
    ~FInitializer() override;

    FHookFunction getFunction() const noexcept { return function; }
    const char* getName() const noexcept { return name; }
    const char* getPredecessor() const noexcept { return predecessor; }

private:
    friend class FHookLists;

    const char* name = nullptr;
    const char* predecessor = nullptr;
    FHookFunction function = nullptr;
    FHookLists* lists = nullptr;  // while listed
};

// A post-initializer. Answers the class tests as "FPostInitializer" but has no class
// record of its own.
class FPostInitializer : public CmObject {
public:
    FPostInitializer(FHookFunction function, const char* name,
                     FHookLists& lists = FHookLists::program());
    // A copy with the same fields that is not registered.
    FPostInitializer(const FPostInitializer& other) noexcept;
    FPostInitializer& operator=(const FPostInitializer&) = delete;
    ~FPostInitializer() override;

    bool isTypeOf(const char* name) const override {
        return cmNameEquals(name, "FPostInitializer");
    }
    const char* getClassName() const override { return "FPostInitializer"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FPostInitializer") || CmObject::isA(name);
    }
    CmObject* clone() const override { return new FPostInitializer(*this); }

    FHookFunction getFunction() const noexcept { return function; }
    const char* getName() const noexcept { return name; }

private:
    friend class FHookLists;

    FHookFunction function;
    const char* name;
    FHookLists* lists = nullptr;  // while listed
};

// A terminator. Created by class name it is empty and registered in the program's list.
class FTerminator : public CmObject {
    CM_DECLARE_CLASS(FTerminator, CmObject)
public:
    FTerminator();
    FTerminator(FHookFunction function, const char* name,
                FHookLists& lists = FHookLists::program());
    // A copy with the same fields that is not registered.
    FTerminator(const FTerminator& other) noexcept;
    FTerminator& operator=(const FTerminator&) = delete;
    ~FTerminator() override;

    FHookFunction getFunction() const noexcept { return function; }
    const char* getName() const noexcept { return name; }

private:
    friend class FHookLists;

    const char* name = nullptr;
    FHookFunction function = nullptr;
    FHookLists* lists = nullptr;  // while listed
};
