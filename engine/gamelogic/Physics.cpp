#include "gamelogic/Physics.h"

#include <cmath>
#include <new>

#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

VH_STATIC_GROUP(27) DCArray<Ptr<Agent>> Physics::msAgents;
VH_STATIC_GROUP(27) CallbacksBase Physics::msAgentDoneCallback;
VH_STATIC_GROUP(27) Physics::Manager Physics::msManager;
VH_STATIC_GROUP(27) std::vector<Physics::State*> Physics::msRetired;
// Scene shutdown stops every move, without callbacks.
VH_STATIC_GROUP(27) StaticStep sInstallPhysicsShutdown([] {
    Scene::spStopScriptedMoves = [] { Physics::StopAllMovingAgents(false); };
});

namespace {

constexpr float kPhysicsRootEpsilon = 1e-6f;

// The smaller of the two times at which y returns to 0 among those past 1e-6; -1 when neither is. Without
// vertical acceleration y moves on a straight line and reaches 0 once, if at all.
float PhysicsNextBounceTime(float y0, float vy, float ay) {
    if (ay == 0.0f) {
        const float t = -y0 / vy;
        return t > kPhysicsRootEpsilon && std::isfinite(t) ? t : -1.0f;
    }
    const float s = std::sqrt(vy * vy - 2.0f * ay * y0);
    const float r1 = (s - vy) / ay;
    const float r2 = (-vy - s) / ay;
    float best = -1.0f;
    if (r1 > kPhysicsRootEpsilon) best = r1;
    if (r2 > kPhysicsRootEpsilon && (best < 0.0f || r2 < best)) best = r2;
    return best;
}

Vector3 PhysicsNodePosition(const Agent* agent) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    return node != nullptr ? node->mLocalXform.mTrans : Vector3();
}

float PhysicsSceneTimeScale(const Agent* agent) {
    Scene* scene = agent != nullptr ? agent->GetScene() : nullptr;
    return scene != nullptr ? scene->mTimeScale : 1.0f;
}

int PhysicsAgentIndex(const Agent* agent) {
    for (int i = 0; i < Physics::msAgents.GetSize(); ++i)
        if (Physics::msAgents[i].get() == agent) return i;
    return -1;
}

void PhysicsCallDone(const Agent* agent) {
    String name = agent != nullptr ? agent->GetAgentName() : String();
    Physics::msAgentDoneCallback.Call(&name, MetaClassDescription_Typed<String>::GetMetaClassDescription());
}

}  // namespace

// --- State ---

Physics::State::State() { Initialize(); }

Physics::State::~State() {
    if (!mbRetired) {
        const int index = PhysicsAgentIndex(mpAgent.get());
        if (index >= 0) msAgents.RemoveElement(index);
    }
    mpAgent = nullptr;
}

void Physics::State::Initialize() {
    mP0 = mP = mV = mA = Vector3();
    mCondition = eCondTime;
    mParam = TParam();
    mBouncePlane = Plane();
    mAbsorb = 0.0f;
    mEndTime = mStartTime = mLastUpdateTime = mElapsed = 0.0f;
    mTimeToNextBounce = -1.0f;
    mTimeSinceBounce = 0.0f;
    mbUpdateNode = true;
    mbBounce = false;
    mbDone = false;
}

void Physics::State::UpdatePosition(float t) { mP = mP0 + mV * t + mA * (0.5f * t * t); }

void Physics::State::CalculateTimeToNextRebound(bool atBounce) {
    if (!mbBounce) {
        mTimeToNextBounce = -1.0f;
        mTimeSinceBounce = 0.0f;
        return;
    }
    if (atBounce) {
        const float tb = mTimeToNextBounce + mTimeSinceBounce;
        UpdatePosition(tb);
        mP0 = mP;
        mV.x += mA.x * tb;
        mV.z += mA.z * tb;
        mV.y = -(mV.y + mA.y * tb) * mAbsorb;
    }
    const float next = PhysicsNextBounceTime(mP0.y, mV.y, mA.y);
    if (next <= kPhysicsRootEpsilon) {
        // P0 is now the bounce point: the curve's time starts there even when no further bounce comes.
        if (atBounce) mTimeSinceBounce = -mTimeToNextBounce;
        mbBounce = false;
        return;
    }
    if (atBounce) {
        mTimeSinceBounce = -mTimeToNextBounce;
        mTimeToNextBounce += next;
    } else {
        mTimeSinceBounce = 0.0f;
        mTimeToNextBounce = next;
    }
    if (next < 0.1f) mAbsorb = 1.0f;
}

void Physics::State::DoCallbacks() { PhysicsCallDone(mpAgent.get()); }

