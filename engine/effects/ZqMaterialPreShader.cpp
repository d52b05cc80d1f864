// The pre-shader interpreter: a stack machine over four-float vectors with one-byte operation codes,
// immediates as unaligned little-endian floats and scalar indices as bytes. Programs come from material
// files, so every push, pop, operand and scalar read is bounds-checked; a violation ends the program with
// the caller's result untouched. The codes and what they do: docs/materials.md and the switch below.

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

void SetVector(Vector4& v, float x, float y, float z, float w) { Store(v, V4{x, y, z, w}); }

template <class F>
void Each(Vector4& v, F f) {
    const V4 in = Load(v);
    Store(v, V4{f(in[0]), f(in[1]), f(in[2]), f(in[3])});
}

template <class F>
Vector4 Pair(const Vector4& a, const Vector4& b, F f) {
    const V4 x = Load(a);
    const V4 y = Load(b);
    Vector4 out;
    Store(out, V4{f(x[0], y[0]), f(x[1], y[1]), f(x[2], y[2]), f(x[3], y[3])});
    return out;
}

void Splat(Vector4& v, float value) { Store(v, V4{value, value, value, value}); }

float Length(const Vector4& v) { return std::sqrt(((v.x * v.x + v.y * v.y) + v.z * v.z) + v.w * v.w); }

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

// The checks before an instruction touches the stack, its operands or the scalars.
#define VH_NEED(n) \
    if (depth < (n)) goto malformed
#define VH_ROOM() \
    if (depth >= kMax) goto malformed
#define VH_OPERANDS(n) \
    if (end - p < (n)) goto malformed
#define VH_SCALARS(index, width) \
    if (uint32_t(index) + (width) > scalarCount) goto malformed
// An operation on top and second: pops both, the result takes second's place.
#define VH_BINARY(expression)                      \
    {                                              \
        VH_NEED(2);                                \
        Vector4& out = stack[depth - 2];           \
        const Vector4 t = stack[depth - 1];        \
        const Vector4 second = out;                \
        const Vector4 value = expression;          \
        Store(out, Load(value));                   \
        --depth;                                   \
    }                                              \
    DISPATCH()
// The same on whole vectors: `top` and `second` are the two operands as vectors.
#define VH_VECTOR_BINARY(expression)                         \
    {                                                        \
        VH_NEED(2);                                          \
        const V4 top = Load(stack[depth - 1]);               \
        const V4 second = Load(stack[depth - 2]);            \
        Store(stack[depth - 2], expression);                 \
        --depth;                                             \
    }                                                        \
    DISPATCH()
#define VH_UNARY(fn)              \
    {                             \
        VH_NEED(1);               \
        Each(stack[depth - 1], fn); \
    }                             \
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
    uint8_t op = 0;
