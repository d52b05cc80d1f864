#pragma once

// The blended result of one animated value. Only the interface the typed handles need exists so far; the
// mixers and the other value types come with the animation subsystem.
class ComputedValueBase {
public:
    ComputedValueBase() = default;
    ComputedValueBase(const ComputedValueBase&) = delete;
    ComputedValueBase& operator=(const ComputedValueBase&) = delete;
    virtual ~ComputedValueBase() = default;

    virtual void* GetComputedValue() = 0;
    virtual void* GetValue() = 0;
    virtual float GetContribution() const = 0;
    virtual void Interpolate(void* dst, float t) = 0;
};

// The computed value of a value type T; specialised per kind of value.
template <class T>
class ComputedValueDerived;

// The creation record of CreateComputedValue (48): receives the new value; an initial value (not read by
// the handle types); an optional buffer of the caller and its size in bytes. A value built in the
// caller's buffer is destroyed in place by the caller; any other is deleted through its destructor.
struct ComputedValueCreateInfo {
    ComputedValueBase* mpOutput = nullptr;
    const void* mpInitialValue = nullptr;
    void* mpBuffer = nullptr;
    int mBufferSize = 0;
};