void Physics::State::PeriodicCall() {
    if (mbDone || mbRetired) return;
    const float now = Metrics::mTotalTime;
    const float e = (now - mLastUpdateTime) * PhysicsSceneTimeScale(mpAgent.get());
    mElapsed += e;
    mTimeSinceBounce += e;
    mTimeToNextBounce -= e;
    const Vector3 before = mP;
    if (mCondition == eCondTime && mElapsed >= mEndTime) {
        // The step is cut back to the end time, so the move ends placed on its end point (the target of a
        // move to or through a point) rather than short of it.
        const float over = mElapsed - mEndTime;
        mElapsed = mEndTime;
        mTimeSinceBounce -= over;
        mTimeToNextBounce += over;
        mbDone = true;
    }
    if (mbBounce && mTimeToNextBounce <= 0.0f) CalculateTimeToNextRebound(true);
    UpdatePosition(mTimeSinceBounce);
    if (mbUpdateNode && mpAgent) {
        if (Node* node = mpAgent->GetNode()) {
            node->mLocalXform.mTrans = mP;
            node->Invalidate();
        }
    }
    if (!mbDone && mCondition == eCondStopped && (before - mP).Length() <= msMovingThreshold) mbDone = true;
    mLastUpdateTime = now;
    if (!mbDone) return;
    // A callback may start, stop or restart this agent's move: meanwhile this state is only retired.
    mbInStep = true;
    DoCallbacks();
    mbInStep = false;
}

void Physics::State::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<State>(d, {}); }

// --- Manager ---

void Physics::Manager::PeriodicCall() {
    for (int i = msAgents.GetSize() - 1; i >= 0; --i) {
        if (i >= msAgents.GetSize()) continue;
        State* state = GetState(msAgents[i].get());
        if (state != nullptr && state->mbDone && !state->mbInStep) DestroyState(state);
    }
    for (size_t i = msRetired.size(); i-- > 0;) {
        State* state = msRetired[i];
        if (state->mbInStep) continue;
        msRetired.erase(msRetired.begin() + static_cast<std::ptrdiff_t>(i));
        delete state;
    }
}

// --- Operations ---

Physics::State* Physics::GetState(const Agent* agent) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    return node != nullptr ? node->GetObjData<State>(Symbol(), false) : nullptr;
}

void Physics::DestroyState(State* state) {
    if (state == nullptr) return;
    Node* node = state->mpAgent ? state->mpAgent->GetNode() : nullptr;
    if (node != nullptr)
        node->RemoveObjDataBlind(Symbol(), MetaClassDescription_Typed<State>::GetMetaClassDescription());
    if (!state->mbInStep) {
        delete state;
        return;
    }
    // Running its own step (a done-callback reached here): detach now, free in the manager's pass.
    const int index = PhysicsAgentIndex(state->mpAgent.get());
    if (index >= 0) msAgents.RemoveElement(index);
    state->mbRetired = true;
    state->mbDone = true;
    msRetired.push_back(state);
}

bool Physics::AcceptPositive(const char* operation, const char* what, float value) {
    if (std::isfinite(value) && value > 0.0f) return true;
    Console_Printf("%s: the %s %g is not a positive number, the move is refused\n", operation, what,
                   static_cast<double>(value));
    return false;
}

Physics::State* Physics::BeginMove(const Ptr<Agent>& agent, const Vector3* target) {
    if (!agent || agent->GetNode() == nullptr) return nullptr;
    if (PhysicsAgentIndex(agent.get()) >= 0) {
        if (State* old = GetState(agent.get())) DestroyState(old);
        const int index = PhysicsAgentIndex(agent.get());
        if (index >= 0) msAgents.RemoveElement(index);
    }
    const Vector3 start = PhysicsNodePosition(agent.get());
    if (target != nullptr && (*target - start).LengthSquared() < 1e-8f) return nullptr;
    auto* state = new (std::nothrow) State();
    if (state == nullptr) return nullptr;
    agent->GetNode()->AddObjData<State>(state, Symbol());
    msAgents.Push_Back(agent);
    state->mpAgent = agent;
    state->mP0 = state->mP = start;
    state->mStartTime = state->mLastUpdateTime = Metrics::mTotalTime;
    state->mElapsed = 0.0f;
    state->mbDone = false;
    return state;
}

void Physics::PlanFirstBounce(State* state, const Plane* bouncePlane) {
    state->mbBounce = bouncePlane != nullptr;
    if (bouncePlane != nullptr) state->mBouncePlane = *bouncePlane;
    state->mTimeToNextBounce = -1.0f;
    state->mTimeSinceBounce = 0.0f;
    if (state->mbBounce) state->CalculateTimeToNextRebound(false);
    if (!state->mbBounce) {
        state->mTimeToNextBounce = -1.0f;
        state->mTimeSinceBounce = 0.0f;
    }
}

