#include "resource/UserFolderBudget.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/threads/Thread.h"
#include "reflection/Console.h"
#include "resource/ResourceBundleFile_Posix.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFolderRoots.h"

namespace {

constexpr int64_t kBudgetMegabyte = 1024 * 1024;

// What a refusal's line names: the folders too large to measure, the files, or the bytes.
enum BudgetCause { kCauseUncounted, kCauseFiles, kCauseBytes, kCauseCount };

struct BudgetLedger {
    std::mutex mLock;
    int64_t mPlayerMegabytes = UserFolderBudget::kDefaultMegabytes;
    int64_t mPlayerFiles = UserFolderBudget::kDefaultFiles;
    int64_t mByteLimit = UserFolderBudget::kDefaultMegabytes * kBudgetMegabyte;
    int64_t mFileLimit = UserFolderBudget::kDefaultFiles;
    int64_t mBytes = 0;
    int64_t mFiles = 0;
    int64_t mRefusals = 0;
    bool mbReported[kCauseCount] = {};  // the refusal's line of this start is out, for each cause
    bool mbUncounted = false;   // a measure could not count a folder whole: every growth is refused
    std::vector<std::string> mMeasured;  // the measured roots, resolved, each ending in "/"
};

BudgetLedger& TheBudgetLedger() {
    static BudgetLedger* ledger = new BudgetLedger();  // lives to the end of the process: saves may end late
    return *ledger;
}

bool BudgetGrows(const UserFolderBudget::Change& change) {
    return change.mBytes > 0 || change.mFiles > 0;
}
// A change past a limit; false when it fits. Growth is judged alone: a change that frees bytes while it
// adds a file (or the other way round) is refused only for what it adds. Folders already past a limit (they
// were at start) take no growth at all.
bool BudgetPastFiles(const BudgetLedger& ledger, const UserFolderBudget::Change& change) {
    return (change.mFiles > 0 && ledger.mFiles + change.mFiles > ledger.mFileLimit) ||
           (ledger.mFiles > ledger.mFileLimit && BudgetGrows(change));
}
bool BudgetPastBytes(const BudgetLedger& ledger, const UserFolderBudget::Change& change) {
    return (change.mBytes > 0 && ledger.mBytes + change.mBytes > ledger.mByteLimit) ||
           (ledger.mBytes > ledger.mByteLimit && BudgetGrows(change));
}
bool BudgetPastLimits(const BudgetLedger& ledger, const UserFolderBudget::Change& change) {
    return (ledger.mbUncounted && BudgetGrows(change)) || BudgetPastFiles(ledger, change) ||
           BudgetPastBytes(ledger, change);
}

// "2048 MB", or the bytes of a limit that is no whole number of megabytes (tests set such limits).
std::string BudgetBytesText(int64_t bytes) {
    char text[40];
    if (bytes % kBudgetMegabyte == 0)
        std::snprintf(text, sizeof(text), "%lld MB", static_cast<long long>(bytes / kBudgetMegabyte));
    else
        std::snprintf(text, sizeof(text), "%lld bytes", static_cast<long long>(bytes));
    return text;
}

BudgetCause CauseOf(const BudgetLedger& ledger, const UserFolderBudget::Change& change) {
    if (ledger.mbUncounted && !BudgetPastFiles(ledger, change) && !BudgetPastBytes(ledger, change))
        return kCauseUncounted;
    return BudgetPastFiles(ledger, change) ? kCauseFiles : kCauseBytes;
}

// The refusal's line.
void PrintBudgetRefusal(const BudgetLedger& ledger, const String& name, const UserFolderBudget::Change& change) {
    char text[512];
    const BudgetCause cause = CauseOf(ledger, change);
    if (cause == kCauseUncounted)
        std::snprintf(text, sizeof(text),
                      "disk budget: refused to write \"%.120s\": the game's user folders hold more than %lld entries "
                      "(or paths too long to measure), past any budget; what is there is kept",
                      name.c_str(), static_cast<long long>(UserFolderBudget::kMaxMeasuredEntries));
    else if (cause == kCauseFiles)
        std::snprintf(text, sizeof(text),
                      "disk budget: refused to write \"%.120s\": the game's user folders may hold at most %lld files "
                      "and hold %lld (preference \"%s\", shell option %s); what is there is kept",
                      name.c_str(), static_cast<long long>(ledger.mFileLimit), static_cast<long long>(ledger.mFiles),
                      UserFolderBudget::kFilesKey, UserFolderBudget::kFilesOption);
    else
        std::snprintf(text, sizeof(text),
                      "disk budget: refused to write \"%.120s\" (%lld bytes more): the game's user folders may hold "
                      "at most %s and hold %lld bytes (preference \"%s\", shell option %s); what is there is kept",
                      name.c_str(), static_cast<long long>(change.mBytes), BudgetBytesText(ledger.mByteLimit).c_str(),
                      static_cast<long long>(ledger.mBytes), UserFolderBudget::kBytesKey, UserFolderBudget::kBytesOption);
    if (ConsoleBase::pgCon && Thread::IsMainThread()) Console_Printf("%s\n", text);
    std::fprintf(stderr, "%s\n", text);
}

// The refusal's reports, with the ledger's lock held: the failing script's error, the failing write's reason
// (a save says the budget refused it), and the line once a start for each cause: a game at its budget may be
// refused thousands of times, and writes let through between refusals do not print it again.
void ReportBudgetRefusal(BudgetLedger& ledger, const String& name, const UserFolderBudget::Change& change) {
    ++ledger.mRefusals;
    BundleFile::NoteFailure(BundleFile::kRefusedByBudget);
    // Printing clears the console's tags: the script's error is set after the line.
    bool& reported = ledger.mbReported[CauseOf(ledger, change)];
    const bool first = !reported;
    reported = true;
    if (first) PrintBudgetRefusal(ledger, name, change);
    // The console is the main thread's (scripts run there); a save that ends on another thread has its
    // line on the standard error.
    if (Thread::IsMainThread()) ConsoleBase::SetTags(0, "ScriptError");
}

// What writing `size` bytes as the named file changes: the bytes less those of the file it replaces, and
// one file when there is none.
void BudgetChangeOf(ResourceDirectory& folder, const String& name, uint64_t size, UserFolderBudget::Change& change) {
    ResourceInfo info;
    const Symbol symbol(name);
    const bool exists = folder.HasResource(symbol, nullptr) && folder.GetResourceInfo(symbol, info);
    change.mBytes = static_cast<int64_t>(size) - (exists ? static_cast<int64_t>(info.mSize) : 0);
    change.mFiles = exists ? 0 : 1;
}

// The one check on the ledger: the change is counted, or refused with its reports. A change that adds
// nothing always passes.
bool BudgetCharge(const String& name, const UserFolderBudget::Change& change) {
    if (change.mBytes == 0 && change.mFiles == 0) return true;
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    if (BudgetPastLimits(ledger, change)) {
        ReportBudgetRefusal(ledger, name, change);
        return false;
    }
    ledger.mBytes += change.mBytes;
    ledger.mFiles += change.mFiles;
    return true;
}

void BudgetCredit(const UserFolderBudget::Change& change) {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    ledger.mBytes -= change.mBytes;
    ledger.mFiles -= change.mFiles;
}

// ---- Measuring ----

// What one measure found; the walk's callback has no argument of its own, so it reaches this through the
// thread's pointer.
struct FolderMeasure {
    const std::vector<std::string>* mpSkipped = nullptr;  // measured roots inside the one measured
    int64_t mBytes = 0;
    int64_t mFiles = 0;
    int64_t mEntries = 0;
    bool mbWhole = true;
};
thread_local FolderMeasure* tpMeasure = nullptr;

int MeasureEntry(const char* path, const struct stat* status, int kind, struct FTW* walk) {
    FolderMeasure& measure = *tpMeasure;
    if (walk->level == 0) return FTW_CONTINUE;  // the root itself is the player's place, not the game's
    if (++measure.mEntries > UserFolderBudget::kMaxMeasuredEntries) {
        measure.mbWhole = false;
        return FTW_STOP;
    }
    // A save's temporary file left by a start that was killed mid-write is removed, and counts nothing.
    if (kind == FTW_F && S_ISREG(status->st_mode) && BundleFile::IsStaleTemp(path + walk->base) &&
        unlink(path) == 0)
        return FTW_CONTINUE;
    ++measure.mFiles;
    if (kind == FTW_F && S_ISREG(status->st_mode)) measure.mBytes += static_cast<int64_t>(status->st_size);
    if (kind == FTW_D) {
        std::string folder(path);
        folder += '/';
        for (const std::string& skipped : *measure.mpSkipped)
            if (folder == skipped) return FTW_SKIP_SUBTREE;
    }
    // A folder that cannot be read or an entry that cannot be looked at still counts as one file.
    return FTW_CONTINUE;
}

// One figure of the ledger, read under its lock.
int64_t LedgerValue(int64_t BudgetLedger::*figure) {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    return ledger.*figure;
}

bool Inside(const std::string& path, const std::string& folder) {
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0;
}

}  // namespace

