#include "frame/source/storage/ftree.h"

CM_DEFINE_CLASS(FTree, CmObject);
