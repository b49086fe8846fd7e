#include "frame/source/base/ibstream.h"

namespace Krelthorn {

const TUID IBStream::iid = KRELTHORN_UID(0x0370E886, 0x26DD4BC6, 0xB52FDB02, 0x9A23CA01);

}  // namespace Krelthorn
