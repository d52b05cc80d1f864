// The cloud-sync protocol of NetworkCloudSync: requests, answers, transfers, retries, conflicts and cancels.
#include <algorithm>
#include <memory>

#include "foundation/Metrics.h"
#include "jobs/MainThreadActions.h"
#include "net/CloudEvent.h"
#include "net/HttpRequest.h"
#include "net/NetworkCloudSync.h"
#include "net/NetworkDocumentExchange.h"
#include "net/NetworkIdentificationMgr.h"
#include "net/NetworkJsonValue.h"
#include "net/NetworkVornholmAPI.h"
#include "resource/ResourceConcreteLocation.h"

namespace {

using FM = NetworkCloudSyncFileManager;

const char kCloudSubmitError[] = "SubmitError";
const char kCloudParseError[] = "ParseError";
const char kCloudProcessError[] = "ProcessError";
const char kCloudNoDocument[] = "NoDocument";
const char kCloudNoCredentials[] = "No Credentials";
const char kCloudCommitError[] = "CommitError";
constexpr int kCloudRequestTimeoutSeconds = 10;

bool IsCloudRetryCode(long long code) {
    return code == 1823 || code == 1824;
}
bool IsCloudLockoutCode(long long code) {
    return code == 1830 || code == 1832;
}

// The integer "code" of an error text, or 0.
long long CloudErrorCode(const String& text) {
    const std::unique_ptr<NetworkJsonValue> root = NetworkJsonValue::Parse(text.data(), text.size());
    const NetworkJsonValue* code = root ? root->Find("code") : nullptr;
    return code != nullptr && code->IsInteger() ? code->GetInteger() : 0;
}

void LogCloudEvent(const CloudLocation& location, const Symbol& status, const String& detail,
                   int32_t severity = -1) {
    CloudEvent event(__FILE__, __LINE__, location, status, severity);
    event.AddFailureDetail(detail);
}

// The default sign-in: the identification manager's credential upload, whose completion runs on the main
// thread.
struct PendingSignIn {
    void (*mpDone)(const String& error, void* userData);
    void* mpUserData;

    static void Completed(Set<String>&, const String& error, void* data) {
        std::unique_ptr<PendingSignIn> pending(static_cast<PendingSignIn*>(data));
        pending->mpDone(error, pending->mpUserData);
    }
};

bool UploadThroughIdentificationMgr(void (*done)(const String& error, void* userData), void* userData) {
    NetworkIdentificationMgr* identification = NetworkIdentificationMgr::Get();
    if (identification == nullptr) return false;
    identification->UploadCredentials(&PendingSignIn::Completed, new PendingSignIn{done, userData});
    return true;
}

// Runs a function of the manager on the main thread, once its condition holds, when the manager still exists.
class CloudAction : public MTQueuedAction {
public:
    using Step = void (*)(NetworkCloudSync& manager, CloudAction& action);
    explicit CloudAction(Step step) : mpStep(step) {}
    String mName;
    String mText;
    bool mbFlag = false;
    void* mpData = nullptr;
    void (*mpRelease)(void*) = nullptr;
    ~CloudAction() override {
        if (mpRelease != nullptr) mpRelease(mpData);
    }

protected:
    void DoExecute() override {
        if (NetworkCloudSync* manager = NetworkCloudSync::Get()) mpStep(*manager, *this);
    }

private:
    Step mpStep;
};

}  // namespace

// One posted request: its document exchange, and the answer the worker took from the transfer.
struct NetworkCloudSync::Submission {
    bool mbProcessAnswer = false;
    String mLocationName;
    std::unique_ptr<NetworkDocumentExchange> mpExchange;
    int32_t mStatus = 0;
    String mError;
    // Taken apart on the worker: the bulk answer, and the location's document parsed when it was received
    // and accepted (large answers cost the main thread nothing to parse).
    String mAnswer;
    String mAnswerError;
    std::unique_ptr<NetworkJsonValue> mpAnswer;
};

struct CloudSyncAnswerAction {
    static void Run(NetworkCloudSync& manager, CloudAction& action) {
        manager.HandleAnswer(*static_cast<NetworkCloudSync::Submission*>(action.mpData));
    }
    static void Release(void* submission) { delete static_cast<NetworkCloudSync::Submission*>(submission); }
};

