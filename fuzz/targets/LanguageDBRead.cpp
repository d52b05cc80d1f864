// Reads arbitrary bytes as a ".landb" meta stream into a language database (both passes, as a load runs
// them), then searches it by every id, name and voice name it holds, and destroys it. Damaged input must give
// a failed read, never a crash, a hang or an unbounded allocation, and the global list of databases must stay
// consistent whatever was read.
#include <cstddef>
#include <cstdint>

#include "animation/Animation.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageResProxy.h"
#include "localization/LocalizationHooks.h"
#include "sound/SoundData.h"
#include "FuzzSupport.h"

namespace {

bool StartLanguageReading() {
    StartPropertySetReading();
    LocalizationHooks& hooks = LocalizationHooks::Get();
    hooks.mpAnimationHandleType = &MetaClassDescription_Typed<Handle<Animation>>::GetMetaClassDescription;
    hooks.mpVoiceHandleType = &MetaClassDescription_Typed<Handle<SoundData>>::GetMetaClassDescription;
    hooks.mpAllowEndlessAliasChain = [] { return true; };  // the longest alias walks
    LanguageDB::gsUseMasterLocReg = false;
    return true;
}

MetaOpResult Read(LanguageDB& db, MetaStream& stream) {
    MetaClassDescription* type = MetaClassDescription_Typed<LanguageDB>::GetMetaClassDescription();
    const MetaOpResult first =
        PerformMetaOperation(&db, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    if (first != eMetaOpResultSuccess) return first;
    return PerformMetaOperation(&db, type, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &stream);
}

void CheckList() {
    int count = 0;
    const LanguageDB* previous = nullptr;
    for (const LanguageDB* db = LanguageDB::msLanguageDBList.mpHead; db != nullptr; db = db->mpNext) {
        Check(db->mpPrev == previous);
        previous = db;
        Check(++count <= LanguageDB::msLanguageDBList.mCount);
    }
    Check(count == LanguageDB::msLanguageDBList.mCount);
    Check(LanguageDB::msLanguageDBList.mpTail == previous);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = StartLanguageReading();
    (void)ready;
    MetaStream in;
    if (!AttachInput(in, "fuzz.landb", data, size)) return 0;
    {
        LanguageDB db;
        Read(db, in);
        Check(in.GetPos() <= in.GetSize());
        Check(db.mLanguageResources.size() <= size);
        CheckList();
        for (auto& [id, record] : db.mLanguageResources) {
            Ptr<LanguageDB> holder;
            LanguageDB::FindResourceGlobal(id, &holder, true);
            LanguageDB::FindResourceGlobal(record.mIDAlias, nullptr, true);
            LanguageDB::FindResourceGlobalByResNameOrID(String(id), nullptr, true);
            record.GetText(db.GetActiveLocalizations(), false);
            record.GetTextLength(LocalizeInfo());
            const LanguageResProxy proxy(id);
            proxy.GetText(true, false);
            unsigned int alias = 0;
            proxy.IsAliased(alias, nullptr);
        }
        LanguageDB::FindResourceGlobal(0, nullptr, true);
        db.MarkAsUnused();
        CheckList();
    }
    CheckList();
    Check(LanguageDB::msLanguageDBList.mCount == 0);
    return 0;
}
