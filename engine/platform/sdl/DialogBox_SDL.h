#pragma once

#include <string>
#include <vector>

#include "platform/sdl/ShellHelpers.h"

// The shipped sign-in and text boxes: a small window of the shell, drawn with the built-in bitmap font,
// that takes the keyboard while it is up and lets the frame loop go on. Enter confirms, Escape or closing the window cancels, Tab moves between fields. Without a display
// (video not started, or a driver that shows nothing) a box is cancelled at once. Field texts, passwords
// above all, are never logged.

// What a box holds and how keys change it, apart from any window, so it can be driven directly.
class DialogForm {
public:
    enum class State { Open, Confirmed, Cancelled };
    enum class Key { Enter, Escape, Tab, BackTab, Backspace };
    struct Field {
        const char* label;
        std::string text;
        bool masked;
    };
    // A field keeps at most this many bytes; typing that would pass it is dropped whole.
    static constexpr size_t kMaxFieldBytes = 255;

    explicit DialogForm(const DialogRequest& request);

    // Typed text (UTF-8) goes to the focused field; control characters are dropped.
    void Type(const char* utf8);
    void Press(Key key);
    // The window was closed.
    void Close() { mState = State::Cancelled; }

    State GetState() const { return mState; }
    bool IsSignIn() const { return mSignIn; }
    const std::string& Message() const { return mMessage; }
    const std::vector<Field>& Fields() const { return mFields; }
    int Focus() const { return mFocus; }
    // A field's text as drawn: a masked field shows one '*' per character.
    static std::string Shown(const Field& field);
    // The box's answer: ok only when confirmed; the text box's value travels as the user name.
    DialogAnswer Answer() const;

private:
    bool mSignIn;
    std::string mMessage;
    std::vector<Field> mFields;
    int mFocus = 0;
    State mState = State::Open;
};

// The shipped provider: the box is a window of its own that stays up across passes of the shell's loop.
// While it is up every key and text event is the box's; a quit request is left to the shell, which ends
// its loop and cancels the box.
class SdlDialogProvider : public DialogProvider {
public:
    SdlDialogProvider();
    ~SdlDialogProvider() override;
    bool Start(const DialogRequest& request, DialogAnswer& answer) override;
    bool TakeEvent(const SDL_Event& event) override;
    bool Poll(DialogAnswer& answer) override;
    void Cancel() override;

private:
    struct Box;
    void Close();
    Box* mpBox = nullptr;
};