void UserFolderBudget::SetPlayerLimits(int64_t megabytes, int64_t files) {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    ledger.mPlayerMegabytes = megabytes;
    ledger.mPlayerFiles = files;
    ledger.mByteLimit = megabytes * kBudgetMegabyte;
    ledger.mFileLimit = files;
}

int64_t UserFolderBudget::GetPlayerMegabytes() {
    return LedgerValue(&BudgetLedger::mPlayerMegabytes);
}

int64_t UserFolderBudget::GetPlayerFiles() {
    return LedgerValue(&BudgetLedger::mPlayerFiles);
}

void UserFolderBudget::SetLimits(int64_t bytes, int64_t files) {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    ledger.mByteLimit = bytes;
    ledger.mFileLimit = files;
}

int64_t UserFolderBudget::GetByteLimit() {
    return LedgerValue(&BudgetLedger::mByteLimit);
}

int64_t UserFolderBudget::GetFileLimit() {
    return LedgerValue(&BudgetLedger::mFileLimit);
}

int64_t UserFolderBudget::GetHeldBytes() {
    return LedgerValue(&BudgetLedger::mBytes);
}

int64_t UserFolderBudget::GetHeldFiles() {
    return LedgerValue(&BudgetLedger::mFiles);
}

int64_t UserFolderBudget::GetRefusals() {
    return LedgerValue(&BudgetLedger::mRefusals);
}

