#pragma once

#include <cstdint>
#include <ctime>

#include "foundation/text/String.h"

// Reflection names, declared only: the registration is in DateStampDescription.cpp.
class MetaClassDescription;
class MetaMemberDescription;
enum MetaOpResult : int32_t;

// A local calendar date and time as the runtime library's broken-down time gives it, each field cut to
// its width. A stamp whose year is 0 is unset: it formats as "" and converts to the time value 0.
class DateStamp {
public:
    uint8_t mSec = 0;    // 0-60
    uint8_t mMin = 0;    // 0-59
    uint8_t mHour = 0;   // 0-23
    uint8_t mMday = 0;   // 1-31
    uint8_t mMon = 0;    // 0-11
    uint8_t mYear = 0;   // years since 1900; 0 marks an unset stamp
    uint8_t mWday = 0;   // 0 Sunday - 6
    uint16_t mYday = 0;  // 0-365
    uint8_t mIsdst = 0;  // the daylight-saving flag; a negative flag wraps to 255

    DateStamp() = default;
    explicit DateStamp(const long& t);
    explicit DateStamp(const tm& t);

    void Zero() { *this = DateStamp(); }
    // The local time now.
    void Stamp();
    // The local time of t when t > 0; otherwise the stamp is left unchanged.
    void FromLong(long t);
    // Writes the nine fields into t; its other members are not touched.
    void ToStructTM(tm& t) const;
    // mktime of the fields (no check for an unset stamp); -1 when mktime fails.
    time_t ToTime() const;
    // 0 for an unset stamp, otherwise mktime of the fields.
    long ToLong() const;
    // Seconds from other to this stamp: positive when this stamp is later.
    double SecondsSince(const DateStamp& other) const;
    // "" for an unset stamp; otherwise strftime with fmt (or the asctime text when fmt is null), with
    // space, tab, CR and LF trimmed from both ends. "" when the result does not fit in 63 characters.
    String ToString(const char* fmt) const;

    bool operator==(const DateStamp& other) const;
    // True only when every field of this stamp is less than the same field of other. This is not an
    // ordering (two stamps an hour apart on one day compare false both ways): never sort by it.
    bool operator<(const DateStamp& other) const;

    static constexpr char kMetaTypeName[] = "DateStamp";
    // The nine fields in the order above are the stored form: the year takes one byte, the day of the
    // year two.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

private:
    void FromTm(const tm& t);
};
