#include "legacydialog/LegacyDialogActing.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "reflection/Console.h"

namespace {

void NoticeNoActing() {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    const char* verbose = std::getenv("VORNHOLM_VERBOSE");
    if (verbose == nullptr || std::strcmp(verbose, "1") != 0 || ConsoleBase::pgCon == nullptr) return;
    Console_Printf("legacy dialog: acting is not built; no acting command parses and no actor is known\n");
}

LegacyDialogActing sEmptyActing;
LegacyDialogActing* spInstalledActing = nullptr;

}  // namespace

bool LegacyDialogActing::InterpretCommand(const String&, const String&, Command&) {
    NoticeNoActing();
    return false;
}

bool LegacyDialogActing::GameActorExists(const String&) {
    NoticeNoActing();
    return false;
}

String LegacyDialogActing::GameActorToAgent(const String&) {
    NoticeNoActing();
    return String();
}

bool LegacyDialogActing::GameIsActionLineActor(const String&) {
    NoticeNoActing();
    return false;
}

void LegacyDialogActing::TerminateActivePaletteClasses(int) { NoticeNoActing(); }

float LegacyDialogActing::GetDefaultPauseTime() {
    NoticeNoActing();
    return 0.0f;
}

void LegacyDialogActing::GetLineGapRange(float& min, float& max) {
    NoticeNoActing();
    min = 0.0f;
    max = 0.0f;
}

LegacyDialogActing& LegacyDialogActing::Get() { return spInstalledActing != nullptr ? *spInstalledActing : sEmptyActing; }

void LegacyDialogActing::Install(LegacyDialogActing* acting) { spInstalledActing = acting; }
