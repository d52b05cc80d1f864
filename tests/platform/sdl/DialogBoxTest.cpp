#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../../support/MissingNeed.h"
#include "platform/sdl/BitmapFont.h"
#include "platform/sdl/DialogBox_SDL.h"
#include "platform/sdl/ShellHelpers.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct LeakCheckPause {
#if defined(__SANITIZE_ADDRESS__)
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
#endif
};

DialogRequest SignIn(bool verify) {
    DialogRequest request;
    request.signIn = true;
    request.user = "guy";
    request.message = "Sign in";
    request.showVerify = verify;
    return request;
}

TEST(DialogForm, FieldsFollowTheBoxKind) {
    EXPECT_EQ(DialogForm(SignIn(false)).Fields().size(), 2u);
    EXPECT_EQ(DialogForm(SignIn(true)).Fields().size(), 3u);
    DialogRequest text;
    text.signIn = false;
    text.user = "preset";
    DialogForm box(text);
    ASSERT_EQ(box.Fields().size(), 1u);
    EXPECT_EQ(box.Fields()[0].text, "preset");
    box.Press(DialogForm::Key::Enter);
    const DialogAnswer answer = box.Answer();
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.username, "preset");
    EXPECT_EQ(answer.password, "");
}

// Keys and typing against the answer, one row per case.
TEST(DialogForm, KeysAndTyping) {
    using K = DialogForm::Key;
    struct Step {
        const char* type;  // typed before the key, or null
        K key;
    };
    struct Case {
        const char* what;
        bool verify;
        std::vector<Step> steps;
        bool ok;
        const char* user;
        const char* password;
        const char* verifyText;
    };
    const Case cases[] = {
        {"confirm keeps the preset user", false, {{nullptr, K::Tab}, {"pw", K::Enter}}, true, "guy", "pw", ""},
        {"back-tab from the first field wraps to the last", false, {{nullptr, K::BackTab}, {"pw", K::Enter}}, true, "guy", "pw", ""},
        {"tab reaches the verify field", true, {{"!", K::Tab}, {"a", K::Tab}, {"b", K::Enter}}, true, "guy!", "a", "b"},
        {"tab wraps to the first field", false, {{nullptr, K::Tab}, {nullptr, K::Tab}, {"x", K::Enter}}, true, "guyx", "", ""},
        {"backspace removes one character", false, {{nullptr, K::Backspace}, {nullptr, K::Enter}}, true, "gu", "", ""},
        {"backspace removes a whole UTF-8 character", false,
         {{"\xC3\xA9", K::Backspace}, {nullptr, K::Enter}}, true, "guy", "", ""},
        {"backspace on an empty field", false, {{nullptr, K::Tab}, {nullptr, K::Backspace}, {nullptr, K::Enter}},
         true, "guy", "", ""},
        {"control characters are dropped", false, {{"a\tb\x7F" "c", K::Enter}}, true, "guyabc", "", ""},
        {"escape cancels and answers nothing", false, {{"zz", K::Escape}}, false, "", "", ""},
        {"keys after closing change nothing", false, {{nullptr, K::Escape}, {"x", K::Enter}}, false, "", "", ""},
    };
    for (const Case& c : cases) {
        DialogForm form(SignIn(c.verify));
        for (const Step& step : c.steps) {
            form.Type(step.type);
            form.Press(step.key);
        }
        const DialogAnswer answer = form.Answer();
        EXPECT_EQ(answer.ok, c.ok) << c.what;
        EXPECT_EQ(answer.username, c.user) << c.what;
        EXPECT_EQ(answer.password, c.password) << c.what;
        EXPECT_EQ(answer.passwordVerify, c.verifyText) << c.what;
    }
}

TEST(DialogForm, PasswordsShowMaskedAndFieldsAreBounded) {
    DialogForm form(SignIn(false));
    form.Press(DialogForm::Key::Tab);
    form.Type("p\xC3\xA4ss");
    EXPECT_EQ(DialogForm::Shown(form.Fields()[1]), "****");
    EXPECT_EQ(DialogForm::Shown(form.Fields()[0]), "guy");
    const std::string many(400, 'x');
    form.Type(many.c_str());
    EXPECT_EQ(form.Fields()[1].text.size(), DialogForm::kMaxFieldBytes);
    // A character that would pass the bound is dropped whole, never cut.
    form.Press(DialogForm::Key::Backspace);
    form.Type("\xC3\xA4");
    EXPECT_EQ(form.Fields()[1].text.size(), DialogForm::kMaxFieldBytes - 1);
}

