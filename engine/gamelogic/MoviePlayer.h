#pragma once

#include <cstdint>

#include "foundation/EngineConstants.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"

class Agent;
class MetaClassDescription;
class PlaybackController;
class ResourceConcreteLocation;
class Texture;

// The movie agent module ("module_movieplayer.prop"), object data of the agent's node under the empty name.
// It follows the agent's five movie keys and keeps the playback controller of the chore that animates the
// agent's movie keys. This build has no movie decoder: playback operations do nothing, report false or
// give no texture. The frame calls UpdateMoviePlayers; the object cache calls ManageMemoryAll when it
// reclaims heap memory. Main thread only.
class MoviePlayer : public ListNode<MoviePlayer, 0> {
public:
    static constexpr char kMetaTypeName[] = "MoviePlayer";
    // The keys: kPropKeyMovieName "Movie name", kPropKeyTextureName, kPropKeyMovieLooping,
    // kPropKeyMoviePlaying, kPropKeyMovieVolume.
    VH_DECLARE_ENGINE_CONSTANTS(MoviePlayer)

    // Every player that joined the list (no operation of this build adds one).
    static LinkedList<MoviePlayer, 0> smMoviePlayerList;
    static constinit inline uint16_t smNextPlayerID = 0;
    static constinit inline bool smbInitialized = false;

    MoviePlayer() = default;
    // Copies every field, including the list links and the id.
    MoviePlayer(const MoviePlayer& other);
    MoviePlayer& operator=(const MoviePlayer&) = delete;
    // Stops following the agent's keys; releases the controller, the names and the agent.
    ~MoviePlayer();

    // --- Module protocol ---
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    void SetAgent(Ptr<Agent> agent);
    // The player of the agent's node; null when none.
    static MoviePlayer* Find(const Agent* agent);

    // The controller of the chore that drives the movie (the previous one is released).
    void SetSyncedController(Ptr<PlaybackController> controller);
    PlaybackController* GetSyncedController() const { return mpSyncedController.get(); }

    // --- Class-wide passes ---
    static MoviePlayer* GetMoviePlayerByID(uint16_t id);
    static void UpdateMoviePlayers();
    static void NextFrameMoviePlayers();
    static void PreRecoverableErrorAll();
    static void PostRecoverableErrorAll();
    static void PauseAll(bool) {}
    // ManageMemory on every player.
    static void ManageMemoryAll();

    // --- Playback (no decoder in this build) ---
    void ManageMemory() {}
    bool IsPlaying() const { return false; }
    bool IsActive() const { return false; }
    Texture* GetYtexture() const { return nullptr; }
    Texture* GetCRtexture() const { return nullptr; }
    Texture* GetCBtexture() const { return nullptr; }
    Texture* GetAtexture() const { return nullptr; }
    void Update() {}
    void NextFrame() {}
    void RenderBegin() {}
    void RenderEnd() {}
    void PreRecoverableError() {}
    void PostRecoverableError() {}
    void ProcessRecoverableError() {}

    // --- Key setters ---
    void SetMovieName(const String&) {}
    void SetTextureName(const String&) {}
    void SetLooping(bool looping) { mbLooping = looping; }
    void SetPlaying(bool) {}
    void SetVolumeScale(float scale) { mVolumeScale = scale; }

    bool IsLooping() const { return mbLooping; }
    float GetVolumeScale() const { return mVolumeScale; }

    // One member, "mpAgent".
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    uint16_t mID = 0;
    Ptr<Agent> mpAgent;

private:
    void _CloseMovie() {}
    void _DecompressFrame() {}

    String mMovieName;
    String mTextureName;
    bool mbLooping = false;
    float mVolumeScale = 2.0f;
    Ptr<PlaybackController> mpSyncedController;
    bool mbFollowsKeys = false;
};
