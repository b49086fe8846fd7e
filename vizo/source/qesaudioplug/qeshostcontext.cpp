#include "vizo/source/qesaudioplug/qeshostcontext.h"

#include <atomic>

#include "frame/source/base/uhostapplication.h"
#include "platform/text/codepage.h"

namespace {

std::atomic<Krelthorn::FUnknown*> qhcProgramContext{nullptr};

}  // namespace

Krelthorn::FUnknown* getProgramHostContext() noexcept {
    if (Krelthorn::FUnknown* context = qhcProgramContext.load(std::memory_order_acquire))
        return context;
    return UHostApplication::program().getHostContext();
}

Krelthorn::FUnknown* setProgramHostContext(Krelthorn::FUnknown* context) noexcept {
    Krelthorn::FUnknown* old = getProgramHostContext();
    qhcProgramContext.store(context, std::memory_order_release);
    return old;
}

QesHostContext& QesHostContext::program() {
    static QesHostContext* const context = new QesHostContext;
    return *context;
}

void QesHostContext::install() noexcept {
    Krelthorn::FUnknown* current = getProgramHostContext();
    if (current == static_cast<Krelthorn::FUnknown*>(this)) return;
    previous = current;
    setProgramHostContext(this);
}

Krelthorn::tresult QesHostContext::queryInterface(const Krelthorn::TUID iid, void** obj) noexcept {
    if (!obj) return Krelthorn::kInvalidArgument;
    // The earlier context's interfaces come first, so that nothing is answered twice.
    if (previous && previous != static_cast<Krelthorn::FUnknown*>(this)) {
        try {
            if (previous->queryInterface(iid, obj) == Krelthorn::kResultOk)
                return Krelthorn::kResultOk;
        } catch (...) {
        }
    }
    if (Krelthorn::uidEquals(iid, Krelthorn::Qes::IHostApplication::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::Qes::IHostApplication*>(this);
        return Krelthorn::kResultOk;
    }
    *obj = nullptr;
    return Krelthorn::kNoInterface;
}

Krelthorn::tresult QesHostContext::getName(char16_t* name) noexcept {
    if (!name) return Krelthorn::kInvalidArgument;
    const char* text = UHostApplication::program().getName();
    Krelthorn::int32 i = 0;
    for (; text && text[i] && i < kNameSize - 1; ++i)
        name[i] = Platform::ansiCharToUnicode(text[i]);
    name[i] = 0;
    return Krelthorn::kResultOk;
}

Krelthorn::tresult QesHostContext::createInstance(Krelthorn::TUID /*cid*/,
                                                  Krelthorn::TUID /*interfaceId*/,
                                                  void** /*obj*/) noexcept {
    return Krelthorn::kResultFalse;
}
