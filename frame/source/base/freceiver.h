#pragma once
// FReceiver: a small object with a program-wide unique id and a 64-bit value, for code
// that needs an addressable target with a number. Ids come from one program-wide id set
// (from 1000, growing 128 ids at a time); a receiver gives back the id it drew when it
// is destroyed.
//
// Threading: receivers may be made and destroyed on any thread (the id set is locked);
// one receiver belongs to one thread at a time.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"

class FReceiver : public CmObject {
    CM_DECLARE_CLASS(FReceiver, CmObject)
public:
    // Selects the constructor with an explicit id.
    struct ExplicitId {};

    // A fresh id and value 0 (what the create function makes).
    FReceiver();
    // A fresh id.
    explicit FReceiver(Krelthorn::int64 value);
    // The given id, value 0. The id is not drawn from the set and not given back.
    FReceiver(ExplicitId, Krelthorn::int32 id) noexcept;
    // Copies id and value. The copy does not own the id: only the receiver that drew an
    // id gives it back, so the original keeps a valid id.
    FReceiver(const FReceiver& other) noexcept;
    FReceiver& operator=(const FReceiver&) = delete;
    ~FReceiver() override;

    // By id: 0 equal, -1 when this id is the smaller, 1 otherwise. Objects that are no
    // receivers compare as the root object does.
    std::int32_t compare(const CmObject* other) const override;

    Krelthorn::int32 getId() const noexcept { return id; }
    Krelthorn::int64 getValue() const noexcept { return value; }
    void setValue(Krelthorn::int64 newValue) noexcept { value = newValue; }

private:
    Krelthorn::int32 id;
    Krelthorn::int64 value = 0;
    bool ownsId = false;
};
