#include "render/GFXPlatformStreamingBuffer.h"

#include <algorithm>

#include "render/GFXUtility.h"

GFXPlatformStreamingBuffer::BufferPage::~BufferPage() {
    PtrUtil::DeleteObject(mpBuffer);
}

void GFXPlatformStreamingBuffer::PageList::PushFront(BufferPage* page) {
    page->mpPrev = nullptr;
    page->mpNext = mpHead;
    (mpHead ? mpHead->mpPrev : mpTail) = page;
    mpHead = page;
    ++mCount;
}

void GFXPlatformStreamingBuffer::PageList::PushBack(BufferPage* page) {
    page->mpNext = nullptr;
    page->mpPrev = mpTail;
    (mpTail ? mpTail->mpNext : mpHead) = page;
    mpTail = page;
    ++mCount;
}

void GFXPlatformStreamingBuffer::PageList::Remove(BufferPage* page) {
    (page->mpPrev ? page->mpPrev->mpNext : mpHead) = page->mpNext;
    (page->mpNext ? page->mpNext->mpPrev : mpTail) = page->mpPrev;
    page->mpPrev = page->mpNext = nullptr;
    --mCount;
}

GFXPlatformStreamingBuffer::~GFXPlatformStreamingBuffer() {
    auto deleteAll = [](PageList& list) {
        while (BufferPage* page = list.mpHead) {
            list.Remove(page);
            delete page;
        }
    };
    deleteAll(mFree);
    deleteAll(mUsed);
    while (PendingFrame* frame = mpPendingTail) {
        GFXUtility::WaitFrameFinished(frame->mFrame);
        deleteAll(frame->mPages);
        mpPendingTail = frame->mpPrev;
        delete frame;
    }
    mpPendingHead = nullptr;
    mPendingCount = 0;
}

void GFXPlatformStreamingBuffer::Initialize(uint32_t bufferUsage, uint32_t pageWords) {
    mBufferUsage = bufferUsage;
    mPageWords = pageWords;
}

GFXPlatformStreamingBuffer::BufferPage* GFXPlatformStreamingBuffer::TakePage(uint32_t minimumWords) {
    BufferPage* page = mFree.mpHead;
    while (page && page->mCapacityWords < minimumWords) page = page->mpNext;
    if (page) {
        mFree.Remove(page);
    } else {
        const uint32_t capacity = std::max(mPageWords, minimumWords);
        if (capacity > UINT32_MAX / 4) return nullptr;
        GFXPlatformBufferParams params;
        params.mResourceUsage = eGFXPlatformUsage_Stream;
        params.mBufferUsage = mBufferUsage;
        params.mSize = capacity * 4;
        GFXPlatformBuffer* buffer = GFXPlatform::CreateBuffer(params);
        if (!buffer) return nullptr;
        page = new BufferPage;
        page->mpBuffer = buffer;
        page->mCapacityWords = capacity;
    }
    mUsed.PushFront(page);
    return page;
}

GFXPlatformStreamingBuffer::Result GFXPlatformStreamingBuffer::StreamData(const void* data, uint32_t words) {
    const uint64_t advance = (uint64_t(words) + 3) & ~uint64_t(3);
    if (advance > UINT32_MAX / 4) return {};
    if (!mpCurrentPage || uint64_t(mpCurrentPage->mCapacityWords) < uint64_t(mUsedWords) + words) {
        mUsedWords = 0;
        mpCurrentPage = TakePage(uint32_t(advance));
        if (!mpCurrentPage) return {};
    }
    GFXPlatformResourceUpdateParams update;
    update.mpSrc = data;
    update.mSize = words * 4;
    update.mOffset = mUsedWords * 4;
    GFXPlatform::UpdateBuffer(mpCurrentPage->mpBuffer, update);
    Result result{mpCurrentPage->mpBuffer, mUsedWords};
    mUsedWords += uint32_t(advance);
    return result;
}

void GFXPlatformStreamingBuffer::BeginFrame(uint32_t completedFrame) {
    mUsedWords = 0;
    mpCurrentPage = nullptr;
    mbInFrame = true;
    PendingFrame* frame = mpPendingHead;
    while (frame) {
        PendingFrame* next = frame->mpNext;
        if (completedFrame < frame->mFrame) {
            ++frame->mSurvivedBeginFrames;
        } else {
            while (BufferPage* page = frame->mPages.mpTail) {
                frame->mPages.Remove(page);
                mFree.PushFront(page);
            }
            (frame->mpPrev ? frame->mpPrev->mpNext : mpPendingHead) = frame->mpNext;
            (frame->mpNext ? frame->mpNext->mpPrev : mpPendingTail) = frame->mpPrev;
            --mPendingCount;
            delete frame;
        }
        frame = next;
    }
}

void GFXPlatformStreamingBuffer::EndFrame(uint32_t frameIndex) {
    if (mUsed.mCount > 0) {
        auto* frame = new PendingFrame;
        frame->mFrame = frameIndex;
        while (BufferPage* page = mUsed.mpHead) {
            mUsed.Remove(page);
            frame->mPages.PushBack(page);
        }
        frame->mpPrev = mpPendingTail;
        (mpPendingTail ? mpPendingTail->mpNext : mpPendingHead) = frame;
        mpPendingTail = frame;
        ++mPendingCount;
    }
    mpCurrentPage = nullptr;
    mUsedWords = 0;
    mbInFrame = false;
}
