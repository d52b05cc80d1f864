#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../gamelogic/GameLogicFixture.h"
#include "core/GameWindow.h"
#include "dialog/Dlg.h"
#include "dialog/DlgHeapObjPtr.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/Note.h"
#include "dialog/NoteCategory.h"
#include "dialog/NoteCollection.h"
#include "reflection/properties/EngineProperties.h"
#include "scene/AgentModules.h"
#include "stream/DataStreamBuffer.h"

namespace {

std::string Str(const String& s) { return std::string(s.data(), s.size()); }

std::vector<uint8_t> BytesOf(const Ptr<DataStream>& file) {
    std::vector<uint8_t> bytes(file ? static_cast<size_t>(file->GetSize()) : 0);
    if (bytes.empty()) return bytes;
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    EXPECT_TRUE(file->Read(op));
    return bytes;
}

PropertySet* gNotePrefs = nullptr;
PropertySet* NotePrefs() { return gNotePrefs; }

class NoteTest : public GameLogicFixture {
protected:
    void TearDown() override {
        EngineProperties::InstallPreferencesGetter(nullptr);
        gNotePrefs = nullptr;
        NoteCategory::ClearCategories();
        NoteCategory::msCategoryIDGen.Reset();
        GameLogicFixture::TearDown();
    }

