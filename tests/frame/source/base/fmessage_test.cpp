#include "frame/source/base/fmessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/allocationcap.h"
#include "tests/support/expandingstream.h"

namespace {

// Counts its destructions in a counter the test owns; copies share the counter.
class MsgTracked : public CmObject {
    CM_DECLARE_CLASS(MsgTracked, CmObject)
public:
    MsgTracked() = default;
    explicit MsgTracked(int* destroyedCount, std::int64_t number = 0)
        : destroyed(destroyedCount), payload(number) {}
    ~MsgTracked() override {
        if (destroyed) ++*destroyed;
    }
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt64(payload);
    }
    bool readBinary(FBinaryArchive& archive) override {
        return archive.getStream()->readInt64(payload);
    }
    std::int64_t getPayload() const { return payload; }

private:
    int* destroyed = nullptr;
    std::int64_t payload = 0;
};
CM_DEFINE_CLASS(MsgTracked, CmObject);

// Writes a number but refuses to read itself back.
class MsgUnreadable : public CmObject {
    CM_DECLARE_CLASS(MsgUnreadable, CmObject)
public:
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt64(99);
    }
    bool readBinary(FBinaryArchive&) override { return false; }
};
CM_DEFINE_CLASS(MsgUnreadable, CmObject);

// Restores the program's default compare mode after a test changed it.
class MsgCaseModeGuard {
public:
    MsgCaseModeGuard() : saved(Krelthorn::isCaseSensitiveDefault()) {}
    ~MsgCaseModeGuard() { Krelthorn::setCaseSensitiveDefault(saved); }

private:
    bool saved;
};

}  // namespace

TEST(FMessage, UnnamedMessageAnswersDefaults) {
    CmRef<FMessage> message(new FMessage);
    EXPECT_STREQ(message->getName(), "");
    EXPECT_EQ(message->getString("missing"), nullptr);
    EXPECT_EQ(message->getInt("missing"), 0);
    EXPECT_EQ(message->getFloat("missing"), 0.0);
    EXPECT_EQ(message->getObject("missing"), nullptr);
    EXPECT_EQ(message->getPointer("missing"), nullptr);
    EXPECT_FALSE(message->hasArgument("missing"));
    EXPECT_FALSE(message->removeArgument("missing"));

    Krelthorn::IMessage* face = message->getMessageInterface();
    EXPECT_STREQ(face->getName(), "");
    Krelthorn::int64 number = 55;
    EXPECT_EQ(face->getInt("missing", &number), Krelthorn::kResultFalse);
    EXPECT_EQ(number, 0);
    double real = 5.5;
    EXPECT_EQ(face->getFloat("missing", &real), Krelthorn::kResultFalse);
    EXPECT_EQ(real, 0.0);
    EXPECT_EQ(face->getString("missing"), nullptr);
    EXPECT_EQ(face->getUnknown("missing"), nullptr);
}

TEST(FMessage, ArgumentNamesDifferingInCaseAreDistinct) {
    CmRef<FMessage> message(new FMessage("Update"));
    message->setInt("value", 1);
    message->setInt("Value", 2);
    message->setInt("VALUE", 3);
    EXPECT_EQ(message->countArguments(), 3);
    EXPECT_EQ(message->getInt("value"), 1);
    EXPECT_EQ(message->getInt("Value"), 2);
    EXPECT_EQ(message->getInt("VALUE"), 3);
    EXPECT_FALSE(message->hasArgument("vALUE"));
}

TEST(FMessage, MessageNameFollowsDefaultCompareMode) {
    MsgCaseModeGuard guard;
    CmRef<FMessage> message(new FMessage("Update"));
    Krelthorn::setCaseSensitiveDefault(true);
    EXPECT_TRUE(message->hasName("Update"));
    EXPECT_FALSE(message->hasName("UPDATE"));
    EXPECT_FALSE(message->getMessageInterface()->isName("update"));
    Krelthorn::setCaseSensitiveDefault(false);
    EXPECT_TRUE(message->hasName("UPDATE"));
    EXPECT_TRUE(message->getMessageInterface()->isName("update"));
    EXPECT_FALSE(message->hasName("Updat"));
}

