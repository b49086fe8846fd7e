#include "vizo/source/media/attributes/pstringidmediaattribute.h"

namespace KrMedia {

CmClassRecord PStringIDMediaAttribute::classRecord(
    "KrMedia::PStringIDMediaAttribute", &FStringIDAttribute::classRecord,
    []() -> CmObject* { return new PStringIDMediaAttribute; },
    static_cast<std::uint16_t>(sizeof(PStringIDMediaAttribute)));

PStringIDMediaAttribute::PStringIDMediaAttribute(const char* name, Krelthorn::uint16 storageBits,
                                                 Krelthorn::uint32 flags)
    : FStringIDAttribute(name, storageBits), attributeFlags(flags) {}

}  // namespace KrMedia
