// The pre-shader interpreter: a stack machine over four-float vectors with one-byte operation codes,
// immediates as unaligned little-endian floats and scalar indices as bytes. Programs come from material
// files, so every push, pop, operand and scalar read is bounds-checked; a violation ends the program with
// the caller's result untouched. The codes and what they do: docs/materials.md and the switch below.

#include <cmath>
#include <cstring>

#include "effects/ZqMaterialTypes.h"

namespace {

float ReadFloat(const uint8_t* p) {
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template <class F>
void Each(Vector4& v, F f) {
    v.x = f(v.x);
    v.y = f(v.y);
    v.z = f(v.z);
    v.w = f(v.w);
}

template <class F>
Vector4 Pair(const Vector4& a, const Vector4& b, F f) {
    return Vector4(f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w));
}

void Splat(Vector4& v, float value) { v = Vector4(value, value, value, value); }

float Length(const Vector4& v) { return std::sqrt(((v.x * v.x + v.y * v.y) + v.z * v.z) + v.w * v.w); }

float FlipSign(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits ^= 0x80000000u;
    std::memcpy(&f, &bits, sizeof bits);
    return f;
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
        out = expression;                          \
        --depth;                                   \
    }                                              \
    break
#define VH_UNARY(fn)              \
    {                             \
        VH_NEED(1);               \
        Each(stack[depth - 1], fn); \
    }                             \
    break

