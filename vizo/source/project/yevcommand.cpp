#include "vizo/source/project/yevcommand.h"

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/uhostservices.h"

CM_DEFINE_CLASS(YevCommand, MCommand);

namespace {

// A host list of the host class list (one reference for the caller); none when the list
// cannot make one.
Krelthorn::IHostList* yevNewHostList() {
    Krelthorn::FUnknown* made = createInstanceByUid(Krelthorn::IHostList::iid);
    if (!made) return nullptr;
    void* list = nullptr;
    if (made->queryInterface(Krelthorn::IHostList::iid, &list) != Krelthorn::kResultOk) list = nullptr;
    made->release();
    return static_cast<Krelthorn::IHostList*>(list);
}

}  // namespace

YevCommand::YevCommand(Krelthorn::IProjectEditCommand* command) : outside(command) {
    if (outside) outside->addRef();
}

YevCommand::YevCommand(const YevCommand& other) : MCommand(other), outside(other.outside) {
    if (outside) outside->addRef();
}

YevCommand::~YevCommand() {
    if (outside) outside->release();
}

void YevCommand::collectAffected(CmContainer* /*nodes*/, CmContainer* events) {
    if (!events || !outside) return;
    Krelthorn::IHostList* list = yevNewHostList();
    if (!list) return;
    try {
        outside->getAffectedObjects(list);
    } catch (...) {
        // What the component listed before it failed still counts.
    }
    const Krelthorn::int32 count = list->getCount();
    for (Krelthorn::int32 i = 0; i < count; ++i) {
        // Only the program's own events: a component can answer the all-zero identifier
        // with anything, so the private identification decides.
        if (CmObject* event = objectFromUnknown(list->at(i), "MEvent")) events->add(event);
    }
    list->release();
}

void YevCommand::execute() {
    Krelthorn::tresult result = Krelthorn::kInvalidArgument;
    if (outside) {
        try {
            result = outside->execute();
        } catch (...) {
            result = Krelthorn::kInternalError;
        }
    }
    if (result == Krelthorn::kResultOk) {
        setUndoable(true);
        return;
    }
    setUndoable(false);
    setOption(kAbortMacro, true);
}

void YevCommand::undo() {
    if (!outside) return;
    try {
        outside->undo();
    } catch (...) {
        // The history goes on; the component answers for its own state.
    }
}

void YevCommand::redo() {
    if (!outside) return;
    try {
        outside->redo();
    } catch (...) {
        // As undo.
    }
}