TEST(FMessage, ManyArgumentsStaySortedAndFound) {
    CmRef<FMessage> message(new FMessage);
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i)
        names.push_back("arg" + std::to_string((i * 73) % 200));
    for (std::size_t i = 0; i < names.size(); ++i)
        message->setInt(names[i].c_str(), static_cast<Krelthorn::int64>(i));
    ASSERT_EQ(message->countArguments(), 200);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(message->getInt(names[i].c_str()), static_cast<Krelthorn::int64>(i)) << names[i];
    for (int i = 1; i < message->countArguments(); ++i) {
        EXPECT_LT(std::strcmp(message->argumentAt(i - 1)->getName().getText(),
                              message->argumentAt(i)->getName().getText()),
                  0);
    }
    EXPECT_TRUE(message->removeArgument("arg100"));
    EXPECT_FALSE(message->hasArgument("arg100"));
    EXPECT_EQ(message->countArguments(), 199);
}

TEST(FMessage, SettingAnotherKindReplacesAndReleasesTheOldValue) {
    int destroyed = 0;
    CmRef<FMessage> message(new FMessage);
    message->setObject("x", new MsgTracked(&destroyed), true);
    ASSERT_NE(message->getObject("x"), nullptr);
    message->setString("x", "text");
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(message->countArguments(), 1);
    EXPECT_STREQ(message->getString("x"), "text");
    EXPECT_EQ(message->getObject("x"), nullptr);
    message->setFloat("x", 2.5);
    EXPECT_EQ(message->getString("x"), nullptr);
    EXPECT_EQ(message->getFloat("x"), 2.5);
    // A text converts as the cell's getters do.
    message->setString("n", "42abc");
    EXPECT_EQ(message->getInt("n"), 42);
}

TEST(FMessage, ObjectOwnershipFollowsTheOwnedFlag) {
    int ownedGone = 0;
    int borrowedGone = 0;
    auto* borrowed = new MsgTracked(&borrowedGone);
    {
        CmRef<FMessage> message(new FMessage);
        message->setObject("owned", new MsgTracked(&ownedGone), true);
        message->setObject("borrowed", borrowed, false);
        EXPECT_EQ(message->getObject("borrowed"), borrowed);
        EXPECT_EQ(borrowed->getRefCount(), 1);
    }
    EXPECT_EQ(ownedGone, 1);
    EXPECT_EQ(borrowedGone, 0);
    borrowed->releaseCount();
    EXPECT_EQ(borrowedGone, 1);
}

TEST(FMessage, NullObjectRemovesAndCreatesNothing) {
    CmRef<FMessage> message(new FMessage);
    EXPECT_TRUE(message->setObject("absent", nullptr, true));
    EXPECT_FALSE(message->hasArgument("absent"));
    message->setInt("present", 4);
    message->setObject("present", nullptr, false);
    EXPECT_FALSE(message->hasArgument("present"));
    EXPECT_EQ(message->countArguments(), 0);
}

