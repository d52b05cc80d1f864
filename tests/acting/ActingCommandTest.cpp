#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ActingCommandFixture.h"
#include "acting/ActingCommand.h"
#include "scene/Agent.h"

namespace {

class ActingCommandTest : public ActingCommandFixture {};

std::map<std::string, std::string> Params(const ActingCommand& c) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : c.mParameters) out[S(key)] = S(value);
    return out;
}

TEST_F(ActingCommandTest, PhrasesParseIntoKindActionAndParameters) {
    struct Case {
        const char* mpPhrase;
        bool mbValid;
        int mAction, mCommand;
        std::map<std::string, std::string> mParams;
    };
    const Case cases[] = {
        {"look at cam", true, 1, 0, {{"looktarget", "cam"}}},
        {"pause", true, 3, 2, {}},
        {"pause 2", true, 3, 2, {{"pausetime", "2"}}},
        {"Pause 2", false, 3, 0, {}},
        {"immediately", true, 3, 2, {{"pausetime", "0"}}},
        {"silent 3.5", true, 3, 3, {{"linelength", "3.5"}}},
        {"s 3.5", true, 3, 3, {{"linelength", "3.5"}}},
        {"silent", true, 3, 3, {}},
        {"stop", true, 3, 1, {}},
        {"stop look", true, 1, 1, {}},
        {"look stop", true, 1, 0, {}},
        {"alias 12", true, 3, 4, {{"aliasid", "12"}}},
        {"alias", false, 3, 4, {}},
        {"Intensity:2", true, 0, 0, {{"intensity", "2"}}},
        {"Intensity", true, 0, 0, {{"intensity", ""}}},
        {"look at cam xyz", true, 1, 0, {{"looktarget", "cam"}}},
        {",, look,,at  cam ,", true, 1, 0, {{"looktarget", "cam"}}},
        {"very", false, 3, 0, {{"natlangmod", "very"}}},
        {"", false, 3, 0, {}},
        {"xyz", false, 3, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpPhrase);
        ActingCommand command;
        EXPECT_EQ(command.Interpret(c.mpPhrase, "bob"), c.mbValid);
        EXPECT_EQ(command.mbValid, c.mbValid);
        EXPECT_EQ(command.mAction, c.mAction);
        EXPECT_EQ(command.mCommand, c.mCommand);
        EXPECT_EQ(Params(command), c.mParams);
        EXPECT_EQ(S(command.mActor), "bob");
    }
}

TEST_F(ActingCommandTest, GameActorsAndPaletteClassesOfTheActorsGuides) {
    UseBobMap();
    ActingCommand spoken("Bob angry", "ann");
    EXPECT_TRUE(spoken.mbValid);
    EXPECT_EQ(S(spoken.mActor), "BOB");
    EXPECT_EQ(spoken.mAction, ActingCommand::eActionAct);
    EXPECT_EQ(Params(spoken),
              (std::map<std::string, std::string>{{"palclass", "angry"}, {"stylename", "BOB"}}));

    ActingCommand body("body-happy", "BOB");
    EXPECT_TRUE(body.mbValid);
    EXPECT_EQ(Params(body),
              (std::map<std::string, std::string>{{"palclass", "body-happy"}, {"stylename", "BOB-body"}}));

    ActingCommand look("look at bob", "ann");
    EXPECT_EQ(Params(look), (std::map<std::string, std::string>{{"looktarget", "BOB"}}));

    // No class is found without a speaker; the literal token records an empty style name.
    ActingCommand unspoken("angry", "");
    EXPECT_FALSE(unspoken.mbValid);
    ActingCommand literal("palclass", "nobody");
    EXPECT_EQ(Params(literal),
              (std::map<std::string, std::string>{{"palclass", "palclass"}, {"stylename", ""}}));
}

TEST_F(ActingCommandTest, NamesOfSeveralWordsAreFoundThroughPendingPhrases) {
    auto* map = new AgentMap();
    Add(*map, "Bob", "BOB").mazGuides.insert(String("bob.style"));
    UseMaps(map, nullptr);
    Cache("bob.style", MakeGuide({"sad face", "big happy grin"}));
    for (const char* phrase : {"sad face", "big happy grin", "x big happy grin"}) {
        SCOPED_TRACE(phrase);
        ActingCommand command(phrase, "BOB");
        EXPECT_TRUE(command.mbValid);
        EXPECT_EQ(Params(command)["stylename"], "BOB");
    }
}