struct CloudSyncRetryAction {
    static void Run(NetworkCloudSync& manager, CloudAction& action) {
        CloudLocation* location = manager.GetLocationData(action.mName);
        if (location == nullptr) return;
        location->mbRequestPending = false;
        if (location->mbCancelled) return;
        if (!manager.SubmitCloudRequest(location, action.mbFlag))
            NetworkCloudSync::ReportFailure(*location, String(kCloudSubmitError), false);
    }
    static void Credentials(NetworkCloudSync& manager, CloudAction& action) {
        CloudLocation* location = manager.GetLocationData(action.mName);
        if (location == nullptr) return;
        location->mbRequestPending = false;
        if (location->mbCancelled) return;
        if (!action.mText.empty()) {
            NetworkCloudSync::ReportFailure(*location, action.mText, false);
        } else if (!NetworkVornholmAPI::HasAccountToken()) {
            NetworkCloudSync::ReportFailure(*location, String(kCloudNoCredentials), false);
        } else if (!manager.SubmitCloudRequest(location, location->mbProcessAnswer)) {
            NetworkCloudSync::ReportFailure(*location, String(kCloudSubmitError), false);
        }
    }
};

void NetworkCloudSync::ReportFailure(CloudLocation& location, const String& detail, bool lockedOut,
                                     int32_t severity) {
    LogCloudEvent(location, lockedOut ? EventKeys::kStatusLockout : EventKeys::kStatusFailure, detail,
                  severity);
    Report(location, lockedOut, false, false, false, true, detail);
}

void NetworkCloudSync::Report(CloudLocation& location, bool lockedOut, bool cancelled, bool localDataChanged,
                              bool conflictsRemain, bool failed, const String& detail) {
    const CloudSyncCallbacks callbacks = location.mCallbacks;
    if (callbacks.mpProgress != nullptr)
        callbacks.mpProgress(location.mName, true, location.mTransferredBytes, location.mTotalBytes,
                             callbacks.mpProgressUserData);
    if (callbacks.mpCompletion != nullptr)
        callbacks.mpCompletion(location.mName, location.mbNewSyncSession, lockedOut, cancelled,
                               localDataChanged, conflictsRemain, failed, detail,
                               callbacks.mpCompletionUserData);
}

bool NetworkCloudSync::SynchronizeLocationWithServer(const String& name, bool startSyncSession,
                                                     bool processAnswer, CloudSyncCompletionFn completion,
                                                     void* completionUserData, CloudSyncProgressFn progress,
                                                     void* progressUserData) {
    CloudLocation* location = GetLocationData(name);
    if (location == nullptr) return false;
    // One transaction at a time: a request still in flight, or transfers still queued, refuse a new one.
    if (IsBusy(*location)) return false;
    if (const TransactionStepForTests step = spTransactionStep.load(std::memory_order_acquire)) {
        TransactionForTests transaction;
        transaction.mName = name;
        transaction.mbStartSyncSession = startSyncSession;
        transaction.mbProcessAnswer = processAnswer;
        transaction.mCallbacks =
            CloudSyncCallbacks{progress, progressUserData, completion, completionUserData};
        return step(transaction);
    }
    location->ResetTransaction(startSyncSession);
    LogCloudEvent(*location, EventKeys::kStatusStarted, String());
    const CloudSyncCallbacks callbacks{progress, progressUserData, completion, completionUserData};
    return ResyncLocationWithServer(name, CloudLocation::eCloudAction_Sync, processAnswer, callbacks);
}

bool NetworkCloudSync::ResyncLocationWithServer(const String& name, CloudLocation::CloudAction action,
                                                bool processAnswer, const CloudSyncCallbacks& callbacks) {
    CloudLocation* location = GetLocationData(name);
    if (location == nullptr) return false;
    if (location->mSuspendedAt != 0) {
        // Time spent waiting for a conflict decision does not count.
        location->mTransactionStart += TimeStamp::GetCycles() - location->mSuspendedAt;
        location->mSuspendedAt = 0;
    }
    if ((location->mFlags & CloudLocation::eFlag_Transferring) != 0) return false;
    location->mAction = action;
    location->mCallbacks = callbacks;
    if (!UpdateLocationData(*location, false)) return false;
    if (action == CloudLocation::eCloudAction_Commit) location->PrepareHashesForCommit();
    location->mRequestBody = String();
    if (!location->GenerateCloudRequest(location->mRequestBody)) return false;
    location->mbStartSyncSession = false;
    return SubmitCloudRequest(location, processAnswer);
}