TEST(FMessage, UnknownArgumentHoldsItsOwnReference) {
    int destroyed = 0;
    CmRef<MsgTracked> target(new MsgTracked(&destroyed));
    CmRef<FMessage> message(new FMessage);
    Krelthorn::IMessage* face = message->getMessageInterface();
    EXPECT_EQ(face->setUnknown("target", target.get()), Krelthorn::kResultOk);
    EXPECT_EQ(target->getRefCount(), 2);
    EXPECT_EQ(face->getUnknown("target"), static_cast<Krelthorn::FUnknown*>(target.get()));
    // The object behind an interface argument is found by getObject.
    EXPECT_EQ(message->getObject("target"), target.get());
    EXPECT_EQ(face->setUnknown("target", nullptr), Krelthorn::kResultOk);
    EXPECT_FALSE(message->hasArgument("target"));
    EXPECT_EQ(target->getRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
}

TEST(FMessage, PointerArgumentIsTransientOnlyWhenCreatedBySetPointer) {
    int local = 0;
    CmRef<FMessage> message(new FMessage);
    message->setPointer("p", &local);
    EXPECT_EQ(message->getPointer("p"), &local);
    EXPECT_TRUE(message->findArgument("p")->getFlags() & FAttributeValue::kMarker1);
    message->setInt("p", 3);  // the mark stays with the cell
    EXPECT_TRUE(message->findArgument("p")->getFlags() & FAttributeValue::kMarker1);
    message->setInt("q", 1);
    message->setPointer("q", &local);
    EXPECT_FALSE(message->findArgument("q")->getFlags() & FAttributeValue::kMarker1);
    EXPECT_EQ(message->getInt("q"), 0);  // a pointer is no number
}

TEST(FMessage, CopyLeavesOutNoCopyArgumentsAndClonesOwnedObjects) {
    int destroyed = 0;
    int local = 0;
    CmRef<FMessage> original(new FMessage("Update"));
    original->setInt("kept", 7);
    original->setString("text", "hello");
    original->setPointer("raw", &local);
    auto* owned = new MsgTracked(&destroyed, 5);
    original->setObject("owned", owned, true);
    original->setInt("private", 9);
    original->findArgument("private")->setMarkerBits(FAttributeValue::kMarker2);

    CmRef<FMessage> copy(static_cast<FMessage*>(original->clone()));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isA("FMessage"));
    EXPECT_STREQ(copy->getName(), "Update");
    EXPECT_EQ(copy->getInt("kept"), 7);
    EXPECT_STREQ(copy->getString("text"), "hello");
    EXPECT_NE(copy->getString("text"), original->getString("text"));
    EXPECT_EQ(copy->getPointer("raw"), &local);
    EXPECT_TRUE(copy->findArgument("raw")->getFlags() & FAttributeValue::kMarker1);
    EXPECT_FALSE(copy->hasArgument("private"));
    auto* copiedObject = static_cast<MsgTracked*>(copy->getObject("owned"));
    ASSERT_NE(copiedObject, nullptr);
    EXPECT_NE(copiedObject, owned);
    EXPECT_EQ(copiedObject->getPayload(), 5);

    original.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(copy->getObject("owned"), copiedObject);
    copy.reset();
    EXPECT_EQ(destroyed, 2);
}

TEST(FMessage, InterfaceFaceSharesTheMessageCount) {
    CmRef<FMessage> message(new FMessage);
    void* found = nullptr;
    ASSERT_EQ(message->queryInterface(Krelthorn::IMessage::iid, &found), Krelthorn::kResultOk);
    auto* face = static_cast<Krelthorn::IMessage*>(found);
    EXPECT_EQ(message->getRefCount(), 2);
    EXPECT_EQ(face->setName("Timer"), Krelthorn::kResultOk);
    EXPECT_EQ(face->setInt("i", -3), Krelthorn::kResultOk);
    EXPECT_EQ(face->setFloat("f", 0.25), Krelthorn::kResultOk);
    EXPECT_EQ(face->setString("s", "abc"), Krelthorn::kResultOk);
    EXPECT_STREQ(message->getName(), "Timer");
    Krelthorn::int64 number = 0;
    EXPECT_EQ(face->getInt("i", &number), Krelthorn::kResultOk);
    EXPECT_EQ(number, -3);
    double real = 0;
    EXPECT_EQ(face->getFloat("f", &real), Krelthorn::kResultOk);
    EXPECT_EQ(real, 0.25);
    EXPECT_STREQ(face->getString("s"), "abc");
    EXPECT_EQ(face->setInt(nullptr, 1), Krelthorn::kResultFalse);
    // The all-zero id leads back to the message.
    void* object = nullptr;
    ASSERT_EQ(face->queryInterface(Krelthorn::kNullUID, &object), Krelthorn::kResultOk);
    EXPECT_EQ(static_cast<CmObject*>(object), message.get());
    face->release();
    EXPECT_EQ(message->getRefCount(), 1);
}

TEST(FMessage, CreatedByNameAndByInterfaceIdIsEmpty) {
    CmRef<CmObject> byName(createObjectByName("FMessage"));
    ASSERT_TRUE(byName);
    ASSERT_TRUE(byName->isA("FMessage"));
    EXPECT_STREQ(static_cast<FMessage*>(byName.get())->getName(), "");
    EXPECT_EQ(static_cast<FMessage*>(byName.get())->countArguments(), 0);

    runClassRegistrars();
    Krelthorn::FUnknown* unknown = createInstanceByUid(Krelthorn::IMessage::iid);
    ASSERT_NE(unknown, nullptr);
    auto* face = static_cast<Krelthorn::IMessage*>(unknown);
    EXPECT_STREQ(face->getName(), "");
    EXPECT_EQ(unknown->release(), 0u);
}

// --- binary form ---------------------------------------------------------------------

