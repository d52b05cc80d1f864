// The pre-shader interpreter: a stack machine over four-float vectors with one-byte operation codes,
// immediates as unaligned little-endian floats and scalar indices as bytes. Programs come from material
// files, so every push, pop, operand and scalar read is bounds-checked; a violation ends the program with
// the caller's result untouched.

#include <cmath>
#include <cstring>

#include "effects/ZqMaterialTypes.h"

namespace {

enum PreShaderOp : uint8_t {
    eOp_Nop = 0,
    eOp_End = 1,
    eOp_PushFloat1 = 2,
    eOp_PushFloat2 = 3,
    eOp_PushFloat3 = 4,
    eOp_PushFloat4 = 5,
    eOp_PushScalar1 = 6,
    eOp_PushScalar2 = 7,
    eOp_PushScalar3 = 8,
    eOp_PushScalar4 = 9,
    eOp_Negate = 10,
    eOp_OneMinus = 11,
    eOp_Double = 12,
    eOp_Sqrt = 13,
    eOp_Saturate = 14,
    eOp_Luminance = 15,
    eOp_Length = 16,
    eOp_Sin = 17,
    eOp_Cos = 18,
    eOp_Tan = 19,
    eOp_Add = 20,
    eOp_Subtract = 21,
    eOp_Multiply = 22,
    eOp_Divide = 23,
    eOp_Pow = 24,
    eOp_Dot4 = 25,
    eOp_Cross = 26,
    eOp_Lerp = 27,
    eOp_ScaleXY = 28,
    eOp_Swizzle = 29,
    eOp_SplatX = 30,
    eOp_SplatY = 31,
    eOp_SplatZ = 32,
    eOp_SplatW = 33,
    eOp_Transform2D = 34,
    eOp_Time = 35,
    eOp_Asin = 36,
    eOp_Acos = 37,
    eOp_Atan = 38,
    eOp_Abs = 39,
    eOp_Floor = 40,
    eOp_Ceil = 41,
    eOp_Frac = 42,
    eOp_Normalize = 43,
    eOp_Reciprocal = 44,
    eOp_RecipSqrt = 45,
    eOp_Reflect = 46,
    eOp_Min = 47,
    eOp_Max = 48,
    eOp_Atan2 = 49,
    eOp_Pack2 = 50,
    eOp_Pack3 = 51,
    eOp_Pack4 = 52,
    eOp_FirstEnd = 53,
};

// Operand bytes after the code byte; -1 for the codes that pop (a fixed count) and push.
struct OpShape {
    uint8_t mOperandBytes;
    uint8_t mPops;    // vectors the operation needs on the stack
    uint8_t mPushes;  // 1 when it pushes without popping
};

constexpr OpShape Shape(uint8_t op) {
    switch (op) {
        case eOp_PushFloat1: return {4, 0, 1};
        case eOp_PushFloat2: return {8, 0, 1};
        case eOp_PushFloat3: return {12, 0, 1};
        case eOp_PushFloat4: return {16, 0, 1};
        case eOp_PushScalar1:
        case eOp_PushScalar2:
        case eOp_PushScalar3:
        case eOp_PushScalar4: return {1, 0, 1};
        case eOp_Time: return {0, 0, 1};
        case eOp_Add:
        case eOp_Subtract:
        case eOp_Multiply:
        case eOp_Divide:
        case eOp_Pow:
        case eOp_Dot4:
        case eOp_Cross:
        case eOp_ScaleXY:
        case eOp_Reflect:
        case eOp_Min:
        case eOp_Max:
        case eOp_Atan2:
        case eOp_Pack2: return {0, 2, 0};
        case eOp_Lerp:
        case eOp_Pack3: return {0, 3, 0};
        case eOp_Pack4: return {0, 4, 0};
        case eOp_Swizzle: return {4, 1, 0};
        case eOp_Transform2D: return {2, 1, 0};
        default: return {0, 1, 0};  // the unary operations on top
    }
}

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
    const auto* const begin = static_cast<const uint8_t*>(program);
    if (begin == nullptr) return false;
    const uint8_t* p = begin;
    const uint8_t* const end = begin + size;
    Vector4* const stack = context.mStack;
    constexpr int32_t kMax = ZqMaterialPreShaderContext::kMaxStackDepth;
    if (context.mDepth < 0 || context.mDepth > kMax) return false;

