#include "game/frontend/FrontEndGameOptionsLink.h"

#include "game/flow/KeRacingGameApp.h"
#include "game/flow/World.h"

namespace
{
// Words of the product setup by switch (the view's effects as the world reads
// them; the options' own rows all follow the word the front-end options read).
const unsigned int k_SWITCH_WORDS[FrontEndUIOptionsData::SWITCH_COUNT] = {20, 9, 10, 16, 13, 13, 13, 13};

World* CurrentWorld()
{
    return g_pWorld;
}
}  // namespace

unsigned int FrontEndGameOptionsLink::GetSetupSwitch(FrontEndUIOptionsData::eSwitch which) const
{
    if (!KeRacingGameApp::ms_pInstance || which >= FrontEndUIOptionsData::SWITCH_COUNT)
        return GameLink::GetSetupSwitch(which);
    return KeRacingGameApp::ms_pInstance->m_setup.m_fValues[k_SWITCH_WORDS[which]] != 0.0f ? 1u : 0u;
}

unsigned int FrontEndGameOptionsLink::GetHasWorld() const
{
    return CurrentWorld() ? 1u : 0u;
}

void FrontEndGameOptionsLink::SetWorldCamera(unsigned int type)
{
    World* world = CurrentWorld();
    if (!world || !world->GetCamera() || type >= VehicleCamera::k_TYPE_COUNT)
        return;
    VehicleCamera& cameras = *world->GetCamera();
    cameras.SetDefaultType(VehicleCamera::eCameraType(type));
    // A race under way cuts to the new camera; the intro hands over to it by itself.
    const VehicleCamera::eCameraType current = cameras.GetCurrentType();
    if (world->GetIsLoaded() && !world->GetLoadFailed() && current != VehicleCamera::TYPE_INTRO &&
        current != VehicleCamera::TYPE_NONE)
    {
        cameras.SwitchTo(VehicleCamera::TYPE_DEFAULT, 1);
        cameras.Update(0.0f);
    }
}

void FrontEndGameOptionsLink::UpdateWorldSettings()
{
    if (World* world = CurrentWorld())
        world->UpdateSettings();
}