bool NetworkCloudSync::SubmitCloudRequest(CloudLocation* location, bool processAnswer) {
    if (location == nullptr || !NetworkDocumentExchange::IsValidDocumentName(location->mName)) return false;
    if (!NetworkVornholmAPI::HasAccountToken()) {
        // Sign in first; the upload's completion continues the submission on the main thread.
        location->mbProcessAnswer = processAnswer;
        location->mbRequestPending = true;
        auto* name = new String(location->mName);
        const CredentialUploadFn upload =
            spCredentialUpload != nullptr ? spCredentialUpload : &UploadThroughIdentificationMgr;
        if (!upload(&CredentialsUploadCallback, name))
            CredentialsUploadCallback(String(kCloudNoCredentials), name);
        return true;
    }
    auto exchange = std::make_unique<NetworkDocumentExchange>();
    if (!exchange->PushDocument(location->mName, location->mRequestBody)) return false;
    const String body = exchange->FinalizeAndReturnBulkDocumentJSON();
    if (location->mAction == CloudLocation::eCloudAction_Commit) ++location->mCommitAttempts;
    if (location->mAction == CloudLocation::eCloudAction_Sync) location->SaveHashesForCommit();
    String url;
    NetworkVornholmAPI::CreateAPIURL(NetworkVornholmAPI::eAPICall_CloudSync, url, 0);
    Map<String, String> headers;
    NetworkVornholmAPI::AddVornholmAPIHeaders(headers);
    auto* submission = new Submission();
    submission->mbProcessAnswer = processAnswer;
    submission->mLocationName = location->mName;
    submission->mpExchange = std::move(exchange);
    location->mbRequestPending = true;
    AsyncHttpHandler::Queue(new AsyncHttpHandler(url, String(), &UploadCloudSyncManifestHTTPCallback,
                                                 submission, Http::eMethod_Post, body,
                                                 kCloudRequestTimeoutSeconds, &headers));
    return true;
}

void NetworkCloudSync::CredentialsUploadCallback(const String& error, void* name) {
    std::unique_ptr<String> owned(static_cast<String*>(name));
    Ptr<CloudAction> action(new CloudAction(&CloudSyncRetryAction::Credentials));
    action->mName = *owned;
    action->mText = error;
    MainThreadActions::AddFireAndForgetActionWithNoCondition(Ptr<MTQueuedAction>(action.get()));
}

void NetworkCloudSync::UploadCloudSyncManifestHTTPCallback(HttpRequest* request, const void* data) {
    // The worker only takes the answer apart and parses it; every record it changes is changed on the main thread.
    auto* submission = static_cast<Submission*>(const_cast<void*>(data));
    submission->mStatus = request->mResponse.mResponseCode;
    submission->mError = request->mResponse.mError;
    if (submission->mStatus == 200 && submission->mError.empty()) {
        NetworkDocumentExchange& exchange = *submission->mpExchange;
        exchange.ParseBulkResponse(request->mResponse.mContent,
                                   NetworkVornholmAPI::GetItemKeyFromHeader(request->mResponse.mHeaders));
        const NetworkDocument* document = exchange.GetDocument(submission->mLocationName);
        if (document != nullptr && (document->mFlags & NetworkDocument::eReceived) != 0) {
            submission->mAnswerError = exchange.PullDocument(submission->mLocationName, submission->mAnswer);
            if ((document->mFlags & NetworkDocument::eFailed) == 0 && submission->mAnswerError.empty())
                submission->mpAnswer = NetworkJsonValue::Parse(submission->mAnswer.data(), submission->mAnswer.size());
        }
    }
    Ptr<CloudAction> action(new CloudAction(&CloudSyncAnswerAction::Run));
    action->mpData = submission;
    action->mpRelease = &CloudSyncAnswerAction::Release;
    // A refused action releases the submission with itself.
    MainThreadActions::AddFireAndForgetActionWithNoCondition(Ptr<MTQueuedAction>(action.get()));
}