#define DISPATCH()                \
    if (p >= end) goto malformed; \
    op = *p++;                    \
    goto* kHandlers[op]
    DISPATCH();
    {
            op_0: DISPATCH();
            op_2:
                VH_OPERANDS(4);
                VH_ROOM();
                Splat(stack[depth++], ReadFloat(p));
                p += 4;
                DISPATCH();
            op_3:
                VH_OPERANDS(8);
                VH_ROOM();
                SetVector(stack[depth++], ReadFloat(p), ReadFloat(p + 4), 0.0f, 0.0f);
                p += 8;
                DISPATCH();
            op_4:
                VH_OPERANDS(12);
                VH_ROOM();
                SetVector(stack[depth++], ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8), 0.0f);
                p += 12;
                DISPATCH();
            op_5:
                VH_OPERANDS(16);
                VH_ROOM();
                SetVector(stack[depth++], ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8), ReadFloat(p + 12));
                p += 16;
                DISPATCH();
            op_6: op_7: op_8: op_9: {
                VH_OPERANDS(1);
                VH_ROOM();
                const uint32_t width = uint32_t(op - 5);
                const uint32_t index = *p++;
                VH_SCALARS(index, width);
                const float* sc = scalars + index;
                Vector4& v = stack[depth++];
                if (width == 1) Splat(v, sc[0]);
                else SetVector(v, sc[0], sc[1], width > 2 ? sc[2] : 0.0f, width > 3 ? sc[3] : 0.0f);
                DISPATCH();
            }
            op_10: VH_NEED(1); Store(stack[depth - 1], -Load(stack[depth - 1])); DISPATCH();
            op_11: VH_NEED(1); Store(stack[depth - 1], 1.0f - Load(stack[depth - 1])); DISPATCH();
            op_12: VH_NEED(1); Store(stack[depth - 1], Load(stack[depth - 1]) + Load(stack[depth - 1])); DISPATCH();
            op_13: VH_NEED(1); Store(stack[depth - 1], SquareRoot(Load(stack[depth - 1]))); DISPATCH();
            op_14: {
                VH_NEED(1);
                const V4 v = Load(stack[depth - 1]);
                const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
                const V4 one = {1.0f, 1.0f, 1.0f, 1.0f};
                const V4 low = v > zero ? v : zero;  // a NaN gives 0
                Store(stack[depth - 1], low >= one ? one : low);
                DISPATCH();
            }
            op_15: {
                VH_NEED(1);
                Vector4& v = stack[depth - 1];
                Splat(v, (v.x * 0.3f + v.y * 0.59f) + v.z * 0.11f);
                DISPATCH();
            }
            op_16:
                VH_NEED(1);
                Splat(stack[depth - 1], Length(stack[depth - 1]));
                DISPATCH();
            op_17: VH_UNARY([](float f) { return std::sin(f); });
            op_18: VH_UNARY([](float f) { return std::cos(f); });
            op_19: VH_UNARY([](float f) { return std::tan(f); });
            op_20: VH_VECTOR_BINARY(second + top);
            op_21: VH_VECTOR_BINARY(top - second);
            op_22: VH_VECTOR_BINARY(top * second);
            op_23: VH_VECTOR_BINARY(top / second);
            op_24:
                VH_BINARY(Pair(t, second, [](float a, float b) {
                    return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
                }));
            op_25: {
                VH_NEED(2);
                const Vector4& t = stack[depth - 1];
                Vector4& second = stack[depth - 2];
                Splat(second, ((t.x * second.x + t.y * second.y) + t.z * second.z) + t.w * second.w);
                --depth;
                DISPATCH();
            }
            op_26:
                VH_BINARY(Vector4(t.y * second.z - t.z * second.y, t.z * second.x - t.x * second.z,
                                  t.x * second.y - t.y * second.x, 0.0f));
            op_27: {
                VH_NEED(3);
                const Vector4 t = stack[depth - 1];
                const Vector4 second = stack[depth - 2];
                Vector4& third = stack[depth - 3];
                Store(third, (Load(second) - Load(t)) * Load(third) + Load(t));
                depth -= 2;
                DISPATCH();
            }
            op_28: VH_BINARY(Vector4(t.x * second.x, t.y * second.x, t.z, 0.0f));
            op_29: {
                VH_OPERANDS(4);
                VH_NEED(1);
                Vector4& v = stack[depth - 1];
                const Vector4 source = v;
                Vector4 swizzled = v;
                for (int c = 0; c < 4; ++c) {
                    const uint8_t selector = p[c];
                    if (selector == 0) break;
                    if (selector <= 4) swizzled[c] = source[selector - 1];
                    else if (selector == 5) swizzled[c] = 0.0f;
                    else if (selector == 6) swizzled[c] = 1.0f;
                }
                Store(v, Load(swizzled));
                p += 4;
                DISPATCH();
            }
            op_30: VH_NEED(1); Splat(stack[depth - 1], stack[depth - 1].x); DISPATCH();
            op_31: VH_NEED(1); Splat(stack[depth - 1], stack[depth - 1].y); DISPATCH();
            op_32: VH_NEED(1); Splat(stack[depth - 1], stack[depth - 1].z); DISPATCH();
            op_33: VH_NEED(1); Splat(stack[depth - 1], stack[depth - 1].w); DISPATCH();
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
                Vector4& v = stack[depth - 1];
                const float u = v.x;
                const float w = v.y;
                SetVector(v, m[0] * u + tr[0] + m[2] * w, m[1] * u + tr[1] + m[3] * w, 0.0f, 0.0f);
                DISPATCH();
            }
            op_35:
                VH_ROOM();
                Splat(stack[depth++], params.mTime);
                DISPATCH();
            op_36: VH_UNARY([](float f) { return std::asin(f); });
            op_37: VH_UNARY([](float f) { return std::acos(f); });
            op_38: VH_UNARY([](float f) { return std::atan(f); });
            op_39: {
                VH_NEED(1);
                U4 bits;
                const V4 v = Load(stack[depth - 1]);
                std::memcpy(&bits, &v, sizeof bits);
                bits &= 0x7FFFFFFFu;
                V4 out;
                std::memcpy(&out, &bits, sizeof out);
                Store(stack[depth - 1], out);
                DISPATCH();
            }
            op_40: VH_UNARY([](float f) { return std::floor(f); });
            op_41: VH_UNARY([](float f) { return std::ceil(f); });
            op_42:
                VH_UNARY([](float f) {
                    float integral;
                    return std::modf(f, &integral);
                });
            op_43: {
                VH_NEED(1);
                const float inverse = 1.0f / Length(stack[depth - 1]);
                Each(stack[depth - 1], [inverse](float f) { return f * inverse; });
                DISPATCH();
            }
            op_44: VH_UNARY([](float f) { return 1.0f / f; });
            op_45: VH_NEED(1); Store(stack[depth - 1], 1.0f / SquareRoot(Load(stack[depth - 1]))); DISPATCH();
            op_46: {
                VH_NEED(2);
                const Vector4 t = stack[depth - 1];
                Vector4& out = stack[depth - 2];
                const Vector4 second = out;
                const float d = ((second.x * t.x + second.y * t.y) + second.z * t.z) + second.w * t.w;
                out = Pair(t, second, [d](float a, float b) { return a - (b + b) * d; });
                --depth;
                DISPATCH();
            }
            op_47: VH_BINARY(Pair(t, second, [](float a, float b) { return a - b >= 0.0f ? b : a; }));
            op_48: VH_BINARY(Pair(t, second, [](float a, float b) { return a - b >= 0.0f ? a : b; }));
            op_49: VH_BINARY(Pair(t, second, [](float a, float b) { return std::atan2(a, b); }));
            op_50: VH_BINARY(Vector4(second.x, t.x, 0.0f, 0.0f));
            op_51:
                VH_NEED(3);
                SetVector(stack[depth - 3], stack[depth - 3].x, stack[depth - 2].x, stack[depth - 1].x, 0.0f);
                depth -= 2;
                DISPATCH();
            op_52:
                VH_NEED(4);
                SetVector(stack[depth - 4], stack[depth - 4].x, stack[depth - 3].x, stack[depth - 2].x, stack[depth - 1].x);
                depth -= 3;
                DISPATCH();
            op_end:  // 1 and every code from 53 end the program
                if (depth > 0) result = stack[--depth];
                context.mDepth = depth;
                return true;
    }
#undef DISPATCH
    // Ran past the buffer without an end instruction.
malformed:
    context.mDepth = depth;
    return false;

#undef VH_NEED
#undef VH_ROOM
#undef VH_OPERANDS
#undef VH_SCALARS
#undef VH_BINARY
#undef VH_VECTOR_BINARY
#undef VH_UNARY
}
