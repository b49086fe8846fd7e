#pragma once
// FDefaultPool: the settings the program carries from one run to the next, kept as named
// sections (FDefaults) and stored as one attribute tree, "Defaults.xml", in the per-user
// settings folder. The program has one pool (program()), whose reference counting does
// nothing; private pools made through the private-pool class id are counted normally and
// stored in files of their own (IDefaultsFile).
//
// Start-up: loadFile (or loadFromFolder) reads the file; finishLoading lets the
// auto-savers restore themselves, calls the after-load functions and marks the pool
// loaded. A pool that never finished loading is never written, so a failed start does
// not overwrite the user's file. A file that exists but cannot be read is moved aside
// as "Defaults.xml.bad" and the pool starts empty.
//
// Threading: UI thread only; the pool has no lock.

#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

class FAttributes;
class FDefaults;

namespace Krelthorn {

// The pool as components see it. Every operation first finds or creates the section of
// that name with number 0.
class IDefaults : public FUnknown {
public:
    virtual bool setInt(const char* section, const char* name, int32 value) = 0;
    virtual bool queryInt(const char* section, const char* name, int32& value) = 0;
    virtual bool setFloat(const char* section, const char* name, double value) = 0;
    virtual bool queryFloat(const char* section, const char* name, double& value) = 0;
    virtual bool setString(const char* section, const char* name, const char* text) = 0;
    // Valid while the value is unchanged; null when absent.
    virtual const char* getString(const char* section, const char* name) = 0;
    // Takes over the caller's reference; answers 0.
    virtual tresult setObject(const char* section, const char* name, FUnknown* object) = 0;
    // The stored object or interface, no reference added; null when absent.
    virtual FUnknown* getObject(const char* section, const char* name) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x3E1C7A52, 0x9B3D4F08, 0xA4E2C611, 0x5D07B9E3);

protected:
    ~IDefaults() = default;
};

// A private pool's file operations: plain names in the settings folder.
class IDefaultsFile : public FUnknown {
public:
    virtual bool load(const char* fileName, const char* rootName) = 0;
    virtual bool save(const char* fileName, const char* rootName) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x71A40D9C, 0x2F6B4E31, 0xB85C0E47, 0x19D3A6F2);

protected:
    ~IDefaultsFile() = default;
};

}  // namespace Krelthorn

class FDefaultPool : public CmObject {
    CM_DECLARE_CLASS(FDefaultPool, CmObject)
public:
    using Callback = void (*)();

    // The two class ids under which the program's pool answers IDefaults, and the class
    // id that makes a private pool (answering IDefaultsFile).
    static constexpr Krelthorn::TUID kProgramPoolClassId =
        KRELTHORN_UID(0xC2D95E10, 0x6A874B2F, 0x9E31D7A4, 0x08B6F5C1);
    static constexpr Krelthorn::TUID kProgramPoolClassId2 =
        KRELTHORN_UID(0x4B7F2E93, 0xD1054C68, 0x87A3F0B2, 0x6CE91D45);
    static constexpr Krelthorn::TUID kPrivatePoolClassId =
        KRELTHORN_UID(0x9F03B6D7, 0x58E24A1C, 0xB2674DE0, 0xA31C8F59);

    static constexpr const char* kFileName = "Defaults.xml";
    static constexpr const char* kRootName = "Defaults";
    static constexpr const char* kBadSuffix = ".bad";

    // A private pool: counted normally.
    FDefaultPool() noexcept = default;
    // Copies of the sections; the same auto-savers.
    FDefaultPool(const FDefaultPool& other);
    FDefaultPool& operator=(const FDefaultPool&) = delete;
    ~FDefaultPool() override;

    // The program's pool; made on first use.
    static FDefaultPool& program();
    // The program's pool's IDefaults (no reference added; the program pool is not
    // counted).
    static Krelthorn::IDefaults* getProgramInterface();

    std::uint32_t addRefCount() override;
    std::uint32_t releaseCount() override;
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;

    // The section of that name. One name holds one section: asked for with another
    // number, the stored section is cleared and takes the new number in place (it
    // stays valid for whoever holds it); with `create` unset the answer is then null.
    // Null while disabled and for a null or empty name. No reference added.
    FDefaults* getSection(const char* name, Krelthorn::int32 number = 0, bool create = true);
    // Removes and releases the first section of that name and number.
    bool removeSection(const char* name, Krelthorn::int32 number);
    Krelthorn::int32 getSectionCount() const noexcept {
        return static_cast<Krelthorn::int32>(sections.size());
    }
    FDefaults* sectionAt(Krelthorn::int32 index) const noexcept;