TEST(FMessageBinary, RoundTripThroughObjectArchive) {
    int destroyed = 0;
    int local = 0;
    CmRef<FMessage> original(new FMessage("Execute"));
    original->setInt("count", -123456789012LL);
    original->setFloat("ratio", 0.125);
    original->setString("label", "Mixer 1");
    original->setObject("payload", new MsgTracked(&destroyed, 77), true);
    original->setPointer("raw", &local);
    original->setInt("scratch", 5);
    original->findArgument("scratch")->setMarkerBits(FAttributeValue::kMarker1);

    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.writeObject(original.get()));
        EXPECT_EQ(writer.getError(), kArchiveOk);
    }
    stream->seek(0, Krelthorn::IBStream::kSeekSet);
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject("FMessage"));
    ASSERT_TRUE(read);
    auto* message = static_cast<FMessage*>(read.get());
    EXPECT_STREQ(message->getName(), "Execute");
    EXPECT_EQ(message->countArguments(), 4);
    EXPECT_EQ(message->getInt("count"), -123456789012LL);
    EXPECT_STREQ(message->getString("label"), "Mixer 1");
    EXPECT_EQ(message->getFloat("ratio"), 0.125);
    auto* payload = static_cast<MsgTracked*>(message->getObject("payload"));
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->getPayload(), 77);
    EXPECT_FALSE(message->hasArgument("raw"));
    EXPECT_FALSE(message->hasArgument("scratch"));
}

TEST(FMessageBinary, PointerArgumentIsNotCountedNorWritten) {
    int local = 0;
    CmRef<FMessage> message(new FMessage("Go"));
    message->setPointer("a", &local);
    message->setInt("b", 0x0102030405060708LL);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(message->writeBinary(writer));
    }
    // name (4 + 3), count (4), one cell: name (4 + 2), flags (2), value (8)
    EXPECT_EQ(stream->getSize(), 7 + 4 + 6 + 2 + 8);
    stream->seek(7, Krelthorn::IBStream::kSeekSet);
    Krelthorn::int32 count = 0;
    ASSERT_TRUE(stream->readInt32(count));
    EXPECT_EQ(count, 1);
    Krelthorn::int32 nameLength = 0;
    ASSERT_TRUE(stream->readInt32(nameLength));
    EXPECT_EQ(nameLength, 2);
    char name[2] = {};
    ASSERT_EQ(stream->readRaw(name, 2), 2);
    EXPECT_EQ(name[0], 'b');
}

TEST(FMessageBinary, HugeCountOnTruncatedStreamFailsAtOnce) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->writeInt32(0);  // no name
    stream->writeInt32(0x7FFFFFFF);
    stream->writeInt32(2);
    stream->writeRaw("x", 2);
    stream->seek(0, Krelthorn::IBStream::kSeekSet);
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<FMessage> message(new FMessage("Old"));
    message->setInt("old", 1);
    EXPECT_FALSE(message->readBinary(reader));
    EXPECT_EQ(reader.getError(), kArchiveReadFailed);
    // Nothing was read into the argument list.
    EXPECT_EQ(message->getInt("old"), 1);
}

namespace {

struct MsgMalformedCase {
    const char* label;
    void (*build)(FStream& stream);
    bool expectedResult;
    std::int32_t expectedCount;  // arguments after reading
};

void msgWriteIntCell(FStream& stream, const char* name, Krelthorn::int64 value) {
    stream.writeStringWithLength(name);
    stream.writeInt16(static_cast<Krelthorn::int16>(FAttributeValue::kInteger));
    stream.writeInt64(value);
}

const MsgMalformedCase kMsgMalformedCases[] = {
    {"negative count",
     [](FStream& s) {
         s.writeInt32(0);
         s.writeInt32(-5);
         msgWriteIntCell(s, "a", 1);
     },
     false, 1},
    {"count larger than the cells present stops at the end",
     [](FStream& s) {
         s.writeInt32(0);
         s.writeInt32(3);
         msgWriteIntCell(s, "a", 1);
         msgWriteIntCell(s, "b", 2);
     },
     false, 2},
    {"truncated last value is dropped",
     [](FStream& s) {
         s.writeInt32(0);
         s.writeInt32(2);
         msgWriteIntCell(s, "a", 1);
         s.writeStringWithLength("b");
         s.writeInt16(static_cast<Krelthorn::int16>(FAttributeValue::kInteger));
         s.writeInt32(7);  // half a 64-bit value
     },
     true, 1},
    {"pointer cell is skipped and the next one read",
     [](FStream& s) {
         s.writeInt32(0);
         s.writeInt32(2);
         s.writeStringWithLength("p");
         s.writeInt16(static_cast<Krelthorn::int16>(FAttributeValue::kPointer));
         msgWriteIntCell(s, "n", 7);
     },
     true, 1},
    {"repeated name keeps one argument, the later value",
     [](FStream& s) {
         s.writeInt32(0);
         s.writeInt32(2);
         msgWriteIntCell(s, "n", 1);
         msgWriteIntCell(s, "n", 7);
     },
     true, 1},
    {"truncated name", [](FStream& s) { s.writeInt32(20); }, false, 1},
    {"zero count leaves the arguments",
     [](FStream& s) {
         s.writeInt32(0);
         s.writeInt32(0);
     },
     true, 1},
};

}  // namespace

