#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "effects/ZqMaterialTypes.h"

namespace {

// A pre-shader program written byte by byte.
struct Program {
    std::vector<uint8_t> mBytes;
    Program& Op(uint8_t code) {
        mBytes.push_back(code);
        return *this;
    }
    Program& F(float value) {
        const size_t at = mBytes.size();
        mBytes.resize(at + 4);
        std::memcpy(mBytes.data() + at, &value, 4);
        return *this;
    }
    Program& Push(float a) { return Op(2).F(a); }
    Program& Push(float a, float b, float c, float d) { return Op(5).F(a).F(b).F(c).F(d); }
    Program& Byte(uint8_t b) { return Op(b); }
};

struct Outcome {
    Vector4 mResult{-7, -7, -7, -7};
    bool mOk = false;
    int32_t mDepth = 0;
};

Outcome Evaluate(const Program& program, const std::vector<float>& scalars = {}, float time = 0.0f) {
    ZqMaterialPreShaderContext context;
    context.mpScalars = scalars.data();
    context.mScalarCount = static_cast<uint32_t>(scalars.size());
    ZqMaterialPreShaderParams params;
    params.mTime = time;
    Outcome run;
    run.mOk = ZqMaterialUtil::EvaluatePreShader(run.mResult, context, params, program.mBytes.data(),
                                                static_cast<uint32_t>(program.mBytes.size()));
    run.mDepth = context.mDepth;
    return run;
}

void ExpectVector(const Vector4& v, float x, float y, float z, float w, float tolerance = 0.0f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
    EXPECT_NEAR(v.w, w, tolerance);
}

TEST(PreShader, ArithmeticTakesTheLastPushedAsFirstOperand) {
    const struct {
        float mFirst;
        float mSecond;
        uint8_t mCode;
        float mExpected;
    } cases[] = {{2, 3, 21, 1}, {2, 6, 23, 3}, {3, 2, 24, 8}, {2, 3, 20, 5}, {2, 5, 47, 2}, {2, 5, 48, 5}};
    for (const auto& c : cases) {
        const Outcome run = Evaluate(Program().Push(c.mFirst).Push(c.mSecond).Op(c.mCode).Op(1));
        EXPECT_TRUE(run.mOk);
        ExpectVector(run.mResult, c.mExpected, c.mExpected, c.mExpected, c.mExpected);
        EXPECT_EQ(run.mDepth, 0) << int(c.mCode);
    }
}

TEST(PreShader, ComponentOperations) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Outcome run = Evaluate(Program().Push(-0.5f, 0.5f, 1.5f, nan).Op(14).Op(1));
    ExpectVector(run.mResult, 0, 0.5f, 1, 0);

    run = Evaluate(Program().Push(1, 1, 1, 0).Op(15).Op(1));
    EXPECT_EQ(run.mResult.x, 1.0f);
    EXPECT_EQ(run.mResult.w, 1.0f);

    run = Evaluate(Program().Push(-1.25f, 1.75f, 0, 2).Op(42).Op(1));
    ExpectVector(run.mResult, -0.25f, 0.75f, 0, 0);

    run = Evaluate(Program().Push(3, 4, 0, 0).Op(43).Op(1));
    ExpectVector(run.mResult, 0.6f, 0.8f, 0, 0, 1e-6f);
    run = Evaluate(Program().Push(0, 0, 0, 0).Op(43).Op(1));
    EXPECT_TRUE(std::isnan(run.mResult.x) && std::isnan(run.mResult.w));

    // Swizzle: 0 keeps the rest, 7 and above keep one component.
    run = Evaluate(Program().Push(1, 2, 3, 4).Op(29).Byte(4).Byte(3).Byte(0).Byte(2).Op(1));
    ExpectVector(run.mResult, 4, 3, 3, 4);
    run = Evaluate(Program().Push(1, 2, 3, 4).Op(29).Byte(5).Byte(6).Byte(7).Byte(1).Op(1));
    ExpectVector(run.mResult, 0, 1, 3, 1);

    run = Evaluate(Program().Push(1).Push(2).Push(3).Op(51).Op(1));
    ExpectVector(run.mResult, 1, 2, 3, 0);
    EXPECT_EQ(run.mDepth, 0);

    run = Evaluate(Program().Op(35).Op(10).Op(1), {}, 2.5f);
    ExpectVector(run.mResult, -2.5f, -2.5f, -2.5f, -2.5f);
}

