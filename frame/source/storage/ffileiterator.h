#pragma once
// FFileIterator: walks the entries of one folder of a file system. Entries come in the
// order the file system yields them (the native one sorts by name); no filtering here.
// The caller owns the iterator (file systems hand it out as a unique_ptr).
//
// Threading: one thread at a time.

#include "frame/source/base/cmobject.h"

class FPath;

class FFileIterator : public CmObject {
    CM_DECLARE_CLASS(FFileIterator, CmObject)
public:
    // The folder is not owned; it must outlive the iterator.
    explicit FFileIterator(FPath* folder = nullptr) noexcept : folder(folder) {}
    FFileIterator(const FFileIterator&) noexcept = default;
    ~FFileIterator() override = default;

    // The entry at the cursor, owned by the iterator and valid until it moves or is
    // destroyed; null at the end.
    virtual FPath* current();
    // The entry at the cursor, then the cursor moves on; null at the end.
    virtual FPath* next();
    // Back to the first entry.
    virtual void reset();

    FPath* getFolder() const noexcept { return folder; }

protected:
    FPath* folder;
};
