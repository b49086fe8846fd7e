#include "frame/source/storage/filesystemchange.h"

#include <utility>

CM_DEFINE_CLASS(FileSystemChange, CmObject);

FileSystemChange::FileSystemChange(Krelthorn::int32 changeKind, CmRef<FNPath> watched,
                                   CmRef<FNPath> item, CmRef<FNPath> old)
    : kind(changeKind),
      watchedPath(std::move(watched)),
      itemPath(std::move(item)),
      oldPath(std::move(old)) {}

FileSystemChange::FileSystemChange(const FileSystemChange& other)
    : CmObject(other),
      kind(other.kind),
      watchedPath(other.watchedPath),
      itemPath(copyOf(other.itemPath)),
      oldPath(copyOf(other.oldPath)) {}

CmRef<FNPath> FileSystemChange::copyOf(const CmRef<FNPath>& path) {
    return path ? CmRef<FNPath>(new FNPath(*path)) : CmRef<FNPath>();
}
