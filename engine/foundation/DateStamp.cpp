#include "foundation/DateStamp.h"

DateStamp::DateStamp(const long& t) {
    const time_t value = static_cast<time_t>(t);
    tm local{};
    if (localtime_r(&value, &local)) FromTm(local);
}

DateStamp::DateStamp(const tm& t) {
    FromTm(t);
}

void DateStamp::FromTm(const tm& t) {
    mSec = static_cast<uint8_t>(t.tm_sec);
    mMin = static_cast<uint8_t>(t.tm_min);
    mHour = static_cast<uint8_t>(t.tm_hour);
    mMday = static_cast<uint8_t>(t.tm_mday);
    mMon = static_cast<uint8_t>(t.tm_mon);
    mYear = static_cast<uint8_t>(t.tm_year);
    mWday = static_cast<uint8_t>(t.tm_wday);
    mYday = static_cast<uint16_t>(t.tm_yday);
    mIsdst = static_cast<uint8_t>(t.tm_isdst);
}

void DateStamp::Stamp() {
    *this = DateStamp(static_cast<long>(time(nullptr)));
}

void DateStamp::FromLong(long t) {
    if (t > 0) *this = DateStamp(t);
}

void DateStamp::ToStructTM(tm& t) const {
    t.tm_sec = mSec;
    t.tm_min = mMin;
    t.tm_hour = mHour;
    t.tm_mday = mMday;
    t.tm_mon = mMon;
    t.tm_year = mYear;
    t.tm_wday = mWday;
    t.tm_yday = mYday;
    t.tm_isdst = static_cast<int8_t>(mIsdst);
}

time_t DateStamp::ToTime() const {
    tm t{};
    ToStructTM(t);
    return mktime(&t);
}

long DateStamp::ToLong() const {
    return mYear == 0 ? 0 : static_cast<long>(ToTime());
}

double DateStamp::SecondsSince(const DateStamp& other) const {
    return difftime(ToTime(), other.ToTime());
}

String DateStamp::ToString(const char* fmt) const {
    if (mYear == 0) return String();
    tm t{};
    ToStructTM(t);
    char buf[64];
    if (fmt) {
        if (strftime(buf, sizeof buf, fmt, &t) == 0) return String();
    } else {
        // asctime_r needs 26 bytes; a year past 9999 cannot occur in one byte.
        if (!asctime_r(&t, buf)) return String();
    }
    String s(buf);
    s.RemoveSurroundingWhitespace();
    return s;
}

bool DateStamp::operator==(const DateStamp& o) const {
    return mSec == o.mSec && mMin == o.mMin && mHour == o.mHour && mMday == o.mMday && mMon == o.mMon &&
           mYear == o.mYear && mWday == o.mWday && mYday == o.mYday && mIsdst == o.mIsdst;
}

bool DateStamp::operator<(const DateStamp& o) const {
    return mYear < o.mYear && mMon < o.mMon && mMday < o.mMday && mHour < o.mHour && mMin < o.mMin &&
           mSec < o.mSec && mYday < o.mYday && mWday < o.mWday && mIsdst < o.mIsdst;
}
