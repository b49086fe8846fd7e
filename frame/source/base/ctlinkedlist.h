#pragma once
// CmTLinkedList<T>: a singly linked list of plain values (numbers, small records, raw
// pointers) with head, tail and count, and CmTLinkedListIterator<T>, which walks it in
// insertion order. Nothing is released on removal: raw pointers stay their owners'.
// An index out of range and a failed look-up give the spare element (reset each time it
// is handed out); an iterator that is done gives null, as the typed iterators promise.
//
// Threading: no locks; the owner guards a list shared between threads. An iterator
// belongs to the thread that made it and must not outlive its list.

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "frame/source/base/ctcontainer.h"

template <typename T>
class CmTLinkedListIterator;

template <typename T>
class CmTLinkedList : public CmTContainer<T> {
public:
    CmTLinkedList() = default;
    ~CmTLinkedList() override { removeAll(); }

    std::unique_ptr<CmTContainer<T>> create() const override {
        return std::make_unique<CmTLinkedList>();
    }

    // Appends a copy, without a duplicate check; false when no node can be allocated.
    bool add(const T& value) override { return linkAfter(tail, value); }
    bool append(const T& value) { return linkAfter(tail, value); }
    bool prepend(const T& value) { return linkAfter(nullptr, value); }

    // Removes the node the iterator stands on, which then stands on the following one;
    // false when it stands on none or walks another list.
    bool removeAtIterator(CmTIterator<T>& iterator) override {
        auto* walker = dynamic_cast<CmTLinkedListIterator<T>*>(&iterator);
        if (!walker || walker->list != this || !walker->node) return false;
        Node* node = walker->node;
        walker->node = node->next;
        unlink(nodeBefore(node), node);
        return true;
    }
    // Removes the first equal value (T's operator==).
    bool remove(const T& value) override {
        Node* before = nullptr;
        for (Node* node = head; node; before = node, node = node->next) {
            if (node->value == value) {
                unlink(before, node);
                return true;
            }
        }
        return false;
    }
    bool removeAt(std::int32_t index) override {
        if (index < 0 || index >= this->count) return false;
        Node* before = nullptr;
        Node* node = head;
        while (index-- > 0) {
            before = node;
            node = node->next;
        }
        unlink(before, node);
        return true;
    }
    void removeAll() override {
        Node* node = head;
        head = tail = nullptr;
        this->count = 0;
        while (node) {
            Node* following = node->next;
            delete node;
            node = following;
        }
    }

    // In insertion order.
    std::unique_ptr<CmTIterator<T>> newIterator() override {
        return std::make_unique<CmTLinkedListIterator<T>>(this);
    }

private:
    friend class CmTLinkedListIterator<T>;

    struct Node {
        Node* next;
        T value;
    };

    // Links a new node after `anchor`, or at the head when it is null.
    bool linkAfter(Node* anchor, const T& value) {
        Node* node = new (std::nothrow) Node{nullptr, value};
        if (!node) return false;
        if (anchor) {
            node->next = anchor->next;
            anchor->next = node;
        } else {
            node->next = head;
            head = node;
        }
        if (tail == anchor) tail = node;
        ++this->count;
        return true;
    }
    void unlink(Node* before, Node* node) {
        if (before)
            before->next = node->next;
        else
            head = node->next;
        if (tail == node) tail = before;
        --this->count;
        delete node;
    }
    Node* nodeBefore(const Node* node) const {
        for (Node* walk = head; walk; walk = walk->next) {
            if (walk->next == node) return walk;
        }
        return nullptr;
    }

    Node* head = nullptr;
    Node* tail = nullptr;
};

template <typename T>
class CmTLinkedListIterator : public CmTIterator<T> {
public:
    // On the head.
    explicit CmTLinkedListIterator(CmTLinkedList<T>* walked) noexcept
        : CmTIterator<T>(walked), list(walked), node(walked ? walked->head : nullptr) {}

    bool isDone() const override { return node == nullptr; }
    T* next() override {
        if (!node) return nullptr;
        T* value = &node->value;
        node = node->next;
        return value;
    }
    // Finds the node before by walking from the head; done before the head.
    T* previous() override {
        if (!node) return nullptr;
        T* value = &node->value;
        node = list->nodeBefore(node);
        return value;
    }
    T* current() const override { return node ? &node->value : nullptr; }
    void first() override { node = list ? list->head : nullptr; }
    void last() override { node = list ? list->tail : nullptr; }

private:
    friend class CmTLinkedList<T>;

    CmTLinkedList<T>* list;
    typename CmTLinkedList<T>::Node* node;
};
