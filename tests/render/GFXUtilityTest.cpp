// The graphics platform utility: descriptors, frames, memory bookkeeping, primitive counts and the streaming
// buffer over CPU-memory pages.
#include "GFXPlatformSupport.h"
#include "render/GFXPlatformStreamingBuffer.h"

TEST_F(GFXPlatformOnContext, UtilityTablesFramesAndCapabilities) {
    StartPlatform();
    EXPECT_EQ(*GFXUtility::GetCapabilities(), 0xEu);
    EXPECT_TRUE(GFXUtility::TestCap(eGFXPlatformCap_NoStreamingBuffer));
    EXPECT_FALSE(GFXUtility::TestCap(eGFXPlatformCap_MultipleRenderThreads));
    EXPECT_EQ(GFXUtility::GetContext()->mpStreamingBuffer, nullptr);
    EXPECT_EQ(GFXUtility::GetMemoryStats().mTotalVram, 1073741824u);
    EXPECT_NE(GFXPlatform_GL::GetContext()->mNullFragmentShader, 0u);
    EXPECT_STREQ(GFXUtility::GetAttributeDesc(eGFXPlatformAttribute_TexCoord).mpSemanticName, "TEXCOORD");
    EXPECT_EQ(GFXUtility::GetIndexFormatDesc(eGFXPlatformIndexFormat_U32).mSize, 4u);

    struct FormatCase {
        GFXPlatformVertexComponentType mType;
        unsigned mCount;
        int mFormat;
    } formats[] = {{eGFXPlatformComponent_Float, 3, 2},
                   {eGFXPlatformComponent_U8, 2, 23},
                   {eGFXPlatformComponent_Float, 5, -1},
                   {eGFXPlatformComponent_Half, 1, 4},
                   {eGFXPlatformComponent_Packed, 3, 26}};
    for (const FormatCase& c : formats)
        EXPECT_EQ(GFXUtility::FindVertexFormat(c.mType, c.mCount), c.mFormat) << c.mType << " x" << c.mCount;

    // Completed frames: 0, 0, then one behind the frame index.
    std::vector<unsigned> completed;
    for (int frame = 0; frame < 4; ++frame) {
        completed.push_back(GFXUtility::GetCompletedFrameIndex(false));
        GFXUtility::BeginFrame();
        GFXUtility::EndFrame();
    }
    EXPECT_EQ(completed, (std::vector<unsigned>{0, 0, 1, 2}));
    EXPECT_EQ(GFXUtility::GetCurrentFrameIndex(), 4u);
    EXPECT_TRUE(GFXUtility::IsFrameFinished(3, false));
    EXPECT_TRUE(GFXUtility::IsFrameFinished(9, false));  // not ended yet: cannot be waited for
    GFXUtility::WaitFrameFinished(9);
    GFXUtility::WaitFrameFinished(2);
}

TEST(GFXUtility, MemoryBookkeepingAndLabels) {
    GFXPlatformMemoryStats stats;
    GFXPlatformMemoryOwner owner;
    GFXUtility::SetAllocationType(stats, owner, eGFXPlatformAllocation_DiffuseTexture);
    EXPECT_EQ(stats.mTotalBytes, 0);  // no bytes: no counter moves
    GFXUtility::SetMemoryUsage(stats, owner, 100);
    GFXUtility::SetAllocationType(stats, owner, eGFXPlatformAllocation_FontTexture);
    EXPECT_EQ(stats.mBytesByType[eGFXPlatformAllocation_DiffuseTexture], 0);
    EXPECT_EQ(stats.mBytesByType[eGFXPlatformAllocation_FontTexture], 100);
    GFXUtility::SetMemoryUsage(stats, owner, eGFXPlatformAllocation_Effect, 40);
    EXPECT_EQ(stats.mBytesByType[eGFXPlatformAllocation_FontTexture], 0);
    EXPECT_EQ(stats.mBytesByType[eGFXPlatformAllocation_Effect], 40);
    EXPECT_EQ(stats.mTotalBytes, 40);
    GFXUtility::ClearMemoryUsage(stats, owner);
    EXPECT_EQ(stats.mTotalBytes, 0);

    GFXPlatformBufferParams params;
    EXPECT_EQ(GFXUtility::GetBufferAllocationType(params), eGFXPlatformAllocation_StaticMesh);
    params.mResourceUsage = eGFXPlatformUsage_Dynamic;
    EXPECT_EQ(GFXUtility::GetBufferAllocationType(params), eGFXPlatformAllocation_DynamicMesh);
    params.mBufferUsage = eGFXPlatformBuffer_CPUMemory;
    EXPECT_EQ(GFXUtility::GetBufferAllocationType(params), eGFXPlatformAllocation_EffectParameter);
    params.mAllocationType = eGFXPlatformAllocation_TextMesh;
    EXPECT_EQ(GFXUtility::GetBufferAllocationType(params), eGFXPlatformAllocation_TextMesh);

    EXPECT_STREQ(GFXUtility::GetAllocationTypeLabel(0), "Unknown");
    EXPECT_STREQ(GFXUtility::GetAllocationTypeLabel(1), "Render Target");
    EXPECT_STREQ(GFXUtility::GetAllocationTypeLabel(15), "Effect Parameter");
    EXPECT_STREQ(GFXUtility::GetAllocationTypeLabel(16), "Unknown");
    EXPECT_STREQ(GFXUtility::GetAllocationTypeLabel(-1), "Unknown");
}

