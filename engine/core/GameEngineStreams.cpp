#include "core/GameEngineInternal.h"
#include "stream/DataStreamContainer.h"

void GameEngineInternal::InitializeContainerCache() {
    DataStreamContainer::InitializeCache();
}

void GameEngineInternal::ShutdownContainerCache() {
    DataStreamContainer::ShutdownCache();
}
