#include "mesh/LightProbe.h"

#include "mesh/LightGroup.h"

void LightProbe::Shutdown() {
    if (mpLightManager != nullptr) mpLightManager->RemoveLightProbe(this);
    mpLightManager = nullptr;
}
