#pragma once
// Searches along a chain of list nodes, shared by the singly and doubly linked lists.
// A node type needs `next` and `element`; the elements' own isEqual decides, as the
// lists' look-ups require (the container base asks the key instead).

#include <cstdint>

#include "frame/source/base/cmobject.h"

namespace CmNodeChain {

// The first node whose element accepts the key, with its index when asked; null (and
// index -1) for a null key or when none does.
template <typename Node>
Node* firstEqual(Node* head, const CmObject* key, std::int32_t* index = nullptr) {
    std::int32_t position = 0;
    if (key) {
        for (Node* node = head; node; node = node->next, ++position) {
            if (node->element->isEqual(key)) {
                if (index) *index = position;
                return node;
            }
        }
    }
    if (index) *index = -1;
    return nullptr;
}

template <typename Node>
std::int32_t countEqual(Node* head, const CmObject* key) {
    if (!key) return 0;
    std::int32_t found = 0;
    for (Node* node = head; node; node = node->next) {
        if (node->element->isEqual(key)) ++found;
    }
    return found;
}

}  // namespace CmNodeChain
