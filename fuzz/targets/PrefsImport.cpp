// Reads arbitrary bytes as the player's preference file and imports it the way start-up does: a fresh set
// marked as a file's contents reads the meta stream (SerializeAsync, then SerializeMain when that
// succeeded), and only a set that read completely is imported into the master preferences, whose keys
// already hold values of their own types with change callbacks bound (here: the file's first keys, as a
// bool, a float and a text), overwriting them. Property-set reading itself is fuzzed by PropertySetRead;
// this target adds what the preference import does besides: the contents flag, the main-thread pass, and
// callbacks fired by values of whatever type the file holds under a bound key. Damaged input must be
// refused or imported, never crash, hang or allocate without bound; a callback only ever sees a value of
// its own type.
#include <cstddef>
#include <cstdint>

#include "containers/Set.h"
#include "reflection/Callbacks.h"
#include "reflection/properties/PropertySet.h"
#include "FuzzSupport.h"

namespace {

// The set flag start-up gives a set read or written only as a file's contents.
constexpr uint32_t kFileContentsSet = 0x100000;

// A bound preference setter of one value type: values of other types are passed over, as start-up's
// callbacks do.
template <class T>
class TypedCallback : public FunctionBase {
public:
    bool Equals(const FunctionBase& other) const override { return &other == this; }
    const MetaClassDescription* GetArg1MetaClassDescription() const override {
        return MetaClassDescription_Typed<T>::GetMetaClassDescription();
    }
    void Call(void* value, const MetaClassDescription* type) override {
        if (value == nullptr || type != GetArg1MetaClassDescription()) return;
        mLast = *static_cast<const T*>(value);
    }
    T mLast{};
};

MetaOpResult ReadSet(MetaStream& stream, PropertySet& set) {
    MetaOpResult result = PerformMetaOperation(&set, eMetaOpSerializeAsync, nullptr, &stream);
    if (result == eMetaOpResultSuccess)
        result = PerformMetaOperation(&set, eMetaOpSerializeMain, nullptr, &stream);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = StartPropertySetReading();
    (void)ready;
    MetaStream stream;
    if (!AttachInput(stream, "prefs.prop", data, size)) return 0;

    PropertySet read;
    read.mPropertyFlags.mFlags |= kFileContentsSet;
    const bool complete = ReadSet(stream, read) == eMetaOpResultSuccess;
    stream.Close();
    Check(read.GetNumKeys(false) <= static_cast<int>(size));
    if (complete) {
        // The master set holds the file's first keys already, as a bool, a float and a text in turn, each
        // with a callback of that type bound; the rest of the file's keys are new to it.
        PropertySet master;
        Set<Symbol> keys;
        read.GetKeys(keys, false);
        int bound = 0;
        for (const Symbol& key : keys) {
            if (bound == 3) break;
            FunctionBase* callback = nullptr;
            if (bound == 0) {
                master.SetKeyValue(key, true);
                callback = new TypedCallback<bool>();
            } else if (bound == 1) {
                master.SetKeyValue(key, 0.5f);
                callback = new TypedCallback<float>();
            } else {
                master.SetKeyValue(key, String("english"));
                callback = new TypedCallback<String>();
            }
            Check(callback != nullptr);
            master.AddCallbackBase(key, callback, true);
            ++bound;
        }
        master.ImportKeysValuesAndParents(read, false, false, Handle<PropertySet>(), true);
        Check(master.GetNumKeys(false) <= read.GetNumKeys(false));
        master.ClearParents();
    }
    read.ClearParents();
    return 0;
}
