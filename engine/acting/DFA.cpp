#include "acting/DFA.h"

DFA<String>::DFA() : mStartState(String::EmptyString) {
    Reset();
}

void DFA<String>::Reset() {
    mCurState = mStartState;
    auto state = mStates.find(mStartState);
    mbInAcceptingState = state != mStates.end() && state->second.mbAccepting;
}

void DFA<String>::AddState(const String& name, bool accepting, EnterFunction onEnter) {
    if (mStates.find(name) != mStates.end()) return;
    State<String>& state = mStates[name];
    state.mName = name;
    state.mbAccepting = accepting;
    state.mpOnEnter = onEnter;
}

void DFA<String>::AddTransition(const String& from, const String& token, const String& to) {
    auto state = mStates.find(from);
    if (state == mStates.end()) return;
    state->second.mTransitions[token] = to;
}

bool DFA<String>::ProcessInputToken(const String& token) {
    auto current = mStates.find(mCurState);
    if (current == mStates.end()) return false;
    if (mpPreTranslate == nullptr) return Advance(current->second, token, token);
    String translated;
    mpPreTranslate(token, translated, mpUserData);
    return Advance(current->second, translated, token);
}

bool DFA<String>::Advance(const State<String>& current, const String& key, const String& token) {
    auto next = current.mTransitions.find(key);
    if (next == current.mTransitions.end()) return false;
    mCurState = next->second;
    auto entered = mStates.find(mCurState);
    if (entered == mStates.end()) {
        mbInAcceptingState = false;
        return true;
    }
    mbInAcceptingState = entered->second.mbAccepting;
    if (entered->second.mpOnEnter != nullptr) entered->second.mpOnEnter(token, mpUserData);
    return true;
}
