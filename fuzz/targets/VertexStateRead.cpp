// Reads arbitrary bytes as a meta stream holding a stored vertex state, then as texture indices. A state that
// is accepted lies within its limits: every attribute reads a buffer the state has, in a known format, inside
// one element; every buffer's contents come whole from the async section, and no index reaches past the
// vertices. Refusals print one line; nothing crashes, hangs or allocates beyond the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "render/GFXPlatform.h"
#include "render/ZqMeshBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = StartStoredForms();
    (void)ready;
    {
        MetaStream stream;
        if (AttachInput(stream, "fuzz.vertexstate", data, size)) {
            Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
            const int result = state->SerializeAsync(stream);
            Check(state->mVertexBufferCount <= ZqMeshVertexState::kMaxVertexBuffers);
            Check(state->mAttributeCount <= ZqMeshVertexState::kMaxAttributes);
            if (result == 1) {
                for (uint32_t i = 0; i < state->mAttributeCount; ++i) {
                    const GFXPlatformAttributeParams& a = state->mAttributes[i];
                    Check(a.mBufferIndex < state->mVertexBufferCount);
                    Check(uint32_t(a.mFormat) < uint32_t(eGFXPlatformVertexFormat_Count));
                    const ZqMeshBuffer* buffer = state->mpVertexBuffer[a.mBufferIndex].get();
                    Check(buffer != nullptr);
                    Check(uint64_t(a.mBufferOffset) + GFXPlatform_GetVertexFormatDesc(a.mFormat).mSize <=
                          buffer->mStride);
                }
                auto checkContents = [](const ZqMeshBuffer* buffer) {
                    if (buffer == nullptr) return;
                    const uint64_t bytes = uint64_t(buffer->mCount) * buffer->mStride;
                    if (bytes == 0) return;
                    Check(buffer->mpAsyncDataStream != nullptr);
                    DataStreamInfo info;
                    buffer->mpAsyncDataStream->GetInfo(info, eDataStreamInfo_Size);
                    Check(info.mSize == bytes);
                };
                checkContents(state->mpIndexBuffer.get());
                for (uint32_t i = 0; i < state->mVertexBufferCount; ++i) checkContents(state->mpVertexBuffer[i].get());
                // Every index an accepted state's contents hold reaches only vertices its buffers have.
                const ZqMeshBuffer* index = state->mpIndexBuffer.get();
                if (index != nullptr && index->mpAsyncDataStream) {
                    std::vector<uint8_t> bytes(size_t(index->mCount) * index->mStride);
                    DataStreamOp op;
                    op.mpBuffer = bytes.data();
                    op.mSize = uint32_t(bytes.size());
                    if (!bytes.empty() && index->mpAsyncDataStream->Read(op) && op.mProcessedBytes == op.mSize) {
                        const uint32_t vertices = ZqMeshUtil::GetDrawableVertexCount(*state);
                        for (uint32_t i = 0; i < index->mCount; ++i) {
                            uint32_t value = 0;
                            std::memcpy(&value, bytes.data() + size_t(i) * index->mStride, index->mStride);
                            Check(value < vertices);
                        }
                    }
                }
            }
            stream.Close();
        }
    }
    MetaStream stream;
    if (AttachInput(stream, "fuzz.textureindices", data, size)) {
        ZqMeshTextureIndices indices;
        Check(indices.SerializeAsync(stream) == 1);
        stream.Close();
    }
    return 0;
}
