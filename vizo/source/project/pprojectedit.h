#pragma once
// PProjectEdit: the object through which anything outside the project model (a
// component through Krelthorn::IProjectEdit2, the root's edit listeners) changes a
// project. Every edit becomes one of the model's own undoable commands, handed on by
// the edit's mode:
//   0 collect: appended to the edit's macro; the commit runs and records the macro as one
//     undo step (nothing when it holds nothing);
//   1 perform: run at once outside the history and appended when it ended undoable; the
//     commit records the macro as one already performed step;
//   2 direct: run at once outside the history and released; a commit records nothing
//     (and drops what was collected before the switch);
//   any other value: released without running.
// The first command handed on opens the macro; the commit closes it, so one edit object
// serves edit after edit. The mode stays across commits.
//
// Arguments that arrive as interface pointers are unwrapped only when they are the
// program's own objects (cmObjectBehind); anything else is answered with
// kInvalidArgument and changes nothing.
//
// References: the edit holds one reference to its macro; a copy shares the macro with a
// reference of its own. Destroying the edit drops what was not committed.
//
// Threading: UI thread only; the object holds no lock.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/iprojectedit.h"

class MCommand;
class MMacroCommand;

class PProjectEdit : public Krelthorn::IProjectEdit2, public CmObject {
    CM_DECLARE_CLASS(PProjectEdit, CmObject)
public:
    // The modes.
    static constexpr std::int32_t kCollected = 0;
    static constexpr std::int32_t kExecuted = 1;
    static constexpr std::int32_t kDirect = 2;

    // The paste-flag bits of MRoot::pasteRange that pasteRange's options select, option
    // bit 0x1 first.
    static constexpr std::uint32_t kPasteFlagForOption[6] = {0x1, 0x10, 0x80, 0x100, 0x800, 0x1000};
    // The mode the root's paste and range copy run in for an outside edit.
    static constexpr std::int32_t kRangeMode = 2;

    // Mode 0, nothing collected.
    PProjectEdit() noexcept = default;
    // Mode, mode at opening and the macro, with a reference of its own.
    PProjectEdit(const PProjectEdit& other);
    PProjectEdit& operator=(const PProjectEdit&) = delete;
    // Drops what was not committed.
    ~PProjectEdit() override;

    // --- FUnknown (both parts) ---
    // Either interface identifier gives the interface part with a reference; anything
    // else goes to CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- Krelthorn::IProjectEdit2 ---
    Krelthorn::tresult setEditMode(Krelthorn::int32 newMode) noexcept override;
    Krelthorn::tresult commitEdit(Krelthorn::FUnknown* project, const char* description) noexcept override;
    Krelthorn::tresult insertEvent(Krelthorn::FUnknown* context, Krelthorn::FUnknown* event) noexcept override;
    Krelthorn::tresult removeEvent(Krelthorn::FUnknown* context, Krelthorn::FUnknown* event) noexcept override;
    Krelthorn::tresult moveEvent(Krelthorn::FUnknown* fromContext, Krelthorn::FUnknown* toContext,
                                 Krelthorn::FUnknown* event) noexcept override;
    Krelthorn::tresult moveTrack(Krelthorn::FUnknown* context, Krelthorn::FUnknown* track,
                                 Krelthorn::int32 index) noexcept override;
    Krelthorn::tresult copyRange(Krelthorn::FUnknown* project, double start, double end,
                                 Krelthorn::FUnknown** matrix) noexcept override;
    Krelthorn::tresult pasteRange(Krelthorn::FUnknown* project, Krelthorn::FUnknown* matrix,
                                  double position, Krelthorn::int32 options) noexcept override;
    Krelthorn::tresult insertTime(Krelthorn::FUnknown* project, double position,
                                  double length) noexcept override;
    Krelthorn::tresult removeRange(Krelthorn::FUnknown* project, double start, double end,
                                   bool closeGap) noexcept override;
    Krelthorn::tresult addCommand(Krelthorn::IProjectEditCommand* command) noexcept override;

    // --- inside the program ---
    // Hands the command on by the mode (see above); takes over the caller's reference.
    // Nothing for none.
    void addCommand(MCommand* command);
    std::int32_t getMode() const noexcept { return mode; }
    // The mode in force when the open macro was opened.
    std::int32_t getModeAtOpening() const noexcept { return modeAtOpening; }
    // The open macro (borrowed); with `create` an empty one is opened when none is.
    MMacroCommand* getCommand(bool create = false);
    // Closes the open macro and hands its reference to the caller; none when none is open.
    [[nodiscard]] MMacroCommand* takeCommand() noexcept;
    // For the root's edit listeners: sets the mode without the open-macro check and puts
    // a command the caller has already dealt with by that mode (collected only, or
    // already executed) into the macro, without running it. Takes over the reference.
    void setCommand(MCommand* command, std::int32_t newMode);

    // The root's paste flags for pasteRange's options; bits above 0x20 are dropped.
    static std::uint32_t pasteFlagsFromOptions(Krelthorn::int32 options) noexcept;

private:
    // Appends to the macro, opening it (and noting the mode) when none is open; takes
    // over the reference.
    void collect(MCommand* command);

    std::int32_t mode = kCollected;
    std::int32_t modeAtOpening = kCollected;
    MMacroCommand* macro = nullptr;  // one reference; none while no edit is open
};
