#include "platform/sdl/ShellHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/linux/BoxPacing.h"

namespace {

class ScriptedDialogs : public DialogProvider {
public:
    DialogAnswer Run(const DialogRequest& request) override {
        ++runs;
        last = request;
        return answer;
    }
    DialogAnswer answer;
    DialogRequest last;
    int runs = 0;
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { SetDialogProvider(&scripted); }
    void TearDown() override { SetDialogProvider(nullptr); }
    ScriptedDialogs scripted;
};

std::string Copied(void (*copy)(char*, int*)) {
    int size = 0;
    copy(nullptr, &size);
    std::string text(static_cast<size_t>(size), 'x');
    copy(text.data(), &size);
    return std::string(text.c_str());
}

TEST_F(DialogTest, ConfirmedSignInAnswersItsTexts) {
    scripted.answer = {true, "guy", "s3cret", "s3cret"};
    Mac_OpenAuthDialog("guy", "Sign in", true);
    EXPECT_EQ(scripted.last.user, "guy");
    EXPECT_EQ(scripted.last.message, "Sign in");
    EXPECT_TRUE(scripted.last.showVerify);
    EXPECT_TRUE(Mac_AuthDialogReady());
    EXPECT_TRUE(Mac_AuthDialogSuccess());
    EXPECT_EQ(Copied(&Mac_AuthUsername), "guy");
    EXPECT_EQ(Copied(&Mac_AuthPassword), "s3cret");
    EXPECT_EQ(Copied(&Mac_AuthVerifyPassword), "s3cret");
}

TEST_F(DialogTest, CancelLeavesOkFalseAndTextsEmpty) {
    scripted.answer = {true, "old", "old", "old"};
    Mac_OpenAuthDialog(nullptr, nullptr, false);
    scripted.answer = {false, "typed", "typed", ""};
    Mac_OpenAuthDialog(nullptr, nullptr, false);
    EXPECT_FALSE(Mac_AuthDialogSuccess());
    int n = 0;
    Mac_AuthUsername(nullptr, &n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(Copied(&Mac_AuthPassword), "");
    EXPECT_EQ(Copied(&Mac_AuthVerifyPassword), "");
}

TEST_F(DialogTest, TextBoxCopyIsBoundedBySize) {
    scripted.answer.ok = true;
    scripted.answer.username = "abc";
    Mac_OpenGenericDialog("preset", "Name?");
    EXPECT_FALSE(scripted.last.signIn);
    EXPECT_EQ(scripted.last.user, "preset");
    EXPECT_TRUE(Mac_GenericDialogSuccess());
    char out[4] = {'x', 'x', 'x', 'x'};
    int size = 2;
    Mac_GenericValue(out, &size);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(out[2], 'x');
}

// A box that stays up until the test answers it, as the shipped window does until the player does.
class LaterDialogs : public DialogProvider {
public:
    bool Start(const DialogRequest& request, DialogAnswer&) override {
        ++starts;
        last = request;
        return false;
    }
    bool Poll(DialogAnswer& out) override {
        if (!answered) return false;
        out = answer;
        answered = false;
        return true;
    }
    void Cancel() override { ++cancels; }
    DialogAnswer answer;
    DialogRequest last;
    bool answered = false;
    int starts = 0;
    int cancels = 0;
};

// One box at a time: a request while one is up is refused; a refused kind that is not up answers
// cancelled, while the box that is up keeps its answer coming over the passes.
TEST(PacedDialogs, OneBoxAtATimeAndItsAnswerComesLater) {
    LaterDialogs later;
    SetDialogProvider(&later);
    later.answer = {true, "old", "", ""};
    later.answered = true;
    ASSERT_TRUE(Mac_OpenGenericDialog("x", "y"));
    Shell_UpdateDialogs();
    EXPECT_TRUE(Mac_GenericDialogSuccess());

    ASSERT_TRUE(Mac_OpenAuthDialog("guy", "Sign in", false));
    EXPECT_TRUE(Shell_DialogOpen());
    EXPECT_FALSE(Mac_AuthDialogReady());
    EXPECT_FALSE(Mac_AuthDialogSuccess());
    EXPECT_FALSE(Mac_OpenAuthDialog("again", "", false));
    EXPECT_FALSE(Mac_OpenGenericDialog("x", "y"));
    EXPECT_TRUE(Mac_GenericDialogReady());
    EXPECT_FALSE(Mac_GenericDialogSuccess());  // the earlier text is not handed out again
    EXPECT_EQ(later.starts, 2);
    EXPECT_EQ(later.last.user, "guy");

    Shell_UpdateDialogs();
    EXPECT_FALSE(Mac_AuthDialogReady());
    later.answer = {true, "guy", "pw", ""};
    later.answered = true;
    Shell_UpdateDialogs();
    EXPECT_TRUE(Mac_AuthDialogReady());
    EXPECT_TRUE(Mac_AuthDialogSuccess());
    EXPECT_EQ(Copied(&Mac_AuthPassword), "pw");

    // A box still up when the shell ends is cancelled.
    ASSERT_TRUE(Mac_OpenGenericDialog("x", "y"));
    Shell_CloseDialogs();
    EXPECT_EQ(later.cancels, 1);
    EXPECT_TRUE(Mac_GenericDialogReady());
    EXPECT_FALSE(Mac_GenericDialogSuccess());
    SetDialogProvider(nullptr);
}

// Box after box in a loop: a few are shown, then every request is refused and answers cancelled.
TEST_F(DialogTest, BoxesAskedForInALoopAreRefusedAfterAFew) {
    scripted.answer = {true, "typed", "", ""};
    int opened = 0;
    for (int i = 0; i < 100; ++i) {
        opened += Mac_OpenGenericDialog("x", "y") ? 1 : 0;
        opened += Mac_OpenAuthDialog("u", "m", false) ? 1 : 0;
    }
    EXPECT_EQ(opened, static_cast<int>(BoxPacing::kMaxBoxes));
    EXPECT_EQ(scripted.runs, static_cast<int>(BoxPacing::kMaxBoxes));
    EXPECT_FALSE(Mac_GenericDialogSuccess());
    EXPECT_FALSE(Mac_AuthDialogSuccess());
    // Installing a provider starts afresh.
    SetDialogProvider(&scripted);
    EXPECT_TRUE(Mac_OpenGenericDialog("x", "y"));
    EXPECT_TRUE(Mac_GenericDialogSuccess());
}

// The pacing over explicit times: at most kMaxBoxes within any period; refusals do not count.
TEST(BoxPacing, AFewBoxesWithinAPeriod) {
    const double period = BoxPacing::kPeriodSeconds;
    struct Step {
        double at;
        bool allowed;
    };
    const Step steps[] = {
        {0.0, true},          {1.0, true},          {2.0, true},
        {3.0, true},          {4.0, false},         {period - 0.5, false},
        {period, true},       {period + 0.5, false}, {period + 1.0, true},
        {period + 1.5, false}, {3 * period, true},   {3 * period, true},
    };
    BoxPacing pacing;
    for (const Step& step : steps) EXPECT_EQ(pacing.Allow(step.at), step.allowed) << step.at;
    pacing.Reset();
    EXPECT_TRUE(pacing.Allow(3 * period));
}

TEST(ShippedDialogs, CancelWithoutADisplay) {
    SetDialogProvider(nullptr);
    Mac_OpenGenericDialog("x", "y");
    EXPECT_FALSE(Mac_GenericDialogSuccess());
    EXPECT_EQ(Copied(&Mac_GenericValue), "");
}

TEST(ShellFolders, ResourceFolderAndBuildVersion) {
    Apple_SetBundleResourceDirectory("/games/data");
    EXPECT_STREQ(Apple_GetBundleResourceDirectory(), "/games/data/");
    Apple_SetBundleResourceDirectory("/games/data/");
    EXPECT_STREQ(Apple_GetBundleResourceDirectory(), "/games/data/");
    Apple_SetBundleResourceDirectory(nullptr);
    char version[64] = {};
    Mac_GetBuildVersion(version, sizeof version);
    EXPECT_EQ(std::strlen(version), 18u);  // yyyy.mm.dd-rrrrrrr
    char small[5];
    std::memset(small, 'x', sizeof small);
    Mac_GetBuildVersion(small, 5);
    EXPECT_EQ(std::strlen(small), 4u);
}

}  // namespace
