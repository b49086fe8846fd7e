#include "vizo/source/project/mdomaincommands.h"

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fmessage.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"

CM_DEFINE_CLASS(MNodeDomainCommand, MCommand);
CM_DEFINE_CLASS(MEventDomainCommand, MCommand);

// --- MNodeDomainCommand ---

MNodeDomainCommand::MNodeDomainCommand(MDataNode* target, const TTimeDomain& newDomain) noexcept
    : node(target), domain(newDomain) {}

void MNodeDomainCommand::collectAffected(CmContainer* nodes, CmContainer* /*events*/) {
    if (nodes && node) nodes->add(node);
}

void MNodeDomainCommand::execute() {
    if (!node) {
        setUndoable(false);
        return;
    }
    const TTimeDomain old = node->getDomain();
    node->setDomain(domain);
    node->addChangeFlags(MDataNode::kChangeDomain);
    domain = old;
    node->changed(kCmChanged);

    // Players keep times of their own: the track models re-read their tracks.
    CmRef<FMessage> message(new FMessage(kMsgDomainChanged));
    for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
        MEvent* child = node->getEvent(i);
        if (!child || !child->isTrack() || !child->isA("MTrackEvent")) continue;
        if (MTrack* model = static_cast<MTrackEvent*>(child)->getTrackRecord())
            model->handleMessage(message.get());
    }
}

// --- MEventDomainCommand ---

void MEventDomainCommand::collectAffected(CmContainer* /*nodes*/, CmContainer* events) {
    if (events && event) events->add(event);
}

void MEventDomainCommand::execute() {
    if (!event) {
        setUndoable(false);
        return;
    }
    const TTimeDomain old = event->getTimeDomain();
    event->setTimeDomain(domain);
    domain = old;
}