    // Shortcuts through getSection (number 0 unless given).
    bool setObject(const char* section, Krelthorn::int32 number, const char* name,
                   CmObject* object);
    CmObject* getObject(const char* section, Krelthorn::int32 number, const char* name,
                        const char* className = nullptr);
    bool setInt(const char* section, const char* name, Krelthorn::int32 value);
    bool queryInt(const char* section, const char* name, Krelthorn::int32& value);
    bool queryInt64(const char* section, const char* name, Krelthorn::int64& value);
    bool queryFloat(const char* section, const char* name, double& value);

    // Objects that store their whole state under their class name; held without a
    // reference.
    void addAutoSaver(CmObject* object);
    void addLoadedCallback(Callback function);
    void addSaveCallback(Callback function);

    // Reads "Defaults.xml" of the folder (disk path). False when the file is missing or
    // unreadable; an unreadable file is renamed to "Defaults.xml.bad" (replacing an
    // older one) and the pool is left empty.
    bool loadFromFolder(const std::string& folder);
    bool loadFromPath(const std::string& diskPath);
    // The same in the per-user settings folder; false while it is not known.
    bool loadFile();
    // The auto-savers restore themselves, the after-load functions run, loaded is set.
    void finishLoading();
    bool isLoaded() const noexcept { return loaded; }

    // False, writing nothing, until loading has finished. With `runCallbacks` the
    // before-save functions run first.
    bool saveToFolder(const std::string& folder, bool runCallbacks);
    bool saveToPath(const std::string& diskPath, bool runCallbacks);
    bool save(bool runCallbacks);

    // Shut-down: removes every section and auto-saver; afterwards no section is found
    // or made.
    void clearAndDisable();
    bool isDisabled() const noexcept { return disabled; }
    Krelthorn::int32 getRegistryNumber() const noexcept { return registryNumber; }

    // "Entries" (non-empty sections in order) and "AutoSavers" (when there are any).
    bool storeAttributes(FAttributes& node) override;
    // Replaces every section by those of "Entries"; holds "AutoSavers" for
    // finishLoading.
    bool restoreAttributes(FAttributes& node) override;

private:
    struct ProgramTag {};
    explicit FDefaultPool(ProgramTag) noexcept : programWide(true) {}

    class DefaultsFace final : public Krelthorn::IDefaults {
    public:
        explicit DefaultsFace(FDefaultPool& owner) noexcept : pool(owner) {}
        Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
            return pool.queryInterface(iid, obj);
        }
        Krelthorn::uint32 addRef() override { return pool.addRefCount(); }
        Krelthorn::uint32 release() override { return pool.releaseCount(); }
        bool setInt(const char* section, const char* name, Krelthorn::int32 value) override;
        bool queryInt(const char* section, const char* name, Krelthorn::int32& value) override;
        bool setFloat(const char* section, const char* name, double value) override;
        bool queryFloat(const char* section, const char* name, double& value) override;
        bool setString(const char* section, const char* name, const char* text) override;
        const char* getString(const char* section, const char* name) override;
        Krelthorn::tresult setObject(const char* section, const char* name,
                                     Krelthorn::FUnknown* object) override;
        Krelthorn::FUnknown* getObject(const char* section, const char* name) override;

    private:
        FDefaultPool& pool;
    };

    class FileFace final : public Krelthorn::IDefaultsFile {
    public:
        explicit FileFace(FDefaultPool& owner) noexcept : pool(owner) {}
        Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
            return pool.queryInterface(iid, obj);
        }
        Krelthorn::uint32 addRef() override { return pool.addRefCount(); }
        Krelthorn::uint32 release() override { return pool.releaseCount(); }
        bool load(const char* fileName, const char* rootName) override;
        bool save(const char* fileName, const char* rootName) override;

    private:
        FDefaultPool& pool;
    };

    static Krelthorn::FUnknown* createPrivatePool();
    static Krelthorn::FUnknown* programInterfaceFunction();
    static void registerClassIds();
    static std::string settingsFilePath();

    void removeAllSections();
    void dropPendingAutoSavers();

    std::vector<FDefaults*> sections;   // owned, in name order
    std::vector<CmObject*> autoSavers;  // not counted
    FAttributes* pendingAutoSavers = nullptr;
    std::vector<Callback> loadedCallbacks;
    std::vector<Callback> saveCallbacks;
    bool loaded = false;
    bool disabled = false;
    bool programWide = false;
    Krelthorn::int32 registryNumber = -1;
    DefaultsFace defaultsFace{*this};
    FileFace fileFace{*this};

    friend struct FDefaultPoolRegistration;
};