TEST(FMessageBinary, MalformedStreamsFailCleanly) {
    for (const MsgMalformedCase& row : kMsgMalformedCases) {
        SCOPED_TRACE(row.label);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        row.build(*stream);
        stream->seek(0, Krelthorn::IBStream::kSeekSet);
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<FMessage> message(new FMessage);
        message->setInt("old", 1);
        EXPECT_EQ(message->readBinary(reader), row.expectedResult);
        EXPECT_EQ(message->countArguments(), row.expectedCount);
        if (row.expectedResult && message->hasArgument("n")) {
            EXPECT_EQ(message->getInt("n"), 7);
        }
    }
}

TEST(FMessageBinary, ObjectThatFailsToReadIsDroppedAndReadingGoesOn) {
    CmRef<FMessage> original(new FMessage("Mixed"));
    original->setObject("a", new MsgUnreadable, true);
    original->setInt("b", 11);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(original->writeBinary(writer));
    }
    stream->seek(0, Krelthorn::IBStream::kSeekSet);
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<FMessage> message(new FMessage);
    EXPECT_TRUE(message->readBinary(reader));
    EXPECT_FALSE(message->hasArgument("a"));
    EXPECT_EQ(message->getInt("b"), 11);
    EXPECT_EQ(reader.getError(), kArchiveOk);
}

TEST(FMessageBinary, ReadingReplacesTheArguments) {
    CmRef<FMessage> original(new FMessage("New"));
    original->setInt("fresh", 2);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(original->writeBinary(writer));
    }
    stream->seek(0, Krelthorn::IBStream::kSeekSet);
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<FMessage> message(new FMessage("Old"));
    message->setInt("stale", 1);
    EXPECT_TRUE(message->readBinary(reader));
    EXPECT_STREQ(message->getName(), "New");
    EXPECT_FALSE(message->hasArgument("stale"));
    EXPECT_EQ(message->getInt("fresh"), 2);
}

// --- streams of unknown length --------------------------------------------------------------

namespace {

// A message with an argument of every stored kind.
CmRef<FMessage> msgUnknownLengthSample(int* destroyed) {
    CmRef<FMessage> message(new FMessage("Render"));
    message->setInt("frames", 48000);
    message->setFloat("gain", -0.5);
    message->setString("track", "Bass 2");
    message->setObject("payload", new MsgTracked(destroyed, 31), true);
    return message;
}

void msgExpectSample(const FMessage& message) {
    EXPECT_STREQ(message.getName(), "Render");
    EXPECT_EQ(message.countArguments(), 4);
    EXPECT_EQ(message.getInt("frames"), 48000);
    EXPECT_EQ(message.getFloat("gain"), -0.5);
    EXPECT_STREQ(message.getString("track"), "Bass 2");
    auto* payload = static_cast<MsgTracked*>(message.getObject("payload"));
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->getPayload(), 31);
}

// The message's bytes through a writing binary object archive: as an object (class
// information, size, data) or in the message's own form.
TestSupport::PackedBytes msgRecord(FMessage& message, bool asObject, Krelthorn::int16 byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_TRUE(asObject ? writer.writeObject(&message) : message.writeBinary(writer));
    }
    return TestSupport::packedStreamBytes(*stream);
}

// Hand-made forms of the message's own form, little-endian.
TestSupport::PackedBytes msgHandMade(void (*build)(FStream& stream)) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    build(*stream);
    return TestSupport::packedStreamBytes(*stream);
}

struct MsgUnknownLengthCase {
    const char* label;
    void (*build)(FStream& stream);
};