TEST(PreShader, ScalarsAndTextureTransform) {
    // Identity matrix at s[0], translation at s[4].
    const std::vector<float> scalars = {1, 0, 0, 1, 0.5f, 0.25f, 9};
    Outcome run = Evaluate(Program().Push(0.2f, 0.4f, 7, 7).Op(34).Byte(0).Byte(4).Op(1), scalars);
    EXPECT_TRUE(run.mOk);
    ExpectVector(run.mResult, 0.7f, 0.65f, 0, 0, 1e-6f);

    run = Evaluate(Program().Op(8).Byte(4).Op(1), scalars);
    ExpectVector(run.mResult, 0.5f, 0.25f, 9, 0);
}

TEST(PreShader, EndCodesPopTheResult) {
    Outcome run = Evaluate(Program().Op(1));
    EXPECT_TRUE(run.mOk);
    ExpectVector(run.mResult, -7, -7, -7, -7);  // nothing pushed: the caller's value stays
    run = Evaluate(Program().Op(0).Push(5).Op(53).Push(6).Op(1));
    ExpectVector(run.mResult, 5, 5, 5, 5);
    run = Evaluate(Program().Push(5).Op(255));
    ExpectVector(run.mResult, 5, 5, 5, 5);
}

TEST(PreShader, MalformedProgramsStopWithTheResultUnchanged) {
    Program overflow;
    for (int i = 0; i < 65; ++i) overflow.Push(1);
    overflow.Op(1);
    Program truncatedImmediate;
    truncatedImmediate.Op(5).F(1).F(2);
    const std::vector<float> two = {1, 2};
    const struct {
        const char* mName;
        Program mProgram;
    } cases[] = {
        {"65 pushes", overflow},
        {"pop from empty", Program().Op(20).Op(1)},
        {"unary on empty", Program().Op(13).Op(1)},
        {"lerp with two", Program().Push(1).Push(2).Op(27).Op(1)},
        {"scalar past the array", Program().Op(8).Byte(0).Op(1)},
        {"transform past the array", Program().Push(1).Op(34).Byte(0).Byte(0).Op(1)},
        {"no end byte", Program().Push(1).Push(2).Op(20)},
        {"immediate past the end", truncatedImmediate},
        {"swizzle past the end", Program().Push(1).Op(29).Byte(1)},
    };
    for (const auto& c : cases) {
        const Outcome run = Evaluate(c.mProgram, two);
        EXPECT_FALSE(run.mOk) << c.mName;
        ExpectVector(run.mResult, -7, -7, -7, -7);
        EXPECT_GE(run.mDepth, 0) << c.mName;
        EXPECT_LE(run.mDepth, ZqMaterialPreShaderContext::kMaxStackDepth) << c.mName;
    }
}

