// Reads arbitrary bytes as a ".rules" meta stream into a rule set, runs it, then writes what was read and
// reads that back. Damaged input must give a failed read, never a crash, a hang or an unbounded allocation;
// what the engine writes must read back with the same rules.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example rule sets there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "gamelogic/Rules.h"
#include "resource/address/ResourceAddress.h"
#include "FuzzSupport.h"

namespace {

void WriteRulesReadSeeds(const char* folder) {
    Rules empty;
    WriteSeedFile(folder, "empty", empty, 0);
    Rules rules;
    Rule* door = rules.AddRule(String("door"));
    door->mRuntimePropName = "door_state.prop";
    door->mFlags.mFlags |= Rule::eInactiveOnExecute;
    LogicGroup::LogicItem* test = door->mConditions.GetItem(String(), true);
    test->SetKeyValue<int32_t>(Symbol("door_open"), 1);
    test->mKeyComparisonList[Symbol("door_open")] = 4;
    test->mKeyNegateList[Symbol("door_open")] = true;
    LogicGroup::LogicItem* action = door->mActions.GetItem(String("agent_guard"), true);
    action->SetKeyValue<int32_t>(Symbol("alert"), 1);
    action->mKeyActionList[Symbol("alert")] = 1;
    Rule* nested = rules.AddRule(String("nested"));
    nested->mFlags.mFlags |= Rule::eNoRuntimeProps;
    nested->mConditions.mLogicGroups.Push_Back(LogicGroup());
    nested->mConditions.mLogicGroups[0].GetItem(String("{00000000-0000-0000-0000-000000000001}"), true)
        ->SetKeyValue<int32_t>(Symbol("Execution Count"), 2);
    WriteSeedFile(folder, "two_rules", rules, 0);
    WriteSeedFile(folder, "two_rules_cut", rules, 90);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartPropertySetReading, WriteRulesReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.rules", data, size)) return 0;
    Rules rules;
    const MetaOpResult read = SerializeObject(rules, in);
    Check(rules.GetNumRules() <= static_cast<int>(size));
    rules.Execute();
    if (read != eMetaOpResultSuccess) return 0;

    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(rules, written);
    Check(file && written == eMetaOpResultSuccess);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    Rules copy;
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    Check(copy.GetNumRules() == rules.GetNumRules());
    return 0;
}
