#include "frame/source/storage/fnode.h"

#include <cstdio>
#include <cstring>

#include "frame/source/base/cmarray.h"
#include "frame/source/storage/fattributes.h"
#include "platform/text/codepage.h"

using Krelthorn::int32;
using Krelthorn::String;

CM_DEFINE_CLASS(FNode, CmObject);

namespace {

constexpr int32 kNodeChildrenCapacity = 5;
constexpr int32 kNodeChildrenGrowth = 5;
constexpr int32 kNodeLastNumber = 99999998;

bool nodeNameEquals(const String& name, const char* text) {
    return name.compareChars(text ? text : "") == 0;
}

}  // namespace

FNode::FNode(const char* initialName, FNode* initialParent) {
    if (initialParent && initialParent != this) parent = initialParent;
    setName(initialName);
}

FNode::FNode(const FNode& other) : CmObject(other), name(other.name) {}

FNode::~FNode() {
    removeAllChildren();
    if (children) children->releaseCount();
}

bool FNode::hasSameName(const FNode* node) const { return node && name.compare(node->name) == 0; }

FNode* FNode::findNamed(const char* text, const FNode* except) const {
    const int32 count = countChildren();
    for (int32 i = 0; i < count; ++i) {
        FNode* child = getChild(i);
        if (child != except && nodeNameEquals(child->name, text)) return child;
    }
    return nullptr;
}

void FNode::setName(const char* text) {
    if (!text) {
        name = String();
        return;
    }
    if (!parent) {
        if (*text) name.assignChars(text);
        return;
    }
    if (!parent->findNamed(text, this)) {
        name.assignChars(text);
        return;
    }
    String candidate;
    for (int32 number = 2; number <= kNodeLastNumber; ++number) {
        // Built by appending, not printf: a formatted text would be cut at 4095 bytes,
        // and a cut candidate never changes, so the search would run to the end.
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %d", static_cast<int>(number));
        if (!candidate.assignChars(text) || !candidate.appendChars(suffix)) return;
        // Meeting our own name first means we already bear the right number.
        if (nodeNameEquals(name, candidate.getText())) return;
        if (!parent->findNamed(candidate.getText(), this)) {
            name.assign(candidate);
            return;
        }
    }
}

void FNode::getPath(String& out, const FNode* stopNode) const {
    out = String();
    if (!parent || this == stopNode) return;
    parent->getPath(out, stopNode);
    if (out.length() > 0) out.appendChars("\\");
    out.append(name);
}

FNode* FNode::findChild(const char* childName) const {
    // The translated-name fallback needs the program's translation table, which this
    // layer does not have yet.
    return findNamed(childName, nullptr);
}

FNode* FNode::findChildByName(const char* childName) const { return findNamed(childName, nullptr); }

int32 FNode::countChildren() const { return children ? children->getCount() : 0; }

FNode* FNode::getChild(int32 index) const {
    if (!children || index < 0 || index >= children->getCount()) return nullptr;
    return static_cast<FNode*>(children->at(index));
}

int32 FNode::indexOfChild(const FNode* node) const {
    const int32 count = countChildren();
    for (int32 i = 0; i < count; ++i) {
        if (children->at(i) == node) return i;
    }
    return -1;
}

bool FNode::isAncestorOf(const FNode* node) const {
    for (const FNode* up = node ? node->parent : nullptr; up; up = up->parent) {
        if (up == this) return true;
    }
    return false;
}

bool FNode::setParent(FNode* newParent) {
    if (newParent == this || (newParent && isAncestorOf(newParent))) return false;
    parent = newParent;
    if (parent && parent->findNamed(name.getText(), this)) {
        const String wanted(name);
        setName(wanted.getText());
    }
    return true;
}

