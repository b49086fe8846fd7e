#pragma once
// Shared set-up of the transpose track tests.

#include <gtest/gtest.h>

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/transposetrack/mtransposeevent.h"

// Puts a transpose event straight into the node through a write accessor; the node owns
// it.
inline MTransposeEvent* transposePut(MDataNode* node, double start, std::int16_t amount) {
    auto* event = new MTransposeEvent;
    event->setStart(start);
    event->setTranspose(amount);
    CmRef<MAccessor> writer(node->createAccessor(MAccessor::kWrite));
    EXPECT_TRUE(writer && writer->add(event));
    return event;
}