uint32_t Bits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Every code on fixed operands, against the bits an earlier interpreter gave. NaN lanes only have to stay NaN:
// the sign of a NaN depends on which operand the compiler puts first.
TEST(PreShader, EveryCodeKeepsItsBits) {
    const Vector4 pushed[4] = {{0.7f, -0.3f, 0.25f, 0.9f}, {1.9f, 0.4f, -0.6f, 3.1f}, {-0.8f, 1.1f, 0.3f, -2.2f},
                               {2.5f, -1.75f, 0.125f, 6.0f}};
    const std::vector<float> scalars = {1.5f, -0.25f, 0.75f, 2.0f, 0.5f, -3.0f, 0.125f, 9.0f, -1.0f};
    const struct {
        int mPushes;  // pushed[0] first, so pushed[mPushes - 1] is the top
        uint8_t mCode;
        std::vector<uint8_t> mOperands;
        uint32_t mExpected[4];
        int32_t mDepth;
    } cases[] = {
        {1, 0, {}, {0x3f333333, 0xbe99999a, 0x3e800000, 0x3f666666}, 0},
        {1, 10, {}, {0xbf333333, 0x3e99999a, 0xbe800000, 0xbf666666}, 0},
        {1, 11, {}, {0x3e99999a, 0x3fa66666, 0x3f400000, 0x3dccccd0}, 0},
        {1, 12, {}, {0x3fb33333, 0xbf19999a, 0x3f000000, 0x3fe66666}, 0},
        {1, 13, {}, {0x3f562f5a, 0xffc00000, 0x3f000000, 0x3f72dce8}, 0},
        {2, 14, {}, {0x3f800000, 0x3ecccccd, 0x00000000, 0x3f800000}, 1},
        {1, 15, {}, {0x3d77cedb, 0x3d77cedb, 0x3d77cedb, 0x3d77cedb}, 0},
        {1, 16, {}, {0x3f9a43e5, 0x3f9a43e5, 0x3f9a43e5, 0x3f9a43e5}, 0},
        {1, 17, {}, {0x3f24eb73, 0xbe974e6d, 0x3e7d5777, 0x3f48881d}, 0},
        {1, 18, {}, {0x3f43ccb3, 0x3f7490ef, 0x3f780aa5, 0x3f1f21d5}, 0},
        {1, 19, {}, {0x3f57a036, 0xbe9e6153, 0x3e82bc2d, 0x3fa14cdd}, 0},
        {2, 20, {}, {0x40266666, 0x3dcccccc, 0xbeb33334, 0x40800000}, 0},
        {2, 21, {}, {0x3f99999a, 0x3f333334, 0xbf59999a, 0x400ccccc}, 0},
        {2, 22, {}, {0x3faa3d70, 0xbdf5c290, 0xbe19999a, 0x40328f5b}, 0},
        {2, 23, {}, {0x402db6db, 0xbfaaaaaa, 0xc019999a, 0x405c71c7}, 0},
        {2, 24, {}, {0x3fc89a60, 0x3fa87f36, 0xffc00000, 0x40312d1e}, 0},
        {2, 25, {}, {0x40766665, 0x40766665, 0x40766665, 0x40766665}, 0},
        {2, 26, {}, {0xbda3d70b, 0xbf651eb8, 0xbf59999a, 0x00000000}, 0},
        {3, 27, {}, {0x3f8b851e, 0x3fa7ae15, 0x3d99999a, 0x40247ae1}, 0},
        {2, 28, {}, {0x3faa3d70, 0x3e8f5c29, 0xbf19999a, 0x00000000}, 0},
        {1, 29, {4, 3, 0, 2}, {0x3f666666, 0x3e800000, 0x3e800000, 0x3f666666}, 0},
        {1, 29, {5, 6, 7, 1}, {0x00000000, 0x3f800000, 0x3e800000, 0x3f333333}, 0},
        {1, 30, {}, {0x3f333333, 0x3f333333, 0x3f333333, 0x3f333333}, 0},
        {1, 31, {}, {0xbe99999a, 0xbe99999a, 0xbe99999a, 0xbe99999a}, 0},
        {1, 32, {}, {0x3e800000, 0x3e800000, 0x3e800000, 0x3e800000}, 0},
        {1, 33, {}, {0x3f666666, 0x3f666666, 0x3f666666, 0x3f666666}, 0},
        {1, 34, {0, 4}, {0x3fa99999, 0xc071999a, 0x00000000, 0x00000000}, 0},
        {1, 36, {}, {0x3f468073, 0xbe9c00ad, 0x3e815f4e, 0x3f8f549b}, 0},
        {1, 37, {}, {0x3f4b9f42, 0x3ff01006, 0x3fa8b807, 0x3ee6ecfe}, 0},
        {1, 38, {}, {0x3f1c5889, 0xbe9539d4, 0x3e7adbb0, 0x3f3b99c5}, 0},
        {2, 39, {}, {0x3ff33333, 0x3ecccccd, 0x3f19999a, 0x40466666}, 1},
        {4, 40, {}, {0x40000000, 0xc0000000, 0x00000000, 0x40c00000}, 3},
        {4, 41, {}, {0x40400000, 0xbf800000, 0x3f800000, 0x40c00000}, 3},
        {4, 42, {}, {0x3f000000, 0xbf400000, 0x3e000000, 0x00000000}, 3},
        {2, 43, {}, {0x3f033855, 0x3ddd0090, 0xbe25c06c, 0x3f56188b}, 1},
        {2, 44, {}, {0x3f06bca2, 0x40200000, 0xbfd55555, 0x3ea5294b}, 1},
        {2, 45, {}, {0x3f39b8d0, 0x3fca62c2, 0xffc00000, 0x3f1165f3}, 1},
        {2, 46, {}, {0xc05f5c26, 0x402d70a4, 0xc0219999, 0xc0751eb6}, 0},
        {2, 47, {}, {0x3f333333, 0xbe99999a, 0xbf19999a, 0x3f666666}, 0},
        {2, 48, {}, {0x3ff33333, 0x3ecccccd, 0x3e800000, 0x40466666}, 0},
        {2, 49, {}, {0x3f9be110, 0x400db70d, 0xbf968757, 0x3fa4e518}, 0},
        {2, 50, {}, {0x3f333333, 0x3ff33333, 0x00000000, 0x00000000}, 0},
        {3, 51, {}, {0x3f333333, 0x3ff33333, 0xbf4ccccd, 0x00000000}, 0},
        {4, 52, {}, {0x3f333333, 0x3ff33333, 0xbf4ccccd, 0x40200000}, 0},
        {1, 6, {5}, {0xc0400000, 0xc0400000, 0xc0400000, 0xc0400000}, 1},
        {1, 7, {5}, {0xc0400000, 0x3e000000, 0x00000000, 0x00000000}, 1},
        {1, 8, {5}, {0xc0400000, 0x3e000000, 0x41100000, 0x00000000}, 1},
        {1, 9, {5}, {0xc0400000, 0x3e000000, 0x41100000, 0xbf800000}, 1},
        {1, 35, {}, {0x3fc00000, 0x3fc00000, 0x3fc00000, 0x3fc00000}, 1},
    };
    for (const auto& c : cases) {
        Program program;
        for (int i = 0; i < c.mPushes; ++i) program.Push(pushed[i].x, pushed[i].y, pushed[i].z, pushed[i].w);
        program.Op(c.mCode);
        for (uint8_t operand : c.mOperands) program.Byte(operand);
        const Outcome run = Evaluate(program.Op(1), scalars, 1.5f);
        EXPECT_TRUE(run.mOk) << int(c.mCode);
        EXPECT_EQ(run.mDepth, c.mDepth) << int(c.mCode);
        for (int k = 0; k < 4; ++k) {
            float expected;
            std::memcpy(&expected, &c.mExpected[k], sizeof expected);
            if (std::isnan(expected)) EXPECT_TRUE(std::isnan(run.mResult[k])) << int(c.mCode) << " lane " << k;
            else EXPECT_EQ(Bits(run.mResult[k]), c.mExpected[k]) << int(c.mCode) << " lane " << k;
        }
    }
}

