// Script functions over the scene graph around an agent: attaching it to another agent or to a named
// node of one, detaching it, its parent, children and everything attached to it, ancestry, and whether
// the selection boxes of two agents overlap or contain each other. Plain globals of the agent slot.
//
// A missing agent (nil, an unknown name, a freed agent's table) gives each function's neutral result;
// only the argument readers report, for values of a wrong kind, and attaching that would make a loop.
#include <lua.hpp>

#include <vector>

#include "bindings/BindingArguments.h"
#include "foundation/math/Node.h"
#include "foundation/math/PlacedVolumes.h"
#include "scene/Agent.h"
#include "scene/Selectable.h"
#include "scene/SkeletonAgent.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "skeleton/SkeletonInstance.h"

LuaFunctionCollection gLuaCollectionLuaAgentAttach;

namespace {

using BindingArguments::AgentArgument;
using BindingArguments::PushAgentTable;

// The node of that name on the agent, without making one: a bone or an additional node of its skeleton,
// else a node of that name at or below the agent's node.
Node* AttachFindNode(Agent* agent, const Symbol& name) {
    if (SkeletonInstance* skeleton = SkeletonAgent::Find(agent))
        if (SklNodeData* node = skeleton->GetNodeOrAddAdditionalNode(name)) return &node->mNode;
    Node* own = agent->GetNode();
    return own != nullptr ? own->FindChild(name) : nullptr;
}

// Attaches the agent below the node, unless that would hang the agent below itself (the node is the
// agent's own, one of its nodes or anything below it): then nothing is written and it is reported.
void AttachAgentTo(Agent* agent, Node* target, bool keepWorld) {
    Node* own = agent->GetNode();
    if (own != nullptr && !target->ValidateAttachment(own)) {
        BindingArguments::ReportScriptError();
        return;
    }
    agent->AttachTo(target, keepWorld);
}

int luaAgentAttach(lua_State* L) {
    const bool keepWorld = BindingArguments::FlagOr(L, 3, true);
    Ptr<Agent> agent = AgentArgument(L, 1);
    Ptr<Agent> parent = AgentArgument(L, 2);
    lua_settop(L, 0);
    if (agent && parent && parent->GetNode() != nullptr) AttachAgentTo(agent.get(), parent->GetNode(), keepWorld);
    return 0;
}

int luaAgentAttachToNode(lua_State* L) {
    const bool keepWorld = BindingArguments::FlagOr(L, 4, true);
    Ptr<Agent> agent = AgentArgument(L, 1);
    Ptr<Agent> parent = AgentArgument(L, 2);
    const Symbol name = ScriptManager::PopSymbol(L, 3);
    lua_settop(L, 0);
    if (!agent || !parent) return 0;
    if (Node* target = AttachFindNode(parent.get(), name)) AttachAgentTo(agent.get(), target, keepWorld);
    return 0;
}

int luaAgentDetach(lua_State* L) {
    const bool keepWorld = BindingArguments::FlagOr(L, 2, true);
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (agent) agent->UnAttach(keepWorld);
    return 0;
}

// Both agents' selection boxes, each placed by its agent's world transform, tested with `test`.
template <bool (*kTest)(const BoundingBox&, const Transform&, const BoundingBox&, const Transform&)>
int AttachBoxTest(lua_State* L) {
    Ptr<Agent> a = AgentArgument(L, 1);
    Ptr<Agent> b = AgentArgument(L, 2);
    lua_settop(L, 0);
    bool result = false;
    if (a && b) {
        const Selectable* boxA = Selectable::Of(a.get());
        const Selectable* boxB = Selectable::Of(b.get());
        result = boxA != nullptr && boxB != nullptr &&
                 kTest(boxA->mBoundingBox, a->GetWorldTransform(), boxB->mBoundingBox, b->GetWorldTransform());
    }
    lua_pushboolean(L, result);
    return 1;
}

bool AttachOverlapping(const BoundingBox& a, const Transform& ta, const BoundingBox& b, const Transform& tb) {
    return IsOverlapping(a, ta, b, tb);
}
bool AttachContaining(const BoundingBox& a, const Transform& ta, const BoundingBox& b, const Transform& tb) {
    return IsContaining(a, ta, b, tb);
}

int luaAgentCollide(lua_State* L) {
    return AttachBoxTest<&AttachOverlapping>(L);
}

int luaAgentContaining(lua_State* L) {
    return AttachBoxTest<&AttachContaining>(L);
}

int luaAgentIsAncestor(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Ptr<Agent> candidate = AgentArgument(L, 2);
    lua_settop(L, 0);
    if (!agent || !candidate) {
        lua_pushnil(L);
        return 1;
    }
    bool found = false;
    // Up from agent to agent: the owner of the parent node, then from that owner's own node.
    for (Node* node = agent->GetNode(); node != nullptr;) {
        Node* parent = node->mpParent;
        if (parent == nullptr || parent->mpAgent == nullptr) break;
        if (parent->mpAgent == candidate.get()) {
            found = true;
            break;
        }
        node = parent->mpAgent->GetNode();
    }
    lua_pushboolean(L, found);
    return 1;
}

// The agent's parent node; null when the agent is missing or unattached.
Node* AttachParentNode(const Ptr<Agent>& agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node != nullptr ? node->mpParent : nullptr;
}

int luaAgentGetParent(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Node* parent = AttachParentNode(agent);
    if (parent == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    // A parent node that no agent owns gives nothing at all.
    return PushAgentTable(L, parent->mpAgent);
}

int luaAgentGetParentNode(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Node* parent = AttachParentNode(agent);
    if (parent == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    const Symbol name = parent->mName;
    ScriptManager::PushSymbol(L, name);
    return 1;
}

int luaAgentHasChild(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    const Node* node = agent->GetNode();
    lua_pushboolean(L, node != nullptr && node->mpFirstChild != nullptr);
    return 1;
}

// The owner of the agent's first child node; null when there is none.
Agent* AttachFirstChildOwner(const Ptr<Agent>& agent) {
    const Node* node = agent ? agent->GetNode() : nullptr;
    return node != nullptr && node->mpFirstChild != nullptr ? node->mpFirstChild->mpAgent : nullptr;
}

int luaAgentGetChild(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Agent* child = AttachFirstChildOwner(agent);
    if (child == nullptr || PushAgentTable(L, child) == 0) lua_pushnil(L);
    return 1;
}

// Pushes a list table of the agents' tables, keys from 1 (an agent without a table takes no key).
int AttachPushAgentList(lua_State* L, const std::vector<Agent*>& agents) {
    lua_createtable(L, static_cast<int>(agents.size()), 0);
    int key = 0;
    for (Agent* agent : agents)
        if (PushAgentTable(L, agent) == 1) lua_rawseti(L, -2, ++key);
    return 1;
}

int luaAgentGetChildren(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (AttachFirstChildOwner(agent) == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    std::vector<Agent*> children;
    // A later child node that no agent owns takes no key: the keys stay a sequence.
    for (const Node* child = agent->GetNode()->mpFirstChild; child != nullptr; child = child->mpNextSibling)
        if (child->mpAgent != nullptr) children.push_back(child->mpAgent);
    return AttachPushAgentList(L, children);
}

int luaAgentGetAttachments(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent || agent->GetNode() == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    // Breadth first through the agent's own nodes; an agent met on the way is listed and not entered, so
    // agents hung on attached agents are not listed.
    std::vector<Agent*> found;
    std::vector<const Node*> work{agent->GetNode()};
    for (size_t at = 0; at < work.size(); ++at) {
        const Node* node = work[at];
        if (node->mpAgent == nullptr) continue;
        if (node->mpAgent != agent.get()) {
            found.push_back(node->mpAgent);
            continue;
        }
        for (const Node* child = node->mpFirstChild; child != nullptr; child = child->mpNextSibling)
            work.push_back(child);
    }
    return AttachPushAgentList(L, found);
}

}  // namespace

#define VH_AGENT_ATTACH(name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaAgentAttach, lua##name, #name)
VH_AGENT_ATTACH(AgentAttach);
VH_AGENT_ATTACH(AgentAttachToNode);
VH_AGENT_ATTACH(AgentDetach);
VH_AGENT_ATTACH(AgentCollide);
VH_AGENT_ATTACH(AgentContaining);
VH_AGENT_ATTACH(AgentIsAncestor);
VH_AGENT_ATTACH(AgentGetParent);
VH_AGENT_ATTACH(AgentGetParentNode);
VH_AGENT_ATTACH(AgentHasChild);
VH_AGENT_ATTACH(AgentGetChild);
VH_AGENT_ATTACH(AgentGetChildren);
VH_AGENT_ATTACH(AgentGetAttachments);
