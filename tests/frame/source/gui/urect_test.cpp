// URect and UPoint: class records, clones, and their binary and attribute forms.

#include "frame/source/gui/urect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/gui/upoint.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/tempfolder.h"
#include "tests/support/objectroundtrip.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::uint8;

namespace {

// The object's own binary data (no class information) on a fresh stream.
std::vector<uint8> geometryDataOf(CmObject& object, int16 byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    FBinaryObjectArchive writer(stream.get(), true);
    EXPECT_TRUE(object.writeBinary(writer));
    const auto* data = static_cast<const uint8*>(stream->getData());
    return std::vector<uint8>(data, data + stream->getSize());
}

// Reads the object's data from the given bytes; the archive's error comes back too.
bool geometryReadFrom(CmObject& object, const std::vector<uint8>& bytes, int16 byteOrder,
                      int32& error) {
    CmRef<FMemoryStream> stream(
        new FMemoryStream(bytes.data(), static_cast<int32>(bytes.size()), true));
    stream->byteOrder = byteOrder;
    FBinaryObjectArchive reader(stream.get(), false);
    const bool result = object.readBinary(reader);
    error = reader.getError();
    return result;
}


void expectEdges(const Krelthorn::Rect& rect, int32 l, int32 t, int32 r, int32 b) {
    EXPECT_EQ(rect.left, l);
    EXPECT_EQ(rect.top, t);
    EXPECT_EQ(rect.right, r);
    EXPECT_EQ(rect.bottom, b);
}

}  // namespace

