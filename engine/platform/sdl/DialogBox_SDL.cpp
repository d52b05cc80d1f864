#include "platform/sdl/DialogBox_SDL.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/sdl/BitmapFont.h"

namespace {

// A UTF-8 continuation byte.
bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

DialogForm::DialogForm(const DialogRequest& request) : mSignIn(request.signIn), mMessage(request.message) {
    if (mSignIn) {
        mFields.push_back({"User name", request.user, false});
        mFields.push_back({"Password", std::string(), true});
        if (request.showVerify) mFields.push_back({"Verify password", std::string(), true});
    } else {
        mFields.push_back({"Text", request.user, false});
    }
    for (Field& field : mFields)
        if (field.text.size() > kMaxFieldBytes) field.text.resize(kMaxFieldBytes);
}

void DialogForm::Type(const char* utf8) {
    if (mState != State::Open || utf8 == nullptr) return;
    std::string& text = mFields[mFocus].text;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p != 0;) {
        // One whole character at a time: its lead byte and continuation bytes.
        size_t length = 1;
        while (p[length] != 0 && IsContinuation(p[length])) ++length;
        const bool control = *p < 0x20 || *p == 0x7F;
        if (!control && text.size() + length <= kMaxFieldBytes) text.append(reinterpret_cast<const char*>(p), length);
        p += length;
    }
}

void DialogForm::Press(Key key) {
    if (mState != State::Open) return;
    const int count = static_cast<int>(mFields.size());
    switch (key) {
    case Key::Enter: mState = State::Confirmed; break;
    case Key::Escape: mState = State::Cancelled; break;
    case Key::Tab: mFocus = (mFocus + 1) % count; break;
    case Key::BackTab: mFocus = (mFocus + count - 1) % count; break;
    case Key::Backspace: {
        std::string& text = mFields[mFocus].text;
        size_t end = text.size();
        while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end - 1]))) --end;
        text.resize(end > 0 ? end - 1 : 0);
        break;
    }
    }
}

std::string DialogForm::Shown(const Field& field) {
    if (!field.masked) return field.text;
    std::string shown;
    for (unsigned char c : field.text)
        if (!IsContinuation(c)) shown += '*';
    return shown;
}

DialogAnswer DialogForm::Answer() const {
    DialogAnswer answer;
    if (mState != State::Confirmed) return answer;
    answer.ok = true;
    answer.username = mFields[0].text;
    if (mSignIn) {
        answer.password = mFields[1].text;
        if (mFields.size() > 2) answer.passwordVerify = mFields[2].text;
    }
    return answer;
}

namespace {

constexpr int kScale = 2;
constexpr int kCharWidth = BitmapFont::kAdvance * kScale;
constexpr int kLineHeight = (BitmapFont::kGlyphHeight + 4) * kScale;
constexpr int kMargin = 16;
constexpr int kWidth = 480;
constexpr int kFieldHeight = BitmapFont::kGlyphHeight * kScale + 12;
constexpr int kMaxMessageLines = 3;
constexpr int kCharsPerLine = (kWidth - 2 * kMargin) / kCharWidth;

void DrawText(SDL_Renderer* renderer, int x, int y, const std::string& text) {
    for (unsigned char c : text) {
        if (IsContinuation(c)) continue;  // one cell per character
        for (int row = 0; row < BitmapFont::kGlyphHeight; ++row)
            for (int column = 0; column < BitmapFont::kGlyphWidth; ++column)
                if (BitmapFont::PixelSet(c, column, row)) {
                    const SDL_Rect pixel{x + column * kScale, y + row * kScale, kScale, kScale};
                    SDL_RenderFillRect(renderer, &pixel);
                }
        x += kCharWidth;
    }
}

// The message cut into lines of whole characters that fit the window, at most three.
std::vector<std::string> MessageLines(const std::string& message) {
    std::vector<std::string> lines;
    std::string line;
    int count = 0;
    for (size_t i = 0; i < message.size() && static_cast<int>(lines.size()) < kMaxMessageLines; ++i) {
        const unsigned char c = static_cast<unsigned char>(message[i]);
        if (c == '\n' || (!IsContinuation(c) && count == kCharsPerLine)) {
            lines.push_back(line);
            line.clear();
            count = 0;
            if (c == '\n') continue;
        }
        if (!IsContinuation(c)) ++count;
        line += static_cast<char>(c);
    }
    if (!line.empty() && static_cast<int>(lines.size()) < kMaxMessageLines) lines.push_back(line);
    return lines;
}

// The end of a shown text that fits a field box.
std::string FittingTail(const std::string& shown, int maxChars) {
    size_t start = shown.size();
    for (int chars = 0; start > 0;) {
        size_t prev = start - 1;
        while (prev > 0 && IsContinuation(static_cast<unsigned char>(shown[prev]))) --prev;
        if (++chars > maxChars) break;
        start = prev;
    }
    return shown.substr(start);
}

int WindowHeight(const DialogForm& form) {
    const int messageLines = static_cast<int>(MessageLines(form.Message()).size());
    return kMargin * 2 + messageLines * kLineHeight + static_cast<int>(form.Fields().size()) * (kLineHeight + kFieldHeight + 8) +
           kLineHeight;
}

void Draw(SDL_Renderer* renderer, const DialogForm& form) {
    SDL_SetRenderDrawColor(renderer, 36, 38, 44, 255);
    SDL_RenderClear(renderer);
    int y = kMargin;
    SDL_SetRenderDrawColor(renderer, 230, 230, 230, 255);
    for (const std::string& line : MessageLines(form.Message())) {
        DrawText(renderer, kMargin, y, line);
        y += kLineHeight;
    }
    const int boxChars = (kWidth - 2 * kMargin - 12) / kCharWidth - 1;
    for (size_t i = 0; i < form.Fields().size(); ++i) {
        const DialogForm::Field& field = form.Fields()[i];
        const bool focused = static_cast<int>(i) == form.Focus();
        SDL_SetRenderDrawColor(renderer, 170, 175, 185, 255);
        DrawText(renderer, kMargin, y, field.label);
        y += kLineHeight;
        const SDL_Rect box{kMargin, y, kWidth - 2 * kMargin, kFieldHeight};
        SDL_SetRenderDrawColor(renderer, 20, 20, 24, 255);
        SDL_RenderFillRect(renderer, &box);
        if (focused)
            SDL_SetRenderDrawColor(renderer, 120, 170, 255, 255);
        else
            SDL_SetRenderDrawColor(renderer, 90, 90, 100, 255);
        SDL_RenderDrawRect(renderer, &box);
        const std::string shown = FittingTail(DialogForm::Shown(field), boxChars);
        SDL_SetRenderDrawColor(renderer, 240, 240, 240, 255);
        DrawText(renderer, kMargin + 6, y + 6, shown);
        if (focused) {
            int chars = 0;
            for (unsigned char c : shown) chars += IsContinuation(c) ? 0 : 1;
            const SDL_Rect caret{kMargin + 6 + chars * kCharWidth, y + 4, kScale, kFieldHeight - 8};
            SDL_RenderFillRect(renderer, &caret);
        }
        y += kFieldHeight + 8;
    }
    SDL_SetRenderDrawColor(renderer, 150, 150, 160, 255);
    DrawText(renderer, kMargin, y, "Enter: OK   Esc: Cancel   Tab: next");
}

// Drivers that show no window: a box there could never be answered.
bool HasDisplay() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

}  // namespace

