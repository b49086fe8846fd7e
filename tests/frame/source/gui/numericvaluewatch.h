#pragma once
// Test support for the numeric values: a watch that counts what a value tells its
// dependents (changes, delivered at once) and its target (edits), and small helpers for
// their text and stored forms.
//
// Test programs build as unity builds: everything here is inline and in NumericTest.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/gui/uvalue.h"
#include "frame/source/storage/fattributes.h"

namespace NumericTest {

// Records every update it receives.
class Recorder : public CmObject {
public:
    void update(CmObject* changedObject, std::int32_t message) override {
        if (changedObject) messages.push_back(message);
    }
    int count(std::int32_t message) const {
        int n = 0;
        for (std::int32_t m : messages) n += m == message ? 1 : 0;
        return n;
    }
    std::vector<std::int32_t> messages;
};

// Watches one value: its changes reach `dependent` at once, its edits reach `target`.
// Declare the watch before the value, so that it outlives the value's last notice.
struct Watch {
    Recorder dependent;
    Recorder target;

    void attach(UValue& value) {
        value.addDependent(&dependent);
        value.setImmediateNotify(true);
        value.setTarget(&target, 7, false);
    }
    int changes() const { return dependent.count(kCmChanged); }
    int edits() const { return target.count(kCmChanged); }
    void reset() {
        dependent.messages.clear();
        target.messages.clear();
    }
};

inline std::string textOf(const UValue& value) {
    Krelthorn::String text;
    value.toString(text);
    return text.getText() ? text.getText() : "";
}

// Attribute trees made here are owned by the caller's holder.
inline CmRef<FAttributes> storedAttributes(UValue& value) {
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(value.storeAttributes(*attributes));
    return attributes;
}

}  // namespace NumericTest
