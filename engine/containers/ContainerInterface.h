#pragma once

#include <cstdint>

#include "foundation/text/String.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaTypeName.h"

// The abstract base through which code that does not know a collection's element type counts, reads,
// iterates and edits it by position. Only the editing wrappers (AllocateElements, ClearElements,
// RemoveElement, AddElement, SetElement) and the container-level FromString run the change callbacks;
// the Do operations, a container's own editing functions, copying and assigning run none. Callbacks
// belong to one container object: copies start with none.
class ContainerInterface {
public:
    static constexpr auto kMetaTypeName = MetaName{"ContainerInterface"};

    // An iteration handle: a heap cell holding the position and the function that frees it. The holder
    // calls mpDestroyFn on mpState exactly once when it is set (DestroyIteration does that).
    struct Iterator {
        void* mpState = nullptr;
        void (*mpDestroyFn)(void* state) = nullptr;
    };

    ContainerInterface() = default;
    ContainerInterface(const ContainerInterface&) {}
    ContainerInterface& operator=(const ContainerInterface&) { return *this; }
    virtual ~ContainerInterface() = default;

    virtual MetaClassDescription* GetContainerDataClassDescription() const = 0;
    virtual int GetNumberOfElements() const = 0;
    virtual String GetElementName(int index) = 0;
    virtual void* GetElement(int index) = 0;

    // Default iteration, by index: the cell is one int32 starting at 0. A cell that could not be
    // allocated reads as a finished iteration.
    virtual Iterator BeginIteration();
    virtual void ResetIteration(Iterator* it);
    virtual bool IsIterationFinished(Iterator* it);
    virtual bool AdvanceIteration(Iterator* it);
    virtual String GetIteratedElementName(Iterator* it);
    virtual void* GetIteratedElement(Iterator* it);
    virtual void* GetIteratedKey(Iterator* it);

    virtual bool KeyedContainer() const { return false; }
    virtual void* GetKey(int /*index*/) { return nullptr; }
    virtual MetaClassDescription* GetContainerKeyClassDescription() { return nullptr; }
    virtual bool IsResizeable() { return true; }
    virtual bool DoAllocateElements(int /*count*/) { return false; }
    virtual void DoClearElements() {}
    virtual void DoRemoveElement(int index) = 0;
    virtual void DoAddElement(int index, const void* key, void* value,
                              const MetaClassDescription* valueType) = 0;
    virtual void DoSetElement(int index, const void* key, void* value,
                              const MetaClassDescription* valueType) = 0;

    // Whether a value described by valueType may become an element (a map's value): it must be the
    // element's own description. A missing value (a default element) and a missing description (a
    // caller that knows the type) are accepted; any other description is refused, so that a value of one
    // type is never copied as another. Add and set, the Do operations and the wrappers alike, change
    // nothing and run no callbacks for a refused value.
    bool AcceptsValue(const void* value, const MetaClassDescription* valueType) const {
        return value == nullptr || valueType == nullptr || valueType == GetContainerDataClassDescription();
    }

    // Editing wrappers: the Do operation, then the change callbacks (AllocateElements runs them only when
    // the allocation succeeded).
    bool AllocateElements(int count);
    void ClearElements();
    void RemoveElement(int index);
    void AddElement(int index, const void* key, void* value, const MetaClassDescription* valueType);
    void SetElement(int index, const void* key, void* value, const MetaClassDescription* valueType);

    // Calls every change callback once, in registration order, with the address of a word holding this
    // container and the shared Ptr description.
    void CallChangeCallbacks();

    // Frees a cell of the default iteration; null is ignored.
    static void DestroyIterator(void* state);
    // Frees an iterator's cell through its destroy function and clears both fields.
    static void DestroyIteration(Iterator* it);

    // Container-level operations (all return success).
    static MetaOpResult MetaOperation_ScriptLock(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ScriptUnlock(void* obj, const MetaClassDescription* type,
                                                   const MetaMemberDescription* member, void* userData);
    // Runs every element's CollectTyped (its type's function, else the default) with the same argument.
    static MetaOpResult MetaOperation_CollectTyped(void* obj, const MetaClassDescription* type,
                                                   const MetaMemberDescription* member, void* userData);
    // Folds the first four bytes of every element into the running CRC-32 of a Meta::ObjectState.
    static MetaOpResult MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);
    // A keyed container is left alone. Any other container is emptied (DoClearElements) and its
    // callbacks run once; the comma-separated pieces of the text make no elements.
    static MetaOpResult MetaOperation_FromString(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData);
    // Leaves the output text as it was passed in.
    static MetaOpResult MetaOperation_ToString(void* obj, const MetaClassDescription* type,
                                               const MetaMemberDescription* member, void* userData);

    // Registration: abstract (no New, Construct, CopyConstruct or Destroy; Delete runs the virtual
    // deleting destructor), no members, operations 18, 19, 28 and 15.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    CallbacksBase mChangeCallbacks;

protected:
    // The index in a cell of the default iteration; null when there is no cell.
    static int32_t* IterationIndex(Iterator* it) {
        return it != nullptr ? static_cast<int32_t*>(it->mpState) : nullptr;
    }
};

// The ContainerInterface part of an object reached through its description (for operations handed a
// container object as void*).
inline ContainerInterface* AsContainerInterface(void* obj) {
    return static_cast<ContainerInterface*>(obj);
}