const MsgUnknownLengthCase kMsgUnknownLengthCases[] = {
    {"count 2^31 - 1 and one cell",
     [](FStream& s) {
         s.writeStringWithLength("Huge");
         s.writeInt32(0x7FFFFFFF);
         msgWriteIntCell(s, "a", 1);
     }},
    {"count 2^31 - 1 and nothing behind it",
     [](FStream& s) {
         s.writeStringWithLength("Huge");
         s.writeInt32(0x7FFFFFFF);
     }},
    {"count 2^31 - 1 and cells that fail to read",
     [](FStream& s) {
         s.writeInt32(0);
         s.writeInt32(0x7FFFFFFF);
         for (int i = 0; i < 3; ++i) {
             // A pointer cell is never stored: it is dropped, and reading goes on.
             s.writeStringWithLength("p");
             s.writeInt16(static_cast<Krelthorn::int16>(FAttributeValue::kPointer));
         }
     }},
    {"cut short: four cells counted, two present",
     [](FStream& s) {
         s.writeInt32(0);
         s.writeInt32(4);
         msgWriteIntCell(s, "a", 1);
         msgWriteIntCell(s, "b", 2);
     }},
};

}  // namespace

TEST(FMessageBinary, ReadsFromAnExpandingCompressionStream) {
    int destroyed = 0;
    CmRef<FMessage> original = msgUnknownLengthSample(&destroyed);
    for (const bool asObject : {true, false}) {
        for (const Krelthorn::int16 byteOrder : {0, 1}) {
            SCOPED_TRACE(std::string(asObject ? "as an object" : "own form") + ", byte order " +
                         std::to_string(byteOrder));
            CmRef<FCompressionStream> stream = TestSupport::expandingStreamOf(
                msgRecord(*original, asObject, byteOrder), byteOrder);
            ASSERT_EQ(stream->getBytesLeft(), -1);
            FBinaryObjectArchive reader(stream.get(), false);
            CmRef<FMessage> message;
            if (asObject) {
                CmRef<CmObject> read(reader.readObject("FMessage"));
                ASSERT_TRUE(read);
                message.reset(static_cast<FMessage*>(read.detach()));
            } else {
                message.reset(new FMessage);
                ASSERT_TRUE(message->readBinary(reader));
            }
            EXPECT_EQ(reader.getError(), kArchiveOk);
            msgExpectSample(*message);
        }
    }
}

TEST(FMessageBinary, HostileCountOnExpandingStreamFailsFastWithinTheAllocationCap) {
    for (const MsgUnknownLengthCase& row : kMsgUnknownLengthCases) {
        SCOPED_TRACE(row.label);
        const TestSupport::PackedBytes packed =
            TestSupport::compressedBytes(msgHandMade(row.build));
        auto read = [&packed](std::int32_t& error, std::int32_t& arguments) {
            CmRef<FCompressionStream> stream = TestSupport::expandingStream(packed);
            FBinaryObjectArchive reader(stream.get(), false);
            CmRef<FMessage> message(new FMessage);
            const bool ok = message->readBinary(reader);
            error = reader.getError();
            arguments = message->countArguments();
            return ok;
        };
        std::int32_t error = 0;
        std::int32_t arguments = 0;
        EXPECT_FALSE(read(error, arguments));
        EXPECT_EQ(error, kArchiveReadFailed);
        EXPECT_LE(arguments, 2);
        TestSupport::expectWithinAllocationCap([&read] {
            std::int32_t childError = 0;
            std::int32_t childArguments = 0;
            return !read(childError, childArguments) && childError == kArchiveReadFailed;
        });
    }
}

TEST(FMessageBinary, EveryTruncationOnExpandingStreamFailsWithoutLooping) {
    int destroyed = 0;
    CmRef<FMessage> original = msgUnknownLengthSample(&destroyed);
    const TestSupport::PackedBytes record = msgRecord(*original, true, 0);
    for (size_t cut = 0; cut < record.size(); ++cut) {
        SCOPED_TRACE(cut);
        const TestSupport::PackedBytes head(record.begin(),
                                            record.begin() + static_cast<std::ptrdiff_t>(cut));
        CmRef<FCompressionStream> stream = TestSupport::expandingStreamOf(head);
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("FMessage"));
        EXPECT_FALSE(read);
        EXPECT_NE(reader.getError(), kArchiveOk);
    }
}