void NetworkCloudSync::HandleAnswer(Submission& submission) {
    CloudLocation* location = GetLocationData(submission.mLocationName);
    if (location == nullptr) return;
    location->mbRequestPending = false;
    if (location->mbCancelled) return;  // the cancel reported the transaction's end already
    if (submission.mStatus != 200 || !submission.mError.empty()) {
        const String detail = !submission.mError.empty()
                                  ? submission.mError
                                  : String::Format("HTTP status %d", submission.mStatus);
        ReportFailure(*location, detail, false);
        return;
    }
    NetworkDocumentExchange& exchange = *submission.mpExchange;
    const NetworkDocument* document = exchange.GetDocument(location->mName);
    if (document == nullptr || (document->mFlags & NetworkDocument::eReceived) == 0) {
        ReportFailure(*location, String(kCloudNoDocument), false);
        return;
    }
    bool lockedOut = false;
    String detail;
    if ((document->mFlags & NetworkDocument::eFailed) != 0) {
        detail = document->mStatus;
        location->mLastError = detail;
        location->mFlags |= CloudLocation::eFlag_Failed;
        const long long code = CloudErrorCode(submission.mAnswer);
        const bool commit = location->mAction == CloudLocation::eCloudAction_Commit;
        bool retry = false;
        if (IsCloudRetryCode(code) && commit && location->mCommitAttempts < kMaxCommitAttempts) {
            LogCloudEvent(*location, EventKeys::kStatusRetrying, detail);
            retry = true;
        } else if (IsCloudRetryCode(code) && !commit) {
            LogCloudEvent(*location, EventKeys::kStatusFailure, detail, eEventSeverity_Critical);
        } else if (IsCloudLockoutCode(code)) {
            LogCloudEvent(*location, EventKeys::kStatusLockout, detail);
            lockedOut = true;
        } else {
            LogCloudEvent(*location, EventKeys::kStatusFailure, detail);
        }
        if (!retry) location->mRequestBody = String();
        // The failed attempt is reported before its retry is posted.
        FinishAnswer(*location, submission.mbProcessAnswer, lockedOut, detail);
        if (retry) DeferCloudRequest(location, true);
        return;
    }
    location->mRequestBody = String();
    detail = submission.mAnswerError;
    if (detail.empty()) {
        if (UpdateLocalFromManifest(*location, submission.mpAnswer.get(), false)) {
            location->mFlags =
                (location->mFlags & ~(CloudLocation::eFlag_AnswerAccepted | CloudLocation::eFlag_Failed)) |
                CloudLocation::eFlag_AnswerAccepted;
            location->ClearDeletedServerHashes();
            // An accepted answer ends the failure of an attempt that was retried.
            location->mLastError = String();
        } else {
            detail = kCloudParseError;
            location->mLastError = detail;
            location->mFlags |= CloudLocation::eFlag_Failed;
        }
        if (detail.empty() && submission.mbProcessAnswer &&
            (location->mFlags & CloudLocation::eFlag_WorkToDo) != 0 &&
            (location->mFlags & CloudLocation::eFlag_Failed) == 0) {
            const bool started = ProcessSynchronizedLocation(location->mName, location->mCallbacks, false);
            if (started && (location->mFlags & CloudLocation::eFlag_WorkToDo) != 0) return;  // transfers run
            if (!started) {
                detail = kCloudProcessError;
                location->mLastError = detail;
                location->mFlags |= CloudLocation::eFlag_Failed;
            }
        }
    }
    if (!detail.empty()) LogCloudEvent(*location, EventKeys::kStatusFailure, detail);
    FinishAnswer(*location, submission.mbProcessAnswer, lockedOut, detail);
}

