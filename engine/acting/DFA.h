#pragma once

#include "containers/Map.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

template <class T>
class DFA;

// A deterministic automaton over text tokens: named states, each mapping token texts to the name of the
// next state, optionally accepting, optionally calling a function whenever a transition enters it. An
// optional pre-translation function rewrites each token before it is looked up.
//
// Nothing here reports an error: a current state that is not in the table, or a token without a
// transition, leaves the automaton as it was and makes ProcessInputToken answer false. No lock: one
// thread builds and drives an automaton.
template <>
class DFA<String> {
public:
    using EnterFunction = void (*)(const String& token, void* userData);
    using PreTranslateFunction = void (*)(const String& token, String& translated, void* userData);

    // One named state. A default state has no transitions, an empty name, is not accepting and has no
    // entry function. Copies copy the transitions, the name, the flag and the function.
    template <class U>
    class State {
    public:
        static constexpr char kMetaTypeName[] = "DFA<String>::State<String>";

        State() = default;

        Map<U, U> mTransitions;  // token -> name of the next state (one next state per token)
        U mName;
        bool mbAccepting = false;
        EnterFunction mpOnEnter = nullptr;
    };

    // An empty table, empty start and current states, not accepting, no pre-translation.
    DFA();
    DFA(const DFA&) = delete;
    DFA& operator=(const DFA&) = delete;

    // Current state := start state; the accepting flag becomes that state's (false when it does not exist).
    void Reset();
    // Adds a state with no transitions; does nothing when a state of that name exists (it keeps its
    // flag and function).
    void AddState(const String& name, bool accepting, EnterFunction onEnter);
    // In state `from`, maps `token` to `to`, replacing an earlier mapping of that token. The target need
    // not exist yet. Nothing changes when there is no state `from`.
    void AddTransition(const String& from, const String& token, const String& to);
    // Moves along the transition of `token` (after pre-translation) from the current state; true when
    // one was taken. Entering a state that exists sets the accepting flag from it and calls its entry
    // function with the untranslated token; entering a missing one clears the flag and calls nothing.
    bool ProcessInputToken(const String& token);

    Map<String, State<String>> mStates;
    String mCurState;
    String mStartState;
    bool mbInAcceptingState = false;
    PreTranslateFunction mpPreTranslate = nullptr;
    void* mpUserData = nullptr;  // handed to the functions, never read here

private:
    // Takes the transition of `key` out of `current`; the entry function gets `token`.
    bool Advance(const State<String>& current, const String& key, const String& token);
};