    // Every instruction takes at least its code byte, so the loop runs at most `size` steps.
    while (p < end) {
        const uint8_t op = *p++;
        switch (op) {
            case 0: break;
            case 2:
                VH_OPERANDS(4);
                VH_ROOM();
                Splat(stack[depth++], ReadFloat(p));
                p += 4;
                break;
            case 3:
                VH_OPERANDS(8);
                VH_ROOM();
                stack[depth++] = Vector4(ReadFloat(p), ReadFloat(p + 4), 0.0f, 0.0f);
                p += 8;
                break;
            case 4:
                VH_OPERANDS(12);
                VH_ROOM();
                stack[depth++] = Vector4(ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8), 0.0f);
                p += 12;
                break;
            case 5:
                VH_OPERANDS(16);
                VH_ROOM();
                stack[depth++] = Vector4(ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8), ReadFloat(p + 12));
                p += 16;
                break;
            case 6: case 7: case 8: case 9: {
                VH_OPERANDS(1);
                VH_ROOM();
                const uint32_t width = uint32_t(op - 5);
                const uint32_t index = *p++;
                VH_SCALARS(index, width);
                const float* sc = scalars + index;
                Vector4& v = stack[depth++];
                if (width == 1) Splat(v, sc[0]);
                else v = Vector4(sc[0], sc[1], width > 2 ? sc[2] : 0.0f, width > 3 ? sc[3] : 0.0f);
                break;
            }
            case 10: VH_UNARY(FlipSign);
            case 11: VH_UNARY([](float f) { return 1.0f - f; });
            case 12: VH_UNARY([](float f) { return f + f; });
            case 13: VH_UNARY([](float f) { return std::sqrt(f); });
            case 14:
                VH_UNARY([](float f) {
                    const float low = f > 0.0f ? f : 0.0f;  // a NaN gives 0
                    return low >= 1.0f ? 1.0f : low;
                });
            case 15: {
                VH_NEED(1);
                Vector4& v = stack[depth - 1];
                Splat(v, (v.x * 0.3f + v.y * 0.59f) + v.z * 0.11f);
                break;
            }
            case 16:
                VH_NEED(1);
                Splat(stack[depth - 1], Length(stack[depth - 1]));
                break;
            case 17: VH_UNARY([](float f) { return std::sin(f); });
            case 18: VH_UNARY([](float f) { return std::cos(f); });
            case 19: VH_UNARY([](float f) { return std::tan(f); });
            case 20: VH_BINARY(Pair(second, t, [](float a, float b) { return a + b; }));
            case 21: VH_BINARY(Pair(t, second, [](float a, float b) { return a - b; }));
            case 22: VH_BINARY(Pair(t, second, [](float a, float b) { return a * b; }));
            case 23: VH_BINARY(Pair(t, second, [](float a, float b) { return a / b; }));
            case 24:
                VH_BINARY(Pair(t, second, [](float a, float b) {
                    return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
                }));
            case 25: {
                VH_NEED(2);
                const Vector4& t = stack[depth - 1];
                Vector4& second = stack[depth - 2];
                Splat(second, ((t.x * second.x + t.y * second.y) + t.z * second.z) + t.w * second.w);
                --depth;
                break;
            }
            case 26:
                VH_BINARY(Vector4(t.y * second.z - t.z * second.y, t.z * second.x - t.x * second.z,
                                  t.x * second.y - t.y * second.x, 0.0f));
            case 27: {
                VH_NEED(3);
                const Vector4 t = stack[depth - 1];
                const Vector4 second = stack[depth - 2];
                Vector4& third = stack[depth - 3];
                for (int c = 0; c < 4; ++c) third[c] = (second[c] - t[c]) * third[c] + t[c];
                depth -= 2;
                break;
            }
            case 28: VH_BINARY(Vector4(t.x * second.x, t.y * second.x, t.z, 0.0f));
            case 29: {
                VH_OPERANDS(4);
                VH_NEED(1);
                Vector4& v = stack[depth - 1];
                const Vector4 source = v;
                for (int c = 0; c < 4; ++c) {
                    const uint8_t selector = p[c];
                    if (selector == 0) break;
                    if (selector <= 4) v[c] = source[selector - 1];
                    else if (selector == 5) v[c] = 0.0f;
                    else if (selector == 6) v[c] = 1.0f;
                }
                p += 4;
                break;
            }
            case 30: VH_NEED(1); Splat(stack[depth - 1], stack[depth - 1].x); break;
            case 31: VH_NEED(1); Splat(stack[depth - 1], stack[depth - 1].y); break;
            case 32: VH_NEED(1); Splat(stack[depth - 1], stack[depth - 1].z); break;
            case 33: VH_NEED(1); Splat(stack[depth - 1], stack[depth - 1].w); break;
            case 34: {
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
                v = Vector4(m[0] * u + tr[0] + m[2] * w, m[1] * u + tr[1] + m[3] * w, 0.0f, 0.0f);
                break;
            }
            case 35:
                VH_ROOM();
                Splat(stack[depth++], params.mTime);
                break;
            case 36: VH_UNARY([](float f) { return std::asin(f); });
            case 37: VH_UNARY([](float f) { return std::acos(f); });
            case 38: VH_UNARY([](float f) { return std::atan(f); });
            case 39: VH_UNARY([](float f) { return std::fabs(f); });
            case 40: VH_UNARY([](float f) { return std::floor(f); });
            case 41: VH_UNARY([](float f) { return std::ceil(f); });
            case 42:
                VH_UNARY([](float f) {
                    float integral;
                    return std::modf(f, &integral);
                });
            case 43: {
                VH_NEED(1);
                const float inverse = 1.0f / Length(stack[depth - 1]);
                Each(stack[depth - 1], [inverse](float f) { return f * inverse; });
                break;
            }
            case 44: VH_UNARY([](float f) { return 1.0f / f; });
            case 45: VH_UNARY([](float f) { return 1.0f / std::sqrt(f); });
            case 46: {
                VH_NEED(2);
                const Vector4 t = stack[depth - 1];
                Vector4& out = stack[depth - 2];
                const Vector4 second = out;
                const float d = ((second.x * t.x + second.y * t.y) + second.z * t.z) + second.w * t.w;
                out = Pair(t, second, [d](float a, float b) { return a - (b + b) * d; });
                --depth;
                break;
            }
            case 47: VH_BINARY(Pair(t, second, [](float a, float b) { return a - b >= 0.0f ? b : a; }));
            case 48: VH_BINARY(Pair(t, second, [](float a, float b) { return a - b >= 0.0f ? a : b; }));
            case 49: VH_BINARY(Pair(t, second, [](float a, float b) { return std::atan2(a, b); }));
            case 50: VH_BINARY(Vector4(second.x, t.x, 0.0f, 0.0f));
            case 51:
                VH_NEED(3);
                stack[depth - 3] = Vector4(stack[depth - 3].x, stack[depth - 2].x, stack[depth - 1].x, 0.0f);
                depth -= 2;
                break;
            case 52:
                VH_NEED(4);
                stack[depth - 4] =
                    Vector4(stack[depth - 4].x, stack[depth - 3].x, stack[depth - 2].x, stack[depth - 1].x);
                depth -= 3;
                break;
            default:  // 1 and every code from 53 end the program
                if (depth > 0) result = stack[--depth];
                context.mDepth = depth;
                return true;
        }
    }
    // Ran past the buffer without an end instruction.
malformed:
    context.mDepth = depth;
    return false;

#undef VH_NEED
#undef VH_ROOM
#undef VH_OPERANDS
#undef VH_SCALARS
#undef VH_BINARY
#undef VH_UNARY
}
