// The GL entry-point table, the call recorder that tests swap in for it, and the headless test context.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "../support/GLRecorder.h"
#include "../support/GLTestContext.h"
#include "render/GLEntryPoints.h"

TEST(GLEntryPoints, NamesFollowTheSortedList) {
    EXPECT_STREQ(GLEntryPointName(GLEntryPointId::ActiveTexture), "glActiveTexture");
    EXPECT_STREQ(GLEntryPointName(GLEntryPointId::Viewport), "glViewport");
    EXPECT_STREQ(GLEntryPointName(GLEntryPointId::Count), "");
    for (unsigned i = 1; i < unsigned(GLEntryPointId::Count); ++i)
        EXPECT_LT(std::strcmp(GLEntryPointName(GLEntryPointId(i - 1)), GLEntryPointName(GLEntryPointId(i))),
                  0)
            << GLEntryPointName(GLEntryPointId(i));
}

TEST(GLRecorder, LogsCallsArgumentsAndThreadsAndFakesStringsAndErrors) {
    GLEntryPoints before = gGL;
    {
        GLRecorder recorder(false);
        recorder.FakeString(GL_VERSION, "2.1 Test");
        recorder.QueueError(GL_OUT_OF_MEMORY);
        gGL.StencilFunc(GL_EQUAL, 3, 0xFF);
        std::thread other([] { gGL.DepthMask(GL_FALSE); });
        other.join();
        EXPECT_STREQ(reinterpret_cast<const char*>(gGL.GetString(GL_VERSION)), "2.1 Test");
        EXPECT_EQ(gGL.GetString(GL_VENDOR), nullptr);
        EXPECT_EQ(gGL.GetError(), GLenum(GL_OUT_OF_MEMORY));
        EXPECT_EQ(gGL.GetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(gGL.GetUniformLocation(7, "U3_8"), 0);

        std::vector<GLRecordedCall> calls = recorder.Calls();
        ASSERT_EQ(calls.size(), 7u);
        EXPECT_STREQ(calls[0].Name(), "glStencilFunc");
        EXPECT_EQ(calls[0].mArgs, (std::vector<double>{GL_EQUAL, 3, 255}));
        EXPECT_EQ(calls[0].mThread, std::this_thread::get_id());
        EXPECT_STREQ(calls[1].Name(), "glDepthMask");
        EXPECT_NE(calls[1].mThread, std::this_thread::get_id());
        EXPECT_EQ(calls[6].mTexts, (std::vector<std::string>{"U3_8"}));
        EXPECT_EQ(recorder.Names(), (std::vector<std::string>{"glStencilFunc", "glDepthMask", "glGetString",
                                                              "glGetString", "glGetUniformLocation"}));
    }
    EXPECT_EQ(gGL.StencilFunc, before.StencilFunc);
}

TEST(GLTestContext, ClearsReadBackExactlyAndTheRecorderForwards) {
    GL_TEST_CONTEXT_OR_END(scope);
    EXPECT_NE(std::strstr(reinterpret_cast<const char*>(gGL.GetString(GL_VERSION)), "Compatibility"),
              nullptr);
    GLRecorder recorder;
    gGL.ClearColor(51 / 255.0f, 102 / 255.0f, 1.0f, 1.0f);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(GLRectHasColor(0, 0, GLTestContext::kWidth, GLTestContext::kHeight, {51, 102, 255, 255}));
    gGL.Enable(GL_SCISSOR_TEST);
    gGL.Scissor(8, 8, 4, 4);
    gGL.ClearColor(1, 0, 0, 1);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(GLRectHasColor(8, 8, 4, 4, {255, 0, 0, 255}));
    EXPECT_FALSE(GLRectHasColor(7, 8, 4, 4, {255, 0, 0, 255}));
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::Clear).size(), 2u);
}