void Physics::MoveAgentToByTime(Ptr<Agent> agent, const Vector3& target, float time, bool updateNode, bool gravity) {
    if (!AcceptPositive("MoveAgentToByTime", "time", time)) return;
    State* state = BeginMove(agent, &target);
    if (state == nullptr) return;
    state->mbUpdateNode = updateNode;
    state->mCondition = eCondTime;
    state->mEndTime = time;
    state->mParam.mTime = time;
    state->mAbsorb = 0.0f;
    state->mbBounce = false;
    state->mTimeToNextBounce = -1.0f;
    state->mTimeSinceBounce = 0.0f;
    state->mA = Vector3(0.0f, gravity ? msAG : 0.0f, 0.0f);
    state->mV = (target - state->mP0) * (1.0f / time);
    if (gravity) state->mV.y = (target.y - state->mP0.y) / time + 4.9f * time;
}

void Physics::MoveAgentToBySpeed(Ptr<Agent> agent, const Vector3& target, float speed, bool updateNode, bool gravity) {
    if (!AcceptPositive("MoveAgentToBySpeed", "speed", speed)) return;
    const float d = (target - PhysicsNodePosition(agent.get())).Length();
    if (d > 0.0f) MoveAgentToByTime(agent, target, d / speed, updateNode, gravity);
}

void Physics::MoveAgentThroughByTime(Ptr<Agent> agent, const Vector3& target, float time, bool updateNode,
                                     bool gravity, TCond condition, TParam param, const Plane* bouncePlane,
                                     float absorb) {
    if (!AcceptPositive("MoveAgentThroughByTime", "time", time)) return;
    State* state = BeginMove(agent, &target);
    if (state == nullptr) return;
    state->mbUpdateNode = updateNode;
    state->mEndTime = time;
    state->mCondition = condition;
    state->mParam = param;
    state->mAbsorb = absorb;
    state->mA = Vector3(0.0f, gravity ? msAG : 0.0f, 0.0f);
    state->mV = (target - state->mP0) * (1.0f / time);
    if (gravity) state->mV.y = (target.y - state->mP0.y) / time + 4.9f * time;
    PlanFirstBounce(state, bouncePlane);
}

void Physics::MoveAgentThroughBySpeed(Ptr<Agent> agent, const Vector3& target, float speed, bool updateNode,
                                      bool gravity, TCond condition, TParam param, const Plane* bouncePlane,
                                      float absorb) {
    if (!AcceptPositive("MoveAgentThroughBySpeed", "speed", speed)) return;
    const float d = (target - PhysicsNodePosition(agent.get())).Length();
    if (d > 0.0f)
        MoveAgentThroughByTime(agent, target, d / speed, updateNode, gravity, condition, param, bouncePlane, absorb);
}

void Physics::MoveAgent(Ptr<Agent> agent, const Vector3& velocity, const Vector3& acceleration, bool updateNode,
                        TCond condition, TParam param, const Plane* bouncePlane, float absorb) {
    if (condition == eCondTime && !AcceptPositive("MoveAgent", "time", param.mTime)) return;
    State* state = BeginMove(agent, nullptr);
    if (state == nullptr) return;
    state->mbUpdateNode = updateNode;
    state->mV = velocity;
    state->mA = acceleration;
    state->mEndTime = condition == eCondTime ? param.mTime : 0.0f;
    state->mCondition = condition;
    state->mParam = param;
    state->mAbsorb = absorb;
    PlanFirstBounce(state, bouncePlane);
}

void Physics::StopMovingAgent(Ptr<Agent> agent, bool doCallback, bool) {
    const int index = PhysicsAgentIndex(agent.get());
    if (index < 0) return;
    if (doCallback) PhysicsCallDone(agent.get());
    // A callback may have stopped or restarted the move itself.
    if (State* state = GetState(agent.get())) DestroyState(state);
    const int left = PhysicsAgentIndex(agent.get());
    if (left >= 0 && GetState(agent.get()) == nullptr) msAgents.RemoveElement(left);
}

void Physics::StopAllMovingAgents(bool doCallbacks) {
    if (doCallbacks) {
        // Copies: a callback may change the list.
        DCArray<Ptr<Agent>> agents = msAgents;
        for (int i = agents.GetSize() - 1; i >= 0; --i) PhysicsCallDone(agents[i].get());
    }
    while (msAgents.GetSize() > 0) {
        const int last = msAgents.GetSize() - 1;
        Ptr<Agent> agent = msAgents[last];
        if (State* state = GetState(agent.get())) DestroyState(state);
        if (msAgents.GetSize() > last && msAgents[last].get() == agent.get()) msAgents.RemoveElement(last);
    }
    for (size_t i = msRetired.size(); i-- > 0;) {
        State* state = msRetired[i];
        if (state->mbInStep) continue;
        msRetired.erase(msRetired.begin() + static_cast<std::ptrdiff_t>(i));
        delete state;
    }
}

Vector3 Physics::GetMovingAgentPos(Ptr<Agent> agent) {
    if (State* state = GetState(agent.get())) return state->mP;
    Console_Printf("GetMovingAgentPos: agent %s is not moving\n", agent ? agent->GetAgentName().c_str() : "(none)");
    return Vector3();
}
