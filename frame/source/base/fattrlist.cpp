#include "frame/source/base/fattrlist.h"

#include <cstdlib>
#include <cstring>

using Krelthorn::int32;
using Krelthorn::int64;

CM_DEFINE_CLASS(FAttrBuffer, CmObject);

namespace {

// A malloc'd copy of a text, freed with std::free; null when memory runs out.
char* attrListCopyText(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

}  // namespace

bool FAttrList::advance(int32& index) noexcept {
    if (position < 0 || position >= getCount()) {
        position = 0;
        return false;
    }
    index = position++;
    return true;
}

// --- FIntList, FFloatList ---

int64 FIntList::at(int32 index) const {
    return index >= 0 && index < values.getCount() ? *values.at(index) : 0;
}

bool FIntList::next(int64& value) {
    int32 index = 0;
    if (!advance(index)) return false;
    value = *values.at(index);
    return true;
}

double FFloatList::at(int32 index) const {
    return index >= 0 && index < values.getCount() ? *values.at(index) : 0.0;
}

bool FFloatList::next(double& value) {
    int32 index = 0;
    if (!advance(index)) return false;
    value = *values.at(index);
    return true;
}

// --- FStringList ---

FStringList::~FStringList() {
    if (!owning) return;
    for (int32 i = 0; i < texts.getCount(); ++i)
        std::free(*texts.at(i));
}

CmObject* FStringList::clone() const {
    auto* copy = new FStringList(owning);
    copy->position = position;
    for (int32 i = 0; i < texts.getCount(); ++i) {
        // add copies for an owning list and shares pointers for a borrowing one.
        if (!copy->add(*texts.at(i))) {
            copy->releaseCount();
            return nullptr;
        }
    }
    return copy;
}

bool FStringList::add(const char* text) {
    if (!text) return false;
    if (!owning) return texts.add(const_cast<char*>(text));  // borrowed: never written or freed
    char* copy = attrListCopyText(text);
    if (!copy) return false;
    if (texts.add(copy)) return true;
    std::free(copy);
    return false;
}

bool FStringList::addTaken(char* block) {
    if (!block || !owning) return false;
    return texts.add(block);
}

const char* FStringList::at(int32 index) const {
    return index >= 0 && index < texts.getCount() ? *texts.at(index) : nullptr;
}

bool FStringList::next(Krelthorn::String& text) {
    int32 index = 0;
    if (!advance(index)) return false;
    return text.assignChars(*texts.at(index));
}

const char* FStringList::nextText() {
    int32 index = 0;
    return advance(index) ? *texts.at(index) : nullptr;
}

bool FStringList::makeOwning() {
    if (owning) return true;
    // Copy everything first, so that a failure leaves the list as it was.
    const int32 count = texts.getCount();
    char** copies = static_cast<char**>(
        std::calloc(count > 0 ? static_cast<std::size_t>(count) : 1, sizeof(char*)));
    if (!copies) return false;
    for (int32 i = 0; i < count; ++i) {
        copies[i] = attrListCopyText(*texts.at(i));
        if (!copies[i]) {
            for (int32 j = 0; j < i; ++j)
                std::free(copies[j]);
            std::free(copies);
            return false;
        }
    }
    for (int32 i = 0; i < count; ++i)
        *texts.at(i) = copies[i];
    std::free(copies);
    owning = true;
    return true;
}

// --- FObjectList, FSubList ---

FObjectList::FObjectList(bool owning) {
    objects.setOwnership(owning ? kCmOwning : kCmReferencesOnly);
}

FObjectList::FObjectList(const FObjectList& other) : FAttrList(other), objects(other.objects) {}

CmObject* FObjectList::next() {
    int32 index = 0;
    return advance(index) ? objects.at(index) : nullptr;
}

FSubList::FSubList() { nodes.setOwnership(kCmOwning); }

FSubList::FSubList(const FSubList& other) : FAttrList(other), nodes(other.nodes) {}

CmObject* FSubList::next() {
    int32 index = 0;
    return advance(index) ? nodes.at(index) : nullptr;
}
