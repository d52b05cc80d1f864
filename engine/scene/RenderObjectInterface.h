#pragma once

// What a scene asks of a render object registered with it: to take render-dirty bits.
class RenderObjectInterface {
public:
    virtual ~RenderObjectInterface() = default;
    virtual void SetRenderDirty(unsigned bits) = 0;
};
