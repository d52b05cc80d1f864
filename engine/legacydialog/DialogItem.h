#pragma once

#include <cstdint>

#include "foundation/text/Symbol.h"
#include "legacydialog/DialogBase.h"
#include "localization/LanguageResourceProxy.h"
#include "reflection/EnumBase.h"

class DialogExchange;
class ZqTexture;

// An item of a legacy dialog (kind 2): a choice of a branch, its enter or exit item, or a solo item that
// scripts play by name. It lists its exchanges (ids of the resource's exchange map) in play order and holds
// the settings the item instance plays them with. Its runtime state lives in the item instance's property
// set under the four keys below, whose defaults are "Default_Dialog_Item.prop".
class DialogItem : public DialogBase {
public:
    static constexpr char kMetaTypeName[] = "DialogItem";
    static constexpr char DefaultPropsName[] = "Default_Dialog_Item.prop";
    static constexpr char VisibleKey[] = "dlg visible";
    static constexpr char CurrentExchangeKey[] = "dlg current exchange index";
    static constexpr char VisitedKey[] = "dlg visited";
    static constexpr char UsedExchangeIDsKey[] = "dlg used exchange IDs";
    // The keys as symbols, made once.
    static const Symbol& VisibleSymbol();
    static const Symbol& CurrentExchangeSymbol();
    static const Symbol& VisitedSymbol();
    static const Symbol& UsedExchangeIDsSymbol();

    // How an item plays its exchanges one visit after another.
    struct EnumPlaybackMode : EnumBase {
        static constexpr auto kMetaTypeName = MetaName{"DialogItem::EnumPlaybackMode"};
        int32_t mVal = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
    // The fallback category: 0 that of the list the item sits in, 1 enter items, 2 choice items, 3 exit
    // items.
    enum FallbackInputT : int32_t {
        eFallbackOwnList = 0,
        eFallbackEnter = 1,
        eFallbackChoice = 2,
        eFallbackExit = 3
    };

    DArray<int> mExchanges;
    String mName;
    String mEnterScript;
    String mExitScript;
    String mBranchLink;
    bool mbSpoken = true;
    bool mbResetCurExchangeOnBranchReEntry = false;
    // The item is offered only while its fallback category is satisfied.
    bool mbFallbackModeOn = false;
    bool mbAllowAutoActing = true;
    bool mbCutscene = false;
    int32_t mFallbackInput = 0;
    Handle<ZqTexture> mhTexture;
    Symbol mUserData;
    LanguageResourceProxy mDispTextProxy;
    EnumPlaybackMode mPlaybackMode;
    // 0 nothing, 1 leave the branch, 2 leave the dialog.
    int32_t mExitTrigger = 0;

    // For reading: playback mode 0.
    DialogItem() { mDialogElemType = ElemType(); }
    // Playback mode from the preference "Default Item Playback Mode" (0 without it).
    explicit DialogItem(Ptr<DialogResource> resource);
    DialogItem(Ptr<DialogResource> resource, const String& name) : DialogItem(resource) { mName = name; }
    DialogItem(const DialogItem& other) : DialogBase(other.mpResource) { CopyOtherItem(other); }
    DialogItem& operator=(const DialogItem& other) {
        CopyOtherItem(other);
        return *this;
    }
    ~DialogItem() override;

    // A copy of other with fresh copies of its exchanges in this item's resource; onto itself nothing.
    void CopyOtherItem(const DialogItem& other);

    Ptr<DialogExchange> AddNewExchange();
    Ptr<DialogExchange> CopyAndAddExchange(Ptr<DialogExchange> source, const String& unused = String());
    void RemoveExchange(int index);
    bool RemoveExchange(Ptr<DialogExchange>& exchange);
    bool RemoveLastExchange();
    void RemoveAllExchanges();
    Ptr<DialogExchange> GetExchangeAt(int index) const;
    int GetExchangeIndex(Ptr<DialogExchange> exchange) const;
    bool ShiftExchange(Ptr<DialogExchange> exchange, ShiftDir dir);
    bool HasElemWithID(int id) const;
    // "item" (any case) followed by a digit 1-9 somewhere in the name: a name the editor made.
    static bool IsGeneratedName(const String& name);

    static int ElemType() { return 2; }
    // The four runtime-state keys with their defaults: visible true, exchange index 0, visited false, no
    // used exchanges.
    static void CreateDefaultProps();
    static Handle<PropertySet> GetDefaultProps() { return GetDefaultPropsNamed(DefaultPropsName); }
    Handle<PropertySet> GetDefaultProperties() override { return GetDefaultProps(); }
    void RemoveAll() override { RemoveAllExchanges(); }
    void GetLangIDs(DArray<int>& ids, bool linesOnly, bool recurse) override;
    void GetLangIDCounts(LangIDCounts& counts, bool linesOnly, bool recurse) override;
    // The name, unless it is empty or generated: then the display text, the first exchange's, or its
    // first line's.
    const String& GetEditorName(bool refresh) override;
    // Asks the item instance (see IsInstanceVisibleHook).
    bool IsInstanceVisible() override;
    bool EnsureHasUniqueIDs() override;
    bool ShiftSubElem(int id, ShiftDir dir) override;
    int ToResourceID() override;
    void SetupChildren() const override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Whether the item's instance is visible; installed by the dialog runtime above this folder. Without it
    // no item is visible (said once through the verbose notice).
    static inline bool (*spInstanceVisible)(DialogItem& item) = nullptr;

    // 28: the default collection, then (collector flag 1) each exchange's.
    META_DECLARE_OPERATION(CollectTyped);
    // Baseclass_DialogBase and the 16 stored members in their stored order.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline void PtrModifyRefCount(DialogItem*, int) {}
