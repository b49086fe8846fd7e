#include "frame/source/collect/cmstack.h"

CM_DEFINE_CLASS(CmStack, CmLinkedList);
