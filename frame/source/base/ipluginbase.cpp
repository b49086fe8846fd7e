#include "frame/source/base/ipluginbase.h"

namespace Krelthorn {

const TUID IPluginFactory::iid = KRELTHORN_UID(0xAD47E7E3, 0x4A974FE2, 0x88E4C286, 0xE2CDB63F);
const TUID IPluginFactory2::iid = KRELTHORN_UID(0xAE8BF444, 0x4D174AFC, 0x980FF1B6, 0x4445DC32);
const TUID IPluginBase::iid = KRELTHORN_UID(0x045EE74E, 0x244F44CE, 0x96DAAE1B, 0xB264D4F7);

}  // namespace Krelthorn
