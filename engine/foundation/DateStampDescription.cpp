#include <iterator>

#include "foundation/DateStamp.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDeclarations.h"

void DateStamp::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaMemberDeclaration kMembers[] = {
        {"mSec", META_MEMBER_OFFSET(DateStamp, mSec), 0, &GetMetaClassDescription_uint8},
        {"mMin", META_MEMBER_OFFSET(DateStamp, mMin), 0, &GetMetaClassDescription_uint8},
        {"mHour", META_MEMBER_OFFSET(DateStamp, mHour), 0, &GetMetaClassDescription_uint8},
        {"mMday", META_MEMBER_OFFSET(DateStamp, mMday), 0, &GetMetaClassDescription_uint8},
        {"mMon", META_MEMBER_OFFSET(DateStamp, mMon), 0, &GetMetaClassDescription_uint8},
        {"mYear", META_MEMBER_OFFSET(DateStamp, mYear), 0, &GetMetaClassDescription_uint8},
        {"mWday", META_MEMBER_OFFSET(DateStamp, mWday), 0, &GetMetaClassDescription_uint8},
        {"mYday", META_MEMBER_OFFSET(DateStamp, mYday), 0, &GetMetaClassDescription_uint16},
        {"mIsdst", META_MEMBER_OFFSET(DateStamp, mIsdst), 0, &GetMetaClassDescription_uint8},
    };
    static MetaMemberDescription members[std::size(kMembers)];
    AddMembers(d, members, kMembers);
}
