#pragma once
// Common root of the engine's inner-loop module interfaces (sample conversion, block
// primitives). A module object may come from a separately built optimised library, which
// implements the same virtual operations in the same order; so the order of the virtual
// functions here and in every derived module interface is a fixed contract and must never
// change.
//
// A module is destroyed only through `release`, never by delete from outside: an optimised
// module lives in its library's code. The destructor is therefore protected and not
// virtual.
//
// Threading: the portable modules hold no state; any thread may call any operation.

#include <cstdint>

class BaseModule {
public:
    // Destroys the object. The portable modules delete themselves; this default does nothing.
    virtual void release() noexcept {}
    // Id of a text in the module library's string table shown while the module loads;
    // 0 means no text. The portable modules answer 0.
    virtual std::int32_t getDescriptionId() noexcept = 0;
    // Kept for the slot order; the program never calls it. The portable modules answer 0.
    virtual std::int32_t getReservedValue() noexcept = 0;

protected:
    constexpr BaseModule() noexcept = default;
    BaseModule(const BaseModule&) = default;
    BaseModule& operator=(const BaseModule&) = default;
    ~BaseModule() = default;
};
