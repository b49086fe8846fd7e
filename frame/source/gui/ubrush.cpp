#include "frame/source/gui/ubrush.h"

#include "frame/source/gui/uarchivefields.h"
#include "frame/source/storage/fattributes.h"

CmClassRecord UBrush::classRecord(
    "UBrush", &CmObject::classRecord, []() -> CmObject* { return new UBrush; },
    static_cast<std::uint16_t>(sizeof(UBrush)), UBrush::kClassVersion);

UBrush::UBrush() noexcept : UBrush(1) {}

UBrush::UBrush(std::int32_t colorIndex) noexcept : color(UColor::makeStandard(colorIndex)) {}

UBrush::UBrush(const UColor& fill) noexcept : color(fill) {}

UBrush::UBrush(CmObject* bitmap) noexcept : color(UColor::makeStandard(0)), patternBitmap(bitmap) {
    if (patternBitmap) patternBitmap->addRefCount();
}

UBrush::UBrush(const UBrush& other) noexcept
    : CmObject(other),
      mode(other.mode),
      pattern(other.pattern),
      color(other.color),
      patternBitmap(other.patternBitmap),
      alpha(other.alpha),
      antialias(other.antialias) {
    if (patternBitmap) patternBitmap->addRefCount();
}

UBrush& UBrush::operator=(const UBrush& other) noexcept {
    mode = other.mode;
    pattern = other.pattern;
    color = other.color;
    setPatternBitmap(other.patternBitmap);
    alpha = other.alpha;
    antialias = other.antialias;
    return *this;
}

UBrush::~UBrush() {
    if (patternBitmap) patternBitmap->releaseCount();
}

void UBrush::setPatternBitmap(CmObject* bitmap) noexcept {
    // The new reference first: the old and the new bitmap may be the same object with
    // only this brush's reference keeping it alive.
    if (bitmap) bitmap->addRefCount();
    CmObject* old = patternBitmap;
    patternBitmap = bitmap;
    if (old) old->releaseCount();
}

bool UBrush::operator==(const UBrush& other) const noexcept {
    return color == other.color && mode == other.mode && pattern == other.pattern &&
           alpha == other.alpha && antialias == other.antialias;
}

bool UBrush::writeBinary(FBinaryArchive& archive) {
    if (!color.writeBinary(archive)) return false;
    UArchiveFields fields(archive);
    fields.write(mode);
    fields.write(pattern);
    fields.write(alpha);
    fields.write(antialias);
    return fields.succeeded();
}

bool UBrush::readBinary(FBinaryArchive& archive) {
    if (!color.readBinary(archive)) return false;
    UArchiveFields fields(archive);
    fields.read(mode);
    fields.read(pattern);
    fields.read(alpha);
    if (archive.getVersion() >= 2) {
        fields.read(antialias);
    } else {
        antialias = false;
    }
    return fields.succeeded();
}

bool UBrush::storeAttributes(FAttributes& attributes) {
    attributes.storeMember("Color", &color);
    attributes.setInt("Mode", mode);
    attributes.setInt("Pattern", pattern);
    attributes.setInt("Antialias", antialias ? 1 : 0);
    attributes.setFloat("Alpha", alpha);
    return true;
}

bool UBrush::restoreAttributes(FAttributes& attributes) {
    if (attributes.getSubAttributes("Color")) attributes.restoreMember("Color", &color);
    attributes.getInt16("Mode", mode);
    attributes.getInt16("Pattern", pattern);
    attributes.getFloat("Alpha", alpha);
    attributes.getBool("Antialias", antialias);
    return true;
}