    // Every instruction takes at least one byte, so the buffer length bounds the steps.
    for (uint32_t steps = 0; steps < size && p < end; ++steps) {
        const uint8_t op = *p++;
        if (op == eOp_Nop) continue;
        if (op == eOp_End || op >= eOp_FirstEnd) {
            if (context.mDepth > 0) result = stack[--context.mDepth];
            return true;
        }
        const OpShape shape = Shape(op);
        if (uint32_t(end - p) < shape.mOperandBytes) return false;
        if (context.mDepth < shape.mPops) return false;
        if (shape.mPushes != 0 && context.mDepth >= kMax) return false;
        const uint8_t* const operands = p;
        p += shape.mOperandBytes;

        if (op >= eOp_PushScalar1 && op <= eOp_PushScalar4) {
            const uint32_t index = operands[0];
            const uint32_t width = uint32_t(op - eOp_PushScalar1) + 1;
            if (context.mpScalars == nullptr || index + width > context.mScalarCount) return false;
            const float* s = context.mpScalars + index;
            Vector4& v = stack[context.mDepth++];
            switch (width) {
                case 1: Splat(v, s[0]); break;
                case 2: v = Vector4(s[0], s[1], 0.0f, 0.0f); break;
                case 3: v = Vector4(s[0], s[1], s[2], 0.0f); break;
                default: v = Vector4(s[0], s[1], s[2], s[3]); break;
            }
            continue;
        }
        if (op >= eOp_PushFloat1 && op <= eOp_PushFloat4) {
            Vector4& v = stack[context.mDepth++];
            const float a = ReadFloat(operands);
            switch (op) {
                case eOp_PushFloat1: Splat(v, a); break;
                case eOp_PushFloat2: v = Vector4(a, ReadFloat(operands + 4), 0.0f, 0.0f); break;
                case eOp_PushFloat3: v = Vector4(a, ReadFloat(operands + 4), ReadFloat(operands + 8), 0.0f); break;
                default:
                    v = Vector4(a, ReadFloat(operands + 4), ReadFloat(operands + 8), ReadFloat(operands + 12));
                    break;
            }
            continue;
        }
        if (op == eOp_Time) {
            Splat(stack[context.mDepth++], params.mTime);
            continue;
        }
        if (op == eOp_Transform2D) {
            const uint32_t a = operands[0];
            const uint32_t b = operands[1];
            if (context.mpScalars == nullptr || a + 4 > context.mScalarCount || b + 2 > context.mScalarCount)
                return false;
            const float* m = context.mpScalars + a;
            const float* t = context.mpScalars + b;
            Vector4& v = stack[context.mDepth - 1];
            const float u = v.x;
            const float w = v.y;
            v = Vector4(m[0] * u + t[0] + m[2] * w, m[1] * u + t[1] + m[3] * w, 0.0f, 0.0f);
            continue;
        }

        // Operations on the top of the stack: `top` pushed last, `second` below it, and so on.
        Vector4& top = stack[context.mDepth - 1];
        switch (op) {
            case eOp_Negate: Each(top, FlipSign); break;
            case eOp_OneMinus: Each(top, [](float f) { return 1.0f - f; }); break;
            case eOp_Double: Each(top, [](float f) { return f + f; }); break;
            case eOp_Sqrt: Each(top, [](float f) { return std::sqrt(f); }); break;
            case eOp_Saturate:
                Each(top, [](float f) {
                    const float low = f > 0.0f ? f : 0.0f;  // a NaN gives 0
                    return low >= 1.0f ? 1.0f : low;
                });
                break;
            case eOp_Luminance: Splat(top, (top.x * 0.3f + top.y * 0.59f) + top.z * 0.11f); break;
            case eOp_Length: Splat(top, Length(top)); break;
            case eOp_Sin: Each(top, [](float f) { return std::sin(f); }); break;
            case eOp_Cos: Each(top, [](float f) { return std::cos(f); }); break;
            case eOp_Tan: Each(top, [](float f) { return std::tan(f); }); break;
            case eOp_SplatX: Splat(top, top.x); break;
            case eOp_SplatY: Splat(top, top.y); break;
            case eOp_SplatZ: Splat(top, top.z); break;
            case eOp_SplatW: Splat(top, top.w); break;
            case eOp_Asin: Each(top, [](float f) { return std::asin(f); }); break;
            case eOp_Acos: Each(top, [](float f) { return std::acos(f); }); break;
            case eOp_Atan: Each(top, [](float f) { return std::atan(f); }); break;
            case eOp_Abs: Each(top, [](float f) { return std::fabs(f); }); break;
            case eOp_Floor: Each(top, [](float f) { return std::floor(f); }); break;
            case eOp_Ceil: Each(top, [](float f) { return std::ceil(f); }); break;
            case eOp_Frac:
                Each(top, [](float f) {
                    float integral;
                    return std::modf(f, &integral);
                });
                break;
            case eOp_Normalize: {
                const float inverse = 1.0f / Length(top);
                Each(top, [inverse](float f) { return f * inverse; });
                break;
            }
            case eOp_Reciprocal: Each(top, [](float f) { return 1.0f / f; }); break;
            case eOp_RecipSqrt: Each(top, [](float f) { return 1.0f / std::sqrt(f); }); break;
            case eOp_Swizzle: {
                const Vector4 source = top;
                for (int i = 0; i < 4; ++i) {
                    const uint8_t selector = operands[i];
                    if (selector == 0) break;
                    if (selector <= 4) top[i] = source[selector - 1];
                    else if (selector == 5) top[i] = 0.0f;
                    else if (selector == 6) top[i] = 1.0f;
                }
                break;
            }
            default: {
                // Operations that pop two or more and push one result in place of the lowest operand.
                const Vector4 t = top;
                const Vector4 second = stack[context.mDepth - 2];
                Vector4 out;
                switch (op) {
                    case eOp_Add: out = Pair(second, t, [](float a, float b) { return a + b; }); break;
                    case eOp_Subtract: out = Pair(t, second, [](float a, float b) { return a - b; }); break;
                    case eOp_Multiply: out = Pair(t, second, [](float a, float b) { return a * b; }); break;
                    case eOp_Divide: out = Pair(t, second, [](float a, float b) { return a / b; }); break;
                    case eOp_Pow:
                        out = Pair(t, second, [](float a, float b) {
                            return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
                        });
                        break;
                    case eOp_Dot4: {
                        const float d = ((t.x * second.x + t.y * second.y) + t.z * second.z) + t.w * second.w;
                        Splat(out, d);
                        break;
                    }
                    case eOp_Cross:
                        out = Vector4(t.y * second.z - t.z * second.y, t.z * second.x - t.x * second.z,
                                      t.x * second.y - t.y * second.x, 0.0f);
                        break;
                    case eOp_ScaleXY: out = Vector4(t.x * second.x, t.y * second.x, t.z, 0.0f); break;
                    case eOp_Reflect: {
                        const float d = ((second.x * t.x + second.y * t.y) + second.z * t.z) + second.w * t.w;
                        out = Pair(t, second, [d](float a, float b) { return a - (b + b) * d; });
                        break;
                    }
                    case eOp_Min:
                        out = Pair(t, second, [](float a, float b) { return a - b >= 0.0f ? b : a; });
                        break;
                    case eOp_Max:
                        out = Pair(t, second, [](float a, float b) { return a - b >= 0.0f ? a : b; });
                        break;
                    case eOp_Atan2: out = Pair(t, second, [](float a, float b) { return std::atan2(a, b); }); break;
                    case eOp_Pack2: out = Vector4(second.x, t.x, 0.0f, 0.0f); break;
                    case eOp_Lerp: {
                        const Vector4 third = stack[context.mDepth - 3];
                        out = Vector4((second.x - t.x) * third.x + t.x, (second.y - t.y) * third.y + t.y,
                                      (second.z - t.z) * third.z + t.z, (second.w - t.w) * third.w + t.w);
                        break;
                    }
                    case eOp_Pack3:
                        out = Vector4(stack[context.mDepth - 3].x, second.x, t.x, 0.0f);
                        break;
                    case eOp_Pack4:
                        out = Vector4(stack[context.mDepth - 4].x, stack[context.mDepth - 3].x, second.x, t.x);
                        break;
                    default: out = t; break;
                }
                context.mDepth -= shape.mPops - 1;
                stack[context.mDepth - 1] = out;
                break;
            }
        }
    }
    // Ran past the buffer without an end instruction.
    return false;
}
