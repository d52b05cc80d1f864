#include "skeleton/Skeleton.h"

#include <vector>

int Skeleton::FindEntryIndex(const Symbol& name) const {
    for (int i = 0; i < mEntries.mSize; ++i)
        if (mEntries[i].mJointName == name) return i;
    return -1;
}

int Skeleton::FindParentEntryIndex(int index) const {
    if (index < 0 || index >= mEntries.mSize) return -1;
    return mEntries[index].mParentIndex;
}

String Skeleton::Validate() const {
    const int count = mEntries.mSize;
    if (count > kMaxEntries) return String("more than 512 bones");
    for (int i = 0; i < count; ++i) {
        const int parent = mEntries[i].mParentIndex;
        if (parent < -1 || parent >= count) return String("a bone's parent index is out of range");
        if (mEntries[i].mMirrorBoneIndex >= count) return String("a bone's mirror index is out of range");
    }
    // Colour each entry once: 0 unseen, 1 on the walk in progress, 2 known to reach a root.
    std::vector<uint8_t> state(static_cast<size_t>(count), 0);
    std::vector<int> walk;
    for (int i = 0; i < count; ++i) {
        walk.clear();
        int at = i;
        while (at >= 0 && state[static_cast<size_t>(at)] == 0) {
            state[static_cast<size_t>(at)] = 1;
            walk.push_back(at);
            at = mEntries[at].mParentIndex;
        }
        if (at >= 0 && state[static_cast<size_t>(at)] == 1) return String("a bone is its own ancestor");
        for (int w : walk) state[static_cast<size_t>(w)] = 2;
    }
    return String();
}
