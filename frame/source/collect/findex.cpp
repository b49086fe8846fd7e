#include "frame/source/collect/findex.h"

CM_DEFINE_CLASS(FIndex, CmObject);
