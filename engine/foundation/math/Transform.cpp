#include "foundation/math/Transform.h"

constinit const Transform Transform::kIdentity(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f));
constinit const Transform Transform::kZero(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));

String Transform::ToString() const {
    String out = mRot.ToString();
    out += '|';
    out += mTrans.ToString();
    return out;
}

void Transform::FromString(const String& text) {
    String::size_type bar = text.find('|');
    if (bar == String::npos || bar == 0) return;
    mRot.FromString(text.substr(0, bar));
    mTrans.FromString(text.substr(bar + 1));
}
