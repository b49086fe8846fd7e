// Lines "name=value" from outside become the entries of a module's cache section in the
// settings, which the component registry then reads back as the module's classes (the
// settings file is the user's to edit). No input may crash, overrun, leak or loop for
// ever, whatever counts and texts the section claims. The module is never loaded: its
// file does not exist.

#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fmodule.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/fnpath.h"
#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    CmRef<FDefaultPool> pool(new FDefaultPool);
    FDefaults* section = pool->getSection("Components\\Fuzzed", FModuleScanner::kCacheIndex, true);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0)
            section->setString(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str());
        start = end + 1;
    }

    FComponentRegistry registry("Components");
    registry.setDefaultPool(pool.get());
    const FNPath path("\\nonexistent\\fuzzed\\Fuzzed.so", kPathFile);
    CmRef<FModule> module(new FModule(&path));
    registry.restoreItem(*section, module.get());
    // Whatever was registered answers its questions.
    for (std::int32_t i = 0; i < registry.getDescriptions().getCount(); ++i) {
        auto* description = static_cast<FComponentDescription*>(registry.getDescriptions().at(i));
        (void)registry.findDescription(description->getCategory(), description->getClassNameText());
        (void)description->getVendor();
    }
    return 0;
}