void NetworkCloudSync::FinishAnswer(CloudLocation& location, bool processAnswer, bool lockedOut,
                                    const String& answerDetail) {
    String detail = answerDetail;
    location.mbLocalDataChanged = location.mbLocalDataChanged ||
                                  location.HasFileAction(FM::eCloudFileAction_Download) ||
                                  location.HasFileAction(FM::eCloudFileAction_Delete);
    const bool conflicts = location.HasFileAction(FM::eCloudFileAction_Conflict);
    bool failed =
        (location.mFlags & (CloudLocation::eFlag_Failed | CloudLocation::eFlag_TransferFailed)) != 0 ||
        !location.mLastError.empty() || location.HasFileAction(FM::eCloudFileAction_Error) || !detail.empty();
    if (!failed && !conflicts) {
        if (location.mAction != CloudLocation::eCloudAction_Commit) {
            if (ResyncLocationWithServer(location.mName, CloudLocation::eCloudAction_Commit, processAnswer,
                                         location.mCallbacks))
                return;  // the commit's answer reports
            ReportFailure(location, String(kCloudSubmitError), false);
            return;
        }
        location.UpdateLastSyncHashes();
        String manifest;
        location.GenerateManifestFromLocal(manifest);
        if (!location.CommitOnClient(manifest)) {
            ReportFailure(location, String(kCloudCommitError), false);
            return;
        }
    }
    if (conflicts) location.mSuspendedAt = TimeStamp::GetCycles();
    if (location.mCallbacks.mpProgress != nullptr)
        location.mCallbacks.mpProgress(location.mName, true, 0, 0, location.mCallbacks.mpProgressUserData);
    if (location.mCallbacks.mpCompletion != nullptr)
        location.mCallbacks.mpCompletion(location.mName, location.mbNewSyncSession, lockedOut, false,
                                         location.mbLocalDataChanged, conflicts, failed, detail,
                                         location.mCallbacks.mpCompletionUserData);
}

void NetworkCloudSync::DeferCloudRequest(CloudLocation* location, bool processAnswer) {
    // A delayed main-thread action on the engine clock: nothing sleeps on the "HTTP" worker.
    Ptr<CloudAction> action(new CloudAction(&CloudSyncRetryAction::Run));
    action->mName = location->mName;
    action->mbFlag = processAnswer;
    location->mbRequestPending = true;
    Ptr<MTQACondition> due(new TimerCondition(kRetryDelaySeconds));
    if (!MainThreadActions::AddFireAndForgetActionWithCondition(Ptr<MTQueuedAction>(action.get()), due))
        location->mbRequestPending = false;
}

bool NetworkCloudSync::ProcessSynchronizedLocation(const String& name, const CloudSyncCallbacks& callbacks,
                                                   bool commitWhenNothingWaits) {
    CloudLocation* location = GetLocationData(name);
    if (location == nullptr) return false;
    if ((location->mFlags & 0x0Fu) != (CloudLocation::eFlag_AnswerAccepted | CloudLocation::eFlag_WorkToDo))
        return false;
    if (location->HasFileAction(FM::eCloudFileAction_Error)) return false;
    const Ptr<ResourceConcreteLocation> concrete =
        ResourceConcreteLocation::Find(location->mConcreteLocationName);
    if (!concrete) return false;
    FM* files = FM::Get();
    const Ptr<ResourceConcreteLocation> working = files != nullptr ? files->GetWorkingLocation() : nullptr;
    if ((location->mType == CloudLocation::eCloudType_ContentPatch ||
         location->mType == CloudLocation::eCloudType_ContentDLC) &&
        !working)
        return false;
    const bool conflict = location->HasFileAction(FM::eCloudFileAction_Conflict);
    const bool noLocalDeletions = location->mAction == CloudLocation::eCloudAction_Commit ||
                                  !location->HasFileAction(FM::eCloudFileAction_Delete);
    const bool deleteOnServer = location->HasFileAction(FM::eCloudFileAction_DeleteOnServer);
    location->mTransferCount = 0;
    location->mTotalBytes = 0;
    location->mTransfersDeadlineMs = Http::SynchronizationDeadline();
    if (!conflict) {
        for (auto& entry : location->mFiles) {
            CloudLocation::CloudFileInfo& info = entry.second;
            if (info.mPendingAction == FM::eCloudFileAction_Upload ||
                info.mPendingAction == FM::eCloudFileAction_Download) {
                if (files == nullptr) return false;
                ++location->mTransferCount;
                // An upload counts its file's size, a download what the server copy adds to the local one
                // (nothing when it is not larger).
                const int64_t planned = info.mPendingAction == FM::eCloudFileAction_Upload
                                            ? info.mSize
                                            : info.mServerSize - info.mSize;
                info.mPlannedBytes = planned > 0 ? static_cast<uint64_t>(planned) : 0;
                location->mTotalBytes += info.mPlannedBytes;
                files->SubmitFileActionForServer(&info, location, concrete->GetName(),
                                                 &FileActionCompleteCallback, &FileActionProgressCallback,
                                                 location);
            } else if (info.mPendingAction == FM::eCloudFileAction_Delete && working) {
                String marker(CloudLocation::kDeletingMarkerPrefix);
                marker += info.mFileName;
                const EngineFileWriter writer(EngineFileWriter::kCloud);
                working->Create(marker, eResourceAccess_Write);
            }
        }
    }
    location->mFlags &= ~CloudLocation::eFlag_TransferFailed;
    location->mTransferredBytes = 0;
    location->mCallbacks = callbacks;
    if (location->mTransferCount != 0) {
        location->mFlags |= CloudLocation::eFlag_WorkToDo | CloudLocation::eFlag_Transferring;
        return true;
    }
    location->mFlags &= ~(CloudLocation::eFlag_WorkToDo | CloudLocation::eFlag_Transferring |
                          CloudLocation::eFlag_TransferFailed);
    auto parked = mResolveCallbacks.find(name);
    if (deleteOnServer) {
        if (location->mbCancelled || parked == mResolveCallbacks.end()) return false;
        const CloudSyncCallbacks resolved = parked->second;
        mResolveCallbacks.erase(parked);
        return ResyncLocationWithServer(name, CloudLocation::eCloudAction_Resync, true, resolved);
    }
    if (conflict || noLocalDeletions) return true;
    if (parked != mResolveCallbacks.end()) {
        const CloudSyncCallbacks resolved = parked->second;
        mResolveCallbacks.erase(parked);
        location->mCallbacks = resolved;
        location->mbLocalDataChanged = true;
        Report(*location, false, false, true, false, false, String());
        return true;
    }
    if (commitWhenNothingWaits)
        ResyncLocationWithServer(name, CloudLocation::eCloudAction_Commit, true, callbacks);
    return true;
}