    // A collection with notes 1 and 3 (note 2 removed), two entries in note 1 and one in note 3.
    static void FillCollection(NoteCollection& notes) {
        Ptr<Note> first, second, third;
        ASSERT_EQ(notes.AddNote(&first), 1);
        ASSERT_EQ(notes.AddNote(&second), 2);
        ASSERT_EQ(notes.AddNote(&third), 3);
        ASSERT_TRUE(notes.RemoveNote(2));
        first->mName = "Pacing";
        Ptr<Note::Entry> a = first->AddEntry();
        a->mText = "too long";
        a->mCategory = "plot";
        first->AddEntry()->mText = "cut the pause";
        third->mName = "Voice";
        third->AddEntry();
        third->AddEntry();
        third->DeleteEntry(1);
    }

};

TEST_F(NoteTest, CategoriesAreOnePerNameWithoutCaseAndAtMostFifty) {
    NoteCategory::ClearCategories();
    NoteCategory::msCategoryIDGen.Reset();
    NoteCategory::AddCategory("Plot", Color(1.0f, 0.0f, 0.0f, 1.0f));
    NoteCategory::AddCategory("PLOT", Color(0.0f, 1.0f, 0.0f, 1.0f));
    ASSERT_EQ(NoteCategory::msCategories.size(), 1u);
    NoteCategory* plot = NoteCategory::FindCategory(String("plot"));
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(Str(plot->mName), "Plot");
    EXPECT_EQ(plot->miUniqueID, 1);
    EXPECT_EQ(plot->mColor.r, 1.0f);
    EXPECT_EQ(NoteCategory::FindCategory(1), plot);

    for (int i = 2; i <= NoteCategory::msMaxNoteCategories; ++i)
        NoteCategory::AddCategory(String("c") + String(i), Color(0.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_EQ(NoteCategory::msCategories.size(), 50u);
    NoteCategory::AddCategory("one too many", Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(NoteCategory::msCategories.size(), 50u);
    EXPECT_EQ(NoteCategory::FindCategory(String("one too many")), nullptr);
    EXPECT_EQ(NoteCategory::FindCategory(51), nullptr);
}

TEST_F(NoteTest, EntryIdsGrowAndAreNotReused) {
    Note note;
    EXPECT_EQ(note.AddEntry()->miUniqueID, 1);
    Ptr<Note::Entry> second = note.AddEntry();
    EXPECT_EQ(note.AddEntry()->miUniqueID, 3);
    EXPECT_EQ(second->miUniqueID, 2);
    EXPECT_NE(second->mStamp.mYear, 0);
    EXPECT_FALSE(second->mDlgObjID.mID == note.FindEntry(1)->mDlgObjID.mID);
    note.DeleteEntry(2);
    note.DeleteEntry(9);
    EXPECT_EQ(note.mEntries.GetSize(), 2);
    EXPECT_FALSE(note.FindEntry(2));
    EXPECT_EQ(note.AddEntry()->miUniqueID, 4);
    EXPECT_EQ(note.mEntries[1]->miUniqueID, 3);
}

TEST_F(NoteTest, TheAuthorComesFromTheUserNamePreferenceWhenItIsText) {
    struct Case {
        const char* what;
        void (*fill)(PropertySet&);
        const char* author;
    };
    const Case cases[] = {
        {"text", [](PropertySet& p) { p.SetKeyValue(Symbol("Note User Name"), String("Mara")); }, "Mara"},
        {"number", [](PropertySet& p) { p.SetKeyValue(Symbol("Note User Name"), 7); }, ""},
        {"absent", [](PropertySet&) {}, ""},
    };
    for (const Case& c : cases) {
        PropertySet prefs;
        c.fill(prefs);
        gNotePrefs = &prefs;
        EngineProperties::InstallPreferencesGetter(&NotePrefs);
        Note note;
        EXPECT_EQ(Str(note.AddEntry()->mAuthor), c.author) << c.what;
        EngineProperties::InstallPreferencesGetter(nullptr);
    }
    Note withoutPrefs;
    EXPECT_TRUE(withoutPrefs.AddEntry()->mAuthor.empty());
}

TEST_F(NoteTest, ACopiedNoteKeepsIdsButNotItsResourceName) {
    Note note;
    note.miUniqueID = 5;
    note.mName = "Pacing";
    note.mDialogResourceName = "intro.dlg";
    note.AddEntry()->mText = "first";
    note.AddEntry()->mText = "second";
    note.DeleteEntry(1);
    Note copy(note);
    EXPECT_EQ(copy.miUniqueID, 5);
    EXPECT_EQ(copy.miNextUniqueID, 3);
    EXPECT_TRUE(copy.mDialogResourceName.empty());
    ASSERT_EQ(copy.mEntries.GetSize(), 1);
    EXPECT_NE(copy.mEntries[0].get(), note.mEntries[0].get());
    EXPECT_EQ(copy.mEntries[0]->miUniqueID, 2);
    EXPECT_TRUE(copy.mEntries[0]->mDlgObjID.mID == note.mEntries[0]->mDlgObjID.mID);
    EXPECT_EQ(Str(copy.mEntries[0]->mText), "second");
    const auto& same = copy;
    copy = same;  // assignment to itself
    ASSERT_EQ(copy.mEntries.GetSize(), 1);
    EXPECT_EQ(Str(copy.mEntries[0]->mText), "second");
}

TEST_F(NoteTest, ACollectionFindsCategoriesAndRestartsIdsWhenCleared) {
    NoteCollection notes;
    FillCollection(notes);
    EXPECT_TRUE(notes.HasNoteEntryOfCategory(String("PLOT")));
    EXPECT_FALSE(notes.HasNoteEntryOfCategory(String("art")));
    EXPECT_FALSE(notes.RemoveNote(2));
    Set<int> ids;
    ids.insert(9);
    notes.GetNoteIDs(ids, false);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{1, 3, 9}));
    notes.GetNoteIDs(ids, true);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{1, 3}));
    NoteCollection copy(notes);
    ASSERT_TRUE(copy.GetNote(3));
    EXPECT_NE(copy.GetNote(3).get(), notes.GetNote(3).get());
    EXPECT_EQ(copy.miNextUniqueID, 4);
    notes.Clear();
    EXPECT_EQ(notes.GetNumNotes(), 0);
    EXPECT_EQ(notes.AddNote(nullptr), 1);
}

