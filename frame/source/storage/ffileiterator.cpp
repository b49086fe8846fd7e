#include "frame/source/storage/ffileiterator.h"

CM_DEFINE_CLASS(FFileIterator, CmObject);

FPath* FFileIterator::current() { return nullptr; }

FPath* FFileIterator::next() { return nullptr; }

void FFileIterator::reset() {}
