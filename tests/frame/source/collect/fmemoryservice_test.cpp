#include "frame/source/collect/fmemoryservice.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fuid.h"

namespace {

using Krelthorn::IMemoryService;

// What code that only holds interfaces sees: the service from the host class list.
IMemoryService* memoryServiceFromHost() {
    Krelthorn::FUnknown* unknown = createInstanceByUid(IMemoryService::iid);
    if (!unknown) return nullptr;
    void* asked = nullptr;
    if (unknown->queryInterface(IMemoryService::iid, &asked) != Krelthorn::kResultOk)
        return nullptr;
    return static_cast<IMemoryService*>(asked);
}

TEST(MemoryService, IdentifierIsMadeOfItsFourWords) {
    EXPECT_EQ(Krelthorn::FUID(IMemoryService::iid),
              Krelthorn::FUID(0x9A4103B4, 0xE25247EF, 0xA230A9A7, 0x641661F8));
}

TEST(MemoryService, HostClassListHandsOutTheStaticObject) {
    Krelthorn::FUnknown* unknown = createInstanceByUid(IMemoryService::iid);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(static_cast<IMemoryService*>(&FMemoryService::instance()), unknown);
    // Asking again gives the same object, not a new one.
    EXPECT_EQ(createInstanceByUid(IMemoryService::iid), unknown);
}

TEST(MemoryService, QueryInterfaceAnswersBaseAndOwnIdOnly) {
    const Krelthorn::FUID otherId(0x9A4103B4, 0xE25247EF, 0xA230A9A7, 0x641661F9);
    struct Row {
        const char* label;
        const char* id;
        Krelthorn::tresult expected;
        bool givesObject;
    };
    const Row rows[] = {
        {"base", Krelthorn::FUnknown::iid, Krelthorn::kResultOk, true},
        {"own", IMemoryService::iid, Krelthorn::kResultOk, true},
        {"none", Krelthorn::kNullUID, Krelthorn::kNoInterface, false},
        {"other", otherId.toTUID(), Krelthorn::kNoInterface, false},
    };
    FMemoryService& service = FMemoryService::instance();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        void* asked = &service;  // a stale value must be overwritten
        EXPECT_EQ(service.queryInterface(row.id, &asked), row.expected);
        EXPECT_EQ(asked, row.givesObject ? static_cast<IMemoryService*>(&service) : nullptr);
    }
}

TEST(MemoryService, QueryInterfaceRefusesNullArguments) {
    FMemoryService& service = FMemoryService::instance();
    void* asked = &service;
    EXPECT_EQ(service.queryInterface(nullptr, &asked), Krelthorn::kInvalidArgument);
    EXPECT_EQ(asked, nullptr);
    EXPECT_EQ(service.queryInterface(IMemoryService::iid, nullptr), Krelthorn::kInvalidArgument);
}

TEST(MemoryService, ReferenceCountingChangesNothing) {
    IMemoryService* service = memoryServiceFromHost();
    ASSERT_NE(service, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(service->addRef(), 1u);
        EXPECT_EQ(service->release(), 1u);
        EXPECT_EQ(service->release(), 1u);
    }
    EXPECT_EQ(memoryServiceFromHost(), service);
}

TEST(MemoryService, BlockMovesBetweenHoldersOfTheInterface) {
    IMemoryService* service = memoryServiceFromHost();
    ASSERT_NE(service, nullptr);
    auto* text = static_cast<char*>(service->allocate(6));
    ASSERT_NE(text, nullptr);
    std::memcpy(text, "hello", 6);
    text = static_cast<char*>(service->reallocate(text, 4096));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    text[4095] = 'x';
    service->free(text);
}

TEST(MemoryService, ReallocateOfNullAllocates) {
    IMemoryService* service = memoryServiceFromHost();
    ASSERT_NE(service, nullptr);
    auto* block = static_cast<unsigned char*>(service->reallocate(nullptr, 32));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 32);
    service->free(block);
}

TEST(MemoryService, ReallocateToZeroKeepsAValidBlock) {
    // The C heap frees and answers null here; a caller taking that for failure would
    // free the old block again.
    IMemoryService* service = memoryServiceFromHost();
    ASSERT_NE(service, nullptr);
    void* block = service->allocate(64);
    ASSERT_NE(block, nullptr);
    void* shrunk = service->reallocate(block, 0);
    ASSERT_NE(shrunk, nullptr);
    service->free(shrunk);
}

TEST(MemoryService, FreeOfNullIsHarmless) {
    IMemoryService* service = memoryServiceFromHost();
    ASSERT_NE(service, nullptr);
    service->free(nullptr);
    void* block = service->allocate(0);
    service->free(block);
}

}  // namespace
