#include "frame/source/collect/fconsole.h"

#include <cstdio>

#include "frame/source/base/cmstring.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"

using Krelthorn::int32;

namespace Krelthorn {

const TUID ITextWriter::iid = KRELTHORN_UID(0xEE539B22, 0x84C14E40, 0x92D6CA78, 0xC1D11323);

}  // namespace Krelthorn

CM_DEFINE_ABSTRACT_CLASS(FConsole, CmObject);

namespace {

constexpr int consoleFormatSize = 4096;

Krelthorn::FUnknown* consoleReceiver(FConsole* console) {
    return static_cast<Krelthorn::FUnknown*>(static_cast<CmObject*>(console));
}

}  // namespace

FConsole::FConsole(const FConsole& other) noexcept
    : CmObject(other),
      Krelthorn::ITextWriter(),
      foreground(other.foreground),
      background(other.background) {}

FConsole::~FConsole() { cancelDeferredWrites(); }

void FConsole::cancelDeferredWrites() {
    if (FMessenger* messenger = gMessenger) messenger->cancel(consoleReceiver(this));
}

Krelthorn::tresult FConsole::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::ITextWriter::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::ITextWriter*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

Krelthorn::tresult FConsole::writeText(const char* text) {
    deferWrite(this, text);
    return Krelthorn::kResultOk;
}

std::int32_t FConsole::handleMessage(FMessage* message) {
    if (!message || !message->hasName(kMsgDeferWrite)) return 0;
    CmObject* argument = message->getObject(kDeferWriteTextArgument);
    if (!argument || !argument->isA("CmString")) return -1;
    write(static_cast<CmString*>(argument)->getText());
    return 1;
}

void FConsole::newLine() { write("\n"); }

int32 FConsole::readLine(Krelthorn::String& line) {
    Krelthorn::String text;
    for (;;) {
        const char c = readChar();
        if (c == 0 || c == '\n') break;
        if (c == '\r') {
            readChar();  // the LF of CR LF
            break;
        }
        const char one[2] = {c, 0};
        if (!text.appendChars(one)) break;
    }
    line.adopt(text);
    return line.length();
}

void FConsole::getSize(Krelthorn::Point& /*size*/) {}

void FConsole::getCursorPosition(Krelthorn::Point& /*position*/) {}

void FConsole::swapColours() {
    const int32 previous = foreground;
    foreground = background;
    background = previous;
}

int32 FConsole::printV(const char* format, va_list arguments) {
    if (!format) return 0;
    char buffer[consoleFormatSize];
    if (std::vsnprintf(buffer, sizeof buffer, format, arguments) < 0) return 0;
    return write(buffer);
}

int32 FConsole::print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32 written = printV(format, arguments);
    va_end(arguments);
    return written;
}

int32 FConsole::writeBlocks(int32 count) {
    if (count <= 0) return 0;
    Krelthorn::String run(count, '\xDB');
    return write(run.getText());
}

void deferWrite(FConsole* console, const char* text) {
    if (!console || !text || !*text) return;
    FMessenger* messenger = gMessenger;
    if (!messenger) {
        console->write(text);
        return;
    }
    auto* message = new FMessage(kMsgDeferWrite);
    message->setObject(kDeferWriteTextArgument, new CmString(text), true);
    messenger->post(consoleReceiver(console), message);
}
