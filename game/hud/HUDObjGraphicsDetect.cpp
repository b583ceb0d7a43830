/*
 * Shows a panel while the subject reports graphics detection and turns its spinner by the frame
 * time. Both controls are looked up once under the layout's root; either may be null, and the
 * update checks each before use.
 */
#include "game/hud/HUDObjGraphicsDetect.h"

#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlBase.h"
#include "game/track/HUDSubject.h"

#include <cmath>

namespace
{
constexpr const char* k_PREFIX = "hud.hud.ui.layout.";
constexpr float k_TWO_PI = 6.2831853f;
}

HUDObjGraphicsDetect::HUDObjGraphicsDetect(const char* name) : HUDObjBase(name, k_PREFIX, nullptr), m_angle(0.0f)
{
    if (m_pControl)
    {
        m_panel = m_pControl->FindFirstDecendantByHash(KeNameHash("gfxdetect"));
        m_spinner = m_pControl->FindFirstDecendantByHash(KeNameHash("spinload"));
    }
}

void HUDObjGraphicsDetect::OnUpdate(float dt)
{
    const unsigned int detecting = m_pSubject && m_pSubject->m_bGraphicsDetect ? 1u : 0u;
    if (m_panel)
        m_panel->m_uVisible = detecting;
    if (!detecting || !m_spinner)
        return;
    // Wrapping keeps the angle small however long detection runs: 6.2 plus a 0.1 second step is
    // 6.828, stored as 0.545.
    m_angle = std::fmod(m_angle + k_TWO_PI * dt, k_TWO_PI);
    // Written as a negation so that a NaN angle also restarts at 0.
    if (!(m_angle >= 0.0f))
        m_angle = 0.0f;
    m_spinner->m_localTransform.m_fRotation = m_angle;
    m_spinner->m_localTransform.m_uDirty = 1;
    m_spinner->m_uRotationAnimating = 0;
}
