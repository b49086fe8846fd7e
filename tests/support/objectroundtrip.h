#pragma once
// Whole objects through the binary object archive and back, for the stored-form tests.
//
// Threading: one test thread.

#include <gtest/gtest.h>

#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"

namespace TestSupport {

// Writes the object through a writing archive (class information, size, data) and reads
// it back through a reading one over the same stream; the readers' references are gone
// when this returns.
inline CmRef<CmObject> objectRoundTrip(CmObject* object, Krelthorn::int16 byteOrder,
                                       const char* className) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_TRUE(writer.writeObject(object));
        EXPECT_EQ(writer.getError(), kArchiveOk);
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject(className));
    EXPECT_EQ(reader.getError(), kArchiveOk);
    return read;
}

// The bytes a writing archive makes of the object: class information, size, data.
inline std::vector<char> objectStoredBytes(CmObject* object) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_TRUE(writer.writeObject(object));
        EXPECT_EQ(writer.getError(), kArchiveOk);
    }
    const auto* bytes = static_cast<const char*>(stream->getData());
    return std::vector<char>(bytes, bytes + stream->getSize());
}

}  // namespace TestSupport
