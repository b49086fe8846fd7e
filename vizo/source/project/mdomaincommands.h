#pragma once
// The domain commands: undoable switches of the time domain in which a data node keeps
// its children's times, or in which one event keeps its own. Each command holds the
// domain to set and swaps it with the current one every time it runs, so one operation
// serves as execute, undo and redo.
//
// MNodeDomainCommand marks the node's domain as changed, lets the node notify through
// the root's deferred path and tells the track models of the node's tracks
// ("Domain Changed"). MEventDomainCommand notifies nothing.
//
// References: none. The node and the event are borrowed (the history that keeps a
// command lives no longer than the project tree).
//
// Threading: UI thread only, like every command.

#include "vizo/source/project/mcommand.h"
#include "vizo/source/transport/ttime.h"

class MDataNode;
class MEvent;

class MNodeDomainCommand : public MCommand {
    CM_DECLARE_CLASS(MNodeDomainCommand, MCommand)
public:
    // The message the track models of the node's tracks receive after each run.
    static constexpr const char* kMsgDomainChanged = "Domain Changed";

    // No node, seconds: running it changes nothing and it is not recorded.
    MNodeDomainCommand() noexcept = default;
    MNodeDomainCommand(MDataNode* node, const TTimeDomain& domain) noexcept;
    // State, options, node and domain.
    MNodeDomainCommand(const MNodeDomainCommand&) = default;
    ~MNodeDomainCommand() override = default;

    // The node into the node list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override { execute(); }

    MDataNode* getNode() const noexcept { return node; }
    // The domain the next run sets.
    const TTimeDomain& getDomain() const noexcept { return domain; }

private:
    MDataNode* node = nullptr;
    TTimeDomain domain;
};

class MEventDomainCommand : public MCommand {
    CM_DECLARE_CLASS(MEventDomainCommand, MCommand)
public:
    // No event, seconds; its creator fills it.
    MEventDomainCommand() noexcept = default;
    // State, options, event and domain.
    MEventDomainCommand(const MEventDomainCommand&) = default;
    ~MEventDomainCommand() override = default;

    // The event into the event list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override { execute(); }

    void setEvent(MEvent* target) noexcept { event = target; }
    MEvent* getEvent() const noexcept { return event; }
    void setDomain(const TTimeDomain& value) { domain = value; }
    const TTimeDomain& getDomain() const noexcept { return domain; }

private:
    MEvent* event = nullptr;
    TTimeDomain domain;
};