TEST(URectTest, CreatedByNameIsEmptyWithOneReference) {
    CmRef<CmObject> made(createObjectByName("URect"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("URect"));
    EXPECT_TRUE(made->isA("CmObject"));
    EXPECT_STREQ(made->getClassName(), "URect");
    EXPECT_EQ(made->getRefCount(), 1);
    auto* rect = static_cast<URect*>(made.get());
    expectEdges(*rect, 0, 0, 0, 0);
    EXPECT_TRUE(rect->isEmpty());

    CmRef<CmObject> point(createObjectByName("UPoint"));
    ASSERT_TRUE(point && point->isA("UPoint"));
    EXPECT_EQ(static_cast<UPoint*>(point.get())->x, 0);
    EXPECT_EQ(static_cast<UPoint*>(point.get())->y, 0);
}

TEST(URectTest, ConstructorsAndPlainCopies) {
    expectEdges(URect(1, 2, 3, 4), 1, 2, 3, 4);
    expectEdges(URect(30, 40), 0, 0, 30, 40);
    expectEdges(URect(Krelthorn::Point(1, 2), Krelthorn::Point(5, 6)), 1, 2, 5, 6);
    expectEdges(URect(Krelthorn::Point(1, 2), 5, 6), 1, 2, 6, 8);
    expectEdges(URect(Krelthorn::Rect(-1, -2, -3, -4)), -1, -2, -3, -4);

    URect rect;
    rect.setRect(Krelthorn::Rect(7, 8, 9, 10));
    EXPECT_EQ(rect.getRect(), Krelthorn::Rect(7, 8, 9, 10));
    // The object form takes every rectangle operation.
    EXPECT_FALSE(rect.intersect(Krelthorn::Rect(20, 20, 30, 30)));
    expectEdges(rect, 20, 20, 20, 20);

    UPoint point(3, -4);
    EXPECT_EQ(point.getPoint().x, 3);
    point.setPoint(Krelthorn::Point(5, 6));
    EXPECT_EQ(point.x, 5);
    EXPECT_EQ(point.y, 6);
    EXPECT_EQ(UPoint(Krelthorn::Point(8, 9)).y, 9);
}

TEST(URectTest, CloneCopiesTheValueIntoANewObject) {
    URect rect(1, 2, 3, 4);
    CmRef<CmObject> copy(rect.clone());
    ASSERT_TRUE(copy && copy->isA("URect"));
    EXPECT_NE(copy.get(), &rect);
    EXPECT_EQ(copy->getRefCount(), 1);
    expectEdges(*static_cast<URect*>(copy.get()), 1, 2, 3, 4);

    UPoint point(-7, 8);
    CmRef<CmObject> pointCopy(point.clone());
    ASSERT_TRUE(pointCopy && pointCopy->isA("UPoint"));
    EXPECT_EQ(static_cast<UPoint*>(pointCopy.get())->x, -7);
    EXPECT_EQ(static_cast<UPoint*>(pointCopy.get())->y, 8);
}

TEST(URectTest, BinaryFormIsTopLeftBottomRightInTheStreamOrder) {
    URect rect(1, 2, 3, 4);
    EXPECT_EQ(geometryDataOf(rect, 0),
              (std::vector<uint8>{2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(geometryDataOf(rect, 1),
              (std::vector<uint8>{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 3}));
    UPoint point(-2, 0x01020304);
    EXPECT_EQ(geometryDataOf(point, 1), (std::vector<uint8>{0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4}));
}

TEST(URectTest, BinaryRoundTripKeepsEveryValue) {
    for (int16 order : {int16(0), int16(1)}) {
        SCOPED_TRACE(order);
        URect rect(-100, 2147483647, -2147483647 - 1, 7);
        CmRef<CmObject> read = TestSupport::objectRoundTrip(&rect, order, "URect");
        ASSERT_TRUE(read && read->isA("URect"));
        EXPECT_EQ(static_cast<URect*>(read.get())->getRect(), rect.getRect());

        UPoint point(123456, -654321);
        CmRef<CmObject> readPoint = TestSupport::objectRoundTrip(&point, order, "UPoint");
        ASSERT_TRUE(readPoint && readPoint->isA("UPoint"));
        EXPECT_EQ(static_cast<UPoint*>(readPoint.get())->x, 123456);
        EXPECT_EQ(static_cast<UPoint*>(readPoint.get())->y, -654321);
    }
}

// A short stream never answers true: the archive carries the error, the values that
// arrived whole are kept and the others are 0.
TEST(URectTest, ShortStreamFailsWithTheArchiveError) {
    URect source(1, 2, 3, 4);
    const std::vector<uint8> full = geometryDataOf(source, 0);
    ASSERT_EQ(full.size(), 16u);
    for (std::size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(testing::Message() << length << " bytes");
        URect rect(9, 9, 9, 9);
        int32 error = 0;
        const std::vector<uint8> bytes(full.begin(), full.begin() + length);
        EXPECT_FALSE(geometryReadFrom(rect, bytes, 0, error));
        EXPECT_EQ(error, kArchiveReadFailed);
        // Stored order top, left, bottom, right.
        const std::size_t whole = length / 4;
        EXPECT_EQ(rect.top, whole >= 1 ? 2 : 0);
        EXPECT_EQ(rect.left, whole >= 2 ? 1 : 0);
        EXPECT_EQ(rect.bottom, whole >= 3 ? 4 : 0);
        EXPECT_EQ(rect.right, 0);
    }

    UPoint pointSource(5, 6);
    const std::vector<uint8> pointFull = geometryDataOf(pointSource, 0);
    ASSERT_EQ(pointFull.size(), 8u);
    for (std::size_t length = 0; length < pointFull.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "point, " << length << " bytes");
        UPoint point(9, 9);
        int32 error = 0;
        const std::vector<uint8> bytes(pointFull.begin(), pointFull.begin() + length);
        EXPECT_FALSE(geometryReadFrom(point, bytes, 0, error));
        EXPECT_EQ(error, kArchiveReadFailed);
        EXPECT_EQ(point.x, length >= 4 ? 5 : 0);
        EXPECT_EQ(point.y, 0);
    }

    // Exactly enough bytes succeed, and more are left for the next reader.
    std::vector<uint8> longer = full;
    longer.push_back(0xAA);
    URect rect;
    int32 error = -1;
    EXPECT_TRUE(geometryReadFrom(rect, longer, 0, error));
    EXPECT_EQ(error, kArchiveOk);
    expectEdges(rect, 1, 2, 3, 4);
}

TEST(URectTest, ReadAnswersAnErrorTheArchiveAlreadyHas) {
    URect source(1, 2, 3, 4);
    const std::vector<uint8> full = geometryDataOf(source, 0);
    CmRef<FMemoryStream> stream(
        new FMemoryStream(full.data(), static_cast<int32>(full.size()), true));
    FBinaryObjectArchive reader(stream.get(), false);
    reader.setError(kArchiveWrongClass);
    URect rect;
    EXPECT_FALSE(rect.readBinary(reader));
    EXPECT_EQ(reader.getError(), kArchiveWrongClass);

    FBinaryObjectArchive noStream(nullptr, false);
    UPoint point(1, 1);
    EXPECT_FALSE(point.readBinary(noStream));
    EXPECT_NE(noStream.getError(), kArchiveOk);
}

TEST(URectTest, AttributesAreLTRBAndHV) {
    URect rect(1, -2, 3, 4);
    FAttributes node;
    EXPECT_TRUE(rect.storeAttributes(node));
    EXPECT_EQ(node.getAttributeCount(), 4);
    EXPECT_EQ(node.intValue("L"), 1);
    EXPECT_EQ(node.intValue("T"), -2);
    EXPECT_EQ(node.intValue("R"), 3);
    EXPECT_EQ(node.intValue("B"), 4);

    UPoint point(-5, 6);
    FAttributes pointNode;
    EXPECT_TRUE(point.storeAttributes(pointNode));
    EXPECT_EQ(pointNode.getAttributeCount(), 2);
    EXPECT_EQ(pointNode.intValue("H"), -5);
    EXPECT_EQ(pointNode.intValue("V"), 6);
}

TEST(URectTest, RestoreLeavesMissingAttributesAlone) {
    FAttributes node;
    node.setInt("R", 50);
    node.setInt("T", -3);
    URect rect(1, 2, 3, 4);
    EXPECT_TRUE(rect.restoreAttributes(node));
    expectEdges(rect, 1, -3, 50, 4);

    FAttributes pointNode;
    pointNode.setInt("V", 77);
    UPoint point(1, 2);
    EXPECT_TRUE(point.restoreAttributes(pointNode));
    EXPECT_EQ(point.x, 1);
    EXPECT_EQ(point.y, 77);
}

TEST(URectTest, AttributeFormRoundTripsThroughAnXmlFile) {
    TestSupport::TempFolder folder("urect");
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder / "geometry.xml";

    URect rect(-10, 20, 2147483647, -2147483647 - 1);
    UPoint point(31, -41);
    {
        FAttributes root;
        FAttributes* rectNode = new FAttributes;
        ASSERT_TRUE(rect.storeAttributes(*rectNode));
        ASSERT_TRUE(root.setObject("Frame", rectNode, true));
        FAttributes* pointNode = new FAttributes;
        ASSERT_TRUE(point.storeAttributes(*pointNode));
        ASSERT_TRUE(root.setObject("Mouse", pointNode, true));
        ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(path, "Geometry", root));
    }
    FAttributes root;
    ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(path, "Geometry", root));
    FAttributes* rectNode = root.getSubAttributes("Frame");
    FAttributes* pointNode = root.getSubAttributes("Mouse");
    ASSERT_TRUE(rectNode && pointNode);
    URect readRect;
    EXPECT_TRUE(readRect.restoreAttributes(*rectNode));
    EXPECT_EQ(readRect.getRect(), rect.getRect());
    UPoint readPoint;
    EXPECT_TRUE(readPoint.restoreAttributes(*pointNode));
    EXPECT_EQ(readPoint.x, 31);
    EXPECT_EQ(readPoint.y, -41);
}
