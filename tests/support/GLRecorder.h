#pragma once
// Records the engine's GL calls: while a GLRecorder lives, gGL holds a table whose every entry logs the call
// (its entry, its arguments as numbers, the texts of its string arguments and the calling thread) and then
// calls the table that was installed before (the real GL on a current test context), unless that table has
// no function or forwarding is off, when it answers 0. glGetString can be answered with fixed texts and
// glGetError with queued error codes, so that a test can play a driver with other extensions or one that
// runs out of memory. The destructor puts the previous table back. One recorder at a time; calls may come
// from any thread.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "render/GLEntryPoints.h"

struct GLRecordedCall {
    GLEntryPointId mEntry;
    std::vector<double> mArgs;        // every argument; pointers as their address
    std::vector<std::string> mTexts;  // the text of each `const GLchar*` argument, in order
    std::thread::id mThread;

    const char* Name() const { return GLEntryPointName(mEntry); }
};

class GLRecorder {
public:
    // Installs the recorder into gGL. With `forward` false no call reaches GL (for tests without a context).
    explicit GLRecorder(bool forward = true) : mForwardTo(gGL), mForward(forward) {
        sActive = this;
        GLEntryPoints table;
#define VH_GL_RECORD_FILL(name) \
    table.name = &Entry<GLEntryPointId::name, &GLEntryPoints::name, decltype(GLEntryPoints::name)>::Call;
        VH_GL_ENTRY_POINTS(VH_GL_RECORD_FILL)
#undef VH_GL_RECORD_FILL
        gGL = table;
    }
    ~GLRecorder() {
        gGL = mForwardTo;
        sActive = nullptr;
    }
    GLRecorder(const GLRecorder&) = delete;
    GLRecorder& operator=(const GLRecorder&) = delete;

    // glGetString(name) answers `text` from now on.
    void FakeString(GLenum name, std::string text) {
        std::lock_guard<std::mutex> lock(mMutex);
        mStrings[name] = std::move(text);
    }
    // The next glGetError answers `error` (queued in order, before GL's own).
    void QueueError(GLenum error) {
        std::lock_guard<std::mutex> lock(mMutex);
        mErrors.push_back(error);
    }

    std::vector<GLRecordedCall> Calls() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls;
    }
    // The names of the recorded calls in order, leaving out glGetError (which the engine's checks add).
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const GLRecordedCall& call : Calls())
            if (call.mEntry != GLEntryPointId::GetError) names.push_back(call.Name());
        return names;
    }
    // The recorded calls of one entry.
    std::vector<GLRecordedCall> CallsOf(GLEntryPointId entry) const {
        std::vector<GLRecordedCall> calls = Calls();
        calls.erase(
            std::remove_if(calls.begin(), calls.end(), [&](const auto& c) { return c.mEntry != entry; }),
            calls.end());
        return calls;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.clear();
    }

private:
    template <typename T>
    static void AddArg(GLRecordedCall& call, T value) {
        if constexpr (std::is_same_v<T, const GLchar*> || std::is_same_v<T, GLchar*>) {
            call.mTexts.emplace_back(value ? value : "");
            call.mArgs.push_back(static_cast<double>(reinterpret_cast<uintptr_t>(value)));
        } else if constexpr (std::is_pointer_v<T>) {
            call.mArgs.push_back(static_cast<double>(reinterpret_cast<uintptr_t>(value)));
        } else {
            call.mArgs.push_back(static_cast<double>(value));
        }
    }

    template <GLEntryPointId Id, auto Member, typename Signature>
    struct Entry;
    template <GLEntryPointId Id, auto Member, typename Result, typename... Args>
    struct Entry<Id, Member, Result (*)(Args...)> {
        static Result Call(Args... args) {
            GLRecorder& self = *sActive;
            GLRecordedCall call{Id, {}, {}, std::this_thread::get_id()};
            (AddArg(call, args), ...);
            {
                std::lock_guard<std::mutex> lock(self.mMutex);
                self.mCalls.push_back(std::move(call));
                if constexpr (Id == GLEntryPointId::GetError) {
                    if (!self.mErrors.empty()) {
                        GLenum error = self.mErrors.front();
                        self.mErrors.erase(self.mErrors.begin());
                        return error;
                    }
                }
                if constexpr (Id == GLEntryPointId::GetString) {
                    auto found = self.mStrings.find(args...);
                    if (found != self.mStrings.end())
                        return reinterpret_cast<const GLubyte*>(found->second.c_str());
                }
            }
            auto forward = self.mForwardTo.*Member;
            if (self.mForward && forward) return forward(args...);
            if constexpr (!std::is_void_v<Result>) return Result{};
        }
    };

    static inline GLRecorder* sActive = nullptr;
    GLEntryPoints mForwardTo;
    bool mForward;
    mutable std::mutex mMutex;
    std::vector<GLRecordedCall> mCalls;
    std::map<GLenum, std::string> mStrings;
    std::vector<GLenum> mErrors;
};
