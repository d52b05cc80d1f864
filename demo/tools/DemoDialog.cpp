// The keeper's conversation, written as the source of a dialog graph in the JSON form `vhcontent build`
// reads (the engine's JSON meta stream with keys by name; `vhcontent describe Dlg` shows the whole form).
//
// One folder "Keeper" heads two chains:
//   "talk": a choices node offering the hero's three questions, then a wait ("listen") that holds them
//     until one is taken. Each choice waits for the player's input
//     and dies off once taken, so an asked question is not offered again; each leads to one exchange (the
//     hero's question and the keeper's answer, played by its chore "keeper_NAME.chore"). The third, the
//     offer to help, goes on to a logic node that sets the game-logic key "Demo Helped" to true.
//   "farewell": a conditional node whose first case holds when "Demo Helped" is true (the keeper's
//     thanks); the second case, without conditions, takes every other run (his goodbye alone).
// Every object's id and name are the symbol of one text ("talk", "ask_who", ...), so the story and the
// tests name them plainly.
#include "DemoDialog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The null dialog id and the empty symbol, as the stored form writes them.
constexpr char kNullId[] = "mI0JA/cTh3s=";
constexpr char kEmptySymbol[] = "AAAAAAAAAAA=";
// The game-logic key the offer of help sets, which the farewell tests.
constexpr char kHelpedKey[] = "Demo Helped";

// A node's flag: the node heads its chain (its "mPrev" names the child above it).
constexpr int kChainHead = 4;
// An exchange's flag: a line collection follows its record.
constexpr int kHasLines = 2;

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}
std::string Sym(const std::string& name) {
    return name.empty() ? Quoted(kEmptySymbol) : Quoted("symbol:" + name);
}
std::string IdOf(const std::string& name) {
    return "{\"mId\":" + (name.empty() ? Quoted(kNullId) : Sym(name)) + "}";
}
std::string Owner(const std::string& name) {
    return "\"Baseclass_DlgObjIDOwner\":{\"mDlgObjID\":" + IdOf(name) + "}";
}
// A link to another object of the dialog ("" for none).
std::string Link(const std::string& name) {
    return "{" + Owner(name) + ",\"mRequiredCCType\":1}";
}
std::string Props() {
    return "\"Baseclass_DlgObjectPropsOwner\":{\"mDlgObjectProps\":{\"mFlags\":0}}";
}
std::string EmptyPropertySet() {
    return "{\"Stream "
           "Data\":[0,0],\"mPropVersion\":2,\"mPropertyFlags\":{\"mFlags\":0},\"8906745097286565219\":[]}";
}

// A logic group of tests (type 1) or actions (type 2); `helped` puts the key "Demo Helped" = true in its
// game-logic item (a test of equality, an action that sets it).
std::string LogicGroup(int type, bool helped) {
    std::string items = "0";
    if (helped) {
        items =
            std::string("{\"Stream Data\":[1,\"Game Logic\"],\"Game Logic\":{\"Baseclass_PropertySet\":") +
            "{\"Stream Data\":[0,1,\"symbol:bool\",1," + Sym(kHelpedKey) +
            "],\"mPropVersion\":2,\"mPropertyFlags\":{\"mFlags\":32},\"8906745097286565219\":[]," +
            Quoted(kHelpedKey) + ":true},\"mName\":\"Game Logic\",\"mKeyNegateList\":0," +
            "\"mKeyComparisonList\":0,\"mKeyActionList\":0}}";
    }
    return "{\"mOperator\":1,\"mItems\":" + items +
           ",\"mLogicGroups\":{\"Stream Data\":[0],\"DCArray\":[]},\"mGroupOperator\":1,\"mType\":" +
           std::to_string(type) + ",\"mName\":\"0\"}";
}
// A rule on the game-logic set: with `test` its condition is "Demo Helped" true, else its action sets it.
std::string Rule(bool test, int flags) {
    return "{\"mName\":\"\",\"mRuntimePropName\":\"\",\"mFlags\":" + std::to_string(flags) +
           ",\"mConditions\":" + LogicGroup(1, test) + ",\"mActions\":" + LogicGroup(2, !test) +
           ",\"mElse\":" + LogicGroup(2, false) + ",\"mAgentCategory\":\"\"}";
}