bool NetworkCloudSync::FileActionProgressCallback(FM::CloudFileInfo* info, uint64_t done, uint64_t total,
                                                  void* data) {
    // On the worker: reads only what stays fixed while transfers run (the record, the total) and the
    // finished transfers' count, and changes nothing. The report is the transaction's: the bytes of the
    // finished transfers and this one's so far, against the bytes of all of them.
    auto* location = static_cast<CloudLocation*>(data);
    if (location == nullptr || location->mbCancelled) return false;
    if (location->mCallbacks.mpProgress == nullptr) return false;
    uint64_t current = 0;
    if (info != nullptr) {
        if (info->mPendingAction == FM::eCloudFileAction_Download) {
            // A resumed transfer expects only the missing part: the staged copy holds size - total + done.
            const int64_t present = info->mServerSize - static_cast<int64_t>(total) + static_cast<int64_t>(done);
            current = present > info->mSize ? static_cast<uint64_t>(present - info->mSize) : 0;
        } else {
            current = done;
        }
        current = std::min(current, info->mPlannedBytes);
    }
    return location->mCallbacks.mpProgress(location->mName, false, location->mTransferredBytes.load() + current,
                                           location->mTotalBytes, location->mCallbacks.mpProgressUserData);
}

void NetworkCloudSync::FileActionCompleteCallback(FM::CloudFileInfo* info, const String& error,
                                                  const String& content, void* data) {
    auto* location = static_cast<CloudLocation*>(data);
    NetworkCloudSync* manager = Get();
    if (location == nullptr || manager == nullptr) return;
    if (location->mTransferCount != 0) --location->mTransferCount;
    if (location->mbCancelled) return;
    if (!error.empty()) {
        if (location->mLastError.empty()) {
            location->mFlags |= CloudLocation::eFlag_TransferFailed;
            location->mLastError = error;
        }
        if (IsCloudLockoutCode(CloudErrorCode(content))) location->mbLockedOut = true;
    } else if (info != nullptr) {
        location->mTransferredBytes += info->mPlannedBytes;
    }
    if (location->mTransferCount != 0) return;
    location->mFlags &= ~(CloudLocation::eFlag_WorkToDo | CloudLocation::eFlag_Transferring);
    if (location->mpDirectory) location->mpDirectory->RefreshCloudLocation();
    const bool failed =
        (location->mFlags & (CloudLocation::eFlag_Failed | CloudLocation::eFlag_TransferFailed)) != 0 ||
        !location->mLastError.empty() || location->HasFileAction(FM::eCloudFileAction_Error);
    if (failed) {
        LogCloudEvent(*location,
                      location->mbLockedOut ? EventKeys::kStatusLockout : EventKeys::kStatusFailure,
                      location->mLastError);
        Report(*location, location->mbLockedOut, false, false, false, true, location->mLastError);
        return;
    }
    location->mbLocalDataChanged = location->mbLocalDataChanged ||
                                   location->HasFileAction(FM::eCloudFileAction_Download) ||
                                   location->HasFileAction(FM::eCloudFileAction_Delete);
    const bool conflicts = location->HasFileAction(FM::eCloudFileAction_Conflict);
    if (conflicts || location->mbLockedOut) {
        if (location->mbLockedOut) LogCloudEvent(*location, EventKeys::kStatusLockout, location->mLastError);
        Report(*location, location->mbLockedOut, false, location->mbLocalDataChanged, conflicts, false,
               location->mbLockedOut ? location->mLastError : String());
        return;
    }
    if (!manager->ResyncLocationWithServer(location->mName, CloudLocation::eCloudAction_Commit, true,
                                           location->mCallbacks))
        ReportFailure(*location, String(kCloudSubmitError), false);
}

