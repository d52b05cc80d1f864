#include "platform/posix/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace CrashHandler {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t kFolderCapacity = 3072;
constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kMaxFrames = 128;

char sFolder[kFolderCapacity];  // ends with '/'
void* sAltStack = nullptr;
// The system id of the thread writing the dump; 0 while none does.
std::atomic<long> sWritingThread{0};
std::atomic<int> sWaitingCount{0};
std::atomic<void (*)()> sDumpWritingHook{nullptr};
std::atomic<unsigned> sSequence{0};

// A small append-only text in a fixed buffer; everything here is safe inside a signal handler.
struct Text {
    char buf[kFolderCapacity + 256];
    size_t len = 0;

    void Add(const char* s) {
        while (*s != '\0' && len + 1 < sizeof buf) buf[len++] = *s++;
        buf[len] = '\0';
    }
    void AddUnsigned(unsigned long long value, unsigned base, int minDigits = 1) {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && n < 32);
        while (n < minDigits && n < 32) digits[n++] = '0';
        while (n > 0 && len + 1 < sizeof buf) buf[len++] = digits[--n];
        buf[len] = '\0';
    }
    void AddSigned(long long value) {
        if (value < 0) {
            Add("-");
            AddUnsigned(0ull - static_cast<unsigned long long>(value), 10);
        } else {
            AddUnsigned(static_cast<unsigned long long>(value), 10);
        }
    }
    void AddPointer(const void* p) {
        Add("0x");
        AddUnsigned(reinterpret_cast<uintptr_t>(p), 16, 1);
    }
};

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t done = write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
}

void WriteText(int fd, const Text& text) { WriteAll(fd, text.buf, text.len); }

void CopyMemoryMap(int fd) {
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(maps, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        WriteAll(fd, chunk, static_cast<size_t>(got));
    }
    close(maps);
}

// A thread that crashed while another writes the dump sleeps here; the writer's default action ends the
// process long before the bound, which only matters when the writer hangs.
void WaitForTheDump() {
    sWaitingCount.fetch_add(1);
    const timespec step{0, 10 * 1000 * 1000};
    for (int slept = 0; slept < CrashHandler::kSecondCrashWaitSeconds * 100; ++slept) {
        timespec rest = step;
        while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
        }
    }
}

void OnFatalSignal(int signal, siginfo_t* info, void* /*context*/) {
    const int savedErrno = errno;
    const long self = static_cast<long>(syscall(SYS_gettid));
    long writer = 0;
    if (!sWritingThread.compare_exchange_strong(writer, self)) {
        // A second crash gets no dump of its own. On another thread it waits, so that the dump being
        // written is finished; inside this handler on the writing thread nothing more can be done.
        if (writer != self) WaitForTheDump();
    } else {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        Text id;
        id.AddUnsigned(static_cast<unsigned long long>(now.tv_sec), 16, 8);
        id.Add("-");
        id.AddUnsigned(static_cast<unsigned long long>(now.tv_nsec), 16, 8);
        id.Add("-");
        id.AddUnsigned(static_cast<unsigned long long>(getpid()), 16, 1);
        id.Add("-");
        id.AddUnsigned(sSequence.fetch_add(1), 10);

        Text path;
        path.Add(sFolder);
        path.Add(id.buf);
        path.Add(".dmp");
        const int fd = open(path.buf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            Text head;
            head.Add("crash dump\nsignal ");
            head.AddSigned(signal);
            head.Add("\ncode ");
            head.AddSigned(info != nullptr ? info->si_code : 0);
            head.Add("\nfault address ");
            head.AddPointer(info != nullptr ? info->si_addr : nullptr);
            head.Add("\nprocess ");
            head.AddSigned(getpid());
            head.Add("\nstack\n");
            WriteText(fd, head);
            if (void (*hook)() = sDumpWritingHook.load()) hook();
            void* frames[kMaxFrames];
            const int count = backtrace(frames, kMaxFrames);
            for (int i = 0; i < count; ++i) {
                Text line;
                line.AddPointer(frames[i]);
                line.Add("\n");
                WriteText(fd, line);
            }
            WriteAll(fd, "memory map\n", 11);
            CopyMemoryMap(fd);
            WriteAll(fd, "end of dump\n", 12);
            close(fd);

            Text log;
            log.Add("writing dump to ");
            log.Add(sFolder);
            log.Add(" ");
            log.Add(id.buf);
            log.Add("\n");
            WriteText(STDERR_FILENO, log);
        }
    }
    // The default action: the signal is blocked while this runs, so it is delivered on return.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    errno = savedErrno;
}

}  // namespace

bool Install(const char* folder) {
    if (folder == nullptr) return false;
    const size_t length = std::strlen(folder);
    const bool needsSlash = length == 0 || folder[length - 1] != '/';
    if (length + 2 > kFolderCapacity) return false;
    if (sAltStack == nullptr) {
        void* stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stack == MAP_FAILED) return false;
        sAltStack = stack;
        // Resolves the unwinder now: its first use may load a library and allocate, which a signal
        // handler must not do.
        void* warmUp[2];
        backtrace(warmUp, 2);
    }
    std::memcpy(sFolder, folder, length);
    if (needsSlash) sFolder[length] = '/';
    sFolder[length + (needsSlash ? 1 : 0)] = '\0';

    stack_t alternate{};
    alternate.ss_sp = sAltStack;
    alternate.ss_size = kAltStackSize;
    alternate.ss_flags = 0;
    if (sigaltstack(&alternate, nullptr) != 0) return false;

    struct sigaction action{};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
    return true;
}

bool InstallThreadSignalStack(ThreadSignalStack& stack) {
    stack = ThreadSignalStack();
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0) return false;
    if ((current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= kAltStackSize) return true;
    // A guard page below the stack: a handler that overran it would fault instead of writing over
    // whatever lies below.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t size = kAltStackSize + page;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return false;
    mprotect(mapping, page, PROT_NONE);
    stack_t alternate{};
    alternate.ss_sp = static_cast<char*>(mapping) + page;
    alternate.ss_size = kAltStackSize;
    alternate.ss_flags = 0;
    if (sigaltstack(&alternate, nullptr) != 0) {
        munmap(mapping, size);
        return false;
    }
    stack.mpMapping = mapping;
    stack.mMappingSize = size;
    stack.mPrevious = current;
    return true;
}

void RemoveThreadSignalStack(ThreadSignalStack& stack) {
    if (stack.mpMapping == nullptr) return;
    // The stack that was there before (a sanitizer's, which frees it itself) comes back, or none.
    stack_t previous = stack.mPrevious;
    if ((previous.ss_flags & SS_DISABLE) != 0) {
        previous = stack_t{};
        previous.ss_flags = SS_DISABLE;
    } else {
        previous.ss_flags = 0;
    }
    sigaltstack(&previous, nullptr);
    munmap(stack.mpMapping, stack.mMappingSize);
    stack = ThreadSignalStack();
}

void SetDumpWritingHookForTest(void (*hook)()) { sDumpWritingHook.store(hook); }

int CrashesWaiting() { return sWaitingCount.load(); }

bool IsDebuggerActive() {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return false;
    char line[256];
    bool traced = false;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            traced = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return traced;
}

}  // namespace CrashHandler
