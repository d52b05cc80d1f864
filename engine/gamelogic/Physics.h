#pragma once

#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "foundation/Periodic.h"
#include "foundation/math/GeometryQueries.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "reflection/Callbacks.h"

class Agent;
class MetaClassDescription;
class String;

// Scripted ballistic moves of agents. A move is a closed-form curve P(t) = P0 + V·t + ½·A·t² from the agent's
// node position, optionally bouncing on the plane y = 0; it ends after a time or once the agent comes to
// rest. Each moving agent carries one Physics::State as object data of its node (empty name); the state steps
// itself as a periodic object and, when its move ends, calls the done-callbacks with the agent's name. The
// manager, the oldest periodic object, frees finished states once per frame.
//
// States are freed only by the manager or outside their own step: a done-callback that starts, stops or
// restarts a move of its own agent retires the running state (detached from the agent, freed by the
// manager) instead of deleting it under the step. Main thread only.
class Physics {
public:
    static constexpr char kMetaTypeName[] = "Physics";

    // What ends a move.
    enum TCond : int32_t {
        eCondTime = 0,     // the elapsed move time reaches the end time
        eCondStopped = 1,  // the agent moved no more than msMovingThreshold during one step
    };
    // The end condition's parameter record; its first float is a time.
    struct TParam {
        float mTime = 0.0f;
        float mReserved[3] = {0.0f, 0.0f, 0.0f};
    };

    class State : public Periodic {
    public:
        static constexpr char kMetaTypeName[] = "Physics::State";

        State();
        // Leaves msAgents (the agent's entry) and the periodic list.
        ~State() override;

        // The per-frame step.
        void PeriodicCall() override;
        // Plans the next bounce; at a bounce (atBounce) first moves P0 to the bounce point and reflects V.y.
        void CalculateTimeToNextRebound(bool atBounce);
        // P from the curve at time t since P0.
        void UpdatePosition(float t);
        // Calls the done-callbacks with the agent's name.
        void DoCallbacks();
        // Back to the defaults: zero vectors, condition 0, absorb 0, update node on, no bounce, not done.
        void Initialize();

        // No members are described: construction, copying and destruction only.
        static void InternalGetMetaClassDescription(MetaClassDescription* description);

        Ptr<Agent> mpAgent;
        Vector3 mP0;
        Vector3 mP;
        Vector3 mV;
        Vector3 mA;
        TCond mCondition = eCondTime;
        TParam mParam;
        Plane mBouncePlane;  // stored only: bounces happen on y = 0
        float mAbsorb = 0.0f;
        float mEndTime = 0.0f;
        float mStartTime = 0.0f;
        float mLastUpdateTime = 0.0f;
        float mElapsed = 0.0f;
        float mTimeToNextBounce = -1.0f;
        float mTimeSinceBounce = 0.0f;
        bool mbUpdateNode = true;
        bool mbBounce = false;
        bool mbDone = false;
        // Set while PeriodicCall runs; a state retired meanwhile is left to the manager.
        bool mbInStep = false;
        bool mbRetired = false;
    };

    // Frees finished and retired states, newest agent first.
    class Manager : public Periodic {
    public:
        void PeriodicCall() override;
    };

    static constexpr float msMovingThreshold = 0.01f;
    static constexpr float msAG = -9.8f;
    static constexpr float msDefReboundAbsorb = 0.5f;
    // The agents that have a state, in the order their moves began.
    static DCArray<Ptr<Agent>> msAgents;
    // Called with the agent's name (a String) when a move ends; scripts join through AddLuaCallback.
    static CallbacksBase msAgentDoneCallback;
    static Manager msManager;

    static void MoveAgentToByTime(Ptr<Agent> agent, const Vector3& target, float time, bool updateNode, bool gravity);
    static void MoveAgentToBySpeed(Ptr<Agent> agent, const Vector3& target, float speed, bool updateNode,
                                   bool gravity);
    static void MoveAgentThroughByTime(Ptr<Agent> agent, const Vector3& target, float time, bool updateNode,
                                       bool gravity, TCond condition, TParam param, const Plane* bouncePlane,
                                       float absorb);
    static void MoveAgentThroughBySpeed(Ptr<Agent> agent, const Vector3& target, float speed, bool updateNode,
                                        bool gravity, TCond condition, TParam param, const Plane* bouncePlane,
                                        float absorb);
    static void MoveAgent(Ptr<Agent> agent, const Vector3& velocity, const Vector3& acceleration, bool updateNode,
                          TCond condition, TParam param, const Plane* bouncePlane, float absorb);
    static void StopMovingAgent(Ptr<Agent> agent, bool doCallback, bool unused = false);
    static void StopAllMovingAgents(bool doCallbacks);
    // The current position of the agent's move; a console line and zero when it has none.
    static Vector3 GetMovingAgentPos(Ptr<Agent> agent);
    // The agent's state; null when it is not moving.
    static State* GetState(const Agent* agent);

private:
    // Starting steps 1 to 4: the old state goes (no callback); null when the target is the start (`checkTarget`).
    static State* BeginMove(const Ptr<Agent>& agent, const Vector3* target);
    // Detaches the state from its agent and frees it, or retires it while its own step runs.
    static void DestroyState(State* state);
    static void PlanFirstBounce(State* state, const Plane* bouncePlane);
    // The speed/time checks: a console line and false for a value that is not finite or not above 0.
    static bool AcceptPositive(const char* operation, const char* what, float value);

    static std::vector<State*> msRetired;
};
