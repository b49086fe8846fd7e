// Bytes from outside read into every value class as its binary form and as an attribute
// tree in binary form (what presets, projects and component states hold). The first
// byte picks the value class, the form, the byte order and whether the stream knows its
// length; the rest is the stored form.
//
// Checked for every input:
// - a binary read that answers true leaves no error on the archive; what it read is
//   written, read back into a new value of the same class (true, every byte taken) and
//   written again to the same bytes;
// - a value restored from any tree stores itself into a new tree from which a new value
//   of the same class restores the same number, range, text and binary form.
// No input may crash, overrun, leak or loop for ever; a huge stored count must not make
// the reader allocate what it claims.
//
// Layout: mode byte, stream bytes.
//   bit 0 byte order; bit 1 attribute tree instead of the binary form; bit 2 the stream
//   learns its end only by reaching it (binary form); bits 3-7 the value class (modulo
//   the number of classes, see kValueFormsMakers).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fstring.h"
#include "frame/source/gui/ufloattransformvalue.h"
#include "frame/source/gui/uintvalue.h"
#include "frame/source/gui/ustringlistvalue.h"
#include "frame/source/gui/ustringvalue.h"
#include "frame/source/gui/uvalue.h"
#include "frame/source/gui/uvalueproxy.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"

namespace {

// What an object's own read and write are given: the stream and nothing else.
class ValueFormsArchive : public FBinaryArchive {
public:
    ValueFormsArchive(FStream* stream, bool writing) : FBinaryArchive(stream, writing) {}
    bool writeObject(CmObject*, bool) override { return false; }
    CmObject* readObject(const char*, bool) override { return nullptr; }
};

// One value under test, with whatever it needs kept alive beside it (a proxy's source).
struct ValueFormsSubject {
    CmRef<UValue> source;  // goes after the value
    CmRef<UValue> value;
};

UValue* valueFormsByName(const char* name) {
    CmObject* made = createObjectByName(name);
    if (made && !made->isA("UValue")) {
        made->releaseCount();
        return nullptr;
    }
    return static_cast<UValue*>(made);
}

using ValueFormsMaker = ValueFormsSubject (*)();

ValueFormsSubject valueFormsNamed(const char* name) {
    return {{}, CmRef<UValue>(valueFormsByName(name))};
}

// Index order is part of the seed corpus: append, never reorder.
const ValueFormsMaker kValueFormsMakers[] = {
    [] { return valueFormsNamed("UValue"); },
    [] { return valueFormsNamed("UIntValue"); },
    [] { return valueFormsNamed("UIntDefValue"); },
    [] { return valueFormsNamed("UFloatValue"); },
    [] { return valueFormsNamed("UFloatDefValue"); },
    [] { return valueFormsNamed("USecondsValue"); },
    [] { return valueFormsNamed("URationalValue"); },
    [] { return valueFormsNamed("UDateValue"); },
    [] { return valueFormsNamed("UColorValue"); },
    [] { return valueFormsNamed("UProgressIntValue"); },
    [] { return valueFormsNamed("UStringValue"); },
    [] { return valueFormsNamed("UStringListValue"); },
    [] { return valueFormsNamed("URecentStringListValue"); },
    [] { return valueFormsNamed("UValueProxy"); },
    [] { return valueFormsNamed("UAliasValue"); },
    []() -> ValueFormsSubject { return {{}, CmRef<UValue>(new UYesNoValue)}; },
    []() -> ValueFormsSubject { return {{}, CmRef<UValue>(new UFloatTransformValue)}; },
    []() -> ValueFormsSubject { return {{}, CmRef<UValue>(new UValueSelector)}; },
    // A proxy reads and writes through its source.
    []() -> ValueFormsSubject {
        CmRef<UValue> source(new UStringListValue);
        CmRef<UValue> proxy(new UValueProxy(source.get()));
        return {source, proxy};
    },
};
constexpr std::size_t kValueFormsMakerCount = sizeof kValueFormsMakers / sizeof kValueFormsMakers[0];

std::vector<std::uint8_t> valueFormsWrite(UValue& value, std::int16_t byteOrder) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    ValueFormsArchive archive(stream.get(), true);
    if (!value.writeBinary(archive)) std::abort();
    const auto* data = static_cast<const std::uint8_t*>(stream->getData());
    return data ? std::vector<std::uint8_t>(data, data + stream->getSize())
                : std::vector<std::uint8_t>();
}

