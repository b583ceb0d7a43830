/*
 * Blinks a banner text and turns its exit event into a request to leave for the main menu.
 * OnUpdate keeps a timer within one flash period and sets the text's visibility from it, while
 * OnTouch acts only when a race world exists.
 */
#include "game/hud/HUDObjAttractMode.h"

#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlBase.h"
#include "game/hud/HUDLink.h"

#include <cmath>

namespace
{
KeExposedVarsF32Variable s_flash("Game/HUD/Attract/Flash", 1.0f, 0.0f, 0.0f, 0.0f);
constexpr const char* k_PREFIX = "hud.hud.ui.layout.";
}

HUDObjAttractMode::HUDObjAttractMode(const char* name) : HUDObjBase(name, k_PREFIX, nullptr), m_flashTimer(0.0f)
{
    // Stays null when the layout has no "txt", so OnUpdate tests it.
    if (m_pControl)
        m_text = m_pControl->FindFirstDecendantByHash(KeNameHash("txt"));
}

void HUDObjAttractMode::OnUpdate(float dt)
{
    const float period = s_flash.m_value;
    unsigned int visible = 1;
    // The variable's declared range is 0 to 0, so a period of 0 (or less, or
    // not a number) must show the text steadily rather than reduce for ever.
    if (period > 0.0f && std::isfinite(period))
    {
        m_flashTimer += dt;
        // Wraps instead of restarting, which keeps the rhythm: 1.3 s in a period of 1 becomes 0.3,
        // visible. The negated test also catches a timer that is not a number.
        if (m_flashTimer > period || !(m_flashTimer >= 0.0f))
            m_flashTimer = std::isfinite(m_flashTimer) ? std::fmod(m_flashTimer, period) : 0.0f;
        if (m_flashTimer < 0.0f)
            m_flashTimer = 0.0f;
        visible = m_flashTimer < period * 0.5f ? 1u : 0u;
    }
    if (m_text)
        m_text->m_uVisible = visible;
}

void HUDObjAttractMode::OnTouch(const KeUITouch&, KeUIControlBase*, unsigned int event)
{
    if (event != KeNameHashConst("exit"))
        return;
    if (HUDLink* world = HUDLink::GetWorld())
        world->QueueQuitToMainMenu();
}
