#pragma once
// Attribute trees through a real document and back, for the attribute-form tests: what is
// restored from the tree read back is made of new objects.
//
//     CmRef<FAttributes> read = attributesThroughDocument(*stored);
//     ASSERT_TRUE(read);
//
// One test thread.

#include <gtest/gtest.h>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fmemorystream.h"

// Writes the tree as a document with that root name and reads it back into a new tree;
// null (and a test failure) when either step fails.
inline CmRef<FAttributes> attributesThroughDocument(FAttributes& attributes,
                                                    const char* documentName = "NodeDoc") {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FAttributeXmlArchive writer(stream.get(), true);
        if (!writer.write(documentName, attributes)) {
            ADD_FAILURE() << "the document could not be written";
            return CmRef<FAttributes>();
        }
    }
    stream->rewind();
    CmRef<FAttributes> read(new FAttributes);
    FAttributeXmlArchive reader(stream.get(), false);
    if (!reader.read(documentName, *read)) {
        ADD_FAILURE() << "the document could not be read back";
        return CmRef<FAttributes>();
    }
    return read;
}
