#include "acting/DFA.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "reflection/MetaClassDescription_Typed.h"

namespace {

// What the entry functions saw, in order: "<state>:<token>".
struct EnterLog {
    std::vector<std::string> mCalls;
};

void EnterA(const String& token, void* user) {
    static_cast<EnterLog*>(user)->mCalls.push_back(std::string("a:") + token.c_str());
}
void EnterB(const String& token, void* user) {
    static_cast<EnterLog*>(user)->mCalls.push_back(std::string("b:") + token.c_str());
}
void TranslateToWord(const String&, String& out, void*) {
    out = "word";
}

struct AutomatonCase {
    const char* mName;
    std::function<void(DFA<String>&)> mBuild;  // states, transitions, start state, then a reset
    std::vector<const char*> mTokens;
    std::vector<bool> mTaken;  // ProcessInputToken's answers
    const char* mFinalState;
    bool mAccepting;
    std::vector<std::string> mEntered;
};

void AddTwoStates(DFA<String>& dfa) {
    dfa.AddState("start", false, nullptr);
    dfa.AddState("a", true, &EnterA);
    dfa.mStartState = "start";
}

const AutomatonCase kCases[] = {
    {"FreshAutomatonRejectsEverything", [](DFA<String>&) {}, {"x", ""}, {false, false}, "", false, {}},
    {"TakesATransitionAndCallsTheEntryFunction",
     [](DFA<String>& d) {
         AddTwoStates(d);
         d.AddTransition("start", "go", "a");
     },
     {"go"},
     {true},
     "a",
     true,
     {"a:go"}},
    {"UnknownTokenChangesNothing",
     [](DFA<String>& d) {
         AddTwoStates(d);
         d.AddTransition("start", "go", "a");
     },
     {"Go", "go"},
     {false, true},
     "a",
     true,
     {"a:go"}},
    {"SecondAddStateKeepsTheFirstFlagAndFunction",
     [](DFA<String>& d) {
         AddTwoStates(d);
         d.AddState("a", false, &EnterB);
         d.AddTransition("start", "go", "a");
     },
     {"go"},
     {true},
     "a",
     true,
     {"a:go"}},
    {"SecondTransitionOnATokenReplacesTheTarget",
     [](DFA<String>& d) {
         AddTwoStates(d);
         d.AddState("b", false, &EnterB);
         d.AddTransition("start", "go", "a");
         d.AddTransition("start", "go", "b");
     },
     {"go"},
     {true},
     "b",
     false,
     {"b:go"}},
    {"PreTranslationLooksUpTheTranslatedTokenAndEntersWithTheOriginal",
     [](DFA<String>& d) {
         AddTwoStates(d);
         d.AddTransition("start", "word", "a");
         d.AddTransition("a", "word", "a");
         d.mpPreTranslate = &TranslateToWord;
     },
     {"anything", "else"},
     {true, true},
     "a",
     true,
     {"a:anything", "a:else"}},
    {"TransitionToAMissingStateClearsAcceptingThenRejects",
     [](DFA<String>& d) {
         AddTwoStates(d);
         d.AddTransition("start", "go", "a");
         d.AddTransition("a", "away", "nowhere");
     },
     {"go", "away", "go"},
     {true, true, false},
     "nowhere",
     false,
     {"a:go"}},
    {"TransitionFromAMissingStateIsNotAdded",
     [](DFA<String>& d) {
         AddTwoStates(d);
         d.AddTransition("ghost", "go", "a");
     },
     {"go"},
     {false},
     "start",
     false,
     {}},
    {"ResetTakesTheStartStatesAcceptingFlag",
     [](DFA<String>& d) {
         AddTwoStates(d);
         d.mStartState = "a";
     },
     {},
     {},
     "a",
     true,
     {}},
};

class AutomatonTable : public testing::TestWithParam<AutomatonCase> {};

TEST_P(AutomatonTable, Runs) {
    const AutomatonCase& c = GetParam();
    DFA<String> dfa;
    EnterLog log;
    dfa.mpUserData = &log;
    c.mBuild(dfa);
    dfa.Reset();
    ASSERT_EQ(c.mTokens.size(), c.mTaken.size());
    for (size_t i = 0; i < c.mTokens.size(); ++i)
        EXPECT_EQ(dfa.ProcessInputToken(c.mTokens[i]), c.mTaken[i]) << "token " << i;
    EXPECT_STREQ(dfa.mCurState.c_str(), c.mFinalState);
    EXPECT_EQ(dfa.mbInAcceptingState, c.mAccepting);
    EXPECT_EQ(log.mCalls, c.mEntered);
}

INSTANTIATE_TEST_SUITE_P(DFA, AutomatonTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AutomatonCase>& info) { return info.param.mName; });

