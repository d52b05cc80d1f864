#include "foundation/Transform.h"

#include <cstring>

const Transform Transform::kIdentity(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f));
const Transform Transform::kZero(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));

std::string Transform::ToText() const
{
    return mRot.ToText() + "|" + mTrans.ToText();
}

void Transform::FromText(const char* text)
{
    if (!text)
        return;
    const char* bar = std::strchr(text, '|');
    if (!bar || bar == text)
        return;
    std::string rot(text, static_cast<size_t>(bar - text));
    mRot.FromText(rot.c_str());
    mTrans.FromText(bar + 1);
}
