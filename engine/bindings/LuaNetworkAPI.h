#pragma once
// The handlers the credential and cloud script functions hand to the services. They run on whichever
// thread the service reports from and only queue work for the main thread; tests call them from threads
// of their own.
#include <atomic>
#include <cstdint>

#include "containers/Set.h"
#include "foundation/text/String.h"

// Set by "NetworkAPICloudCancelAll", cleared by each synchronization the script functions start.
extern std::atomic<bool> gNetworkAPILocalCloudCancel;

namespace LuaNetworkAPIHandlers {

// The end of a synchronization: queues the completion function (user data: a heap String, released here)
// with (changed, detail, failed, conflict, session, lockedOut, cancelled).
void SynchUserSpace(const String& location, bool newSyncSession, bool lockedOut, bool cancelled, bool changed,
                    bool conflict, bool failed, const String& detail, void* userData);
// A content progress report (user data: the number of the progress record, or null); answers whether to
// cancel. A record already let go is not touched.
bool Progress(const String& location, bool finished, uint64_t done, uint64_t total, void* userData);
// The end of a credential upload: queues (true, 0) or (false, error) (user data: a heap String, released).
void Identification(Set<String>& names, const String& error, void* userData);
// The answer of a waiting resource upload: stores (true, nil) or (false, error) for the waiting thread
// (user data: the binding's heap reference to its cell, released here). Called once per upload.
void ResourceUpload(const String& name, const String& error, void* userData);
// Content progress records alive (tests: none is left once its thread has ended or the state closed).
int ProgressRecordCount();

}  // namespace LuaNetworkAPIHandlers