// Visibility conditions: dying off once taken, and (with `helpedRule`) a rule that "Demo Helped" is true.
std::string VisCond(bool diesOff, bool helpedRule) {
    std::string text =
        std::string("\"Baseclass_DlgVisibilityConditionsOwner\":{\"mVisCond\":{\"mbDiesOff\":") +
        (diesOff ? "true" : "false") + ",\"mFlags\":" + (helpedRule ? "1" : "0") +
        ",\"mDownstreamVisCond\":{\"mNodeTypeFlags\":0,\"mMaxNumNodeEvals\":-999}," +
        "\"mScriptVisCond\":\"\"";
    // Rule flags 5: a visibility rule on the game-logic set.
    if (helpedRule) text += ",\"#1\":" + Rule(true, 5);
    return text + "}}";
}

// A child heading the chain that starts at `first`, owned by `parent`.
std::string Child(const std::string& id, const std::string& first, const std::string& parent, bool diesOff,
                  bool helpedRule) {
    return "{\"Baseclass_DlgChild\":{\"Baseclass_DlgChainHead\":{" + Owner(id) + ",\"mLink\":" + Link(first) +
           "},\"mName\":" + Sym(id) + "," + VisCond(diesOff, helpedRule) + "," + Props() +
           ",\"mParent\":" + Link(parent) + "}";
}
// A choice: the player takes it (an input condition); it dies off once taken.
std::string Choice(const std::string& id, const std::string& first, const std::string& parent) {
    return Child(id, first, parent, true, false) +
           ",\"Baseclass_DlgConditionSet\":{\"Stream Data\":[1,\"symbol:DlgConditionInput\"],\"#1\":" +
           "{\"Baseclass_DlgCondition\":{" + Owner("") + "}}}}";
}
std::string ChildSet(const char* kind, const std::vector<std::string>& children) {
    std::string text = "{\"Stream Data\":[" + std::to_string(children.size());
    for (size_t i = 0; i < children.size(); ++i) text += std::string(",\"symbol:") + kind + "\"";
    text += "]";
    for (size_t i = 0; i < children.size(); ++i) text += ",\"#" + std::to_string(i + 1) + "\":" + children[i];
    return text + "}";
}

std::string NodeBase(const std::string& id, const std::string& prev, const std::string& next, int flags) {
    return "\"Baseclass_DlgNode\":{" + Owner(id) + "," + VisCond(false, false) + "," + Props() +
           ",\"Baseclass_TaskOwner\":{\"mTaskID\":0},\"mPrev\":" + Link(prev) + ",\"mNext\":" + Link(next) +
           ",\"mName\":" + Sym(id) + ",\"mFlags\":" + std::to_string(flags) + ",\"mChainContextTypeID\":1}";
}

// The dialog's records in order: each node's class for the header, and the anonymous objects (an
// exchange's line collection follows its node).
struct Records {
    std::vector<std::string> classes;
    std::vector<std::string> objects;

    // An exchange whose chore plays its lines (ids of the demo's language databases), in order.
    void Exchange(const std::string& id, const std::string& prev, const std::string& next,
                  const std::string& chore, const std::vector<uint32_t>& lines) {
        std::string entries = "{\"Stream Data\":[" + std::to_string(lines.size()) + "],\"DCArray\":[";
        std::string collection =
            "{\"Baseclass_UID::Generator\":{\"miNextUniqueID\":" + std::to_string(lines.size() + 1) +
            "},\"mLines\":{\"Stream Data\":[" + std::to_string(lines.size());
        std::string records;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string unique = std::to_string(i + 1);
            entries += (i ? "," : "") + std::string("{\"mId\":") + unique + ",\"mType\":1}";
            collection += "," + unique;
            records += ",\"#" + unique + "\":{\"Baseclass_UID::Owner\":{\"miUniqueID\":" + unique + "}," +
                       Owner("") + ",\"mLangResProxy\":{\"mId\":" + std::to_string(lines[i]) + "}}";
        }
        classes.push_back("DlgNodeExchange");
        objects.push_back("{\"mPriority\":9900,\"mhChore\":" + Sym(chore) + "," +
                          NodeBase(id, prev, next, kChainHead | kHasLines) + ",\"mEntries\":" + entries +
                          "]}}");
        objects.push_back(collection + "]" + records + "}}");
    }
};

// The line ids of the demo's databases (demo/text/LANGUAGE/demo_LANGUAGE.landb.json).
constexpr uint32_t kHeroAskWho = 2101250, kKeeperAnswerWho = 2101251, kHeroAskDoor = 2101252,
                   kKeeperAnswerDoor = 2101253, kHeroOfferHelp = 2101254, kKeeperAnswerHelp = 2101255,
                   kKeeperEndHelped = 2101259, kKeeperEndAlone = 2101260;

}  // namespace