void NetworkCloudSync::CancelSync(const String& name) {
    CloudLocation* location = GetLocationData(name);
    if (location == nullptr) return;
    location->mbCancelled = true;
    location->mFlags &= ~(CloudLocation::eFlag_WorkToDo | CloudLocation::eFlag_Transferring);
    if (location->mCallbacks.mpCompletion != nullptr)
        location->mCallbacks.mpCompletion(name, location->mbNewSyncSession, false, true, false, false, false,
                                          String(), location->mCallbacks.mpCompletionUserData);
}

bool NetworkCloudSync::ResolveLocationConflict(const String& name, bool keepLocal,
                                               CloudSyncCompletionFn completion, void* completionUserData) {
    CloudLocation* location = GetLocationData(name);
    if (location == nullptr) return false;
    if (const TransactionStepForTests step = spTransactionStep.load(std::memory_order_acquire)) {
        TransactionForTests transaction;
        transaction.mName = name;
        transaction.mbResolve = true;
        transaction.mbProcessAnswer = true;
        transaction.mbKeepLocal = keepLocal;
        transaction.mCallbacks = CloudSyncCallbacks{nullptr, nullptr, completion, completionUserData};
        return step(transaction);
    }
    if (location->mFiles.empty()) return false;
    if (!location->ResolveFileConflict(keepLocal)) return false;
    if (location->HasFileAction(FM::eCloudFileAction_DeleteOnServer)) {
        mResolveCallbacks[name] = CloudSyncCallbacks{nullptr, nullptr, completion, completionUserData};
        return ProcessSynchronizedLocation(
            name, CloudSyncCallbacks{nullptr, nullptr, &ResolveCallback, nullptr}, true);
    }
    return ProcessSynchronizedLocation(
        name, CloudSyncCallbacks{nullptr, nullptr, completion, completionUserData}, true);
}

void NetworkCloudSync::ResolveCallback(const String& name, bool, bool lockedOut, bool, bool, bool,
                                       bool failed, const String& detail, void*) {
    if (NetworkCloudSync* manager = Get()) manager->ResyncAfterResolve(name, failed, lockedOut, detail);
}

bool NetworkCloudSync::ResyncAfterResolve(const String& name, bool failed, bool lockedOut,
                                          const String& detail) {
    CloudLocation* location = GetLocationData(name);
    auto parked = mResolveCallbacks.find(name);
    if (location == nullptr || location->mbCancelled || parked == mResolveCallbacks.end()) return false;
    const CloudSyncCallbacks resolved = parked->second;
    mResolveCallbacks.erase(parked);
    if (failed) {
        LogCloudEvent(*location, lockedOut ? EventKeys::kStatusLockout : EventKeys::kStatusFailure, detail);
        if (resolved.mpCompletion != nullptr)
            resolved.mpCompletion(name, location->mbNewSyncSession, lockedOut, false, false, false, true,
                                  detail, resolved.mpCompletionUserData);
        return false;
    }
    return ResyncLocationWithServer(name, CloudLocation::eCloudAction_Resync, true, resolved);
}