void UserFolderBudget::Reset() {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    ledger.mPlayerMegabytes = kDefaultMegabytes;
    ledger.mPlayerFiles = kDefaultFiles;
    ledger.mByteLimit = kDefaultMegabytes * kBudgetMegabyte;
    ledger.mFileLimit = kDefaultFiles;
    ledger.mBytes = 0;
    ledger.mFiles = 0;
    ledger.mRefusals = 0;
    std::fill(std::begin(ledger.mbReported), std::end(ledger.mbReported), false);
    ledger.mbUncounted = false;
    ledger.mMeasured.clear();
}

void UserFolderBudget::MeasureFolder(const String& folder) {
    std::string root = ResourceFolderRoots::Resolve(folder, ResourceFolderRoots::Use::kWrite).c_str();
    if (root.empty()) return;
    BudgetLedger& ledger = TheBudgetLedger();
    std::vector<std::string> skipped;
    {
        std::lock_guard<std::mutex> guard(ledger.mLock);
        for (const std::string& measured : ledger.mMeasured) {
            if (Inside(root, measured)) return;  // counted with the folder that holds it
            if (Inside(measured, root)) skipped.push_back(measured);
        }
    }
    // The walk runs without the lock: writes on other threads go on meanwhile.
    FolderMeasure measure;
    measure.mpSkipped = &skipped;
    std::string walked = root.size() > 1 ? root.substr(0, root.size() - 1) : root;
    tpMeasure = &measure;
    const int result = nftw(walked.c_str(), &MeasureEntry, 16, FTW_PHYS | FTW_ACTIONRETVAL);
    tpMeasure = nullptr;
    // A walk cut short by the system (a path too long, no memory) could not count everything.
    if (result != 0 && result != FTW_STOP) measure.mbWhole = false;
    std::lock_guard<std::mutex> guard(ledger.mLock);
    for (const std::string& measured : ledger.mMeasured)
        if (Inside(root, measured)) return;  // measured by another thread meanwhile
    // Measured roots inside this one are counted here now.
    ledger.mMeasured.erase(std::remove_if(ledger.mMeasured.begin(), ledger.mMeasured.end(),
                                          [&](const std::string& measured) { return Inside(measured, root); }),
                           ledger.mMeasured.end());
    ledger.mMeasured.push_back(root);
    ledger.mBytes += measure.mBytes;
    ledger.mFiles += measure.mFiles;
    if (!measure.mbWhole) ledger.mbUncounted = true;
}

