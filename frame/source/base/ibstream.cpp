#include "frame/source/base/ibstream.h"

namespace Krelthorn {

// FUID(0x0370E886, 0x26DD4BC6, 0xB52FDB02, 0x9A23CA01) in its stored byte order.
const TUID IBStream::iid = {static_cast<char>(0x86),
                            static_cast<char>(0xE8),
                            0x70,
                            0x03,
                            static_cast<char>(0xDD),
                            0x26,
                            static_cast<char>(0xC6),
                            0x4B,
                            static_cast<char>(0xB5),
                            0x2F,
                            static_cast<char>(0xDB),
                            0x02,
                            static_cast<char>(0x9A),
                            0x23,
                            static_cast<char>(0xCA),
                            0x01};

}  // namespace Krelthorn
