#include "font/AgentTextObject.h"

#include "animation/PlaybackController.h"
#include "font/RenderObject_Text.h"
#include "font/RenderObject_Text2.h"
#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"

AgentTextObject AgentTextObject::Find(const Agent* agent) {
    AgentTextObject found;
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    if (node == nullptr) return found;
    found.mpText = node->GetObjData<RenderObject_Text>(Symbol(), false);
    if (found.mpText == nullptr) found.mpText2 = node->GetObjData<RenderObject_Text2>(Symbol(), false);
    return found;
}

bool AgentTextObject::SetController(const Agent* agent, const Ptr<PlaybackController>& controller) {
    const AgentTextObject text = Find(agent);
    if (text.mpText != nullptr)
        text.mpText->SetPlaybackController(controller);
    else if (text.mpText2 != nullptr)
        text.mpText2->SetPlaybackController(controller);
    return bool(text);
}

PlaybackController* AgentTextObject::GetController() const {
    if (mpText != nullptr) return mpText->mpPlaybackController.get();
    if (mpText2 != nullptr) return mpText2->mpPlaybackController.get();
    return nullptr;
}
