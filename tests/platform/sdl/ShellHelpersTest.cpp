#include "platform/sdl/ShellHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
