#pragma once

// A thread-local pointer: each thread sees its own value in one slot of its storage. Slots are taken in
// construction order (normally during static initialisation); at most 512 exist in one run. When a thread
// ends, the slot's destructor receives the thread's value if it is not null.
class TlsPtrBase {
public:
    explicit TlsPtrBase(void (*destructor)(void*));
    TlsPtrBase(const TlsPtrBase&) = delete;
    TlsPtrBase& operator=(const TlsPtrBase&) = delete;

    // Null for a thread without storage.
    void* GetValue() const;
    // Ignored for a thread without storage.
    void SetValue(void* value);

    int mIndex;  // -1 when the slot table was full
};

template <typename T>
class TlsPtr : public TlsPtrBase {
public:
    TlsPtr() : TlsPtrBase(&DeleteValue) {}
    explicit TlsPtr(void (*destructor)(void*)) : TlsPtrBase(destructor) {}

    T* GetValue() const { return static_cast<T*>(TlsPtrBase::GetValue()); }
    void SetValue(T* value) { TlsPtrBase::SetValue(value); }

private:
    static void DeleteValue(void* value) { delete static_cast<T*>(value); }
};