// A chain of twenty instructions gives the bits of the same arithmetic written out.
TEST(PreShader, ChainMatchesTheArithmeticWrittenOut) {
    // saturate((s[0..3] * s[4..7] + 0.25) * time), its luminance, times sqrt|1 - 2 s[8]|, negated, then 1 - |x|.
    Program program;
    program.Op(9).Byte(0).Op(9).Byte(4).Op(22).Push(0.25f).Op(20).Op(35).Op(22).Op(14).Op(15);
    program.Op(9).Byte(8).Op(30).Op(12).Op(11).Op(39).Op(13).Op(22).Op(10).Op(39).Op(11).Op(1);
    for (int set = 0; set < 97; ++set) {
        std::vector<float> s(12);
        for (size_t i = 0; i < s.size(); ++i) s[i] = float((set * 12 + int(i)) % 97) / 97.0f * 1.7f - 0.3f;
        const float time = 1.5f;
        float c[4];
        for (int k = 0; k < 4; ++k) {
            const float x = (s[4 + k] * s[k] + 0.25f) * time;
            const float low = x > 0.0f ? x : 0.0f;
            c[k] = low >= 1.0f ? 1.0f : low;
        }
        const float luminance = (c[0] * 0.3f + c[1] * 0.59f) + c[2] * 0.11f;
        const float expected = 1.0f - std::fabs(-(std::sqrt(std::fabs(1.0f - (s[8] + s[8]))) * luminance));
        const Outcome run = Evaluate(program, s, time);
        ASSERT_TRUE(run.mOk);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(Bits(run.mResult[k]), Bits(expected)) << "set " << set;
    }
}

// The material instance runs its programs on one context: what a program leaves on the stack, after an end or
// a failed check, is there for the next one, including a top the failed program had just changed.
TEST(PreShader, StackCarriesOverToTheNextProgram) {
    ZqMaterialPreShaderContext context;
    const ZqMaterialPreShaderParams params;
    const auto run = [&](const Program& program, Vector4& result) {
        return ZqMaterialUtil::EvaluatePreShader(result, context, params, program.mBytes.data(),
                                                 static_cast<uint32_t>(program.mBytes.size()));
    };
    Vector4 result{-7, -7, -7, -7};
    ASSERT_TRUE(run(Program().Push(1, 2, 3, 4).Push(10).Op(1), result));
    ExpectVector(result, 10, 10, 10, 10);
    ASSERT_EQ(context.mDepth, 1);

    // Negates a new top, then fails: the lerp needs three entries.
    EXPECT_FALSE(run(Program().Push(0.5f).Op(10).Op(27).Op(1), result));
    ExpectVector(result, 10, 10, 10, 10);
    ASSERT_EQ(context.mDepth, 2);
    ExpectVector(context.mStack[0], 1, 2, 3, 4);
    ExpectVector(context.mStack[1], -0.5f, -0.5f, -0.5f, -0.5f);

    ASSERT_TRUE(run(Program().Op(20).Op(1), result));
    ExpectVector(result, 0.5f, 1.5f, 2.5f, 3.5f);
    EXPECT_EQ(context.mDepth, 0);
}

}  // namespace
