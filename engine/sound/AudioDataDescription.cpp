#include "sound/AudioData.h"
#include "reflection/MetaDescribe.h"

void AudioData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AudioData>(d, {});
}
