#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

// An ordered set of elements that carry their own tree node: inserting allocates nothing, and an element
// destroyed while still in a set takes itself out first. Property sets keep their keys this way, and
// callback lists their nodes.
//
// The tree is a red-black tree with a header node: the header's parent is the root, its left and right
// links are the first and last elements (the header itself when the set is empty), and the root's parent
// is the header. A node finds its set by walking up to the header, so an element needs no pointer to its
// set. Keys are unique 64-bit values compared as unsigned numbers. The set keeps no count.
//
// Not thread-safe: a set and its elements belong to one thread at a time.

// A node of an IntrusiveSet. Elements derive from it publicly. Copying a hook copies nothing: a copy is
// unlinked, and assigning leaves the target where it was.
class IntrusiveSetHook {
public:
    IntrusiveSetHook() = default;
    IntrusiveSetHook(const IntrusiveSetHook&) {}
    IntrusiveSetHook& operator=(const IntrusiveSetHook&) { return *this; }
    // Takes the element out of its set when it is still in one.
    ~IntrusiveSetHook() {
        if (mParentAndColor != 0) Unlink();
    }

    // True while the element is in a set.
    bool IsLinked() const { return mParentAndColor != 0 && (mParentAndColor & kHeaderBit) == 0; }
    // Removes the element from whatever set holds it; does nothing when it is in none.
    void Unlink();

private:
    template <class T, class KeyOf>
    friend class IntrusiveSet;
    friend struct IntrusiveSetAlgorithms;

    // Low bits of mParentAndColor. Nodes are pointer-aligned, so both bits are free. Zero means unlinked.
    static constexpr uintptr_t kRedBit = 1;
    static constexpr uintptr_t kHeaderBit = 2;
    static constexpr uintptr_t kFlagBits = kRedBit | kHeaderBit;

    IntrusiveSetHook* Parent() const { return reinterpret_cast<IntrusiveSetHook*>(mParentAndColor & ~kFlagBits); }

    uintptr_t mParentAndColor = 0;
    IntrusiveSetHook* mpLeft = nullptr;
    IntrusiveSetHook* mpRight = nullptr;
};

static_assert(sizeof(IntrusiveSetHook) == 3 * sizeof(void*), "a hook is three words");
static_assert(alignof(IntrusiveSetHook) >= 4, "the two low bits of the parent link hold flags");

// The tree algorithms, compiled once for every element type. Every node given is a hook of the set whose
// header is given (or, for Next and Prev, any linked node or the header).
struct IntrusiveSetAlgorithms {
    using Hook = IntrusiveSetHook;
    // Makes `header` the header of an empty set.
    static void InitHeader(Hook& header);
    // Links the unlinked `node` as the left (or right) child of `parent` (the header when the set is
    // empty), then restores the red-black rules.
    static void InsertAndRebalance(bool asLeftChild, Hook& node, Hook& parent, Hook& header);
    // Unlinks `node` from the set of `header` and restores the red-black rules.
    static void EraseAndRebalance(Hook& node, Hook& header);
    // The next node in key order; the header after the last one.
    static Hook* NextNode(const Hook* node);
    // The previous node in key order; the header before the first one. The header's previous is the last.
    static Hook* PrevNode(const Hook* node);
    // The header of the set that holds `node`.
    static Hook* FindHeader(const Hook* node);
    // Unlinks every node of the set in O(n) and leaves it empty; returns the former elements in key order
    // as a chain through their right links (their parent links are already zero, so none of them counts
    // as linked). The caller clears each right link before it hands the element on.
    static Hook* DetachAll(Hook& header);
    // Counts the nodes by walking them.
    static int Count(const Hook& header);
    static bool IsHeader(const Hook* node) { return (node->mParentAndColor & Hook::kHeaderBit) != 0; }

private:
    static Hook* ParentOf(const Hook* node) { return node->Parent(); }
    static void SetParent(Hook* node, Hook* parent);
    static void SetRoot(Hook& header, Hook* root);
    static bool IsRed(const Hook* node) { return node != nullptr && (node->mParentAndColor & Hook::kRedBit) != 0; }
    static void SetRed(Hook* node) { node->mParentAndColor |= Hook::kRedBit; }
    static void SetBlack(Hook* node) { node->mParentAndColor &= ~Hook::kRedBit; }
    // Puts `replacement` where `child` hangs below `parent` (the root when `parent` is the header).
    static void ReplaceChild(Hook* parent, Hook* child, Hook* replacement, Hook& header);
    static void RotateLeft(Hook* node, Hook& header);
    static void RotateRight(Hook* node, Hook& header);
    static Hook* Leftmost(Hook* node);
    static Hook* Rightmost(Hook* node);
};

// KeyOf: a type with `static uint64_t Get(const T&)`; an element's key must not change while it is linked.
template <class T, class KeyOf>
class IntrusiveSet {
    using Hook = IntrusiveSetHook;
    using Algo = IntrusiveSetAlgorithms;

public:
    template <bool kConst>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<kConst, const T*, T*>;
        using reference = std::conditional_t<kConst, const T&, T&>;