TEST_F(NoteTest, ACollectionRoundTripsItsNotesIdsAndGenerators) {
    NoteCollection notes;
    FillCollection(notes);
    NoteCollection back;
    back.AddNote(nullptr);  // a read replaces what was there
    ASSERT_EQ(Read(Write(notes), back), eMetaOpResultSuccess);
    EXPECT_EQ(back.miNextUniqueID, 4);
    Set<int> ids;
    back.GetNoteIDs(ids, true);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{1, 3}));
    Ptr<Note> first = back.GetNote(1);
    Ptr<Note> third = back.GetNote(3);
    ASSERT_TRUE(first && third);
    EXPECT_EQ(Str(first->mName), "Pacing");
    EXPECT_EQ(first->miNextUniqueID, 3);
    ASSERT_EQ(first->mEntries.GetSize(), 2);
    EXPECT_EQ(Str(first->mEntries[0]->mText), "too long");
    EXPECT_EQ(Str(first->mEntries[0]->mCategory), "plot");
    EXPECT_TRUE(first->mEntries[0]->mStamp == notes.GetNote(1)->mEntries[0]->mStamp);
    EXPECT_TRUE(first->mEntries[1]->mDlgObjID.mID == notes.GetNote(1)->mEntries[1]->mDlgObjID.mID);
    ASSERT_EQ(third->mEntries.GetSize(), 1);
    EXPECT_EQ(third->mEntries[0]->miUniqueID, 2);
    EXPECT_EQ(third->miNextUniqueID, 3);
    // What was read writes the same bytes again.
    EXPECT_EQ(BytesOf(Write(back)), BytesOf(Write(notes)));
    EXPECT_EQ(third->AddEntry()->miUniqueID, 3);
}

TEST_F(NoteTest, DamagedCollectionsFailWholeAndKeepNothing) {
    // Each case writes a collection with a marker word, changes the word that follows the marker, and
    // reads the result back: the read fails, with a stream error, and the collection is left empty.
    constexpr int32_t kMarker = 0x5A5A5A5A;
    struct Case {
        const char* what;
        void (*fill)(NoteCollection&);
        int32_t patched;
    };
    const Case cases[] = {
        // The collection's generator is the marker; the note count after it claims 2^31-1 notes.
        {"note count", [](NoteCollection& c) { c.miNextUniqueID = kMarker; }, 2147483647},
        // A note's name is the marker text; the entry count after it claims a million entries.
        {"entry count",
         [](NoteCollection& c) {
             Ptr<Note> note;
             c.AddNote(&note);
             note->mName = "ZZZZ";
             note->AddEntry();
         },
         1000000},
        // The first of two notes claims one entry more than it holds: the second note is misread.
        {"entry in the next note",
         [](NoteCollection& c) {
             Ptr<Note> note;
             c.AddNote(&note);
             note->mName = "ZZZZ";
             note->AddEntry()->mText = "first";
             c.AddNote(&note);
             note->AddEntry()->mText = "second";
         },
         2},
        // The last note claims two entries and holds one: the second runs past the end.
        {"entry past the end",
         [](NoteCollection& c) {
             Ptr<Note> note;
             c.AddNote(&note);
             note->mName = "ZZZZ";
             note->AddEntry();
         },
         2},
        // Two notes stored under the same id (the count, patched to itself, keeps the stream whole).
        {"note id twice",
         [](NoteCollection& c) {
             c.miNextUniqueID = kMarker;
             Ptr<Note> first, second;
             c.AddNote(&first);
             c.AddNote(&second);
             second->miUniqueID = first->miUniqueID;
         },
         2},
    };
    for (const Case& c : cases) {
        NoteCollection notes;
        c.fill(notes);
        std::vector<uint8_t> bytes = BytesOf(Write(notes));
        size_t at = 0;
        while (at + 8 <= bytes.size() && std::memcmp(bytes.data() + at, &kMarker, 4) != 0) ++at;
        ASSERT_LE(at + 8, bytes.size()) << c.what;
        std::memcpy(bytes.data() + at + 4, &c.patched, 4);
        Ptr<DataStream> file(new DataStreamBuffer(ResourceAddress(), bytes.data(), bytes.size()));
        MetaStream in;
        ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams())) << c.what;
        NoteCollection read;
        const MetaOpResult result =
            PerformMetaOperation(&read, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
        EXPECT_EQ(result, eMetaOpResultFailure) << c.what;
        EXPECT_FALSE(in.GetErrors().empty()) << c.what;
        EXPECT_EQ(read.GetNumNotes(), 0) << c.what;
    }
}

