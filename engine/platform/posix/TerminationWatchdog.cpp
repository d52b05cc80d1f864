#include "platform/posix/TerminationWatchdog.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/MonotonicDeadline.h"

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

std::atomic<int> sTerminationSignal{0};
std::atomic<bool> sWatchdogInstalled{false};
bool sWatchdogInstallResult = false;
unsigned sWatchdogBoundMs = TerminationWatchdog::kDefaultBoundMilliseconds;
sem_t sTerminationPosted;

// Appends the decimal digits of value; async-signal-safe.
char* AppendDecimal(char* out, unsigned value) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 12);
    while (count > 0) *out++ = digits[--count];
    return out;
}

char* AppendText(char* out, const char* text) {
    while (*text != 0) *out++ = *text++;
    return out;
}

[[noreturn]] void EndProcessNow(int signal, const char* why) {
    char line[160];
    char* end = AppendText(line, "vornholm: ");
    end = AppendText(end, why);
    end = AppendText(end, " (signal ");
    end = AppendDecimal(end, static_cast<unsigned>(signal));
    end = AppendText(end, "); ending the process\n");
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, static_cast<size_t>(end - line));
    _exit(128 + signal);
}

void OnTerminationSignal(int signal) {
    const int saved = errno;
    int none = 0;
    if (!sTerminationSignal.compare_exchange_strong(none, signal)) EndProcessNow(signal, "a second termination signal came");
    sem_post(&sTerminationPosted);
    errno = saved;
}

void* RunWatchdog(void*) {
    while (sem_wait(&sTerminationPosted) != 0) {
        // Interrupted: wait on.
    }
    const timespec deadline = MonotonicDeadline(sWatchdogBoundMs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    EndProcessNow(sTerminationSignal.load(), "the game did not quit in time after a termination signal");
}

}  // namespace

bool TerminationWatchdog::Install(unsigned boundMilliseconds) {
    if (sWatchdogInstalled.exchange(true)) return sWatchdogInstallResult;
    sWatchdogBoundMs = boundMilliseconds;
    if (sem_init(&sTerminationPosted, 0, 0) != 0) return false;
    // The watchdog takes no termination signal itself, so the handler runs on a thread of the game.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, &RunWatchdog, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) return false;
    struct sigaction action{};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    const bool handled = sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
    sWatchdogInstallResult = handled;
    return handled;
}

bool TerminationWatchdog::Requested() { return sTerminationSignal.load(std::memory_order_relaxed) != 0; }

int TerminationWatchdog::RequestedSignal() { return sTerminationSignal.load(std::memory_order_relaxed); }