TEST(BitmapFont, GlyphsCoverPrintableAsciiAndBoxTheRest) {
    EXPECT_FALSE(BitmapFont::PixelSet(' ', 2, 3));
    EXPECT_TRUE(BitmapFont::PixelSet('|', 2, 0));
    EXPECT_FALSE(BitmapFont::PixelSet('|', 0, 0));
    EXPECT_EQ(BitmapFont::Glyph(0x80), BitmapFont::Glyph(0x01));
    EXPECT_TRUE(BitmapFont::PixelSet(0x80, 0, 0));
    EXPECT_FALSE(BitmapFont::PixelSet('A', 5, 0));
    for (int c = 33; c < 127; ++c) {
        int set = 0;
        for (int y = 0; y < BitmapFont::kGlyphHeight; ++y)
            for (int x = 0; x < BitmapFont::kGlyphWidth; ++x) set += BitmapFont::PixelSet(c, x, y) ? 1 : 0;
        EXPECT_GT(set, 0) << c;
    }
}

void PushText(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof event.text.text - 1);
    SDL_PushEvent(&event);
}

void PushKey(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

// Hands the queued events to the box that is up and updates it, as the shell's loop does each pass, until
// it has closed (at most `passes` passes). True when it closed.
bool PumpUntilClosed(int passes) {
    for (int i = 0; i < passes && Shell_DialogOpen(); ++i) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) Shell_DialogEvent(event);
        Shell_UpdateDialogs();
    }
    return !Shell_DialogOpen();
}

// The shipped window under a real display stays up after the call that opened it, and queued typing
// answers it over the following passes; a second box asked for meanwhile is refused. Closing the box's
// own window cancels it.
TEST(ShippedDialogs, WindowStaysUpAndAnswersTypedKeys) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) VH_MISSING_NEED() << "no display";
    // The X libraries that video loads keep a few blocks for the life of the process and lose track of
    // them when they are unloaded; what this thread allocates while the window runs is left out of the
    // leak check (the form's own handling is checked above without this).
    [[maybe_unused]] LeakCheckPause pause;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) VH_MISSING_NEED() << SDL_GetError();
    SetDialogProvider(nullptr);

    ASSERT_TRUE(Mac_OpenAuthDialog("", "Sign in", false));
    EXPECT_TRUE(Shell_DialogOpen());
    EXPECT_FALSE(Mac_AuthDialogReady());
    EXPECT_FALSE(Mac_OpenGenericDialog("x", "y"));  // one box at a time
    EXPECT_TRUE(Mac_GenericDialogReady());
    PushText("bob");
    PushKey(SDLK_TAB);
    PushText("secret");
    PushKey(SDLK_RETURN);
    ASSERT_TRUE(PumpUntilClosed(100));
    EXPECT_TRUE(Mac_AuthDialogReady());
    EXPECT_TRUE(Mac_AuthDialogSuccess());
    char out[32] = {};
    int size = sizeof out;
    Mac_AuthUsername(out, &size);
    EXPECT_STREQ(out, "bob");
    size = sizeof out;
    Mac_AuthPassword(out, &size);
    EXPECT_STREQ(out, "secret");

    ASSERT_TRUE(Mac_OpenGenericDialog("x", "y"));
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_Window* box = nullptr;
    for (Uint32 id = 1; id < 64 && box == nullptr; ++id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (window != nullptr && std::strcmp(SDL_GetWindowTitle(window), "Enter text") == 0) box = window;
    }
    ASSERT_NE(box, nullptr);
    close.window.windowID = SDL_GetWindowID(box);
    SDL_PushEvent(&close);
    ASSERT_TRUE(PumpUntilClosed(100));
    EXPECT_TRUE(Mac_GenericDialogReady());
    EXPECT_FALSE(Mac_GenericDialogSuccess());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

namespace {

// Records the pointer state while the box is up.
class PointerProbe : public DialogProvider {
public:
    DialogAnswer Run(const DialogRequest&) override {
        relativeDuringBox = SDL_GetRelativeMouseMode() == SDL_TRUE;
        cursorDuringBox = SDL_ShowCursor(SDL_QUERY);
        return DialogAnswer();
    }
    bool relativeDuringBox = true;
    int cursorDuringBox = SDL_DISABLE;
};

// A box releases and shows the pointer while it runs and puts both back as they were.
TEST(ShippedDialogs, PointerIsReleasedForTheBoxAndRestored) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) VH_MISSING_NEED() << "no display";
    [[maybe_unused]] LeakCheckPause pause;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) VH_MISSING_NEED() << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("game", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr);
    SDL_ShowCursor(SDL_DISABLE);
    PointerProbe probe;
    SetDialogProvider(&probe);
    Mac_OpenAuthDialog("u", "m", false);
    SetDialogProvider(nullptr);
    EXPECT_FALSE(probe.relativeDuringBox);
    EXPECT_EQ(probe.cursorDuringBox, SDL_ENABLE);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    SDL_ShowCursor(SDL_ENABLE);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
