#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

// The locomotion database (".ldb"): the walk and turn animations of a character by name, with the timing
// and movement figures a locomotion controller chooses by. It has no run-time code of its own: it is
// loaded, saved, copied and compared through its description and its handle.
//
// Only the map is stored. The nine pointer lists (one per category below Category_Number) are run-time
// state that nothing fills: construction leaves them empty, the reader never touches them, and a copy
// takes the source's pointers as they are (still pointing at the source's records).
class LocomotionDB {
public:
    static constexpr char kMetaTypeName[] = "LocomotionDB";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // One animation of the database. A fresh record is all zero: its category is Category_Idle (0).
    struct AnimationInfo {
        static constexpr char kMetaTypeName[] = "LocomotionDB::AnimationInfo";
        static void InternalGetMetaClassDescription(MetaClassDescription* description);

        enum Category : int32_t {
            Category_None = -1,
            Category_Idle = 0,
            Category_Start = 1,
            Category_Move = 2,
            Category_Stop = 3,
            Category_Turn = 4,
            Category_TurnAndStart = 5,
            Category_MoveAndTurn = 6,
            Category_StopAndTurn = 7,
            Category_Unknown = 8,
            Category_Number = 9,
        };

        // The name of a category as the description's named values give it; empty for a number none names
        // (stored data may hold any number, and it is kept as stored).
        static String CategoryName(int32_t category);

        uint64_t mu64TimeStamp = 0;
        String mzName;
        int32_t meCategory = Category_Idle;
        float mfDuration = 0.0f;
        float mfStartSpeed = 0.0f;
        float mfEndSpeed = 0.0f;
        float mfTurnAngle = 0.0f;
        float mfMoveDistance = 0.0f;
        bool mbMoveStart = false;
        bool mbMoveStop = false;
        bool mbMove = false;
        bool mbTurnLeft = false;
        bool mbTurnRight = false;
        bool mbTurn = false;
    };

    static constexpr int kPtrListCount = AnimationInfo::Category_Number;

    LocomotionDB() = default;
    // The map entry by entry; each list with the source's count, capacity and pointers.
    LocomotionDB(const LocomotionDB& other) = default;
    LocomotionDB& operator=(const LocomotionDB&) = delete;
    // The lists from the last to the first (never the records they point to), then the map.
    ~LocomotionDB() = default;

    Map<String, AnimationInfo> maAnimInfoList;
    DCArray<AnimationInfo*> maAnimInfoPtrLists[kPtrListCount];
};
