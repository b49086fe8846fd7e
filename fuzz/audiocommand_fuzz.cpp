// Bytes from outside restored as a replace command or as an audio clip with an edit
// history. The first byte is the mode: bit 0 the byte order, bit 1 lends the bytes as an
// expanding compression stream delivers them (no length known ahead), bits 2-3 the form:
// 0 a replace command through a reading binary object archive, 1 a clip through one,
// 2 the binary form of an attribute tree, 3 an XML attribute document (root "Clip"); a
// tree is restored both into a replace command and into a clip.
//
// A command read on its own keeps a clip pointer into what the reader made, so it is
// handed no clip before it is used. A clip's history entries must all hold commands that
// point back at the clip; both are written in both forms again, which must read back
// with as many entries. Commands are never executed here: their clusters name files
// from the input. No input may crash, overrun, leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiocommand.h"
#include "vizo/source/audio/paudioreplacecommand.h"
#include "vizo/source/audiofile/audiocluster.h"

namespace {

void fzAcmdCheck(bool condition) {
    if (!condition) std::abort();
}

// What the edit history asks of a command without touching files.
void fzAcmdAsk(PAudioCommand& command) {
    (void)command.getName();
    (void)command.isLengthChanging();
    (void)command.getUndoCluster();
    PAudioEditData entry(&command, command.getStartFrame());
    fzAcmdCheck(entry.span(true) >= 0);
    (void)entry.span(false);
}

// Writes the command in both forms and reads it back; the counts must survive.
void fzAcmdCommandRoundTrips(PAudioReplaceCommand& command, std::int16_t byteOrder) {
    // Checked while the reader, which holds the clip the command names, still lives.
    const FuzzSupport::BinaryRoundTrip again = FuzzSupport::binaryRoundTrip(
        command, byteOrder, "PAudioReplaceCommand", [&command](CmObject* object) {
            auto* read = static_cast<PAudioReplaceCommand*>(object);
            fzAcmdCheck(read->getStartFrame() == command.getStartFrame());
            fzAcmdCheck(read->getFrames() == command.getFrames());
            fzAcmdCheck(read->getFramesInserted() == command.getFramesInserted());
            fzAcmdCheck(read->getInsertedFrames() == command.getInsertedFrames());
            fzAcmdCheck(read->getFlags() == command.getFlags());
            read->setClip(nullptr);
        });
    if (again.written) fzAcmdCheck(again.readOk);
    CmRef<FAttributes> node(new FAttributes);
    if (!command.storeAttributes(*node)) return;
    CmRef<PAudioReplaceCommand> restored(new PAudioReplaceCommand);
    fzAcmdCheck(restored->restoreAttributes(*node));
    fzAcmdCheck(restored->getInsertedFrames() == command.getInsertedFrames());
    fzAcmdCheck(restored->getFramesInserted() == command.getFramesInserted());
    restored->setClip(nullptr);
}

void fzAcmdUseCommand(PAudioReplaceCommand& command, std::int16_t byteOrder) {
    // The clip the reader made may be gone with the reader.
    command.setClip(nullptr);
    fzAcmdAsk(command);
    fzAcmdCommandRoundTrips(command, byteOrder);
    // Without a clip every step fails cleanly.
    command.executeWithoutUndo();
    fzAcmdCheck(command.hasOption(MCommand::kAbortMacro) || command.isDeactivated());
}

void fzAcmdCheckHistory(PAudioClip& clip) {
    const CmLinkedList& history = clip.getEditHistory();
    for (Krelthorn::int32 i = 0; i < history.getCount(); ++i) {
        CmObject* element = history.at(i);
        fzAcmdCheck(element && element->isA("PAudioEditData"));
        PAudioCommand* command = static_cast<PAudioEditData*>(element)->getCommand();
        fzAcmdCheck(command && command->getClip() == &clip);
        fzAcmdAsk(*command);
    }
}

void fzAcmdClipRoundTrips(PAudioClip& clip, std::int16_t byteOrder) {
    const Krelthorn::int32 entries = clip.getEditHistory().getCount();
    const FuzzSupport::BinaryRoundTrip again =
        FuzzSupport::binaryRoundTrip(clip, byteOrder, "PAudioClip");
    if (again.written) {
        fzAcmdCheck(again.readOk);
        auto& read = static_cast<PAudioClip&>(*again.object);
        fzAcmdCheck(read.getEditHistory().getCount() == entries);
        fzAcmdCheckHistory(read);
    }
    CmRef<FAttributes> node(new FAttributes);
    if (!clip.storeAttributes(*node)) return;
    CmRef<PAudioClip> restored(new PAudioClip);
    fzAcmdCheck(restored->restoreAttributes(*node));
    node.reset();
    fzAcmdCheck(restored->getEditHistory().getCount() == entries);
    fzAcmdCheckHistory(*restored);
}

void fzAcmdUseClip(PAudioClip& clip, std::int16_t byteOrder) {
    fzAcmdCheckHistory(clip);
    fzAcmdClipRoundTrips(clip, byteOrder);
}

// Restores a command and a clip from one tree.
void fzAcmdFromTree(FAttributes& node, std::int16_t byteOrder) {
    CmRef<PAudioReplaceCommand> command(new PAudioReplaceCommand);
    fzAcmdCheck(command->restoreAttributes(node));
    node.rewindQueues();
    CmRef<PAudioClip> clip(new PAudioClip);
    const bool restored = clip->restoreAttributes(node);
    fzAcmdUseCommand(*command, byteOrder);
    if (restored) {
        fzAcmdUseClip(*clip, byteOrder);
    } else {
        fzAcmdCheck(clip->getCluster() == nullptr);
    }
}

}  // namespace

// The binary attribute-tree reader itself can be led into a reference ring between its
// placeholder records (see cluster_fuzz.cpp); those nodes stay out of the leak report.
extern "C" const char* __lsan_default_suppressions() { return "leak:FAttributesBinaryReader\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    FuzzSupport::ArchiveInput input(data, size);
    const std::uint8_t mode = input.getMode();
    FStream* source = input.getSource((mode & 2) != 0);
    const std::int16_t byteOrder = input.getStream().byteOrder;

    const int kind = (mode >> 2) & 3;
    switch (kind) {
        case 0: {
            // The clip pointer is set aside while the reader still holds what it names.
            const CmRef<CmObject> read = FuzzSupport::readArchivedObject(
                source, "PAudioReplaceCommand", [](CmObject* object) {
                    if (object->isA("PAudioReplaceCommand"))
                        static_cast<PAudioCommand*>(object)->setClip(nullptr);
                });
            if (!read || !read->isA("PAudioReplaceCommand")) return 0;
            fzAcmdUseCommand(*static_cast<PAudioReplaceCommand*>(read.get()), byteOrder);
            break;
        }
        case 1: {
            CmRef<CmObject> read = FuzzSupport::readArchivedObject(source, "PAudioClip");
            if (!read || !read->isA("PAudioClip")) return 0;
            auto* clip = static_cast<PAudioClip*>(read.get());
            if (!clip->getCluster()) return 0;
            fzAcmdUseClip(*clip, byteOrder);
            break;
        }
        default: {
            const CmRef<FAttributes> node =
                FuzzSupport::readAttributeTree(source, kind != 2, "Clip");
            if (!node) return 0;
            fzAcmdFromTree(*node, byteOrder);
            break;
        }
    }
    return 0;
}
