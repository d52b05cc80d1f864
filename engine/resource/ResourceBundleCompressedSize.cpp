// Kept apart from the location headers: the container stream header declares the cache modes too.
#include "resource/ResourceBundle.h"
#include "stream/DataStreamContainer.h"

uint32_t ResourceBundle::GetCompressedSize(const Symbol& name) const {
    for (int i = 0; i < mResourceInfo.GetSize(); ++i) {
        const ResourceInfo& entry = mResourceInfo[i];
        if (entry.mResNameSymbol != name) continue;
        if (!mpResourceStream) return entry.mStreamSize;
        return static_cast<uint32_t>(
            DataStreamContainer::GetCompressedSize(mpResourceStream, entry.mStreamOffset, entry.mStreamSize));
    }
    return 0;
}
