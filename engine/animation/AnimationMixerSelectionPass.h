#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>

#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "foundation/memory/Memory.h"
#include "foundation/memory/TempBuffer.h"

// The blending pass of kinds that select instead of blending (texts, names, phoneme keys, handles), over
// the accumulation steps `Accumulater` (AnimationMixerSelection): the numeric pass's sorting, priority
// groups, weights, counting threshold, stop rules and additive mix, with no additive part. The records own
// what they hold (texts, handle references): a slot that does not count is destroyed at once, the slots of a
// group once its entry is built, each group entry by the final step, so that only the result keeps anything
// when the pass returns. Scratch records (two per active entry) are inline up to kMixerInlineEntries active
// entries, beyond that from the fast buffer (a heap block on a thread without one).
//
// Instantiated once per kind in the folder of the kind (a mixer's ComputeValue reaches it through
// AnimationMixer_ComputeValue<T>).
template <class T, class Accumulater = AnimationMixerAccumulater<T>>
void AnimationMixer_ComputeSelection(AnimationMixerBase* mixer, ComputedValue<T>* out, const float* contributions) {
    using Record = ComputedValue<T>;
    constexpr float kCounted = 1e-5f;
    constexpr float kOpaque = 0.99999f;

    if (mixer->mFlags & AnimationValueInterfaceBase::eMixerDirty) mixer->SortValues();
    const int active = mixer->mActiveCount;
    if (active == 0 || mixer->mpActiveFirst == nullptr) {
        out->mContribution = 0.0f;
        return;
    }

    alignas(Record) unsigned char inlineStorage[2 * kMixerInlineEntries * sizeof(Record)];
    std::optional<Memory::FastBufferAllocator> fast;
    TempBuffer fallback;
    auto* slots = reinterpret_cast<Record*>(inlineStorage);
    if (active > kMixerInlineEntries) {
        const uint32_t bytes = static_cast<uint32_t>(sizeof(Record)) * 2u * static_cast<uint32_t>(active);
        fast.emplace();
        slots = static_cast<Record*>(fast->Alloc(bytes, static_cast<int>(alignof(Record))));
        if (slots == nullptr)
            slots = static_cast<Record*>(fallback.Allocate(static_cast<int>(bytes), static_cast<int>(alignof(Record))));
        if (slots == nullptr) {
            out->mContribution = 0.0f;
            return;
        }
    }
    Record* groups = slots + active;

    const float k = contributions != nullptr ? contributions[0] : 1.0f;
    const bool skipPausedRoots = (mixer->mFlags & AnimationValueInterfaceBase::eSkipPausedRoots) != 0;
    const int lowestAdditive = mixer->mLowestAdditivePriority;
    float remaining = 1.0f;  // the additive weight left for what lies below
    float factor = 1.0f;     // the open group's additive factor
    float sum = 0.0f;        // the open group's contribution sum
    float largest = 0.0f;
    int counted = 0;
    int formed = 0;
    int priority = mixer->mpActiveFirst->mpController->mPriority;
    bool additivePhase = priority >= lowestAdditive;
    bool stopped = false;

    // Builds the group entry of the counted slots, releases them; returns the group's contribution.
    auto formGroup = [&]() {
        const float contribution = Accumulater::AccumulateCurrent(slots, counted, &groups[formed], sum);
        ++formed;
        for (int i = 0; i < counted; ++i) slots[i].~Record();
        counted = 0;
        largest = std::max(largest, contribution);
        return contribution;
    };

    for (AnimationMixerValueInfo* entry = mixer->mpActiveFirst; entry != nullptr; entry = entry->mpNext) {
        PlaybackController* controller = entry->mpController;
        if (controller->mPriority != priority) {
            if (additivePhase) {
                remaining *= factor;
                if (counted > 0 && formGroup() > kOpaque && remaining < kCounted) {
                    factor = 1.0f;
                    stopped = true;
                    break;
                }
                if (controller->mPriority < lowestAdditive) additivePhase = false;
                factor = 1.0f;
            } else if (counted > 0 && formGroup() > kOpaque) {
                stopped = true;
                break;
            }
            sum = 0.0f;
            priority = controller->mPriority;
        }
        bool skip = false;
        if (skipPausedRoots) {
            const PlaybackController* root = controller;
            while (root->mpParent) root = root->mpParent.get();
            skip = (root->mFlags.mFlags & PlaybackController::ePaused) != 0;
        }
        if (skip) continue;

        float w = (controller->IsActive() ? controller->mContribution : 0.0f) * k *
                  (entry->mpContribution != nullptr ? *entry->mpContribution : 1.0f);
        Record* slot = new (&slots[counted]) Record();
        entry->mpValue->ComputeValue(slot, controller, controller->mCachedTime, &w);
        const bool counts = slot->mContribution > kCounted;
        if (additivePhase) factor = std::min(factor, 1.0f + w * (controller->mAdditiveMix * slot->mAdditiveMix - 1.0f));
        if (counts) {
            sum += slot->mContribution;
            ++counted;
        } else {
            slot->~Record();
        }
    }
    if (!stopped && sum > 0.0f && counted > 0) formGroup();
    for (int i = 0; i < counted; ++i) slots[i].~Record();
    if (stopped || !additivePhase) factor = 1.0f;

    if (largest > 0.0f && formed > 0) {
        Accumulater::AccumulateFinal(&out->mValue, groups, formed, largest);
    } else {
        for (int i = 0; i < formed; ++i) groups[i].~Record();
    }
    out->mContribution = largest;
    out->mAdditiveMix = remaining * factor;
    out->mAdditiveValue = ComputedValueInitial<T>::Additive();
}
