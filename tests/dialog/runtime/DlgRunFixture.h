#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DlgRuntimeFixture.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgInstance.h"
#include "reflection/Console.h"

// A node kind of the tests: each update of its instance first runs `mOnUpdate` (when set), then answers
// the next of `mAnswers` (the last one repeated). Its instances log "<name>" on their first update and
// count their stops, pauses and resumes in the node.
class DlgScriptedNode : public DlgNodeText {
public:
    Ptr<DlgNodeInstance> CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg) override;

    std::string mLabel;
    std::vector<int> mAnswers{DlgNodeInstance::eFinished};
    std::function<void(DlgNodeInstance&)> mOnUpdate;
    std::vector<std::string>* mpLog = nullptr;
    int mUpdates = 0;
    int mStops = 0;
    int mPauses = 0;
    int mResumes = 0;
    // The nested instance the node's instances report as owned.
    Ptr<DlgInstance> mOwned;
};

class DlgScriptedInstance : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;

    DlgScriptedNode* Node() const { return static_cast<DlgScriptedNode*>(GetNode()); }
    int Update() override {
        VisitSelfOnce();
        DlgScriptedNode* node = Node();
        if (node == nullptr) return mStatus = eFinished;
        if (mUpdates == 0 && node->mpLog != nullptr) node->mpLog->push_back(node->mLabel);
        const int answer = node->mAnswers[std::min<size_t>(mUpdates, node->mAnswers.size() - 1)];
        ++mUpdates;
        ++node->mUpdates;
        if (node->mOnUpdate) node->mOnUpdate(*this);
        return mStatus = answer;
    }
    void OnForceStop() override {
        if (DlgScriptedNode* node = Node()) ++node->mStops;
    }
    void Pause() override {
        if (DlgScriptedNode* node = Node()) ++node->mPauses;
    }
    void Resume() override {
        if (DlgScriptedNode* node = Node()) ++node->mResumes;
    }
    Ptr<DlgInstance> GetOwnedDlgInstance() override {
        DlgScriptedNode* node = Node();
        return node != nullptr ? node->mOwned : nullptr;
    }

    int mUpdates = 0;
};

inline Ptr<DlgNodeInstance> DlgScriptedNode::CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg) {
    return DlgMakeNodeInstance<DlgScriptedInstance>(this, context, dlg);
}

// Collects the console's lines.
struct DlgConsoleLines {
    std::vector<std::string> mLines;
    void OnLine(const TextBuffer::Line& line) { mLines.push_back(line.GetText()); }
};

// Runs dialogs of the fixture's dialog: chains of nodes, end callbacks recorded by id, the console's lines.
class DlgRunFixture : public DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        sEnded.clear();
        mConsole.mLineCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<DlgConsoleLines, void(const TextBuffer::Line&)>(&mLines, &DlgConsoleLines::OnLine));
        mpPreviousConsole = ConsoleBase::pgCon;
        ConsoleBase::pgCon = &mConsole;
    }
    void TearDown() override {
        ConsoleBase::pgCon = mpPreviousConsole;
        DlgRuntimeFixture::TearDown();
    }

    // A node entered under its id as its name too.
    template <class Kind>
    Kind* AddNamed(const char* id) {
        auto* node = new Kind();
        node->mDlgObjID = DlgObjID(id);
        node->SetName(Symbol(id));
        EXPECT_TRUE(mDlg->AddNode(node));
        return node;
    }
    DlgScriptedNode* Scripted(const char* id, std::vector<int> answers = {DlgNodeInstance::eFinished}) {
        auto* node = AddNode<DlgScriptedNode>(id);
        node->mLabel = id;
        node->mAnswers = std::move(answers);
        node->mpLog = &mLog;
        return node;
    }
    // Links the nodes into a chain, in order.
    static void Chain(std::initializer_list<DlgNode*> nodes) {
        DlgNode* previous = nullptr;
        for (DlgNode* node : nodes) {
            if (previous != nullptr) previous->mNext = node->GetID();
            previous = node;
        }
    }
    // A dialog instance started at `start`, initialised, with an end callback that records its id.
    Ptr<DlgInstance> Start(const char* start, Ptr<DlgContext> context = nullptr) {
        if (!context) context = Root();
        Ptr<DlgInstance> instance(new DlgInstance(context, Handle<Dlg>(), DlgObjID(start)));
        instance->mEndCallbacks.AddCallbackBase(new FunctionImpl<void(int)>(&OnEnded));
        instance->Init();
        return instance;
    }
    static void OnEnded(int id) { sEnded.push_back(id); }
    // Adds the end recorder to an executor's instance.
    static void WatchEnd(const Ptr<DlgInstance>& instance) {
        ASSERT_TRUE(instance);
        instance->mEndCallbacks.AddCallbackBase(new FunctionImpl<void(int)>(&OnEnded));
    }
    static Flags Handling(int32_t bits) { return Flags(bits); }
    std::string Log() const {
        std::string text;
        for (const std::string& entry : mLog) text += (text.empty() ? "" : ",") + entry;
        return text;
    }

    static inline std::vector<int> sEnded;
    std::vector<std::string> mLog;
    ConsoleBase mConsole;
    DlgConsoleLines mLines;
    ConsoleBase* mpPreviousConsole = nullptr;
};
