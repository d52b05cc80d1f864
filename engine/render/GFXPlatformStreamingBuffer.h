#pragma once
// A ring of buffer pages for per-draw data on the render thread. Data is copied into the current page at
// 16-byte steps; a page used in a frame returns to the free pages only once that frame is complete
// (BeginFrame with a completed frame at least the one the page was closed with). Pages never shrink: a page
// made larger than the page size for one big request is reused like any other.
#include <cstdint>

#include "render/GFXPlatform.h"

class GFXPlatformStreamingBuffer {
public:
    struct BufferPage {
        BufferPage* mpPrev = nullptr;
        BufferPage* mpNext = nullptr;
        GFXPlatformBuffer* mpBuffer = nullptr;  // owned
        uint32_t mCapacityWords = 0;
        ~BufferPage();
    };
    struct PageList {
        BufferPage* mpHead = nullptr;
        BufferPage* mpTail = nullptr;
        uint32_t mCount = 0;
        void PushFront(BufferPage* page);
        void PushBack(BufferPage* page);
        void Remove(BufferPage* page);
    };
    struct PendingFrame {
        PendingFrame* mpPrev = nullptr;
        PendingFrame* mpNext = nullptr;
        PageList mPages;
        uint32_t mSurvivedBeginFrames = 0;
        uint32_t mFrame = 0;
    };
    struct Result {
        GFXPlatformBuffer* mpBuffer = nullptr;  // null when no page could be made
        uint32_t mOffsetWords = 0;
    };

    GFXPlatformStreamingBuffer() = default;
    GFXPlatformStreamingBuffer(const GFXPlatformStreamingBuffer&) = delete;
    GFXPlatformStreamingBuffer& operator=(const GFXPlatformStreamingBuffer&) = delete;
    // Deletes the free pages, then waits for each pending frame (newest first) and deletes its pages.
    ~GFXPlatformStreamingBuffer();

    void Initialize(uint32_t bufferUsage, uint32_t pageWords);
    // Copies `words` 4-byte words into the current page (a new one when they do not fit).
    Result StreamData(const void* data, uint32_t words);
    // Recycles the pages of frames up to `completedFrame`.
    void BeginFrame(uint32_t completedFrame);
    // Closes the frame's pages under `frame`.
    void EndFrame(uint32_t frame);

    uint32_t GetFreePageCount() const { return mFree.mCount; }
    uint32_t GetPendingFrameCount() const { return mPendingCount; }

private:
    BufferPage* TakePage(uint32_t minimumWords);

    PageList mFree;
    PageList mUsed;
    PendingFrame* mpPendingHead = nullptr;
    PendingFrame* mpPendingTail = nullptr;
    uint32_t mPendingCount = 0;
    BufferPage* mpCurrentPage = nullptr;
    uint32_t mBufferUsage = eGFXPlatformBuffer_CPUMemory;
    uint32_t mPageWords = 65536;
    uint32_t mUsedWords = 0;
    bool mbInFrame = false;
};
