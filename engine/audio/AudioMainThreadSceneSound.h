#pragma once
// The game thread's scene-wide sound steps of the frame: where the ears are (the scene's listener agent
// and player-origin agent, large jumps glided over a quarter of a second), the bottom scene's reverb
// snapshot when the event system mixes, and the player's volume settings for the five user-control buses.
//
// Threads: the game thread's.

#include <cstdint>

#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/WeakPtr.h"

class Agent;

namespace SoundSystemInternal {
namespace MainThread {

class Context;
struct ContextUpdateContext;

// What UpdateListener sends.
struct ListenerState {
    Vector3 mPosition;
    Quaternion mOrientation;
    bool mbUsePlayerOrigin = false;
    Vector3 mPlayerOriginPosition;
};

// The steps' state, kept in the context.
struct SceneSoundState {
    ListenerState mListenerFrom;
    ListenerState mListenerTarget;
    ListenerState mListenerCurrent;
    float mListenerLerpTime = 0.0f;  // seconds of the glide left; 0 when none
    uint64_t mLastListenerStepTime = 0;
    WeakPtr<Agent> mpPlayerOriginAgent;
    int32_t mReverbSchedulerId = -1;
};

// The glide of a listener jump and the longest frame it counts.
constexpr float kListenerLerpSeconds = 0.25f;
constexpr float kListenerMaxStepSeconds = 0.05f;
// Under these the listener has not moved (squared distance) or turned (any quaternion component).
constexpr float kListenerMoveEpsilonSquared = 0.0001f;
constexpr float kListenerTurnEpsilon = 0.001f;

void UpdateListener(Context& context, ContextUpdateContext& ctx);
void UpdateReverbEventSystem(Context& context, ContextUpdateContext& ctx);
void UpdateUserControlBuses(Context& context, ContextUpdateContext& ctx);

}  // namespace MainThread
}  // namespace SoundSystemInternal
