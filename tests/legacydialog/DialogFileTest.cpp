#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "LegacyDialogSupport.h"
#include "font/RenderObject_Text.h"
#include "gamelogic/Rule.h"
#include "reflection/MetaDefaultOperations.h"
#include "stream/MetaStream.h"

namespace {

std::vector<int> FileIds(const DArray<int>& list) {
    std::vector<int> ids;
    for (int i = 0; i < list.GetSize(); ++i) ids.push_back(list[i]);
    return ids;
}

template <class T>
std::vector<int> Keys(const Map<int, Ptr<T>>& map) {
    std::vector<int> keys;
    for (const auto& [id, element] : map) keys.push_back(id);
    return keys;
}

std::string Bytes(const Ptr<DataStream>& file) {
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (bytes.empty() || !file->Read(op) || op.mProcessedBytes != bytes.size()) return std::string();
    return bytes;
}

const MetaClassDescription* ResourceType() {
    return MetaClassDescription_Typed<DialogResource>::GetMetaClassDescription();
}

// A stream made by hand: the resource's members, then whatever `rest` writes.
template <class F>
Ptr<DataStream> HandMade(DialogResource& members, F rest) {
    MetaStream out;
    EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    EXPECT_EQ(Meta::MetaOperation_SerializeAsync(&members, ResourceType(), nullptr, &out),
              eMetaOpResultSuccess);
    rest(out);
    return out.CloseAndDetachStream();
}

void Body(MetaStream& out, DialogBase& element) {
    PerformMetaOperation(const_cast<void*>(element.GetMetaClassObjPointer()),
                         element.GetMetaClassDescription(), nullptr, eMetaOpSerializeAsync,
                         &Meta::MetaOperation_SerializeAsync, &out);
}

class DialogFileTest : public LegacyDialogTest {
protected:
    // Both phases of a load, then the name, as a load does.
    static MetaOpResult Load(const Ptr<DataStream>& file, DialogResource& resource,
                             const char* name = "talk.dlg") {
        MetaStream in;
        EXPECT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        MetaOpResult result =
            PerformMetaOperation(&resource, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
        if (result != eMetaOpResultSuccess) return result;
        String text(name);
        PerformMetaOperation(&resource, eMetaOpSetObjectName, &Meta::MetaOperation_SetObjectName, &text);
        return PerformMetaOperation(&resource, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &in);
    }
};

TEST_F(DialogFileTest, TheLayoutIsTheMembersTheCountsThenIdsAndBodiesPerKind) {
    DialogResource empty;
    {
        Ptr<DataStream> file = Write(empty);
        MetaStream in;
        ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        DialogResource members;
        ASSERT_EQ(Meta::MetaOperation_SerializeAsync(&members, ResourceType(), nullptr, &in),
                  eMetaOpResultSuccess);
        for (int i = 0; i < 6; ++i) {
            int32_t count = -1;
            in.serialize_int32(count);
            EXPECT_EQ(count, 0);
        }
        EXPECT_EQ(in.GetBytesLeftToRead(), 0u);
    }
    int members = 0;
    for (MetaMemberDescription* m = ResourceType()->mpFirstMember; m != nullptr; m = m->mpNextMember)
        ++members;
    EXPECT_EQ(members, 13);

    // Only the two dialogs, without the start branches new dialogs get.
    DialogResource two;
    two.mResDialogs[7] = Ptr<DialogDialog>(new DialogDialog());
    two.mResDialogs[7]->mName = "Seven";
    two.mResDialogs[3] = Ptr<DialogDialog>(new DialogDialog());
    two.mResDialogs[3]->mName = "Three";
    Ptr<DataStream> file = Write(two);
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    DialogResource skipped;
    ASSERT_EQ(Meta::MetaOperation_SerializeAsync(&skipped, ResourceType(), nullptr, &in),
              eMetaOpResultSuccess);
    std::vector<int> counts(6), ids(2);
    for (int& c : counts) in.serialize_int32(c);
    for (int& id : ids) in.serialize_int32(id);
    EXPECT_EQ(counts, (std::vector<int>{2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ids, (std::vector<int>{3, 7}));
    for (const char* name : {"Three", "Seven"}) {
        DialogDialog body;
        Body(in, body);
        EXPECT_EQ(Str(body.mName), name);
    }
    EXPECT_EQ(in.GetBytesLeftToRead(), 0u);
}

TEST_F(DialogFileTest, AResourceReadsBackWholeWithChildrenSetUpAndRulesNamed) {
    DialogResource resource;
    Ptr<DialogDialog> dialog = resource.AddDialog();
    dialog->mUID = 100;
    Ptr<DialogBranch> start = dialog->GetStartBranch();
    start->mUID = 101;
    Ptr<DialogItem> item = start->AddNewItem();
    item->mName = "Greeting";
    item->mUID = 102;
    item->GetRule()->mConditions.GetItem(String(), true);
    Ptr<DialogExchange> exchange = item->AddNewExchange();
    exchange->mUID = 103;
    Ptr<DialogLine> line = exchange->AddNewLine();
    line->mUID = 104;
    line->mLangResProxy.mLangID = 4;
    line->GetRule()->mConditions.GetItem(String(), true);
    exchange->AddNewNote();
    Ptr<DialogItem> solo = resource.AddSoloItem();
    solo->mUID = 105;
    resource.AddText()->mUID = 106;
    resource.miNextChoreID = 9;

    Ptr<DataStream> file = Write(resource);
    // A line's rule is not stored and is emptied in memory too.
    EXPECT_TRUE(line->mpRule == nullptr || line->mpRule->IsEmpty());

    DialogResource back;
    ASSERT_EQ(Load(file, back), eMetaOpResultSuccess);
    EXPECT_EQ(Keys(back.mResDialogs), Keys(resource.mResDialogs));
    EXPECT_EQ(Keys(back.mResBranches), Keys(resource.mResBranches));
    EXPECT_EQ(Keys(back.mResItems), Keys(resource.mResItems));
    EXPECT_EQ(Keys(back.mResExchanges), Keys(resource.mResExchanges));
    EXPECT_EQ(Keys(back.mResLines), Keys(resource.mResLines));
    EXPECT_EQ(Keys(back.mResTexts), Keys(resource.mResTexts));
    EXPECT_EQ(FileIds(back.mSoloItems), FileIds(resource.mSoloItems));
    EXPECT_EQ(back.miNextChoreID, 9);
    Ptr<DialogItem> greeting = back.GetDialogAt(0)->GetStartBranch()->GetItem(String("greeting"));
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->mParentUID, 101u);
    EXPECT_EQ(greeting->GetExchangeAt(0)->mParentUID, 102u);
    EXPECT_EQ(greeting->GetExchangeAt(0)->GetLineAt(0)->mParentUID, 103u);
    EXPECT_EQ(greeting->GetExchangeAt(0)->mNotes.GetNumNotes(), 1);
    ASSERT_NE(greeting->mpRule, nullptr);
    EXPECT_EQ(Str(greeting->mpRule->mName), "talk.dlg:Greeting");
    EXPECT_EQ(greeting->mpResource.get(), &back);
    String renamed("other.dlg");
    PerformMetaOperation(&back, eMetaOpSetObjectName, &Meta::MetaOperation_SetObjectName, &renamed);
    EXPECT_EQ(Str(greeting->mpRule->mName), "other.dlg:Greeting");

    // Written again, the same bytes (the source's rules named alike).
    PerformMetaOperation(&resource, eMetaOpSetObjectName, &Meta::MetaOperation_SetObjectName, &renamed);
    EXPECT_EQ(Bytes(Write(back)), Bytes(Write(resource)));
}

TEST_F(DialogFileTest, HostileStreamsAreRefusedOrSkippedWithoutALeak) {
    DialogResource members;
    members.mDialogs.Push_Back(3);
    DialogDialog three;
    three.mName = "Three";
    three.mBranches.Push_Back(9);  // no branch 9 is stored
    struct Case {
        const char* what;
        std::vector<int> counts;
        std::vector<int> ids;
        int bodies;
        bool loads;
    };
    const Case cases[] = {
        {"a count beyond the bytes", {1000000, 0, 0, 0, 0, 0}, {}, 0, false},
        {"an id stored twice", {2, 0, 0, 0, 0, 0}, {3, 3}, 2, false},
        {"an id below 1", {1, 0, 0, 0, 0, 0}, {0}, 1, false},
        {"a body missing", {2, 0, 0, 0, 0, 0}, {3, 4}, 1, false},
        {"a negative count", {1, 0, 0, 0, -5, 0}, {3}, 1, true},
        {"a child id with no element", {1, 0, 0, 0, 0, 0}, {3}, 1, true},
    };
    for (const Case& c : cases) {
        Ptr<DataStream> file = HandMade(members, [&](MetaStream& out) {
            for (int count : c.counts) {
                int32_t v = count;
                out.serialize_int32(v);
            }
            for (int id : c.ids) {
                int32_t v = id;
                out.serialize_int32(v);
            }
            for (int b = 0; b < c.bodies; ++b) Body(out, three);
        });
        DialogResource back;
        EXPECT_EQ(Load(file, back) == eMetaOpResultSuccess, c.loads) << c.what;
        if (!c.loads) {
            EXPECT_TRUE(back.mResDialogs.empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(back.GetDialog(String("Three"))) << c.what;
        EXPECT_FALSE(back.GetDialog(String("Three"))->GetBranchAt(0)) << c.what;
        back.RemoveResDialog(3);
    }

    // Two dialogs listing one branch: removing both removes the branch once.
    DialogResource shared;
    shared.mDialogs.Push_Back(1);
    shared.mDialogs.Push_Back(2);
    DialogDialog a, b;
    a.mBranches.Push_Back(5);
    b.mBranches.Push_Back(5);
    DialogBranch branch;
    branch.mName = "Shared";
    Ptr<DataStream> file = HandMade(shared, [&](MetaStream& out) {
        for (int v : {2, 1, 0, 0, 0, 0, 1, 2}) {
            int32_t w = v;
            out.serialize_int32(w);
        }
        Body(out, a);
        Body(out, b);
        int32_t five = 5;
        out.serialize_int32(five);
        Body(out, branch);
    });
    DialogResource back;
    ASSERT_EQ(Load(file, back), eMetaOpResultSuccess);
    EXPECT_EQ(back.mResBranches.size(), 1u);
    back.RemoveResDialog(1);
    EXPECT_TRUE(back.mResBranches.empty());
    back.RemoveResDialog(2);
    EXPECT_TRUE(back.mResDialogs.empty());
}

TEST_F(DialogFileTest, CountersStoredOutOfRangeReadAsOne) {
    DialogResource resource;
    resource.miNextLineID = -4;
    resource.miNextItemID = 0;
    DialogResource back;
    ASSERT_EQ(Load(Write(resource), back), eMetaOpResultSuccess);
    EXPECT_EQ(back.miNextLineID, 1);
    EXPECT_EQ(back.miNextItemID, 1);
}

// ---- The clean-up

// The walk as first written: every parent asked for every child, the maps as the step before left them.
template <class Child, class Parent>
std::vector<int> LiteralUnused(DialogResource& r) {
    std::vector<int> ids;
    for (auto& [k, child] : r.GetResMap<Child>()) {
        bool listed = false;
        for (auto& [p, parent] : r.GetResMap<Parent>())
            listed = listed || (parent && parent->HasElemWithID(k));
        if (!listed) ids.push_back(k);
    }
    return ids;
}

std::vector<std::string> LiteralSweep(DialogResource& r) {
    std::vector<std::string> removed;
    auto has = [](const DArray<int>& list, int id) {
        for (int i = 0; i < list.GetSize(); ++i)
            if (list[i] == id) return true;
        return false;
    };
    std::vector<int> ids;
    for (auto& [k, d] : r.mResDialogs)
        if (!has(r.mDialogs, k)) ids.push_back(k);
    for (int id : ids) removed.push_back("dialog " + std::to_string(id)), r.RemoveResDialog(id);
    for (int id : LiteralUnused<DialogBranch, DialogDialog>(r))
        removed.push_back("branch " + std::to_string(id)), r.RemoveResBranch(id);
    for (int id : LiteralUnused<DialogItem, DialogBranch>(r))
        if (!has(r.mSoloItems, id)) removed.push_back("item " + std::to_string(id)), r.RemoveResItem(id);
    for (int id : LiteralUnused<DialogExchange, DialogItem>(r))
        removed.push_back("exchange " + std::to_string(id)), r.RemoveResExchange(id);
    for (int id : LiteralUnused<DialogLine, DialogExchange>(r))
        removed.push_back("line " + std::to_string(id)), r.RemoveResLine(id);
    ids.clear();
    for (auto& [k, t] : r.mResTexts)
        if (!has(r.mTexts, k)) ids.push_back(k);
    for (int id : ids) removed.push_back("text " + std::to_string(id)), r.RemoveResText(id);
    return removed;
}

// The kind and id each report names ("... the unused <kind> <id> ...").
std::vector<std::string> Removals(const DCArray<String>& reports) {
    std::vector<std::string> out;
    for (int i = 0; i < reports.GetSize(); ++i) {
        const std::string text = Str(reports[i]);
        const size_t at = text.find("unused ") + 7;
        const size_t end = text.find(' ', text.find(' ', at) + 1);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return out;
}

// A resource of random links: ids that name nothing, children listed twice or by two parents, elements no
// list names.
void Generate(DialogResource& r, unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)) + 1; };
    const int n = 12;
    for (int i = 1; i <= n; ++i) {
        r.mResDialogs[i] = Ptr<DialogDialog>(new DialogDialog());
        r.mResBranches[i] = Ptr<DialogBranch>(new DialogBranch());
        r.mResItems[i] = Ptr<DialogItem>(new DialogItem());
        r.mResExchanges[i] = Ptr<DialogExchange>(new DialogExchange());
        r.mResLines[i] = Ptr<DialogLine>(new DialogLine());
        r.mResTexts[i] = Ptr<DialogText>(new DialogText());
    }
    Ptr<DialogResource> self(&r);
    for (int i = 1; i <= n; ++i) {
        r.mResDialogs[i]->mpResource = self;
        r.mResBranches[i]->mpResource = self;
        r.mResItems[i]->mpResource = self;
        r.mResExchanges[i]->mpResource = self;
        r.mResLines[i]->mpResource = self;
        r.mResTexts[i]->mpResource = self;
        if (random() % 3 != 0) r.mDialogs.Push_Back(pick(n + 2));
        if (random() % 4 == 0) r.mSoloItems.Push_Back(pick(n + 2));
        if (random() % 2 == 0) r.mTexts.Push_Back(pick(n + 2));
        for (int k = pick(3) - 1; k > 0; --k) r.mResDialogs[i]->mBranches.Push_Back(pick(n + 2));
        for (int k = pick(3) - 1; k > 0; --k) r.mResBranches[i]->mItems.Push_Back(pick(n + 2));
        if (random() % 3 == 0) r.mResBranches[i]->mEnterItems.Push_Back(pick(n + 2));
        for (int k = pick(3) - 1; k > 0; --k) r.mResItems[i]->mExchanges.Push_Back(pick(n + 2));
        for (int k = pick(3) - 1; k > 0; --k)
            r.mResExchanges[i]->mElems.Push_Back(
                DialogExchange::ExchangeElem{pick(n + 2), DialogExchange::eExchangeLine});
    }
}

TEST_F(DialogFileTest, TheIndexedSweepRemovesWhatTheLiteralWalkRemoves) {
    for (unsigned seed = 1; seed <= 50; ++seed) {
        DialogResource indexed, literal;
        Generate(indexed, seed);
        Generate(literal, seed);
        DCArray<String> reports;
        indexed.RemoveUnusedElems(&reports);
        const std::vector<std::string> expected = LiteralSweep(literal);
        EXPECT_EQ(Removals(reports), expected) << seed;
        EXPECT_EQ(Keys(indexed.mResItems), Keys(literal.mResItems)) << seed;
        EXPECT_EQ(Keys(indexed.mResLines), Keys(literal.mResLines)) << seed;
    }
}

TEST_F(DialogFileTest, TheSweepKeepsWhatIsReachable) {
    AddRecord(4, "EMMA", "Hi");
    DialogResource resource;
    Ptr<DialogDialog> dialog = resource.AddDialog();
    Ptr<DialogExchange> exchange = dialog->GetStartBranch()->AddNewItem()->AddNewExchange();
    exchange->AddNewLine()->mLangResProxy.mLangID = 4;
    resource.AddSoloItem()->AddNewExchange()->AddNewLine();
    resource.AddText();
    DCArray<String> reports;
    resource.RemoveUnusedElems(&reports);
    EXPECT_EQ(reports.GetSize(), 0);

    // A dialog missing from the list takes its subtree; an orphan line goes though another uses its id.
    resource.mDialogs.Clear();
    Ptr<DialogLine> orphan;
    resource.AddRes<DialogLine>(&orphan);
    orphan->mLangResProxy.mLangID = 4;
    Ptr<DialogDialog> kept = resource.AddDialog();
    EXPECT_EQ(resource.CountOccurrencesOfID(4), 2);
    resource.RemoveUnusedElems(&reports);
    EXPECT_EQ(Removals(reports), (std::vector<std::string>{"dialog 1", "line 3"}));
    EXPECT_EQ(resource.mResDialogs.size(), 1u);
    EXPECT_EQ(resource.mResBranches.size(), 1u);
    EXPECT_EQ(resource.mResItems.size(), 1u);  // the solo item
    EXPECT_EQ(resource.mResLines.size(), 1u);
    EXPECT_EQ(resource.CountOccurrencesOfID(4), 0);
    EXPECT_EQ(resource.mResTexts.size(), 1u);
}

TEST_F(DialogFileTest, OwnTextsAreCountedOncePerElement) {
    AddRecord(5, "EMMA", "Hi");
    DialogResource resource;
    Ptr<DialogExchange> exchange = resource.AddSoloItem()->AddNewExchange();
    exchange->mDispTextProxy.mLangID = 5;
    exchange->AddNewLine()->mLangResProxy.mLangID = 5;
    exchange->AddNewLine()->mLangResProxy.mLangID = 5;
    EXPECT_EQ(resource.CountOccurrencesOfID(5), 3);
    EXPECT_EQ(resource.CountOccurrencesOfID(6), 0);
}

TEST_F(DialogFileTest, TextObjectsShowATextOfALoadedResource) {
    const LegacyDialogTextHooks* hooks = RenderObject_Text::spDialogHooks;
    ASSERT_NE(hooks, nullptr);
    PropertySet defaults;
    hooks->mpAddDefault(defaults);
    EXPECT_EQ(defaults.GetNumKeys(false), 1);
    EXPECT_NE(defaults.GetKeyValuePtr<Handle<DialogResource>>(Symbol("Text Dialog File")), nullptr);

    AddRecord(8, "", "Welcome [smiling] home");
    auto* resource = new DialogResource();
    Ptr<DialogText> text = resource->AddText();
    text->mName = "Sign";
    text->GetLangResProxy().mLangID = 8;
    Handle<DialogResource> file(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("signs.dlg")), resource,
        MetaClassDescription_Typed<DialogResource>::GetMetaClassDescription()));
    String shown;
    ASSERT_TRUE(hooks->mpGetText(file, String("sign"), shown));
    EXPECT_EQ(Str(shown), "Welcome home");
    EXPECT_FALSE(hooks->mpGetText(file, String("Door"), shown));
    EXPECT_FALSE(hooks->mpGetText(Handle<DialogResource>(), String("Sign"), shown));
}

}  // namespace