TEST(DFA, FreshAutomatonHasEmptyStatesAndIsNotAccepting) {
    DFA<String> dfa;
    EXPECT_TRUE(dfa.mCurState.empty());
    EXPECT_TRUE(dfa.mStartState.empty());
    EXPECT_FALSE(dfa.mbInAcceptingState);
    EXPECT_TRUE(dfa.mStates.empty());
}

// A transition from a state that does not exist adds nothing, not even the state.
TEST(DFA, TransitionFromAMissingStateAddsNoState) {
    DFA<String> dfa;
    AddTwoStates(dfa);
    dfa.AddTransition("ghost", "go", "a");
    EXPECT_EQ(dfa.mStates.size(), 2u);
    EXPECT_TRUE(dfa.mStates.find(String("ghost")) == dfa.mStates.end());
}

// A reset to a start state that does not exist leaves the automaton not accepting, whatever it was.
TEST(DFA, ResetToAMissingStartStateIsNotAccepting) {
    DFA<String> dfa;
    EnterLog log;
    dfa.mpUserData = &log;
    AddTwoStates(dfa);
    dfa.AddTransition("start", "go", "a");
    dfa.Reset();
    ASSERT_TRUE(dfa.ProcessInputToken("go"));
    ASSERT_TRUE(dfa.mbInAcceptingState);
    dfa.mStartState = "missing";
    dfa.Reset();
    EXPECT_FALSE(dfa.mbInAcceptingState);
}

TEST(DFA, ARepeatedTokenKeepsOneTransition) {
    DFA<String> dfa;
    dfa.AddState("s", false, nullptr);
    dfa.AddTransition("s", "t", "x");
    dfa.AddTransition("s", "t", "y");
    const auto& transitions = dfa.mStates.find(String("s"))->second.mTransitions;
    ASSERT_EQ(transitions.size(), 1u);
    EXPECT_STREQ(transitions.begin()->second.c_str(), "y");
}

TEST(DFA, StateDescriptionHasSizeAndLifecycleButNoMembers) {
    using State = DFA<String>::State<String>;
    MetaClassDescription* d = MetaClassDescription_Typed<State>::GetMetaClassDescription();
    EXPECT_STREQ(d->mpTypeName, "DFA<String>::State<String>");
    EXPECT_EQ(d->mClassSize, sizeof(State));
    EXPECT_EQ(d->mpFirstMember, nullptr);
    ASSERT_NE(d->mpTypedOps, nullptr);
    // The copy-construct slot copies every field.
    State source;
    source.mName = "n";
    source.mbAccepting = true;
    source.mpOnEnter = &EnterA;
    source.mTransitions[String("t")] = String("u");
    alignas(State) unsigned char storage[sizeof(State)];
    d->CopyConstruct(storage, &source);
    auto* copy = reinterpret_cast<State*>(storage);
    EXPECT_STREQ(copy->mName.c_str(), "n");
    EXPECT_TRUE(copy->mbAccepting);
    EXPECT_EQ(copy->mpOnEnter, &EnterA);
    EXPECT_EQ(copy->mTransitions.size(), 1u);
    d->Destroy(storage);
}

}  // namespace
