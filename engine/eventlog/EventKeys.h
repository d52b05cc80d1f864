#pragma once

#include "foundation/text/Symbol.h"

// The event keys (types) that recorders write and filters select, as compile-time Symbols. Symbols fold A-Z to
// lower case, so the case of a text does not matter.
namespace EventKeys {

// HTTP transfers: one event per transfer.
inline constexpr Symbol kCategory("event category");
inline constexpr Symbol kCategoryHttp("HTTP");
inline constexpr Symbol kHttpUrl("Http URL");
inline constexpr Symbol kHttpMethod("Http Method");
inline constexpr Symbol kHttpFileRequest("Http File Request");
inline constexpr Symbol kHttpFilePush("Http File Push");
inline constexpr Symbol kHttpElapsedTime("Http Elapsed Time");
inline constexpr Symbol kHttpCurlError("Http Curl Error");
inline constexpr Symbol kMsNameLookup("ms name lookup");
inline constexpr Symbol kMsConnect("ms connect");
inline constexpr Symbol kMsStartTransfer("ms start transfer");
inline constexpr Symbol kMsTotalElapsed("ms total elapsed");
inline constexpr Symbol kPayloadBytes("payload bytes");
inline constexpr Symbol kPayloadBytesPerSecond("payload bytes/second");
inline constexpr Symbol kMsRedirect("ms redirect");
inline constexpr Symbol kProxyConnectCode("proxy connect code");
inline constexpr Symbol kHttpResponseCode("Http Response Code");

// Cloud synchronization: the category value, the keys and the status values.
inline constexpr Symbol kCategoryCloud("cloud sync");
inline constexpr Symbol kCloudLocation("cloud location");
inline constexpr Symbol kCloudSyncStatus("cloud sync status");
inline constexpr Symbol kCloudFailureDetail("cloud failure detail");
inline constexpr Symbol kStatusStarted("started");
inline constexpr Symbol kStatusSuccess("success");
inline constexpr Symbol kStatusRetrying("retrying");
inline constexpr Symbol kStatusFailure("failure");
inline constexpr Symbol kStatusLockout("failure (lockout)");

// The other types of the default session log, and the one every session log adds.
inline constexpr Symbol kAuthenticationFailure("authentication failure");
inline constexpr Symbol kNewGame("New Game");
inline constexpr Symbol kLoading("Loading");
inline constexpr Symbol kSaving("Saving");
inline constexpr Symbol kSceneOpen("Scene Open");
inline constexpr Symbol kExecutingDialogNode("Executing Dialog Node");
inline constexpr Symbol kTime("Time");
inline constexpr Symbol kEngineShutdown("Engine Shutdown");
inline constexpr Symbol kAchievement("Achievement");
inline constexpr Symbol kTimeOnBoot("Time On Boot");

// The logger's own keys and the storage's parent link.
inline constexpr Symbol kAgent("Agent");
inline constexpr Symbol kResource("Resource");
inline constexpr Symbol kController("Controller");
inline constexpr Symbol kEventFrame("EventFrame");
inline constexpr Symbol kSystem("System");
inline constexpr Symbol kTag("Tag");
inline constexpr Symbol kDescription("Description");
inline constexpr Symbol kEventParentID("EventParentID");

// The 28 types of the default session log, in the order they are inserted.
inline constexpr Symbol kDefaultSessionTypes[28] = {
    kCategory,         kMsTotalElapsed,  kCloudLocation,    kCloudSyncStatus,       kCloudFailureDetail,
    kHttpUrl,          kHttpFilePush,    kHttpFileRequest,  kHttpMethod,            kHttpElapsedTime,
    kHttpCurlError,    kHttpResponseCode, kProxyConnectCode, kMsRedirect,           kMsNameLookup,
    kMsConnect,        kMsStartTransfer, kPayloadBytes,     kPayloadBytesPerSecond, kAuthenticationFailure,
    kNewGame,          kLoading,         kSaving,           kSceneOpen,             kExecutingDialogNode,
    kTime,             kEngineShutdown,  kAchievement};

}  // namespace EventKeys