// What a value shows of itself: number, range, text and binary form.
struct ValueFormsState {
    std::int32_t number = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::vector<char> text;
    std::vector<std::uint8_t> stored;
};

ValueFormsState valueFormsStateOf(UValue& value, std::int16_t byteOrder) {
    ValueFormsState state;
    state.number = value.getInt();
    state.minimum = value.getMin();
    state.maximum = value.getMax();
    Krelthorn::String text;
    value.toString(text);
    const char* chars = text.getText();
    state.text.assign(chars, chars + std::strlen(chars));
    state.stored = valueFormsWrite(value, byteOrder);
    return state;
}

bool valueFormsSame(const ValueFormsState& a, const ValueFormsState& b) {
    return a.number == b.number && a.minimum == b.minimum && a.maximum == b.maximum &&
           a.text == b.text && a.stored == b.stored;
}

void valueFormsBinary(ValueFormsSubject& subject, std::size_t makerIndex, FStream& stream,
                      std::int16_t byteOrder) {
    ValueFormsArchive archive(&stream, false);
    const bool ok = subject.value->readBinary(archive);
    if (!ok) return;
    if (archive.getError() != kArchiveOk) std::abort();

    const std::vector<std::uint8_t> written = valueFormsWrite(*subject.value, byteOrder);
    ValueFormsSubject again = kValueFormsMakers[makerIndex]();
    std::vector<std::uint8_t> copy = written;
    CmRef<FMemoryStream> readBack(new FMemoryStream(copy.empty() ? nullptr : copy.data(),
                                                    static_cast<Krelthorn::int32>(copy.size())));
    readBack->byteOrder = byteOrder;
    ValueFormsArchive readArchive(readBack.get(), false);
    if (!again.value->readBinary(readArchive)) std::abort();
    if (readBack->tell() != static_cast<Krelthorn::int64>(written.size())) std::abort();
    if (valueFormsWrite(*again.value, byteOrder) != written) std::abort();
}

void valueFormsAttributes(ValueFormsSubject& subject, std::size_t makerIndex, FStream& stream,
                          std::int16_t byteOrder) {
    CmRef<FAttributes> tree(new FAttributes);
    {
        FBinaryObjectArchive archive(&stream, false);
        tree->readObject(archive);
    }
    subject.value->restoreAttributes(*tree);

    CmRef<FAttributes> stored(new FAttributes);
    subject.value->storeAttributes(*stored);
    ValueFormsSubject again = kValueFormsMakers[makerIndex]();
    again.value->restoreAttributes(*stored);
    if (!valueFormsSame(valueFormsStateOf(*subject.value, byteOrder),
                        valueFormsStateOf(*again.value, byteOrder)))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    const std::int16_t byteOrder = (mode & 1) ? 1 : 0;
    const std::size_t makerIndex = static_cast<std::size_t>(mode >> 3) % kValueFormsMakerCount;
    ValueFormsSubject subject = kValueFormsMakers[makerIndex]();
    if (!subject.value) return 0;  // a class this program does not have

    FuzzSupport::LentBytes lent(data + 1, size - 1);
    FMemoryStream& bytes = lent.getStream();
    bytes.byteOrder = byteOrder;
    if (mode & 2) {
        valueFormsAttributes(subject, makerIndex, bytes, byteOrder);
    } else if (mode & 4) {
        FuzzSupport::ForwardOnlyStream forwardOnly(bytes);
        valueFormsBinary(subject, makerIndex, forwardOnly, byteOrder);
    } else {
        valueFormsBinary(subject, makerIndex, bytes, byteOrder);
    }
    return 0;
}
