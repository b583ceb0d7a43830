/*
 * Maps the layout's two touch events to a camera type, hands it to the HUD link and raises
 * m_chosen, which stays 1 until OnReset clears it.
 */
#include "game/hud/HUDObjCameraSelect.h"

#include "engine/core/KeNameHash.h"
#include "game/hud/HUDLink.h"

namespace
{
constexpr const char* k_PREFIX = "hud.hud.ui.layout.";
}

HUDObjCameraSelect::HUDObjCameraSelect(const char* name) : HUDObjBase(name, k_PREFIX, nullptr), m_chosen(0)
{
}

void HUDObjCameraSelect::OnReset()
{
    m_chosen = 0;
    if (HUDLink* world = HUDLink::GetWorld())
        world->BlendToChosenCamera(1.75f);
}

void HUDObjCameraSelect::ChangeCameraType(unsigned int type)
{
    HUDLink* world = HUDLink::GetWorld();
    if (!world)
        return;
    // The blend call carries only a duration, so the type has to be stored before it.
    world->SetChosenCamera(type);
    world->BlendToChosenCamera(1.0f);
}

void HUDObjCameraSelect::OnTouch(const KeUITouch&, KeUIControlBase*, unsigned int event)
{
    if (event == KeNameHashConst(k_CHASE_EVENT))
        ChangeCameraType(1);
    else if (event == KeNameHashConst(k_TOP_EVENT))
        ChangeCameraType(0);
    else
        return;
    m_chosen = 1;
}
