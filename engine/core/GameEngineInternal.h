#pragma once

// Helpers the engine's start-up and shutdown call from sources of their own. The container page cache
// sits in its own source because its header and the resource locations' header both declare the cache
// mode and cannot meet in one unit.
namespace GameEngineInternal {
void InitializeContainerCache();
void ShutdownContainerCache();
}  // namespace GameEngineInternal
