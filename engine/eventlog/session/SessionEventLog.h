#pragma once
// The per-run ("session") event logs: a log named after a base name and the application's boot time, stored in
// "<User>/" as that name followed by ".estore" with 5120-byte pages, and the engine's default session log
// ("session"), which keeps the 28 types of EventKeys::kDefaultSessionTypes within a 10485759-byte budget and is
// registered for upload. Main thread.
#include "containers/Set.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

namespace SessionEventLog {

inline constexpr int kSessionPageSize = 5120;
inline constexpr int64_t kSessionDiskBudget = 10485759;

// logName + "_" + the boot time in decimal.
String GetSessionEventLogNameFromLogName(const String& logName);
// Creates or reopens the session storage and registers its log (with "Time On Boot" added to both sets),
// recording one "Time On Boot" event; true also when the log exists already.
bool CreateSessionEventLog(const String& logName, const Set<Symbol>& eventTypes, const Set<Symbol>& dataTypes);
bool CreateSessionEventLog(const String& logName, const Set<Symbol>& types);
// Sets up the disk budget, deletes the files earlier runs uploaded, creates the default session log and
// registers it for upload; once per process (nothing once the budget is set up).
void CreateDefaultEngineSessionLog();

}  // namespace SessionEventLog
