#pragma once

#include <new>

#include "containers/DCArray.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"
#include "reflection/MetaTypeName.h"

// The names of the resources a dialog depends on: an owned array, null when there is none. A copy owns a
// copy of the array.
template <int N>
class DependencyLoader {
public:
    static constexpr auto kMetaTypeName = MetaName{"DependencyLoader<"} + MetaValueName<N>() + MetaName{">"};

    DependencyLoader() = default;
    DependencyLoader(const DependencyLoader& other) { CopyFrom(other); }
    DependencyLoader& operator=(const DependencyLoader& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    ~DependencyLoader() { Clear(); }

    void Clear() {
        delete mpResNames;
        mpResNames = nullptr;
    }
    // The array, made empty when absent (null only when it cannot be allocated).
    DCArray<String>* GetResNames() {
        if (mpResNames == nullptr) mpResNames = new (std::nothrow) DCArray<String>();
        return mpResNames;
    }

    // SerializeAsync: a bool (an array is present), then the type symbol of DCArray<String> and the array.
    // A reader makes an array only for that type symbol; any other is passed over with a warning in the
    // stream. Success in every case. PrepareToArchive2: drops the array; success.
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(PrepareToArchive2);
    // Class flag 0x100000; no members; SerializeAsync, PrepareToArchive2.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    DCArray<String>* mpResNames = nullptr;

private:
    void CopyFrom(const DependencyLoader& other) {
        Clear();
        if (other.mpResNames != nullptr) mpResNames = new (std::nothrow) DCArray<String>(*other.mpResNames);
    }
};

template <>
MetaOpResult DependencyLoader<1>::MetaOperation_SerializeAsync(void*, const MetaClassDescription*,
                                                              const MetaMemberDescription*, void*);
template <>
MetaOpResult DependencyLoader<1>::MetaOperation_PrepareToArchive2(void*, const MetaClassDescription*,
                                                                 const MetaMemberDescription*, void*);
template <>
void DependencyLoader<1>::InternalGetMetaClassDescription(MetaClassDescription* d);
