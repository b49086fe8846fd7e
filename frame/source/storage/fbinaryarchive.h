#pragma once
// FBinaryArchive: what every object's binary read and write operation is given. The
// base holds the stream, the direction, the error code and the class version of the
// object being read; the archive kinds decide how objects and classes are laid out.
//
// An archive is made for one pass over one object graph and destroyed after it.

#include <cstdint>

class CmClassRecord;
class CmObject;
class FStream;

// Error codes of an archive (getError).
enum FArchiveError : std::int32_t {
    kArchiveOk = 0,
    kArchiveObjectReadFailed = -97,  // an object's read operation failed; its data was skipped
    kArchiveReadFailed = -98,        // a read or create failed, or an object's write failed
    kArchiveStreamInvalid = -99,     // the stream reports that it is no longer valid
    kArchiveWrongClass = -100,       // an object is not of the expected class
};

class FBinaryArchive {
public:
    FBinaryArchive(FStream* stream, bool writing);
    FBinaryArchive(const FBinaryArchive&) = delete;
    FBinaryArchive& operator=(const FBinaryArchive&) = delete;
    virtual ~FBinaryArchive();

    // A shared read or write of one object (the usual entry points).
    virtual CmObject* readObject(const char* expectedClass) {
        return readObject(expectedClass, true);
    }
    virtual bool writeObject(CmObject* object) { return writeObject(object, true); }
    // With `share`, an object met again is stored and read as a reference to its first
    // copy. A read object comes with one reference for the caller.
    virtual bool writeObject(CmObject* object, bool share) = 0;
    virtual CmObject* readObject(const char* expectedClass, bool share) = 0;
    // The stored class version of the object being read (0 outside a read).
    virtual std::int32_t getVersion() { return version; }
    // The version a named class was stored with; 0 when unknown.
    virtual std::int32_t getClassVersion(const char* /*className*/) { return 0; }
    // Hands the caller's reference to a read object to the archive, which releases it
    // when destroyed; later references in the same pass still find the object.
    virtual bool keepReference(CmObject* /*object*/) { return false; }
    // Class information written ahead of the objects that use it.
    virtual bool writeClassHeader(CmClassRecord* /*record*/) { return false; }
    virtual CmClassRecord* readClassHeader() { return nullptr; }

    // The same entry points under the names the older archive kinds use: one block
    // holding the object (graph).
    CmObject* readRoot(const char* expectedClass) { return readObject(expectedClass); }
    bool writeRoot(CmObject* object) { return writeObject(object); }

    // The error code; when none is set and the stream has become invalid, -99.
    std::int32_t getError();
    // A later failure replaces the code; readers may set it back to 0 to read on.
    void setError(std::int32_t code) noexcept { error = code; }
    // A form that failed on its own: the read-failed code unless an error is already
    // set (the first cause wins). Always false, for `return archive.failed();`.
    bool failed() noexcept {
        if (getError() == kArchiveOk) setError(kArchiveReadFailed);
        return false;
    }

    FStream* getStream() const noexcept { return stream; }
    bool isWriting() const noexcept { return writing; }
    bool isReading() const noexcept { return !writing; }
    // The stream position the archive began at; stored offsets count from it.
    std::int64_t getBase() const noexcept { return base; }

    // Set while an object is duplicated inside the running program through this very
    // archive (FInProcessCopyScope): writers may then store forms that are valid only in
    // this process, such as object handles. Other archives written meanwhile, on any
    // thread, never see it, so such forms cannot reach a file.
    bool isInProcessCopy() const noexcept { return inProcessCopy; }
    void setInProcessCopy(bool on) noexcept { inProcessCopy = on; }

protected:
    // Archive kinds that read an object through a window switch the stream for a while.
    void setStream(FStream* newStream) noexcept { stream = newStream; }
    void setVersion(std::int32_t newVersion) noexcept { version = newVersion; }

private:
    FStream* stream;  // not referenced, not owned
    bool writing;
    std::int32_t error = 0;
    std::int32_t version = 0;
    std::int64_t base = 0;
    bool inProcessCopy = false;
};

// Marks an archive as an in-process copy for the life of the scope and restores the
// previous state afterwards, also when the copy fails half-way.
class FInProcessCopyScope {
public:
    explicit FInProcessCopyScope(FBinaryArchive& marked) noexcept
        : archive(marked), previous(marked.isInProcessCopy()) {
        archive.setInProcessCopy(true);
    }
    FInProcessCopyScope(const FInProcessCopyScope&) = delete;
    FInProcessCopyScope& operator=(const FInProcessCopyScope&) = delete;
    ~FInProcessCopyScope() { archive.setInProcessCopy(previous); }

private:
    FBinaryArchive& archive;
    bool previous;
};