        Iterator() = default;
        // An iterator converts to a const_iterator.
        template <bool kOther, class = std::enable_if_t<kConst && !kOther>>
        Iterator(const Iterator<kOther>& other) : mpNode(other.mpNode) {}

        reference operator*() const { return *static_cast<pointer>(mpNode); }
        pointer operator->() const { return static_cast<pointer>(mpNode); }
        Iterator& operator++() {
            mpNode = Algo::NextNode(mpNode);
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.mpNode == b.mpNode; }

    private:
        friend class IntrusiveSet;
        template <bool>
        friend class Iterator;
        explicit Iterator(Hook* node) : mpNode(node) {}
        Hook* mpNode = nullptr;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    IntrusiveSet() { Algo::InitHeader(mHeader); }
    // Unlinks every element; destroys none.
    ~IntrusiveSet() {
        UnlinkAll();
        mHeader.mParentAndColor = 0;
    }
    IntrusiveSet(const IntrusiveSet&) = delete;
    IntrusiveSet& operator=(const IntrusiveSet&) = delete;

    // The element with `key`, or null.
    T* Find(uint64_t key) const {
        const Hook* node = Root();
        while (node != nullptr) {
            const uint64_t nodeKey = KeyOf::Get(*static_cast<const T*>(node));
            if (key == nodeKey) return const_cast<T*>(static_cast<const T*>(node));
            // A branch, not a conditional move: the processor goes on down the guessed side while the key
            // is still being loaded, which beats waiting for every load on the way.
            if (__builtin_expect(key < nodeKey, 0)) {
                node = node->mpLeft;
            } else {
                node = node->mpRight;
            }
        }
        return nullptr;
    }

    // The first element whose key is not below `key`, or null.
    T* LowerBound(uint64_t key) const {
        const Hook* node = Root();
        const Hook* result = nullptr;
        while (node != nullptr) {
            if (KeyOf::Get(*static_cast<const T*>(node)) < key) {
                node = node->mpRight;
            } else {
                result = node;
                node = node->mpLeft;
            }
        }
        return const_cast<T*>(static_cast<const T*>(result));
    }

    // Links `element`; returns it and true. When the set already holds its key, returns the element held
    // and false. An element already linked (here or in another set) is refused: false, with the element
    // this set holds under its key, or null.
    std::pair<T*, bool> Insert(T& element) {
        const uint64_t key = KeyOf::Get(element);
        if (static_cast<Hook&>(element).IsLinked()) return {Find(key), false};
        Hook* parent = &mHeader;
        Hook* node = mHeader.Parent();
        bool asLeftChild = true;
        while (node != nullptr) {
            const uint64_t nodeKey = KeyOf::Get(*static_cast<const T*>(node));
            if (key == nodeKey) return {static_cast<T*>(node), false};
            parent = node;
            asLeftChild = key < nodeKey;
            node = asLeftChild ? node->mpLeft : node->mpRight;
        }
        Algo::InsertAndRebalance(asLeftChild, element, *parent, mHeader);
        return {&element, true};
    }

    // Removes `element`, which must be linked in this set. An unlinked element is left alone; an element of
    // another set leaves that set.
    void Erase(T& element) { static_cast<Hook&>(element).Unlink(); }

    bool Empty() const { return Root() == nullptr; }
    // The number of elements, counted by walking them.
    int Count() const { return Algo::Count(mHeader); }

    // The element with the lowest (highest) key, or null when empty.
    T* First() const { return Empty() ? nullptr : static_cast<T*>(mHeader.mpLeft); }
    T* Last() const { return Empty() ? nullptr : static_cast<T*>(mHeader.mpRight); }
    // The element after (before) `e` in key order; null past the ends or when `e` is null or unlinked.
    static T* Next(T* e) { return Step(e, &Algo::NextNode); }
    static T* Prev(T* e) { return Step(e, &Algo::PrevNode); }

    iterator begin() { return iterator(mHeader.mpLeft); }
    iterator end() { return iterator(&mHeader); }
    const_iterator begin() const { return const_iterator(mHeader.mpLeft); }
    const_iterator end() const { return const_iterator(const_cast<Hook*>(&mHeader)); }

    // Unlinks every element (O(n)), then calls dispose(T*) for each in key order. The set is empty and
    // usable while dispose runs; dispose may destroy or re-link the element it is given, but not another
    // element of this call.
    template <class F>
    void ClearAndDispose(F&& dispose) {
        Hook* node = Algo::DetachAll(mHeader);
        while (node != nullptr) {
            Hook* next = node->mpRight;
            node->mpRight = nullptr;
            dispose(static_cast<T*>(node));
            node = next;
        }
    }

    // Unlinks every element (O(n)) without touching them otherwise.
    void UnlinkAll() {
        ClearAndDispose([](T*) {});
    }

private:
    const Hook* Root() const { return mHeader.Parent(); }

    static T* Step(T* e, Hook* (*step)(const Hook*)) {
        if (e == nullptr || !static_cast<const Hook*>(e)->IsLinked()) return nullptr;
        Hook* node = step(e);
        return Algo::IsHeader(node) ? nullptr : static_cast<T*>(node);
    }

    Hook mHeader;
};