TEST(GFXUtility, PrimitiveCounts) {
    struct Case {
        GFXPlatformPrimitiveType mType;
        unsigned mPrimitives, mVertices, mBack;
    } cases[] = {
        {eGFXPlatformPrimitive_Points, 5, 5, 5},        {eGFXPlatformPrimitive_Lines, 3, 6, 3},
        {eGFXPlatformPrimitive_LineStrip, 3, 4, 3},     {eGFXPlatformPrimitive_Triangles, 2, 6, 2},
        {eGFXPlatformPrimitive_TriangleStrip, 2, 4, 2}, {eGFXPlatformPrimitive_TriangleFan, 4, 6, 4},
        {eGFXPlatformPrimitive_Quads, 2, 8, 2},         {eGFXPlatformPrimitive_None, 2, 0, 0},
        {GFXPlatformPrimitiveType(9), 2, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GFXPlatformPrimitiveType_GetNumVerts(c.mType, c.mPrimitives), c.mVertices) << c.mType;
        if (c.mVertices) {
            EXPECT_EQ(GFXPlatformPrimitiveType_GetNumPrimitives(c.mType, c.mVertices), c.mBack) << c.mType;
        }
    }
    // Fewer vertices than one primitive needs: none.
    EXPECT_EQ(GFXPlatformPrimitiveType_GetNumPrimitives(eGFXPlatformPrimitive_LineStrip, 1), 0u);
    EXPECT_EQ(GFXPlatformPrimitiveType_GetNumPrimitives(eGFXPlatformPrimitive_TriangleStrip, 2), 0u);
    EXPECT_EQ(GFXPlatformPrimitiveType_GetNumPrimitives(eGFXPlatformPrimitive_TriangleFan, 0), 0u);
}

TEST_F(GFXPlatformOnContext, StreamingBufferRecyclesPagesOfCompletedFrames) {
    StartPlatform();
    GFXPlatformStreamingBuffer stream;
    stream.Initialize(eGFXPlatformBuffer_CPUMemory, 16);
    const uint32_t data[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    stream.BeginFrame(0);
    GFXPlatformStreamingBuffer::Result first = stream.StreamData(data, 5);
    GFXPlatformStreamingBuffer::Result second = stream.StreamData(data, 3);
    ASSERT_NE(first.mpBuffer, nullptr);
    EXPECT_EQ(first.mOffsetWords, 0u);
    EXPECT_EQ(second.mpBuffer, first.mpBuffer);
    EXPECT_EQ(second.mOffsetWords, 8u);
    const uint32_t* page = static_cast<const uint32_t*>(GFXPlatform::GetBufferCPUMemory(first.mpBuffer));
    EXPECT_EQ(page[4], 5u);
    EXPECT_EQ(page[10], 3u);
    // 6 more words do not fit in the 16-word page (8 used): a new page.
    GFXPlatformStreamingBuffer::Result third = stream.StreamData(data, 9);
    EXPECT_NE(third.mpBuffer, first.mpBuffer);
    EXPECT_EQ(third.mOffsetWords, 0u);
    // Larger than a page: a page of exactly that size.
    GFXPlatformStreamingBuffer::Result big = stream.StreamData(data, 40);
    EXPECT_EQ(GFXUtility::GetResourceMemoryUsage(big.mpBuffer), 160u);
    stream.EndFrame(10);
    EXPECT_EQ(stream.GetPendingFrameCount(), 1u);
    EXPECT_EQ(stream.GetFreePageCount(), 0u);

    stream.BeginFrame(9);
    EXPECT_EQ(stream.GetFreePageCount(), 0u);
    GFXPlatformStreamingBuffer::Result during = stream.StreamData(data, 4);
    EXPECT_NE(during.mpBuffer, first.mpBuffer);
    EXPECT_NE(during.mpBuffer, third.mpBuffer);
    stream.EndFrame(11);
    stream.BeginFrame(10);
    EXPECT_EQ(stream.GetFreePageCount(), 3u);
    EXPECT_EQ(stream.GetPendingFrameCount(), 1u);
    // The big page is reused for a big request.
    EXPECT_EQ(stream.StreamData(data, 33).mpBuffer, big.mpBuffer);
    stream.EndFrame(12);
}
