// Bytes from outside as the stored form of an offline process command. The first byte
// is the mode: bit 0 the byte order, bit 1 lends the bytes as an expanding compression
// stream delivers them (no length known ahead), bits 2-3 the form: 0 the bytes are a
// "Process" block handed to a command as its attribute, 1 a process command through a
// reading binary object archive, 2 the binary form of an attribute tree, 3 an XML
// attribute document (root "Command"), each restored into a process command.
//
// A restored command is asked what the edit history asks (its name, whether it can be
// redone, which loads the process from the block), written in both forms again and read
// back, which must keep its name, and executed without a clip, which must change
// nothing. No input may crash, read past the block, leak or loop for ever.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/audio/paudioprocesscommand.h"
#include "vizo/source/audioprocess/paudioprocess.h"

namespace {

void fzProcCheck(bool condition) {
    if (!condition) std::abort();
}

// A process the stored blocks of the corpus name: it only keeps a setting of its own.
class FzProcBlockProcess : public PAudioProcess {
    CM_DECLARE_CLASS(FzProcBlockProcess, PAudioProcess)
public:
    FzProcBlockProcess() : PAudioProcess("Fuzz Gain") {}
    FzProcBlockProcess(const FzProcBlockProcess&) = default;

    bool run(FPath*) override { return false; }
    bool readBinary(FBinaryArchive& archive) override {
        return PAudioProcess::readBinary(archive) && archive.getStream()->readInt32(setting);
    }
    bool writeBinary(FBinaryArchive& archive) override {
        return PAudioProcess::writeBinary(archive) && archive.getStream()->writeInt32(setting);
    }

    Krelthorn::int32 setting = 0;
};

CM_DEFINE_CLASS(FzProcBlockProcess, PAudioProcess);

// Both stored forms again; the name must survive each.
void fzProcRoundTrips(PAudioProcessCommand& command, std::int16_t byteOrder) {
    const std::string name = command.getName().getText();
    // The clip the reader made goes with the reader.
    const FuzzSupport::BinaryRoundTrip again = FuzzSupport::binaryRoundTrip(
        command, byteOrder, "PAudioProcessCommand",
        [](CmObject* read) { static_cast<PAudioCommand*>(read)->setClip(nullptr); });
    if (again.written) {
        fzProcCheck(again.readOk);
        auto* read = static_cast<PAudioProcessCommand*>(again.object.get());
        fzProcCheck(name == read->getName().getText());
    }
    CmRef<FAttributes> node(new FAttributes);
    if (!command.storeAttributes(*node)) return;
    CmRef<PAudioProcessCommand> restored(new PAudioProcessCommand);
    fzProcCheck(restored->restoreAttributes(*node));
    restored->setClip(nullptr);
    fzProcCheck(name == restored->getName().getText());
}

void fzProcUse(PAudioProcessCommand& command, std::int16_t byteOrder) {
    // The clip the reader made may be gone with the reader.
    command.setClip(nullptr);
    (void)command.getName();
    const bool redoable = command.isRedoable();
    PAudioProcess* live = command.loadProcess();
    fzProcCheck(redoable == (live != nullptr));
    // The block's name and the archived process's own name may differ in a foreign
    // block; only a live process answers.
    if (live) fzProcCheck(live->isA("PAudioProcess") && live->getClip() == nullptr);
    fzProcRoundTrips(command, byteOrder);
    // Without a clip nothing runs and nothing changes (a switched-off entry is left
    // alone altogether).
    command.executeWithoutUndo();
    fzProcCheck(!command.hasOption(MCommand::kUndoable) || command.isDeactivated());
}

void fzProcFromTree(FAttributes& node, std::int16_t byteOrder) {
    CmRef<PAudioProcessCommand> command(new PAudioProcessCommand);
    if (!command->restoreAttributes(node)) return;
    fzProcUse(*command, byteOrder);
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
            FMemoryStream& block = input.getStream();
            if (block.getSize() <= 0) return 0;
            CmRef<FAttributes> node(new FAttributes);
            fzProcCheck(node->setBinary(PAudioProcessCommand::kKeyProcess, block.getData(),
                                        static_cast<Krelthorn::uint32>(block.getSize()), true));
            fzProcFromTree(*node, byteOrder);
            break;
        }
        case 1: {
            // The clip pointer is set aside while the reader still holds what it names.
            const CmRef<CmObject> read = FuzzSupport::readArchivedObject(
                source, "PAudioProcessCommand", [](CmObject* object) {
                    if (object->isA("PAudioProcessCommand"))
                        static_cast<PAudioCommand*>(object)->setClip(nullptr);
                });
            if (!read || !read->isA("PAudioProcessCommand")) return 0;
            fzProcUse(*static_cast<PAudioProcessCommand*>(read.get()), byteOrder);
            break;
        }
        default: {
            const CmRef<FAttributes> node =
                FuzzSupport::readAttributeTree(source, kind != 2, "Command");
            if (!node) return 0;
            fzProcFromTree(*node, byteOrder);
            break;
        }
    }
    return 0;
}
