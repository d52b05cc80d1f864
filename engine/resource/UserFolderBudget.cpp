#include "resource/UserFolderBudget.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "foundation/threads/Thread.h"
#include "reflection/Console.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFolderRoots.h"

namespace {

constexpr int64_t kBudgetMegabyte = 1024 * 1024;

struct BudgetLedger {
    std::mutex mLock;
    int64_t mByteLimit = UserFolderBudget::kDefaultMegabytes * kBudgetMegabyte;
    int64_t mFileLimit = UserFolderBudget::kDefaultFiles;
    int64_t mBytes = 0;
    int64_t mFiles = 0;
    int64_t mRefusals = 0;
    bool mbRefusing = false;  // the line of the current refusals is out
};

BudgetLedger& TheBudgetLedger() {
    static BudgetLedger* ledger = new BudgetLedger();  // lives to the end of the process: saves may end late
    return *ledger;
}

// A change past a limit; false when it fits. Growth is judged alone: a change that frees bytes while it
// adds a file (or the other way round) is refused only for what it adds.
bool BudgetPastFiles(const BudgetLedger& ledger, const UserFolderBudget::Change& change) {
    return change.mFiles > 0 && ledger.mFiles + change.mFiles > ledger.mFileLimit;
}
bool BudgetPastLimits(const BudgetLedger& ledger, const UserFolderBudget::Change& change) {
    return BudgetPastFiles(ledger, change) || (change.mBytes > 0 && ledger.mBytes + change.mBytes > ledger.mByteLimit);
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

// The refusal's line.
void PrintBudgetRefusal(const BudgetLedger& ledger, const String& name, const UserFolderBudget::Change& change) {
    char text[400];
    if (BudgetPastFiles(ledger, change))
        std::snprintf(text, sizeof(text),
                      "disk budget: refused to write \"%.120s\": the game may add at most %lld files to the user's "
                      "folders in a run (preference \"%s\"); what is there is kept",
                      name.c_str(), static_cast<long long>(ledger.mFileLimit), UserFolderBudget::kFilesKey);
    else
        std::snprintf(text, sizeof(text),
                      "disk budget: refused to write \"%.120s\" (%lld bytes more): the game may add at most %s to the "
                      "user's folders in a run (preference \"%s\"); what is there is kept",
                      name.c_str(), static_cast<long long>(change.mBytes), BudgetBytesText(ledger.mByteLimit).c_str(),
                      UserFolderBudget::kBytesKey);
    if (ConsoleBase::pgCon && Thread::IsMainThread()) Console_Printf("%s\n", text);
    std::fprintf(stderr, "%s\n", text);
}

// The refusal's reports, with the ledger's lock held: the failing script's error, and the line once.
void ReportBudgetRefusal(BudgetLedger& ledger, const String& name, const UserFolderBudget::Change& change) {
    ++ledger.mRefusals;
    // Printing clears the console's tags: the script's error is set after the line.
    const bool first = !ledger.mbRefusing;
    ledger.mbRefusing = true;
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
    ledger.mbRefusing = false;
    return true;
}

void BudgetCredit(const UserFolderBudget::Change& change) {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    ledger.mBytes -= change.mBytes;
    ledger.mFiles -= change.mFiles;
}

}  // namespace

void UserFolderBudget::SetLimits(int64_t bytes, int64_t files) {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    ledger.mByteLimit = bytes;
    ledger.mFileLimit = files;
}

int64_t UserFolderBudget::GetByteLimit() {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    return ledger.mByteLimit;
}

int64_t UserFolderBudget::GetFileLimit() {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    return ledger.mFileLimit;
}

int64_t UserFolderBudget::GetAddedBytes() {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    return ledger.mBytes;
}

int64_t UserFolderBudget::GetAddedFiles() {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    return ledger.mFiles;
}

int64_t UserFolderBudget::GetRefusals() {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    return ledger.mRefusals;
}

void UserFolderBudget::Reset() {
    BudgetLedger& ledger = TheBudgetLedger();
    std::lock_guard<std::mutex> guard(ledger.mLock);
    ledger.mByteLimit = kDefaultMegabytes * kBudgetMegabyte;
    ledger.mFileLimit = kDefaultFiles;
    ledger.mBytes = 0;
    ledger.mFiles = 0;
    ledger.mRefusals = 0;
    ledger.mbRefusing = false;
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