// A phrase splits the same at any length up to the limit; past it the phrase is refused before a word of it
// is classified.
TEST_F(ActingCommandTest, LongPhrasesSplitUpToTheLimitAndLongerAreRefused) {
    for (const size_t length : {ActingCommand::kMaxCommandLength, ActingCommand::kMaxCommandLength + 1, size_t(600)}) {
        SCOPED_TRACE(length);
        std::string phrase = "look at";
        while (phrase.size() + 5 + 4 <= length) phrase += " ,xyz";
        while (phrase.size() + 4 < length) phrase += ",";
        phrase += " cam";
        ASSERT_EQ(phrase.size(), length);
        const uint64_t calls = ActingCommand::ClassifierCalls();
        ActingCommand command(String(phrase.c_str()), "bob");
        const bool fits = length <= ActingCommand::kMaxCommandLength;
        EXPECT_EQ(command.mbValid, fits);
        EXPECT_EQ(Params(command)["looktarget"], fits ? "cam" : "");
        EXPECT_EQ(ActingCommand::ClassifierCalls() == calls, !fits);
    }
}

TEST_F(ActingCommandTest, TheClassifierTokens) {
    UseBobMap();
    struct Case {
        const char* mpWord;
        const char* mpActor;
        const char* mpToken;
    };
    const Case cases[] = {
        {"Look", "", "look"},
        {"LOOKING", "", "look"},
        {"LookAtBob", "", "look"},
        {"lookat", "", "lookat"},
        {"Acting", "", "act"},
        {"STOP", "", "stop"},
        {"S", "", "silent"},
        {"silent", "", "silent"},
        {"Very", "", "natlangmod"},
        {"in", "", "preposition"},
        {"Towards", "", "preposition"},
        {"2", "", "float"},
        {"-3.5", "", "float"},
        {"2abc", "", "float"},
        {"0", "", "float"},
        {".0", "", "float"},
        {"0.0", "", "float"},
        {"inf", "", "float"},
        {"nan", "", "float"},
        {"00", "", "00"},
        {"0.00", "", "0.00"},
        {"0.0000001", "", "0.0000001"},
        {"Intensity5", "", "intensity"},
        {"bob", "BOB", "actor"},
        {"angry", "BOB", "palclass"},
        {"angry", "", "angry"},
        {"ANGRY", "bob", "palclass"},
        {"face-happy", "BOB", "palclass"},
        {"body-angry", "BOB", "body-angry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWord);
        ActingCommand command;
        command.mActor = c.mpActor;
        String token;
        ActingCommand::CBDFAPreTranslate(c.mpWord, token, &command);
        EXPECT_EQ(S(token), c.mpToken);
    }
}

// A live agent's name (any case) classifies as an agent and is looked at as written; a game actor of the same
// name stays an actor (written upper-case); once the agent is freed the word is plain again.
TEST_F(ActingCommandTest, ALiveAgentsNameIsAnAgentUnlessItIsAGameActor) {
    UseBobMap();
    Ptr<Agent> lamp = Agent::AllocateAgent(String("Lamp"), nullptr);
    Ptr<Agent> bob = Agent::AllocateAgent(String("Bob"), nullptr);
    ASSERT_TRUE(lamp && bob);
    struct Case {
        const char* mpWord;
        const char* mpToken;
    };
    for (const Case& c : {Case{"Lamp", "agent"}, Case{"LAMP", "agent"}, Case{"bob", "actor"}}) {
        SCOPED_TRACE(c.mpWord);
        ActingCommand command;
        String token;
        ActingCommand::CBDFAPreTranslate(c.mpWord, token, &command);
        EXPECT_EQ(S(token), c.mpToken);
    }
    ActingCommand look("look at lamp", "ann");
    EXPECT_TRUE(look.mbValid);
    EXPECT_EQ(look.mAction, ActingCommand::eActionLook);
    EXPECT_EQ(Params(look), (std::map<std::string, std::string>{{"looktarget", "lamp"}}));
    ActingCommand actor("look at bob", "ann");
    EXPECT_EQ(Params(actor), (std::map<std::string, std::string>{{"looktarget", "BOB"}}));

    Agent::FreeAgent(lamp);
    Agent::FreeAgent(bob);
    ActingCommand command;
    String token;
    ActingCommand::CBDFAPreTranslate("Lamp", token, &command);
    EXPECT_EQ(S(token), "Lamp");
}

TEST_F(ActingCommandTest, ParametersConvertAndAbsentOnesLeaveTheOutput) {
    ActingCommand command;
    command.mParameters[String("pausetime")] = String("2.5");
    command.mParameters[String("word")] = String("abc");
    int i = 7;
    unsigned u = 7;
    float f = 0;
    String s;
    EXPECT_TRUE(command.GetParameterByName(String("pausetime"), i));
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(command.GetParameterByName(String("pausetime"), u));
    EXPECT_EQ(u, 2u);
    EXPECT_TRUE(command.GetParameterByName(String("pausetime"), f));
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_TRUE(command.GetParameterByName(String("word"), i));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(command.GetParameterByName(String("word"), s));
    EXPECT_EQ(S(s), "abc");
    i = 7;
    EXPECT_FALSE(command.GetParameterByName(String("PauseTime"), i));
    EXPECT_FALSE(command.GetParameterByName(String("missing"), s));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(S(s), "abc");
}

TEST_F(ActingCommandTest, ABareStopMatchesStartsOfTheSameActor) {
    auto make = [](const char* actor, ActingCommand::CommandT kind, ActingCommand::ActionT action,
                   std::initializer_list<std::pair<const char*, const char*>> params) {
        ActingCommand c;
        c.mActor = actor;
        c.mCommand = kind;
        c.mAction = action;
        for (const auto& [k, v] : params) c.mParameters[String(k)] = String(v);
        return c;
    };
    using C = ActingCommand;
    const C start =
        make("BOB", C::eCommandStart, C::eActionAct, {{"palclass", "happy"}, {"stylename", "BOB"}});
    const C bareStop = make("bob", C::eCommandStop, C::eActionNone, {});
    EXPECT_TRUE(bareStop.IsCompatibleWith(start));
    EXPECT_TRUE(start.IsCompatibleWith(bareStop));
    EXPECT_FALSE(make("ann", C::eCommandStop, C::eActionNone, {}).IsCompatibleWith(start));
    EXPECT_FALSE(make("BOB", C::eCommandStop, C::eActionAct, {{"palclass", "sad"}}).IsCompatibleWith(start));
    EXPECT_TRUE(make("BOB", C::eCommandStop, C::eActionAct, {{"palclass", "happy"}}).IsCompatibleWith(start));
    EXPECT_FALSE(make("BOB", C::eCommandStop, C::eActionLook, {}).IsCompatibleWith(start));
    EXPECT_FALSE(bareStop.IsCompatibleWith(bareStop));
    EXPECT_FALSE(start.IsCompatibleWith(start));
    for (C::CommandT kind : {C::eCommandPause, C::eCommandSilent, C::eCommandAlias})
        EXPECT_TRUE(make("Bob", kind, C::eActionNone, {}).IsCompatibleWith(start));
}

TEST_F(ActingCommandTest, TheAutomatonHasItsStatesAndTransitions) {
    DFA<String>& dfa = ActingCommand::GetCommandDFA();
    EXPECT_EQ(&dfa, &ActingCommand::GetCommandDFA());
    EXPECT_EQ(dfa.mStates.size(), 20u);
    size_t transitions = 0;
    for (const auto& [name, state] : dfa.mStates) transitions += state.mTransitions.size();
    EXPECT_EQ(transitions, 44u);
    EXPECT_EQ(S(dfa.mStartState), "START");
}

TEST_F(ActingCommandTest, TheRuntimeSetLivesUntilShutdown) {
    Handle<PropertySet> first = Acting::GetRuntimeProps();
    ASSERT_NE(first.GetObject(), nullptr);
    first.GetObject()->SetKeyValue<bool>(Symbol("apply conflict to all"), true);
    EXPECT_EQ(Acting::GetRuntimeProps().GetObject(), first.GetObject());
    Acting::ClearRuntimeProps();
    EXPECT_TRUE(Acting::GetRuntimeProps().GetObject()->GetKeyMap().Empty());
    first = Handle<PropertySet>();
    Acting::Shutdown();
    EXPECT_EQ(Acting::spRuntimeProps, nullptr);
    EXPECT_NE(Acting::GetRuntimeProps().GetObject(), nullptr);
}

}  // namespace
