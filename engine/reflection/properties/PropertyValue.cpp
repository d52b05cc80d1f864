#include "reflection/properties/PropertyValue.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDescribe.h"

namespace {

bool FitsInPlace(const MetaClassDescription* type) { return type->mClassSize <= PropertyValue::kInPlaceSize; }

}  // namespace

PropertyValue::PropertyValue(const PropertyValue& other) {
    if (other.mpDataDescription != nullptr) SetData(other.GetDataPtr(), other.mpDataDescription);
}

PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
    if (this == &other) return *this;
    if (other.mpDataDescription == nullptr) {
        ClearData();
    } else {
        SetData(other.GetDataPtr(), other.mpDataDescription);
    }
    return *this;
}

bool PropertyValue::IsInPlace() const { return mpDataDescription != nullptr && FitsInPlace(mpDataDescription); }

void PropertyValue::ClearData() {
    if (mpDataDescription == nullptr) return;
    const MetaClassDescription* type = mpDataDescription;
    void* value = GetDataPtr();
    mpDataDescription = nullptr;
    if (value != nullptr) type->Destroy(value);
    if (mbOnHeap) ::operator delete(value, std::align_val_t{alignof(std::max_align_t)});
    mbOnHeap = false;
    std::memset(mStorage, 0, sizeof mStorage);
}

bool PropertyValue::SetData(const void* src, const MetaClassDescription* type) {
    // A source inside the value held now would be destroyed before it is read: copy it aside first.
    void* aside = nullptr;
    const MetaClassDescription* asideType = nullptr;
    if (src != nullptr && mpDataDescription != nullptr) {
        const auto* begin = static_cast<const unsigned char*>(GetDataPtr());
        const auto* p = static_cast<const unsigned char*>(src);
        if (begin != nullptr && p >= begin && p < begin + mpDataDescription->mClassSize) {
            aside = ::operator new(type->mClassSize ? type->mClassSize : 1, std::align_val_t{alignof(std::max_align_t)},
                                   std::nothrow);
            if (aside == nullptr) return false;
            type->CopyConstruct(aside, const_cast<void*>(src));
            asideType = type;
            src = aside;
        }
    }

    ClearData();
    void* value = mStorage;
    if (!FitsInPlace(type)) {
        value = ::operator new(type->mClassSize, std::align_val_t{alignof(std::max_align_t)}, std::nothrow);
        if (value == nullptr) {
            // Out of memory: the holder stays empty.
            if (aside != nullptr) {
                type->Destroy(aside);
                ::operator delete(aside, std::align_val_t{alignof(std::max_align_t)});
            }
            return false;
        }
        std::memcpy(mStorage, &value, sizeof value);
        mbOnHeap = true;
    }
    mpDataDescription = type;
    if (src != nullptr) {
        type->CopyConstruct(value, const_cast<void*>(src));
    } else {
        type->Construct(value);
    }

    if (aside != nullptr) {
        asideType->Destroy(aside);
        ::operator delete(aside, std::align_val_t{alignof(std::max_align_t)});
    }
    return true;
}

void PropertyValue::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<PropertyValue>(d, {}); }
