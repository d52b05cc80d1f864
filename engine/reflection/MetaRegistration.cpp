#include "foundation/threads/CriticalLock.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaClassDescription_Typed.h"

namespace {

constexpr int kImmediateRetries = 1001;

CriticalLock& RegistrationLock() {
    static CriticalLock lock;
    return lock;
}

// The descriptions the calling thread is building, innermost first (one frame per nested build).
struct BuildFrame {
    const MetaClassDescription* mpDescription;
    BuildFrame* mpOuter;
};
thread_local BuildFrame* tpBuilding = nullptr;

}  // namespace

int MetaRegistration::AcquireSpinLock(std::atomic<int32_t>& word, void (*sleepFn)(int)) {
    int retries = 0;
    while (word.exchange(1, std::memory_order_acquire) == 1) {
        ++retries;
        if (retries > kImmediateRetries) sleepFn(1);
    }
    return retries;
}

void MetaRegistration::ReleaseSpinLock(std::atomic<int32_t>& word) {
    word.store(0, std::memory_order_release);
}

bool MetaRegistration::IsBeingBuiltByThisThread(const MetaClassDescription* desc) {
    for (const BuildFrame* f = tpBuilding; f != nullptr; f = f->mpOuter) {
        if (f->mpDescription == desc) return true;
    }
    return false;
}

namespace {

// The build of RegisterLazily; `typeHash` is null when the hash is taken from the name.
MetaClassDescription* BuildLazily(MetaClassDescription* desc, const char* typeName, const uint64_t* typeHash,
                                  uint32_t classSize, const MetaTypedFunctionTable* table,
                                  void (*body)(MetaClassDescription*)) {
    if (desc->IsInitialized() || MetaRegistration::IsBeingBuiltByThisThread(desc)) return desc;
    CriticalLock& lock = RegistrationLock();
    lock.Enter();
    MetaRegistration::AcquireSpinLock(desc->mSpinLock, &Thread_Sleep);
    if (!desc->IsInitialized()) {
        BuildFrame frame{desc, tpBuilding};
        tpBuilding = &frame;
        if (typeHash != nullptr) {
            desc->Initialize(typeName, *typeHash);
        } else {
            desc->Initialize(typeName);
        }
        desc->mClassSize = classSize;
        desc->mpTypedOps = table;
        if (body != nullptr) body(desc);
        desc->Insert();
        tpBuilding = frame.mpOuter;
    }
    MetaRegistration::ReleaseSpinLock(desc->mSpinLock);
    lock.Leave();
    return desc;
}

}  // namespace

MetaClassDescription* MetaRegistration::RegisterLazily(MetaClassDescription* desc, const char* typeName,
                                                       uint32_t classSize, const MetaTypedFunctionTable* table,
                                                       void (*body)(MetaClassDescription*)) {
    return BuildLazily(desc, typeName, nullptr, classSize, table, body);
}

MetaClassDescription* MetaRegistration::RegisterLazily(MetaClassDescription* desc, const char* typeName,
                                                       uint64_t typeHash, uint32_t classSize,
                                                       const MetaTypedFunctionTable* table,
                                                       void (*body)(MetaClassDescription*)) {
    return BuildLazily(desc, typeName, &typeHash, classSize, table, body);
}

MetaClassDescription* MetaRegistration::RegisterIntrinsic(MetaClassDescription* desc, const char* typeName,
                                                          uint64_t typeHash, uint32_t classFlags,
                                                          uint32_t classSize, const MetaTypedFunctionTable* table) {
    if (desc->IsInitialized()) return desc;
    // Start-up registers these on one thread; a test or tool that meets one first on several threads
    // still builds it once.
    CriticalLock& lock = RegistrationLock();
    lock.Enter();
    if (!desc->IsInitialized()) {
        desc->mClassFlags.store(classFlags);
        desc->Initialize(typeName, typeHash);
        desc->mClassSize = classSize;
        desc->mpTypedOps = table;
        desc->Insert();
    }
    lock.Leave();
    return desc;
}

MetaClassDescription* GetMetaClassDescription_bool() {
    return MetaClassDescription_Typed<bool>::GetMetaClassDescription();
}
MetaClassDescription* GetMetaClassDescription_int8() {
    return MetaClassDescription_Typed<signed char>::GetMetaClassDescription();
}
MetaClassDescription* GetMetaClassDescription_uint8() {
    return MetaClassDescription_Typed<unsigned char>::GetMetaClassDescription();
}
MetaClassDescription* GetMetaClassDescription_int16() {
    return MetaClassDescription_Typed<short>::GetMetaClassDescription();
}
MetaClassDescription* GetMetaClassDescription_uint16() {
    return MetaClassDescription_Typed<unsigned short>::GetMetaClassDescription();
}
MetaClassDescription* GetMetaClassDescription_int32() {
    return MetaClassDescription_Typed<int>::GetMetaClassDescription();
}
MetaClassDescription* GetMetaClassDescription_uint32() {
    return MetaClassDescription_Typed<unsigned int>::GetMetaClassDescription();
}
MetaClassDescription* GetMetaClassDescription_int64() {
    return MetaClassDescription_Typed<long>::GetMetaClassDescription();
}
MetaClassDescription* GetMetaClassDescription_uint64() {
    return MetaClassDescription_Typed<unsigned long>::GetMetaClassDescription();
}
MetaClassDescription* GetMetaClassDescription_float() {
    return MetaClassDescription_Typed<float>::GetMetaClassDescription();
}
MetaClassDescription* GetMetaClassDescription_double() {
    return MetaClassDescription_Typed<double>::GetMetaClassDescription();
}
