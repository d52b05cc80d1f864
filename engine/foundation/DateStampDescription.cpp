#include "foundation/DateStamp.h"
#include "reflection/MetaDescribe.h"

void DateStamp::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<DateStamp>(d,
                            {},
                            META_MEMBER(DateStamp, mSec, 0),
                            META_MEMBER(DateStamp, mMin, 0),
                            META_MEMBER(DateStamp, mHour, 0),
                            META_MEMBER(DateStamp, mMday, 0),
                            META_MEMBER(DateStamp, mMon, 0),
                            META_MEMBER(DateStamp, mYear, 0),
                            META_MEMBER(DateStamp, mWday, 0),
                            META_MEMBER(DateStamp, mYday, 0),
                            META_MEMBER(DateStamp, mIsdst, 0));
    // clang-format on
}
