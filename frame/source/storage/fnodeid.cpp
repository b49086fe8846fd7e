#include "frame/source/storage/fnodeid.h"

#include <cstdint>
#include <vector>

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::String;

CM_DEFINE_CLASS(FNodeID, FMemoryStream);

namespace {

int32 nodeIdSwapped(int32 value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return static_cast<int32>((bits >> 24) | ((bits >> 8) & 0xFF00u) | ((bits << 8) & 0xFF0000u) |
                              (bits << 24));
}

}  // namespace

bool FNodeID::readRecordText(String& text) {
    int32 length = 0;
    if (!readInt32(length) || length < 0) return false;
    text = String();
    if (length == 0) return true;
    // Checked against what is left, so a hostile length costs no memory.
    if (length > getSize() - tell()) return false;
    std::vector<char> bytes(static_cast<std::size_t>(length));
    if (readRaw(bytes.data(), length) != length || bytes.back() != 0) return false;
    if (length > 1) text.assignChars(bytes.data(), length - 1);
    return true;
}

bool FNodeID::getPath(String& out, bool includeFirst) {
    out = String();
    const Krelthorn::int16 savedOrder = byteOrder;
    rewind();
    bool ok = false;
    int32 tag = 0;
    if (readInt32(tag)) {
        if (tag != kRecordTag && nodeIdSwapped(tag) == kRecordTag) {
            byteOrder = byteOrder == 0 ? 1 : 0;
            tag = kRecordTag;
        }
        String path;
        String text;
        ok = tag == kRecordTag && readRecordText(text);
        if (ok && includeFirst) path.adopt(text);
        while (ok && readInt32(tag) && tag == kRecordTag) {
            if (!readRecordText(text)) {
                ok = false;
                break;
            }
            if (path.length() > 0) path.appendChars("\\");
            path.append(text);
        }
        if (ok) out.adopt(path);
    }
    byteOrder = savedOrder;
    return ok;
}
