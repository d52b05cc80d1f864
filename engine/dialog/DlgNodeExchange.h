#pragma once

#include <cstdint>

#include "chore/Chore.h"
#include "containers/DCArray.h"
#include "containers/Map.h"
#include "dialog/DlgLine.h"
#include "dialog/DlgNodeKind.h"
#include "dialog/NoteCollection.h"
#include "foundation/text/String.h"

// A spoken exchange over a chore: its ordered entries name lines of its line collection and notes of its
// note collection. The node owns both collections, each made on first demand; bit 0x1 of mFlags marks a
// note collection and bit 0x2 a line collection, and since both bits are stored with the node base a
// reader learns from them which collections follow the members. A collection that holds nothing is
// dropped (and its bit cleared) before every read and write. A copy owns copies of the collections.
class DlgNodeExchange : public DlgNode {
    DLG_NODE_KIND(DlgNodeExchange);

    enum EntryType : int32_t { eLine = 1, eNote = 2 };
    static constexpr int32_t kHasNotes = 0x1;
    static constexpr int32_t kHasLines = 0x2;

    // One step of the exchange: a line or a note, by id.
    struct Entry {
        static constexpr char kMetaTypeName[] = "DlgNodeExchange::Entry";
        int32_t mID = 0;
        int32_t mType = 0;
        // Members mID, mType (named values eLine, eNote).
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };

    DlgNodeExchange() : DlgNode(DlgConstants::eCCUnspecified) {}
    DlgNodeExchange(const DlgNodeExchange& other);
    DlgNodeExchange& operator=(const DlgNodeExchange&) = delete;
    ~DlgNodeExchange() override;

    int32_t GetClassID() const override { return DlgConstants::eNodeExchange; }

    // Appends, in entry order, the ids of the entries of `type`; the number appended.
    int GetEntryIDs(EntryType type, DCArray<int>& ids) const;
    // The line with the id, or null. The non-const form makes an empty line collection first when there
    // is none (setting bit 0x2); the const form makes nothing.
    DlgLine* GetLine(int id);
    const DlgLine* GetLine(int id) const;
    DlgLineCollection* GetLineCollection();
    const DlgLineCollection* GetLineCollectionIfAny() const { return mpLines; }
    // The same for notes (bit 0x1). No note exists until notes are built: always null.
    Note* GetNote(int id);
    Note* GetNote(int id) const;
    NoteCollection* GetNoteCollection();
    const NoteCollection* GetNoteCollectionIfAny() const { return mpNotes; }
    // Replaces `text` with the text of the first line entry whose line exists; unchanged when none does.
    void GetFirstLine(String& text) const;
    // Removes line entries whose line and note entries whose note does not exist; other entries stay, in
    // order.
    void CleanupEntries();
    // Deletes (destroy) or empties the collection when there is one, then cleans the entries; destroy
    // clears the collection's bit in any case.
    void ClearLineCollection(bool destroy);
    void ClearNoteCollection(bool destroy);

    // Agent names replaced by others when exchanges play; shared by every exchange.
    static void SetAgentRemap(Map<String, String>& map);
    static Map<String, String>& GetAgentRemap() { return msAgentRemapMap; }
    static void ClearAgentRemap() { msAgentRemapMap.clear(); }
    static Map<String, String> msAgentRemapMap;

    // SerializeAsync: drops empty collections, the default pass, then the note collection (bit 0x1) and
    // the line collection (bit 0x2), each made empty first when reading. CollectTyped: the default pass,
    // then both collections. PreloadDependantResources: the chore's.
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(CollectTyped);
    META_DECLARE_OPERATION(PreloadDependantResources);

    Handle<Chore> mhChore;
    NoteCollection* mpNotes = nullptr;
    DlgLineCollection* mpLines = nullptr;
    DCArray<Entry> mEntries;
    float mPriority = static_cast<float>(DlgConstants::kDlgChorePriority);

private:
    void DropEmptyCollections();
};
DLG_NODE_FACTORY(Exchange);
