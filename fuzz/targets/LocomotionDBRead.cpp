// Reads arbitrary bytes as a ".ldb" meta stream into a locomotion database, copies it, then writes what was
// read and reads that back. Damaged input must give a failed read, never a crash, a hang or an allocation
// beyond what the bytes can hold; the nine pointer lists are never read, so they stay empty.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example databases there.
#include <cstddef>
#include <cstdint>

#include "animation/LocomotionDB.h"
#include "FuzzSupport.h"

namespace {

LocomotionDB::AnimationInfo& AddLocomotionSeedRecord(LocomotionDB& db, const char* name, int32_t category,
                                                     uint64_t stamp) {
    LocomotionDB::AnimationInfo& info = db.maAnimInfoList[String(name)];
    info.mzName = name;
    info.meCategory = category;
    info.mu64TimeStamp = stamp;
    return info;
}

void WriteLocomotionDBSeeds(const char* folder) {
    LocomotionDB empty;
    WriteSeedFile(folder, "empty", empty, 0);
    LocomotionDB db;
    LocomotionDB::AnimationInfo& turn =
        AddLocomotionSeedRecord(db, "walk_turn_start", LocomotionDB::AnimationInfo::Category_TurnAndStart, 0x123456789ull);
    turn.mfDuration = 1.25f;
    turn.mfTurnAngle = -90.0f;
    turn.mbTurnLeft = true;
    turn.mbTurn = true;
    LocomotionDB::AnimationInfo& stop = AddLocomotionSeedRecord(db, "walk_stop", LocomotionDB::AnimationInfo::Category_Stop, 7);
    stop.mfEndSpeed = 0.5f;
    stop.mbMoveStop = true;
    WriteSeedFile(folder, "two_animations", db, 0);
    WriteSeedFile(folder, "two_animations_cut", db, 70);
}

bool LocomotionDBListsEmpty(const LocomotionDB& db) {
    for (const DCArray<LocomotionDB::AnimationInfo*>& list : db.maAnimInfoPtrLists)
        if (list.GetSize() != 0 || list.mCapacity != 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartStoredForms, WriteLocomotionDBSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.ldb", data, size)) return 0;
    LocomotionDB db;
    const MetaOpResult read = SerializeObject(db, in);
    Check(db.maAnimInfoList.size() <= size);
    Check(LocomotionDBListsEmpty(db));
    LocomotionDB copy(db);
    Check(copy.maAnimInfoList.size() == db.maAnimInfoList.size());
    if (read != eMetaOpResultSuccess) return 0;

    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(db, written);
    Check(file && written == eMetaOpResultSuccess);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    LocomotionDB back;
    Check(SerializeObject(back, again) == eMetaOpResultSuccess);
    Check(back.maAnimInfoList.size() == db.maAnimInfoList.size());
    for (const auto& [name, info] : db.maAnimInfoList) {
        auto found = back.maAnimInfoList.find(name);
        Check(found != back.maAnimInfoList.end());
        Check(found->second.mu64TimeStamp == info.mu64TimeStamp && found->second.meCategory == info.meCategory &&
              found->second.mzName == info.mzName && found->second.mbTurn == info.mbTurn);
    }
    return 0;
}
