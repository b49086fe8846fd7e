#pragma once
// FConsole: the abstract text console (output with colours and cursor control, line
// input), and Krelthorn::ITextWriter, the face through which other components write to
// it. deferWrite hands a text to the console through the program's messenger, so any
// thread may write: the text is written on the thread that delivers posted messages
// (the UI thread).
//
// Threading: deferWrite and writeText may be called from any thread. Every other
// operation belongs to the thread that owns the console, which is also the thread that
// delivers the messenger's posted messages. Destroying a console cancels the writes
// still posted to it.

#include <cstdarg>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/point.h"

namespace Krelthorn {

// Slot order after the three of FUnknown: writeText. Part of the binary interface.
class ITextWriter : public FUnknown {
public:
    // Writes the text later, on the console's thread (see deferWrite).
    virtual tresult writeText(const char* text) = 0;

    // FUID(0xEE539B22, 0x84C14E40, 0x92D6CA78, 0xC1D11323)
    static const TUID iid;

protected:
    ~ITextWriter() = default;
};

}  // namespace Krelthorn

// The name of the posted message and of its text argument.
inline constexpr const char* kMsgDeferWrite = "DeferWrite";
inline constexpr const char* kDeferWriteTextArgument = "CmString";

class FConsole : public CmObject, public Krelthorn::ITextWriter {
    CM_DECLARE_ABSTRACT_CLASS(FConsole, CmObject)
public:
    // Colour indices: 7 on 0 (light grey on black).
    FConsole() noexcept = default;
    FConsole(const FConsole& other) noexcept;
    FConsole& operator=(const FConsole&) = delete;
    // Cancels the writes still posted to this console.
    ~FConsole() override;

    // ITextWriter::iid gives the writer face with a reference added; everything else as
    // the root object.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    Krelthorn::tresult writeText(const char* text) override;

    // "DeferWrite" with its text: writes it, 1. Without the text: -1. Anything else: 0.
    std::int32_t handleMessage(FMessage* message) override;

    // Characters written.
    virtual Krelthorn::int32 write(const char* text) = 0;
    // A single LF.
    virtual void newLine();
    // 0 when there is nothing to read.
    virtual char readChar() = 0;
    // Reads into `line` until CR (the character after it, normally LF, is read and
    // dropped), LF or a 0 character; answers the length. LF ends a line too because
    // terminals deliver the Enter key as LF.
    virtual Krelthorn::int32 readLine(Krelthorn::String& line);
    virtual bool isInteractive() { return false; }
    // Width and height in characters; unchanged here.
    virtual void getSize(Krelthorn::Point& size);
    virtual void clear() {}
    virtual void clearLine(Krelthorn::int32 /*row*/) {}
    virtual void setForeground(Krelthorn::int32 colour) { foreground = colour; }
    virtual void setBackground(Krelthorn::int32 colour) { background = colour; }
    virtual void swapColours();
    // Unchanged here.
    virtual void getCursorPosition(Krelthorn::Point& position);
    virtual void setCursorPosition(const Krelthorn::Point& /*position*/) {}
    virtual void showCursor(bool /*visible*/) {}
    virtual bool isCursorVisible() { return true; }
    // 0 thin, 1 half, 2 full cell; other kinds keep the size.
    virtual void setCursorSize(Krelthorn::int32 /*kind*/) {}
    // Formats into 4096 bytes (longer output is cut) and writes; characters written.
    virtual Krelthorn::int32 printV(const char* format, va_list arguments);
    // A run of full-block characters, as progress bars draw: character 219 of the
    // console's code page here; a terminal draws its own block.
    virtual Krelthorn::int32 writeBlocks(Krelthorn::int32 count);

    Krelthorn::int32 print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Krelthorn::int32 getForeground() const noexcept { return foreground; }
    Krelthorn::int32 getBackground() const noexcept { return background; }

protected:
    // Takes this console's posted writes out of the messenger. Derived consoles call it
    // first in their destructors, so that no delivery reaches a half-destroyed console.
    void cancelDeferredWrites();

private:
    Krelthorn::int32 foreground = 7;
    Krelthorn::int32 background = 0;
};

// Writes the text on the console's thread: at once while the program has no messenger,
// otherwise posted as "DeferWrite" with the text copied into a CmString argument.
// Nothing for a null console or an empty text.
void deferWrite(FConsole* console, const char* text);