void UserFolderBudget::ForgetFolders() {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    ledger.mBytes = 0;
    ledger.mFiles = 0;
    std::fill(std::begin(ledger.mbReported), std::end(ledger.mbReported), false);
    ledger.mbUncounted = false;
    ledger.mMeasured.clear();
}
bool UserFolderBudget::Counts(const ResourceDirectory& folder) {
    return ResourceFolderRoots::IsInside(folder.GetPath(), ResourceFolderRoots::Use::kWrite);
}

bool UserFolderBudget::ChargeWrite(ResourceDirectory& folder, const String& name, uint64_t size, Change* charged) {
    if (charged != nullptr) *charged = Change();
    if (!Counts(folder)) return true;
    Change change;
    BudgetChangeOf(folder, name, size, change);
    if (!BudgetCharge(name, change)) return false;
    if (charged != nullptr) *charged = change;
    return true;
}

bool UserFolderBudget::ChargeGrowth(const String& name, uint64_t bytes) {
    return BudgetCharge(name, Change{static_cast<int64_t>(bytes), 0});
}

void UserFolderBudget::CreditGrowth(uint64_t bytes) {
    if (bytes != 0) BudgetCredit(Change{static_cast<int64_t>(bytes), 0});
}

bool UserFolderBudget::ChargeFolder(const String& path) {
    if (!ResourceFolderRoots::IsInside(path, ResourceFolderRoots::Use::kWrite)) return true;
    return BudgetCharge(path, Change{0, 1});
}

void UserFolderBudget::CreditFolder(const String& path) {
    if (!ResourceFolderRoots::IsInside(path, ResourceFolderRoots::Use::kWrite)) return;
    BudgetCredit(Change{0, 1});
}

void UserFolderBudget::Credit(const ResourceDirectory& folder, const Change& change) {
    if ((change.mBytes != 0 || change.mFiles != 0) && Counts(folder)) BudgetCredit(change);
}

bool UserFolderBudget::MayWrite(ResourceConcreteLocation* location, const String& name, uint64_t size) {
    ResourceDirectory* folder = ResourceConcreteLocation_Directory::FolderOf(location);
    return folder == nullptr || MayWrite(*folder, name, size);
}

bool UserFolderBudget::MayWrite(ResourceDirectory& folder, const String& name, uint64_t size) {
    if (!Counts(folder)) return true;
    Change change;
    BudgetChangeOf(folder, name, size, change);
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    if (!BudgetPastLimits(ledger, change)) return true;
    ReportBudgetRefusal(ledger, name, change);
    return false;
}
