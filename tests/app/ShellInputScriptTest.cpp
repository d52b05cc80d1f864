// The engine booted in-process as the shipped shell boots it, with a game script that builds an input
// mapping through the input script functions and reads what a key pressed in the window brings it.
#include <SDL.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/GameEngineEntry.h"
#include "input/InputMapper.h"
#include "platform/sdl/Application_SDL.h"
#include "platform/sdl/ShellHelpers.h"
#include "resource/ObjCacheMgr.h"
#include "script/ScriptManager.h"
#include "ShellTestSupport.h"

namespace {

using shelltest::Eval;

struct InputRun {
    int frame = 0;
    int pressFrame = 0;
    int releaseFrame = 0;
    bool loaded = false;
    std::string active;
    std::string code, type, controller, name, held, mappers;
    std::string heldAfterRelease;
};
InputRun* gInputRun = nullptr;

void PushSpace(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = SDLK_SPACE;
    EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// The engine's own step, then the test's action: hand the game its input map and run its script, press
// space, read what the script saw while the key was down, release it, quit.
int LoopThenPlay() {
    const int result = Application_SDL::RealEngine().loop();
    InputRun& run = *gInputRun;
    ++run.frame;
    if (run.frame == 1) {
        // The game's input map, loaded as a resource is: the script names it "shellinput".
        const MetaClassDescription* type = MetaClassDescription_Typed<InputMapper>::GetMetaClassDescription();
        auto* mapper = static_cast<InputMapper*>(type->New());
        mapper->mName = "shellinput.imap";
        ObjCacheMgr::spGlobalObjCache->AddCachedObject(ResourceAddress(Symbol("shellinput.imap")), mapper, type);
        run.loaded = ScriptManager::DoLoad(String("ShellInput.lua"));
        Eval("ShellInputSetUp('shellinput')");
        run.active = Eval("return tostring(shellInput.active)");
        PushSpace(SDL_KEYDOWN);
        run.pressFrame = run.frame;
    } else if (run.releaseFrame == 0 && Eval("return tostring(shellInput.code)") != "nil") {
        run.code = Eval("return shellInput.code");
        run.type = Eval("return shellInput.type");
        run.controller = Eval("return shellInput.controller");
        run.name = Eval("return shellInput.name");
        run.held = Eval("return tostring(shellInput.held)");
        run.mappers = Eval("return shellInput.mappers");
        PushSpace(SDL_KEYUP);
        run.releaseFrame = run.frame;
    } else if (run.releaseFrame != 0 && run.frame > run.releaseFrame + 1) {
        run.heldAfterRelease = Eval("return tostring(InputPCIsVKeyPressed(32))");
        GameEngine_RequestQuit();
    }
    if (run.frame > 600) GameEngine_RequestQuit();  // a broken run ends rather than hangs
    return result;
}

class ShellInputScriptTest : public shelltest::ShellBootTest {};

TEST_F(ShellInputScriptTest, AGameScriptBuildsAMappingAndReadsTheKeyPressedInTheWindow) {
    InputRun run;
    gInputRun = &run;
    ASSERT_EQ(shelltest::RunShell(&LoopThenPlay), 0);
    gInputRun = nullptr;

    ASSERT_TRUE(run.loaded);
    EXPECT_EQ(run.active, "true");
    ASSERT_NE(run.releaseFrame, 0) << "the key never reached the script";
    // The space bar as the mapping the script built sees it: a key press, from the keyboard (no
    // controller), named by the code table, held down while the script ran, from the one active map.
    EXPECT_EQ(run.code, "32");
    EXPECT_EQ(run.type, "0");
    EXPECT_EQ(run.controller, "-1");
    EXPECT_EQ(run.name, "Space Bar");
    EXPECT_EQ(run.held, "true");
    EXPECT_EQ(run.mappers, "shellinput.imap");
    EXPECT_EQ(run.heldAfterRelease, "false");
}

}  // namespace