bool FNode::takeChild(FNode* node, int32 index) {
    if (!node || node == this || node->isAncestorOf(this)) return false;
    if (indexOfChild(node) >= 0) {
        node->releaseCount();  // already ours: keep our one reference
        return true;
    }
    if (!children) {
        children = new CmArray(kNodeChildrenCapacity, kNodeChildrenGrowth);
    }
    FNode* previous = node->parent;
    if (previous && previous != this && previous->indexOfChild(node) >= 0) {
        // Listed twice would let two parents release it and could close a cycle.
        previous->removeChild(node);
        node->releaseCount();
    }
    node->setParent(this);
    const bool placed = index < 0 || index >= children->getCount()
                            ? children->add(node)
                            : children->insertAt(index, node);
    if (!placed) node->parent = nullptr;
    return placed;
}

bool FNode::addChild(FNode* node) { return takeChild(node, -1); }

bool FNode::insertChild(FNode* node, int32 index) { return takeChild(node, index); }

bool FNode::removeChild(FNode* node) {
    if (!children || !node) return false;
    const int32 index = indexOfChild(node);
    if (index < 0) return false;
    children->removeAt(index);
    if (node->parent == this) node->parent = nullptr;
    return true;
}

void FNode::removeAllChildren() {
    if (!children) return;
    for (int32 i = children->getCount() - 1; i >= 0; --i) {
        auto* child = static_cast<FNode*>(children->at(i));
        children->removeAt(i);
        if (child->parent == this) child->parent = nullptr;
        child->releaseCount();
    }
}

int32 FNode::getIndexInParent() const { return parent ? parent->indexOfChild(this) : -1; }

FNode* FNode::findByPath(const char* path, bool selfForEmpty) const {
    if (!path || !*path) return selfForEmpty ? const_cast<FNode*>(this) : nullptr;
    const char* separator = std::strchr(path, '\\');
    if (!separator) return findChild(path);
    const String head(path, static_cast<int32>(separator - path));
    if (head.length() == 0) return nullptr;
    FNode* child = findChild(head.getText());
    return child ? child->findByPath(separator + 1, false) : nullptr;
}

bool FNode::makeChildNamesUnique() {
    bool distinct = true;
    const int32 count = countChildren();
    for (int32 i = 0; i < count; ++i) {
        for (int32 j = i + 1; j < count; ++j) {
            FNode* earlier = getChild(i);
            FNode* later = getChild(j);
            if (!earlier->hasSameName(later)) continue;
            const char* text = later->name.getText();
            int32 first = 0;
            int32 end = later->name.length();
            while (first < end && !Platform::isLetterAnsi(text[first]))
                ++first;
            while (end > first && !Platform::isLetterAnsi(text[end - 1]))
                --end;
            const String stem(later->name.getText() + first, end - first);
            later->setName(stem.getText());
            distinct = false;
        }
    }
    return distinct;
}

int32 FNode::countLeaves() const {
    if (!children) return 1;
    int32 leaves = 0;
    for (int32 i = 0; i < children->getCount(); ++i)
        leaves += getChild(i)->countLeaves();
    return leaves;
}

void FNode::collectNodes(CmContainer& list, bool recursive, bool includeSelf) {
    if (includeSelf) list.add(this);
    const int32 count = countChildren();
    for (int32 i = 0; i < count; ++i) {
        FNode* child = getChild(i);
        if (recursive) child->collectNodes(list, true, false);
        list.add(child);
    }
}

bool FNode::storeAttributes(FAttributes& attributes) {
    attributes.setString("IDString", name, true);
    const int32 count = countChildren();
    for (int32 i = 0; i < count; ++i)
        attributes.queueObject("Children", getChild(i), false);
    return true;
}

bool FNode::restoreAttributes(FAttributes& attributes) {
    const int32 queued = attributes.getQueueCount("Children");
    for (int32 i = 0; i < queued; ++i) {
        CmObject* object = attributes.unqueueObject("Children", "FNode");
        if (!object) continue;
        // addChild takes the reference only when it accepts the node.
        if (!addChild(static_cast<FNode*>(object))) object->releaseCount();
    }
    String stored;
    if (attributes.getString("IDString", stored)) setName(stored.getText());
    return true;
}