TEST_F(NoteTest, AnExchangeNodeLoadsCopiesAndWritesBackItsNotes) {
    DlgNodeExchange exchange;
    NoteCollection* notes = exchange.GetNoteCollection();
    ASSERT_NE(notes, nullptr);
    Ptr<Note> first, second;
    notes->AddNote(&first);
    notes->AddNote(&second);
    first->AddEntry()->mText = "slower";
    second->mName = "Casting";
    auto write = [](DlgNode& node) {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        EXPECT_EQ(WriteHeapObjPtrToBaseAsync<DlgNode>(out, &node), eMetaOpResultSuccess);
        return out.CloseAndDetachStream();
    };
    const Ptr<DataStream> written = write(exchange);
    MetaStream in;
    ASSERT_TRUE(in.Attach(written, eMetaStream_Read, MetaStreamParams()));
    DlgNode* node = nullptr;
    ASSERT_EQ(ReadHeapObjPtrToBaseAsync<DlgNode>(in, &node), eMetaOpResultSuccess);
    std::unique_ptr<DlgNode> owned(node);
    auto* read = dynamic_cast<DlgNodeExchange*>(node);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->GetNote(1), nullptr);
    ASSERT_NE(read->GetNote(2), nullptr);
    EXPECT_EQ(Str(read->GetNote(1)->mEntries[0]->mText), "slower");
    EXPECT_EQ(Str(read->GetNote(2)->mName), "Casting");
    DlgNodeExchange copy(*read);
    EXPECT_NE(copy.GetNote(1), read->GetNote(1));
    EXPECT_EQ(BytesOf(write(copy)), BytesOf(write(exchange)));
}

TEST_F(NoteTest, ADialogWhoseExchangeHoldsTwoNotesWritesThemBackUnchanged) {
    Dlg dlg;
    dlg.mName = "notes.dlog";
    auto* exchange = new DlgNodeExchange();
    exchange->mDlgObjID = DlgObjID("exchange");
    Ptr<Note> first, second;
    exchange->GetNoteCollection()->AddNote(&first);
    exchange->GetNoteCollection()->AddNote(&second);
    first->AddEntry()->mText = "slower";
    second->mName = "Casting";
    ASSERT_TRUE(dlg.AddNode(exchange));
    Ptr<DataStream> written = Write(dlg);
    const std::vector<uint8_t> bytes = BytesOf(written);

    Dlg back;
    ASSERT_EQ(Read(written, back), eMetaOpResultSuccess);
    auto* read = dynamic_cast<DlgNodeExchange*>(back.FindNode(DlgObjID("exchange")).get());
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->GetNoteCollectionIfAny(), nullptr);
    EXPECT_EQ(read->GetNoteCollectionIfAny()->GetNumNotes(), 2);
    EXPECT_EQ(Str(read->GetNote(1)->mEntries[0]->mText), "slower");
    DlgNodeExchange copy(*read);
    EXPECT_EQ(Str(copy.GetNote(2)->mName), "Casting");
    EXPECT_EQ(BytesOf(Write(back)), bytes);
}

TEST_F(NoteTest, ThePreferenceFileHasTheFourEditorKeys) {
    MetaClassDescription_Typed<Rect>::GetMetaClassDescription();
    static PropertySet* sWritten = nullptr;
    static std::string sName;
    PropertySet written;
    sWritten = &written;
    const AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
    AgentModules::spGenerateProps = [](const Ptr<ResourceConcreteLocation>&, const String& name, const PropertySet& set) {
        sName = Str(name);
        *sWritten = set;
    };
    Note::CreatePrefs(Ptr<ResourceConcreteLocation>());
    AgentModules::spGenerateProps = saved;
    EXPECT_EQ(sName, "tool_note.prop");
    String text("x");
    EXPECT_TRUE(written.GetKeyValue<String>(Symbol("Note User Name"), text));
    EXPECT_TRUE(text.empty());
    bool filter = true;
    EXPECT_TRUE(written.GetKeyValue<bool>(Symbol("Note Filter By Category"), filter));
    EXPECT_FALSE(filter);
    Rect position;
    ASSERT_TRUE(written.GetKeyValue<Rect>(Symbol("Note Editor Position"), position));
    EXPECT_EQ(position.left, 100);
    EXPECT_EQ(position.top, 100);
    EXPECT_EQ(position.right, 600);
    EXPECT_EQ(position.bottom, 450);
}

}  // namespace
