#pragma once

#include <cstdint>

#include "reflection/MetaClassDescription.h"

class String;

// The start-up installers of the intrinsic operations. Each makes sure the descriptions it names exist
// and installs one static record per type (the first installation of an id wins, so running an installer
// twice changes nothing).
namespace Meta {

// ConvertFrom (6) on int8, int16, int32, int64, uint8, uint16, uint32, uint64, float and String.
void MetaConvertFrom_InitializeIntrinsics();
// FromString (10) on String, DebugString, bool, int8, int16, int32, int64, uint8, uint16, uint32, uint64,
// float and double.
void MetaFromString_InitializeIntrinsics();
// Equivalence (9) on bool, int8, uint8, int16, uint16, int32, uint32, float, double and String.
void MetaEquivalence_InitializeIntrinsics();
// The bytewise Equivalence operation those installs for a value of N bytes (1, 2, 4, 8), at index N; null
// elsewhere. A caller that finds it installed on a type compares the bytes itself instead of calling it.
extern const MetaOperation kBytesEquivalenceBySize[9];
// Comparison (41) and Arithmetic (42) on int8, uint8, int16, uint16, int32, uint32, float and double.
void MetaComparison_InitializeIntrinsics();
void MetaArithmetic_InitializeIntrinsics();
// ToString (23) on String, DebugString, bool, int8 ... uint64, float and double.
void MetaToString_InitializeIntrinsics();
// ObjectState (15): CRC-32 of the value's bytes on bool, int8, uint8, int16, uint16, int32, uint32, float,
// uint64, double; String folds its characters. int64 keeps the default (folds nothing).
void MetaObjectState_InitializeIntrinsics();
// Interpolate (12) on String, bool, int32, uint32, float, Vector3, Quaternion, Transform.
void MetaInterpolate_InitializeIntrinsics();
// MouseWheel (14) on int32, float, bool: success, nothing changed.
void MetaMouseWheel_InitializeIntrinsics();
// Install nothing.
void MetaCreateKeyFramedValue_InitializeIntrinsics();
void MetaAllocHandleObjectInfo_Initialize();

// The text conversions behind FromString. Each returns false, leaving `out` unchanged, when the text is
// refused; the 32-bit and narrower forms never refuse.
bool BoolFromString(const char* text, bool& out);
// Decimal conversion that stops at the first character that cannot continue the number (leading white
// space and a sign allowed, no digits give 0), with the range of a 32-bit long, cut to the width.
int32_t Int32FromString(const char* text);
uint32_t UInt32FromString(const char* text);
// An optional "-" (int64 only) and decimal digits, nothing else; empty text (or "-" alone) gives 0.
// Refuses any other character and a value that does not fit.
bool Int64FromString(const char* text, int64_t& out);
bool UInt64FromString(const char* text, uint64_t& out);

}  // namespace Meta
