#include "game/hud/GlobalUIFadeScreen.h"

#include "game/hud/GlobalUIScreenNames.h"

GlobalUIFadeScreen::GlobalUIFadeScreen(const char* name)
    : HUDObjBase(name, GlobalUIScreenNames::k_LAYOUT_PREFIX, nullptr), m_fade(0.0f, 0.0f, 6000.0f)
{
}

void GlobalUIFadeScreen::UpdateFade(float dt)
{
    m_fade.Update(dt);
    // Target and alpha move together, so the base's own ramp never acts here.
    SetTargetAlpha(m_fade.m_fCurrent, 1);
}