struct SdlDialogProvider::Box {
    explicit Box(const DialogRequest& request) : form(request) {}
    DialogForm form;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    Uint32 windowId = 0;
    bool textInputWasActive = false;
    bool dirty = true;  // drawn at the next update
};

SdlDialogProvider::SdlDialogProvider() = default;

SdlDialogProvider::~SdlDialogProvider() { Close(); }

bool SdlDialogProvider::Start(const DialogRequest& request, DialogAnswer& answer) {
    Close();
    answer = DialogAnswer();
    const char* kind = request.signIn ? "Sign-in" : "Text";
    if (!HasDisplay()) {
        std::fprintf(stderr, "%s box cancelled: no display\n", kind);
        return true;
    }
    Box* box = new Box(request);
    box->window = SDL_CreateWindow(request.signIn ? "Sign in" : "Enter text", SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, kWidth, WindowHeight(box->form), SDL_WINDOW_SHOWN);
    if (box->window == nullptr) {
        std::fprintf(stderr, "%s box cancelled: no window (%s)\n", kind, SDL_GetError());
        delete box;
        return true;
    }
    box->renderer = SDL_CreateRenderer(box->window, -1, SDL_RENDERER_SOFTWARE);
    if (box->renderer == nullptr) {
        std::fprintf(stderr, "%s box cancelled: no renderer (%s)\n", kind, SDL_GetError());
        SDL_DestroyWindow(box->window);
        delete box;
        return true;
    }
    box->windowId = SDL_GetWindowID(box->window);
    box->textInputWasActive = SDL_IsTextInputActive() == SDL_TRUE;
    SDL_StartTextInput();
    SDL_RaiseWindow(box->window);
    mpBox = box;
    return false;
}

bool SdlDialogProvider::TakeEvent(const SDL_Event& event) {
    if (mpBox == nullptr) return false;
    DialogForm& form = mpBox->form;
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event.window.windowID != mpBox->windowId) return false;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) form.Close();
        mpBox->dirty = true;
        return true;
    case SDL_TEXTINPUT:
        form.Type(event.text.text);
        mpBox->dirty = true;
        return true;
    case SDL_KEYDOWN:
        switch (event.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: form.Press(DialogForm::Key::Enter); break;
        case SDLK_ESCAPE: form.Press(DialogForm::Key::Escape); break;
        case SDLK_TAB:
            form.Press((event.key.keysym.mod & KMOD_SHIFT) != 0 ? DialogForm::Key::BackTab : DialogForm::Key::Tab);
            break;
        case SDLK_BACKSPACE: form.Press(DialogForm::Key::Backspace); break;
        default: break;
        }
        mpBox->dirty = true;
        return true;
    case SDL_KEYUP:
    case SDL_TEXTEDITING: return true;
    case SDL_MOUSEMOTION: return event.motion.windowID == mpBox->windowId;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID == mpBox->windowId;
    case SDL_MOUSEWHEEL: return event.wheel.windowID == mpBox->windowId;
    default: return false;
    }
}

bool SdlDialogProvider::Poll(DialogAnswer& answer) {
    if (mpBox == nullptr) {
        answer = DialogAnswer();
        return true;
    }
    if (mpBox->form.GetState() == DialogForm::State::Open) {
        if (mpBox->dirty) {
            Draw(mpBox->renderer, mpBox->form);
            SDL_RenderPresent(mpBox->renderer);
            mpBox->dirty = false;
        }
        return false;
    }
    answer = mpBox->form.Answer();
    Close();
    return true;
}

void SdlDialogProvider::Cancel() { Close(); }

void SdlDialogProvider::Close() {
    Box* box = mpBox;
    if (box == nullptr) return;
    mpBox = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        if (!box->textInputWasActive) SDL_StopTextInput();
        SDL_DestroyRenderer(box->renderer);
        SDL_DestroyWindow(box->window);
    }
    delete box;
}
