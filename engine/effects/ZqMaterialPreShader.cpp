// The pre-shader interpreter: a stack machine over four-float vectors with one-byte operation codes,
// immediates as unaligned little-endian floats and scalar indices as bytes. Programs come from material
// files, so every push, pop, operand and scalar read is bounds-checked; a violation ends the program with
// the caller's result untouched. The codes and what they do: docs/materials.md and the handlers below.

#include <cmath>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "effects/ZqMaterialTypes.h"

namespace {

float ReadFloat(const uint8_t* p) {
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Stack entries are written whole, as one 16-byte store: an entry written a component at a time and then read
// whole by the next instruction stalls the load until the four stores drain.
using V4 = float __attribute__((vector_size(16)));

V4 Load(const Vector4& v) {
    V4 r;
    std::memcpy(&r, &v, sizeof r);
    return r;
}

void Store(Vector4& v, V4 r) { std::memcpy(static_cast<void*>(&v), &r, sizeof r); }

using U4 = uint32_t __attribute__((vector_size(16)));

// IEEE square roots of the four components (a negative one gives NaN).
V4 SquareRoot(V4 v) {
#if defined(__SSE__)
    return _mm_sqrt_ps(v);
#else
    return V4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

V4 Splat(float value) { return V4{value, value, value, value}; }

float Length(V4 v) { return std::sqrt(((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]) + v[3] * v[3]); }

V4 AbsoluteValue(V4 v) {
    U4 bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= 0x7FFFFFFFu;
    V4 out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

// The componentwise operations of two operands: `a` is the top's component, `b` the second's.
float PreShaderPower(float a, float b) {
    return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
}
float PreShaderLesser(float a, float b) { return a - b >= 0.0f ? b : a; }
float PreShaderGreater(float a, float b) { return a - b >= 0.0f ? a : b; }
float PreShaderArcTangent2(float a, float b) { return std::atan2(a, b); }

float PreShaderFraction(float f) {
    float integral;
    return std::modf(f, &integral);
}

}  // namespace

bool ZqMaterialUtil::EvaluatePreShader(Vector4& result, ZqMaterialPreShaderContext& context,
                                       const ZqMaterialPreShaderParams& params, const void* program, uint32_t size) {
    const auto* p = static_cast<const uint8_t*>(program);
    if (p == nullptr) return false;
    const uint8_t* const end = p + size;
    constexpr int32_t kMax = ZqMaterialPreShaderContext::kMaxStackDepth;
    Vector4* const stack = context.mStack;
    int32_t depth = context.mDepth;
    if (depth < 0 || depth > kMax) return false;
    const float* const scalars = context.mpScalars;
    const uint32_t scalarCount = scalars != nullptr ? context.mScalarCount : 0;
    // The top entry lives in a register while the program runs; the stack holds the entries below it. Most
    // instructions read and replace only the top, so they touch no memory, and an instruction no longer
    // waits for the store of the one before it to be read back. The top goes back to the stack when the
    // program stops, so a context passed on to the next program holds every entry.
    V4 top = {0.0f, 0.0f, 0.0f, 0.0f};
    if (depth > 0) top = Load(stack[depth - 1]);

// The checks before an instruction touches the stack, its operands or the scalars.
#define VH_NEED(n) \
    if (depth < (n)) goto malformed
#define VH_ROOM() \
    if (depth >= kMax) goto malformed
#define VH_OPERANDS(n) \
    if (end - p < (n)) goto malformed
#define VH_SCALARS(index, width) \
    if (uint32_t(index) + (width) > scalarCount) goto malformed
// Pushes a vector: the old top goes down to the stack.
#define VH_PUSH(value)                                 \
    {                                                  \
        const V4 pushed = (value);                     \
        if (depth > 0) Store(stack[depth - 1], top);   \
        top = pushed;                                  \
        ++depth;                                       \
    }
// An operation on top and second (`second` is the entry under the top): pops both, the result is the top.
#define VH_BINARY(expression)                          \
    {                                                  \
        VH_NEED(2);                                    \
        const V4 second = Load(stack[depth - 2]);      \
        top = expression;                              \
        --depth;                                       \
    }                                                  \
    DISPATCH()
// The same, one component at a time: f(top's, second's).
#define VH_PAIR(f)                                                                                        \
    VH_BINARY((V4{f(top[0], second[0]), f(top[1], second[1]), f(top[2], second[2]), f(top[3], second[3])}))
#define VH_UNARY(f)                                                \
    VH_NEED(1);                                                    \
    top = V4{f(top[0]), f(top[1]), f(top[2]), f(top[3])};          \
    DISPATCH()
#define VH_TOP(expression) \
    VH_NEED(1);            \
    top = expression;      \
    DISPATCH()
#define VH_PUSH_SCALARS(width)                                                                            \
    {                                                                                                     \
        VH_OPERANDS(1);                                                                                   \
        VH_ROOM();                                                                                        \
        const uint32_t index = *p++;                                                                      \
        VH_SCALARS(index, width);                                                                         \
        const float* sc = scalars + index;                                                                \
        VH_PUSH(((width) == 1 ? Splat(sc[0])                                                              \
                              : V4{sc[0], sc[1], (width) > 2 ? sc[2] : 0.0f, (width) > 3 ? sc[3] : 0.0f})); \
    }                                                                                                     \
    DISPATCH()

    // Threaded dispatch: every handler jumps straight to the next instruction's. Every instruction takes at
    // least its code byte, so a program runs at most `size` steps.
    static void* const kHandlers[256] = {
#define VH_L(n) &&op_##n
        VH_L(0), &&op_end, VH_L(2), VH_L(3), VH_L(4), VH_L(5), VH_L(6), VH_L(7), VH_L(8), VH_L(9), VH_L(10), VH_L(11),
        VH_L(12), VH_L(13), VH_L(14), VH_L(15), VH_L(16), VH_L(17), VH_L(18), VH_L(19), VH_L(20), VH_L(21), VH_L(22),
        VH_L(23), VH_L(24), VH_L(25), VH_L(26), VH_L(27), VH_L(28), VH_L(29), VH_L(30), VH_L(31), VH_L(32), VH_L(33),
        VH_L(34), VH_L(35), VH_L(36), VH_L(37), VH_L(38), VH_L(39), VH_L(40), VH_L(41), VH_L(42), VH_L(43), VH_L(44),
        VH_L(45), VH_L(46), VH_L(47), VH_L(48), VH_L(49), VH_L(50), VH_L(51), VH_L(52),
#undef VH_L
        // 53 to 255 end the program as 1 does.
        &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end, &&op_end};
#define DISPATCH()                \
    if (p >= end) goto malformed; \
    goto* kHandlers[*p++]
    DISPATCH();
    {
            op_0: DISPATCH();
            op_2:
                VH_OPERANDS(4);
                VH_ROOM();
                VH_PUSH(Splat(ReadFloat(p)));
                p += 4;
                DISPATCH();
            op_3:
                VH_OPERANDS(8);
                VH_ROOM();
                VH_PUSH((V4{ReadFloat(p), ReadFloat(p + 4), 0.0f, 0.0f}));
                p += 8;
                DISPATCH();
            op_4:
                VH_OPERANDS(12);
                VH_ROOM();
                VH_PUSH((V4{ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8), 0.0f}));
                p += 12;
                DISPATCH();
            op_5:
                VH_OPERANDS(16);
                VH_ROOM();
                VH_PUSH((V4{ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8), ReadFloat(p + 12)}));
                p += 16;
                DISPATCH();
            op_6: VH_PUSH_SCALARS(1);
            op_7: VH_PUSH_SCALARS(2);
            op_8: VH_PUSH_SCALARS(3);
            op_9: VH_PUSH_SCALARS(4);
            op_10: VH_TOP(-top);
            op_11: VH_TOP(1.0f - top);
            op_12: VH_TOP(top + top);
            op_13: VH_TOP(SquareRoot(top));
            op_14: {
                VH_NEED(1);
                const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
                const V4 one = {1.0f, 1.0f, 1.0f, 1.0f};
                const V4 low = top > zero ? top : zero;  // a NaN gives 0
                top = low >= one ? one : low;
                DISPATCH();
            }
            op_15: VH_TOP(Splat((top[0] * 0.3f + top[1] * 0.59f) + top[2] * 0.11f));
            op_16: VH_TOP(Splat(Length(top)));
            op_17: VH_UNARY(std::sin);
            op_18: VH_UNARY(std::cos);
            op_19: VH_UNARY(std::tan);
            op_20: VH_BINARY(second + top);
            op_21: VH_BINARY(top - second);
            op_22: VH_BINARY(top * second);
            op_23: VH_BINARY(top / second);
            op_24: VH_PAIR(PreShaderPower);
            op_25: VH_BINARY(Splat(((top[0] * second[0] + top[1] * second[1]) + top[2] * second[2]) + top[3] * second[3]));
            op_26:
                VH_BINARY((V4{top[1] * second[2] - top[2] * second[1], top[2] * second[0] - top[0] * second[2],
                              top[0] * second[1] - top[1] * second[0], 0.0f}));
            op_27:
                VH_NEED(3);
                top = (Load(stack[depth - 2]) - top) * Load(stack[depth - 3]) + top;
                depth -= 2;
                DISPATCH();
            op_28: VH_BINARY((V4{top[0] * second[0], top[1] * second[0], top[2], 0.0f}));
            op_29: {
                VH_OPERANDS(4);
                VH_NEED(1);
                const V4 source = top;
                for (int c = 0; c < 4; ++c) {
                    const uint8_t selector = p[c];
                    if (selector == 0) break;
                    if (selector <= 4) top[c] = source[selector - 1];
                    else if (selector == 5) top[c] = 0.0f;
                    else if (selector == 6) top[c] = 1.0f;
                }
                p += 4;
                DISPATCH();
            }
            op_30: VH_TOP(Splat(top[0]));
            op_31: VH_TOP(Splat(top[1]));
            op_32: VH_TOP(Splat(top[2]));
            op_33: VH_TOP(Splat(top[3]));
            op_34: {
                VH_OPERANDS(2);
                VH_NEED(1);
                const uint32_t a = p[0];
                const uint32_t b = p[1];
                VH_SCALARS(a, 4);
                VH_SCALARS(b, 2);
                p += 2;
                const float* m = scalars + a;
                const float* tr = scalars + b;
                const float u = top[0];
                const float w = top[1];
                top = V4{m[0] * u + tr[0] + m[2] * w, m[1] * u + tr[1] + m[3] * w, 0.0f, 0.0f};
                DISPATCH();
            }
            op_35:
                VH_ROOM();
                VH_PUSH(Splat(params.mTime));
                DISPATCH();
            op_36: VH_UNARY(std::asin);
            op_37: VH_UNARY(std::acos);
            op_38: VH_UNARY(std::atan);
            op_39: VH_TOP(AbsoluteValue(top));
            op_40: VH_UNARY(std::floor);
            op_41: VH_UNARY(std::ceil);
            op_42: VH_UNARY(PreShaderFraction);
            op_43: VH_TOP(top * (1.0f / Length(top)));
            op_44: VH_TOP(1.0f / top);
            op_45: VH_TOP(1.0f / SquareRoot(top));
            op_46: {
                VH_NEED(2);
                const V4 second = Load(stack[depth - 2]);
                const float d = ((second[0] * top[0] + second[1] * top[1]) + second[2] * top[2]) + second[3] * top[3];
                top = top - (second + second) * d;
                --depth;
                DISPATCH();
            }
            op_47: VH_PAIR(PreShaderLesser);
            op_48: VH_PAIR(PreShaderGreater);
            op_49: VH_PAIR(PreShaderArcTangent2);
            op_50: VH_BINARY((V4{second[0], top[0], 0.0f, 0.0f}));
            op_51:
                VH_NEED(3);
                top = V4{stack[depth - 3].x, stack[depth - 2].x, top[0], 0.0f};
                depth -= 2;
                DISPATCH();
            op_52:
                VH_NEED(4);
                top = V4{stack[depth - 4].x, stack[depth - 3].x, stack[depth - 2].x, top[0]};
                depth -= 3;
                DISPATCH();
            op_end:  // 1 and every code from 53 end the program
                if (depth > 0) {
                    Store(result, top);
                    --depth;
                }
                context.mDepth = depth;
                return true;
    }
#undef DISPATCH
    // Ran past the buffer without an end instruction, or an instruction failed its checks.
malformed:
    if (depth > 0) Store(stack[depth - 1], top);
    context.mDepth = depth;
    return false;

#undef VH_NEED
#undef VH_ROOM
#undef VH_OPERANDS
#undef VH_SCALARS
#undef VH_PUSH
#undef VH_BINARY
#undef VH_PAIR
#undef VH_UNARY
#undef VH_TOP
#undef VH_PUSH_SCALARS
}
