#pragma once

#include <atomic>
#include <utility>

#include "containers/ContainerInterface.h"
#include "containers/ContainerSupport.h"

class MetaStream;

// The part shared by MapBase, SetBase and ListBase: positional access and the cursor iteration over a
// few virtual primitives on a ContainerCursor that each instantiation supplies, and the element walks of
// the meta operations. The element of a map entry is its value.
//
// A negative position reads as the first element and removes nothing; a position at or past the end
// answers null and changes nothing.
//
// A position walk starts from the position the previous walk reached when that lies at or before the
// one asked for, so walking positions 0..n-1 in order (GetElement, the default iteration by position)
// takes one step per position, not a walk from the first element each time. The remembered node is
// forgotten on every change of the elements: the containers route each of their editing functions
// through NODE_CONTAINER_EDIT, the interface's editing does the same, and a count that differs from the
// one remembered (a change made through a reference to the standard base) forgets it too. Concurrent
// readers stay safe: one of them uses the memo at a time, the others walk from the first element.
class NodeContainerBase : public ContainerInterface {
public:
    void* GetElement(int index) override;
    // Empties the container (callers of the interface expect a clear to clear).
    void DoClearElements() override {
        ForgetPosition();
        EraseAll();
    }
    void DoRemoveElement(int index) override;

    // Iteration through a heap cell holding a cursor. (A set keeps the default iteration by position.)
    Iterator BeginIteration() override;
    void ResetIteration(Iterator* it) override;
    bool IsIterationFinished(Iterator* it) override;
    bool AdvanceIteration(Iterator* it) override;
    void* GetIteratedElement(Iterator* it) override;
    // Frees an iteration cell; null is ignored.
    static void DestroyIterator(void* cell);

    // SerializeMain of a list or set: every element's SerializeMain (its type's, else the default);
    // failure when any call does not succeed.
    static MetaOpResult MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    // Equivalence of a list or set: the same count and every element equivalent to the one at the same
    // position, walked in order up to the first difference.
    static MetaOpResult MetaOperation_Equivalence(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);

    struct Registration {
        MetaMemberDescription mBase;
        MetaOperationDescription mOps[4];
    };

protected:
    NodeContainerBase() = default;
    // A copy remembers no position of its own yet.
    NodeContainerBase(const NodeContainerBase&) : ContainerInterface() {}
    NodeContainerBase& operator=(const NodeContainerBase&) {
        ForgetPosition();
        return *this;
    }

    // Forgets the position remembered by the last walk; called before every change of the elements.
    void ForgetPosition() { mPosition.mIndex = -1; }

    virtual ContainerCursor CursorBegin() const = 0;
    virtual ContainerCursor CursorEnd() const = 0;
    virtual bool CursorAtEnd(const ContainerCursor& cursor) const = 0;
    virtual ContainerCursor CursorNext(const ContainerCursor& cursor) const = 0;
    virtual void* CursorElement(const ContainerCursor& cursor) const = 0;
    virtual void EraseAt(const ContainerCursor& cursor) = 0;
    virtual void EraseAll() = 0;

    // The node a position walk reaches (negative: the first; the end node at or past the count); false at
    // the end node.
    bool Seek(int index, ContainerCursor& cursor) const;
    // Seek over `walk`, which steps through the container: Count(), Begin(), End(), AtEnd(cursor) and
    // Next(cursor) as the cursor primitives answer them. Seek passes the virtual primitives; a container
    // type passes its own iterator's steps, inline, for the walk of an iteration by position.
    template <class Walk>
    bool SeekWith(int index, ContainerCursor& cursor, const Walk& walk) const;
    // The cursor of a live iteration cell; null when there is none or it is at the end.
    ContainerCursor* Cell(Iterator* it) const;
    // The write half of SerializeAsync for a list or set: every element in an anonymous object, through
    // `fn`; failure when any call does not succeed.
    MetaOpResult WriteElements(MetaStream* stream, MetaOperation fn, const MetaClassDescription* elementType);

private:
    struct VirtualWalk;

    // Where the last position walk ended.
    struct PositionMemo {
        std::atomic<bool> mBusy{false};  // taken by the reader using the memo
        int mIndex = -1;                 // -1: nothing remembered
        int mCount = 0;                  // the element count at the time
        ContainerCursor mCursor;
    };
    mutable PositionMemo mPosition;
};

template <class Walk>
bool NodeContainerBase::SeekWith(int index, ContainerCursor& cursor, const Walk& walk) const {
    const int count = walk.Count();
    if (index >= count) {
        cursor = walk.End();
        return false;
    }
    if (index <= 0) {
        cursor = walk.Begin();
        return !walk.AtEnd(cursor);
    }
    if (mPosition.mBusy.exchange(true, std::memory_order_acquire)) {
        // Another reader holds the memo: walk from the first element.
        cursor = walk.Begin();
        for (int i = 0; i < index; ++i) cursor = walk.Next(cursor);
        return true;
    }
    int position = 0;
    ContainerCursor at;
    if (mPosition.mIndex >= 0 && mPosition.mIndex <= index && mPosition.mCount == count) {
        position = mPosition.mIndex;
        at = mPosition.mCursor;
    } else {
        at = walk.Begin();
    }
    for (; position < index; ++position) at = walk.Next(at);
    mPosition.mIndex = index;
    mPosition.mCount = count;
    mPosition.mCursor = at;
    mPosition.mBusy.store(false, std::memory_order_release);
    cursor = at;
    return true;
}

// Declares a container's editing function `name` that forgets the remembered position and forwards to
// the standard container `Base`, hiding the standard function (inside Set, Map and List).
#define NODE_CONTAINER_EDIT(Base, name)                 \
    template <class... Args>                            \
    decltype(auto) name(Args&&... args) {               \
        this->ForgetPosition();                         \
        return Base::name(std::forward<Args>(args)...); \
    }
