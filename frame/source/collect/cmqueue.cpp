#include "frame/source/collect/cmqueue.h"

CM_DEFINE_CLASS(CmQueue, CmLinkedList);
