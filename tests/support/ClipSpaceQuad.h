#pragma once
// A clip-space rectangle as a mesh vertex state of float3 positions (four corners, counter-clockwise), for
// draws on the headless context. The platform must be running.
#include "render/GFXPlatform.h"
#include "render/ZqMeshBuffer.h"

inline void FillClipSpaceQuad(const Ptr<ZqMeshBuffer>& buffer, ZqMeshVertexState& state, float x0, float y0,
                              float x1, float y1) {
    const float xyz[12] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
    GFXPlatformBufferParams params;
    params.mBufferUsage = eGFXPlatformBuffer_Vertex;
    params.mpInitialData = xyz;
    params.mSize = sizeof xyz;
    buffer->mpGFXBuffer = GFXPlatform::CreateBuffer(params);
    buffer->mStride = 12;
    buffer->mCount = 4;
    state.mpVertexBuffer[0] = buffer;
    state.mVertexBufferCount = 1;
    GFXPlatformAttributeParams& position = state.mAttributes[0];
    position.mAttribute = eGFXPlatformAttribute_Position;
    position.mFormat = eGFXPlatformVertexFormat_Float3;
    position.mAttributeIndex = 0;
    position.mBufferIndex = 0;
    position.mBufferOffset = 0;
    state.mAttributeCount = 1;
}
