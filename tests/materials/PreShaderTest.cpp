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

}  // namespace
