#pragma once

class SaveGameAgentWorld;

// The scene's agents as the saved-game manager sees them: GameEngine installs it with the agent modules
// (SaveGameAgentWorld::Install) and removes it at shutdown.
SaveGameAgentWorld* GetAgentSaveWorld();
