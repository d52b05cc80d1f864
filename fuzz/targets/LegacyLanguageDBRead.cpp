// Reads arbitrary bytes as a legacy ".langdb" meta stream into a legacy language database, then looks every
// record up by id, by its "<id>.langres" name and by file name, measures the lines, copies the database and
// destroys it. A silent line's length parses its acting commands with the acting system's own parse.
// Damaged input must give a failed read, never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "acting/ActingCommand.h"
#include "animation/Animation.h"
#include "localization/LanguageDatabase.h"
#include "localization/LocalizationHooks.h"
#include "sound/SoundData.h"

namespace {

bool StartLegacyLanguageReading() {
    StartPropertySetReading();
    LocalizationHooks& hooks = LocalizationHooks::Get();
    hooks.mpAnimationHandleType = &MetaClassDescription_Typed<Handle<Animation>>::GetMetaClassDescription;
    hooks.mpVoiceHandleType = &MetaClassDescription_Typed<Handle<SoundData>>::GetMetaClassDescription;
    hooks.mpParseSilentCommand = &ActingCommand::ParseSilentCommand;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = StartLegacyLanguageReading();
    (void)ready;
    MetaStream in;
    if (!AttachInput(in, "fuzz.langdb", data, size)) return 0;
    LanguageDatabase db;
    MetaClassDescription* type = MetaClassDescription_Typed<LanguageDatabase>::GetMetaClassDescription();
    PerformMetaOperation(&db, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    Check(in.GetPos() <= in.GetSize());
    Check(db.mLanguageResources.size() <= size);
    for (auto& [id, record] : db.mLanguageResources) {
        Check(db.GetResource(id) == &record);
        Check(record.mResSymbol == LanguageResource::ResourceName(record.mId));
        Check(record.IsModified());
        db.GetResourceByName(record.mResSymbol);
        db.GetResourceByFile(String(id));
        db.GetResourceByFile(String(record.mText));
        record.GetTextLength();
        record.GetLength();
        record.RetrieveAnimation();
    }
    db.GetSpokenCharacterCount(nullptr, false);
    String prefix("JOHN");
    db.GetSpokenCharacterCount(&prefix, true);
    const LanguageDatabase copy(db);
    Check(copy.mLanguageResources.size() == db.mLanguageResources.size());
    for (auto& [id, record] : copy.mLanguageResources) Check(record == *db.GetResource(id));
    return 0;
}