std::string KeeperDialogSource() {
    Records r;
    r.classes.push_back("DlgNodeChoices");
    r.objects.push_back(
        "{" + NodeBase("talk", "talk_chain", "listen", kChainHead) +
        ",\"mChoices\":{\"Baseclass_DlgChildSet\":" +
        ChildSet("DlgChoice", {Choice("ask_who", "who", "talk"), Choice("ask_door", "door", "talk"),
                               Choice("offer_help", "help", "talk")}) +
        "},\"mPreChoice\":{\"Baseclass_DlgChildSet\":0},\"mPostChoice\":{\"Baseclass_DlgChildSet\":0}}");
    // The offered answers stand while the run waits (for as long as it takes: duration class 2); the answer
    // taken leaves the wait for its exchange.
    r.classes.push_back("DlgNodeWait");
    r.objects.push_back(
        "{" + NodeBase("listen", "talk", "", 0) +
        ",\"Baseclass_DlgConditionSet\":{\"Stream Data\":[1,\"symbol:DlgConditionTime\"],\"#1\":" +
        "{\"Baseclass_DlgCondition\":{" + Owner("") + "},\"mDurationClass\":2,\"mSeconds\":1}}}");
    r.Exchange("who", "ask_who", "", "keeper_who.chore", {kHeroAskWho, kKeeperAnswerWho});
    r.Exchange("door", "ask_door", "", "keeper_door.chore", {kHeroAskDoor, kKeeperAnswerDoor});
    r.Exchange("help", "offer_help", "helped", "keeper_help.chore", {kHeroOfferHelp, kKeeperAnswerHelp});
    // Rule flags 3: a rule of actions on the game-logic set.
    r.classes.push_back("DlgNodeLogic");
    r.objects.push_back("{" + NodeBase("helped", "help", "", 0) + ",\"mRule\":" + Rule(false, 3) + "}");
    r.classes.push_back("DlgNodeConditional");
    r.objects.push_back(
        "{" + NodeBase("farewell", "farewell_chain", "", kChainHead) +
        ",\"mCases\":{\"Baseclass_DlgChildSet\":" +
        ChildSet("DlgConditionalCase", {Child("if_helped", "end_helped", "farewell", false, true) + "}",
                                        Child("otherwise", "end_alone", "farewell", false, false) + "}"}) +
        "}}");
    r.Exchange("end_helped", "if_helped", "", "keeper_end_helped.chore", {kKeeperEndHelped});
    r.Exchange("end_alone", "otherwise", "", "keeper_end_alone.chore", {kKeeperEndAlone});

    std::string text = "{\n\"Stream Data\":[1," + std::to_string(r.classes.size());
    for (const std::string& kind : r.classes) text += ",\"symbol:" + kind + "\"";
    text +=
        "],\n" + Owner("keeper") + ",\"Baseclass_TaskOwner\":{\"mTaskID\":0},\"mName\":\"keeper.dlog\"," +
        "\"mVersion\":1,\"mDefFolderID\":" + IdOf("keeper_folder") +
        ",\n\"mLangDB\":{\"Baseclass_UID::Owner\":{\"miUniqueID\":-1},\"Baseclass_UID::Generator\":" +
        "{\"miNextUniqueID\":1},\"mLanguageResources\":0,\"mRegistry\":{\"mFlagIndexMap\":0," +
        "\"mFlagIndexMapReverse\":0},\"mFlags\":0,\"mProjectID\":0,\"mExpandedIDRanges\":" +
        "{\"Stream Data\":[0],\"DCArray\":[]}},\n\"mProjectID\":0,\"mResourceLocationID\":" + Sym("") +
        ",\"mChronology\":0,\"mFlags\":0,\"mDependencies\":false,\"mProdReportProps\":" + EmptyPropertySet() +
        ",\"mJiraRecordManager\":{},\"mbHasToolOnlyData\":false";
    // The folder first, then the records.
    text += ",\n\"#1\":{" + Owner("keeper_folder") + "," + Props() + ",\"Baseclass_DlgChildSet\":" +
            ChildSet("DlgFolderChild",
                     {Child("talk_chain", "talk", "keeper_folder", false, false) + "}",
                      Child("farewell_chain", "farewell", "keeper_folder", false, false) + "}"}) +
            ",\"Baseclass_TaskOwner\":{\"mTaskID\":0},\"mName\":" + Sym("Keeper") +
            ",\"mProdReportProps\":" + EmptyPropertySet() + "}";
    for (size_t i = 0; i < r.objects.size(); ++i)
        text += ",\n\"#" + std::to_string(i + 2) + "\":" + r.objects[i];
    return text + "\n}\n";
}
