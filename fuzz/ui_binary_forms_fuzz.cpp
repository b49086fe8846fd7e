// Bytes from outside read by the binary forms of the user-interface records: colour,
// brush, pen, model name, rectangle, point and key binding. The first byte picks the byte order, the reader, the class
// version the archive reports, and whether the record is read on its own or as an
// object of a binary object archive; the rest is the stored form.
//
// Each answer is checked: true only with the archive free of errors, false only with an
// error on it; a record that read is written and read back equal in every stored field.
// No input may crash, overrun, leak or loop for ever.
//
// Layout: mode byte, stream bytes.
//   bit 0 byte order, bits 1-3 reader (colour, brush, pen, model, rectangle, point, key
//   binding; 7 is the model again), bits 4-5 class version (0-3), bit 6 read through a
//   binary object archive.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/gmodel.h"
#include "frame/source/gui/ubrush.h"
#include "frame/source/gui/ucolor.h"
#include "frame/source/gui/upen.h"
#include "frame/source/gui/upoint.h"
#include "frame/source/gui/urect.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"

namespace {

// What an object archive sets while an object reads: the stream and a class version.
class UiFormsFuzzArchive : public FBinaryArchive {
public:
    UiFormsFuzzArchive(FStream* stream, bool writing, std::int32_t classVersion)
        : FBinaryArchive(stream, writing) {
        setVersion(classVersion);
    }
    bool writeObject(CmObject*, bool) override { return false; }
    CmObject* readObject(const char*, bool) override { return nullptr; }
};

bool uiFormsSameColor(const UColor& a, const UColor& b) {
    return a.getPaletteIndex() == b.getPaletteIndex() && a.getRed() == b.getRed() &&
           a.getGreen() == b.getGreen() && a.getBlue() == b.getBlue();
}

// Floats compare by their bits (a stored -0 must come back as -0); any not-a-number
// matches another.
bool uiFormsSameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool uiFormsSame(CmObject& a, CmObject& b) {
    if (a.isA("UBrush")) {
        auto& x = static_cast<UBrush&>(a);
        auto& y = static_cast<UBrush&>(b);
        return uiFormsSameColor(x.getColor(), y.getColor()) && x.getMode() == y.getMode() &&
               x.getPattern() == y.getPattern() && uiFormsSameFloat(x.getAlpha(), y.getAlpha()) &&
               x.getAntialias() == y.getAntialias();
    }
    if (a.isA("UPen")) {
        auto& x = static_cast<UPen&>(a);
        auto& y = static_cast<UPen&>(b);
        return uiFormsSameColor(x.getColor(), y.getColor()) && x.getMode() == y.getMode() &&
               x.getStyle() == y.getStyle() && x.getWidth() == y.getWidth() &&
               uiFormsSameFloat(x.getAlpha(), y.getAlpha()) && x.getAntialias() == y.getAntialias();
    }
    if (a.isA("URect")) {
        return static_cast<const Krelthorn::Rect&>(static_cast<URect&>(a)) ==
               static_cast<const Krelthorn::Rect&>(static_cast<URect&>(b));
    }
    if (a.isA("UPoint")) {
        auto& x = static_cast<UPoint&>(a);
        auto& y = static_cast<UPoint&>(b);
        return x.x == y.x && x.y == y.y;
    }
    if (a.isA("GKeyCommand")) {
        auto& x = static_cast<GKeyCommand&>(a);
        auto& y = static_cast<GKeyCommand&>(b);
        return std::strcmp(x.getCategory().getText(), y.getCategory().getText()) == 0 &&
               std::strcmp(x.getName().getText(), y.getName().getText()) == 0 &&
               x.getKey().character == y.getKey().character && x.getKey().key == y.getKey().key &&
               x.getKey().modifiers == y.getKey().modifiers && x.getPackedKey() == y.getPackedKey();
    }
    if (a.isA("GModel")) {
        const char* x = static_cast<GModel&>(a).getName().getText();
        const char* y = static_cast<GModel&>(b).getName().getText();
        return std::strcmp(x ? x : "", y ? y : "") == 0;
    }
    return uiFormsSameColor(static_cast<UColor&>(a), static_cast<UColor&>(b));
}

CmObject* uiFormsMake(std::uint8_t reader) {
    switch (reader) {
        case 0: return new UColor;
        case 1: return new UBrush;
        case 2: return new UPen;
        case 4: return new URect;
        case 5: return new UPoint;
        case 6: return new GKeyCommand;
        default: return new GModel;
    }
}

const char* const kUiFormsClassNames[] = {"UColor", "UBrush", "UPen",  "GModel",
                                          "URect",  "UPoint", "GKeyCommand", "GModel"};

// Writes the record and reads it back at the current class version; it must come back
// equal.
void uiFormsCheckRoundTrip(CmObject& object, std::int16_t byteOrder, std::uint8_t reader) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    {
        UiFormsFuzzArchive writer(stream.get(), true, 0);
        if (!object.writeBinary(writer)) std::abort();
    }
    stream->rewind();
    CmRef<CmObject> again(uiFormsMake(reader));
    UiFormsFuzzArchive readerArchive(stream.get(), false,
                                     reader == 1 ? UBrush::kClassVersion : 0);
    if (!again->readBinary(readerArchive)) std::abort();
    if (!uiFormsSame(object, *again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    const std::int16_t byteOrder = (mode & 1) ? 1 : 0;
    const auto reader = static_cast<std::uint8_t>((mode >> 1) & 7);
    const std::int32_t version = (mode >> 4) & 3;
    FuzzSupport::LentBytes lent(data + 1, size - 1);
    FMemoryStream& stream = lent.getStream();
    stream.byteOrder = byteOrder;

    if (mode & 64) {
        FBinaryObjectArchive archive(&stream, false);
        for (std::size_t reads = 0; reads <= size; ++reads) {
            if (stream.tell() >= stream.getSize() || archive.getError() != 0) break;
            CmRef<CmObject> object(archive.readObject(kUiFormsClassNames[reader]));
            if (object && archive.getError() != 0) std::abort();
        }
        return 0;
    }

    CmRef<CmObject> object(uiFormsMake(reader));
    UiFormsFuzzArchive archive(&stream, false, version);
    const bool ok = object->readBinary(archive);
    const bool clean = archive.getError() == kArchiveOk;
    if (ok != clean) std::abort();
    if (ok) uiFormsCheckRoundTrip(*object, byteOrder, reader);
    return 0;
}
