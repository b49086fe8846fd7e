#include "frame/source/storage/fresourceentry.h"

CM_DEFINE_CLASS(FResourceEntry, FFileArchiveNode);

FResourceEntry::FResourceEntry(const FResourceEntry& other)
    : FFileArchiveNode(other),
      flags(other.flags),
      offset(other.offset),
      storedSize(other.storedSize),
      unpackedSize(other.unpackedSize),
      name(other.name) {}
