#include "frame/source/gui/upen.h"

#include "frame/source/gui/uarchivefields.h"

CM_DEFINE_CLASS(UPen, CmObject);

UPen::UPen() noexcept : UPen(0) {}

UPen::UPen(std::int32_t colorIndex) noexcept : color(UColor::makeStandard(colorIndex)) {}

UPen::UPen(const UColor& line) noexcept : color(line) {}

UPen::UPen(const UPen& other) noexcept
    : CmObject(other),
      mode(other.mode),
      style(other.style),
      width(other.width),
      color(other.color),
      alpha(other.alpha),
      antialias(other.antialias) {}

UPen& UPen::operator=(const UPen& other) noexcept {
    mode = other.mode;
    style = other.style;
    width = other.width;
    color = other.color;
    alpha = other.alpha;
    antialias = other.antialias;
    return *this;
}

bool UPen::writeBinary(FBinaryArchive& archive) {
    if (!color.writeBinary(archive)) return false;
    UArchiveFields fields(archive);
    fields.write(mode);
    fields.write(style);
    fields.write(width);
    fields.write(alpha);
    fields.write(antialias);
    return fields.succeeded();
}

bool UPen::readBinary(FBinaryArchive& archive) {
    if (!color.readBinary(archive)) return false;
    UArchiveFields fields(archive);
    fields.read(mode);
    fields.read(style);
    fields.read(width);
    fields.read(alpha);
    fields.read(antialias);
    return fields.succeeded();
}
