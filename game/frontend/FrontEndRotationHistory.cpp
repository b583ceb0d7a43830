/*
 * Measures how fast a drag was turning something, and reads the drag itself from the touches.
 * Samples are kept oldest first and dropped once too old, and GetSpeed divides the angle they
 * cover by the age of the first one.
 */
#include "game/frontend/FrontEndRotationHistory.h"

#include "engine/app/KeApp.h"
#include "engine/ui/KeUIManager.h"

#include <cmath>

namespace
{
constexpr float k_PI = 3.14159265f;
constexpr float k_TWO_PI = 6.2831853f;
}  // namespace

void FrontEndRotationHistory::Add(float angle)
{
    m_samples.Add(Sample{angle, 0.0f});
}

void FrontEndRotationHistory::Age(float dt)
{
    unsigned int kept = 0;
    for (unsigned int i = 0; i < m_samples.GetCount(); ++i)
    {
        Sample sample = m_samples[i];
        sample.m_fAge += dt;
        // Kept samples slide down in place; their order must hold, as GetSpeed takes the first as
        // the oldest.
        if (sample.m_fAge <= k_SECONDS)
            m_samples[kept++] = sample;
    }
    m_samples.SetCount(kept);
}

float FrontEndRotationHistory::GetSpeed() const
{
    if (m_samples.GetCount() < 2)
        return 0.0f;
    const Sample& oldest = m_samples[0];
    const float newest = m_samples[m_samples.GetCount() - 1].m_fAngle;
    float from = oldest.m_fAngle;
    // Angles may wrap at half a turn: from 3.0 to -3.0 the start becomes about -3.283, a turn of
    // 0.283 and not -6.
    if (newest - from > k_PI)
        from += k_TWO_PI;
    else if (from - newest > k_PI)
        from -= k_TWO_PI;
    return oldest.m_fAge > 0.0f ? (newest - from) / oldest.m_fAge : 0.0f;
}

unsigned int FrontEndDrag::ReadHeld(float& outDx, float& outDy)
{
    outDx = 0.0f;
    outDy = 0.0f;
    unsigned int held = 0;
    for (unsigned int i = 0; g_pKeUIManager && i < g_pKeUIManager->m_touches.GetCount(); ++i)
    {
        const KeUITouch& touch = g_pKeUIManager->m_touches[i];
        if (touch.m_uType != KeUITouch::eType_Held)
            continue;
        held = 1;
        const float x = touch.m_fX - touch.m_fPrevX;
        const float y = touch.m_fY - touch.m_fPrevY;
        // Fingers are not added up: moves of 0.02 and -0.05 give -0.05.
        if (std::fabs(x) > std::fabs(outDx))
            outDx = x;
        if (std::fabs(y) > std::fabs(outDy))
            outDy = y;
    }
    // Stays 1 for a finger held still, with both moves at zero.
    return held;
}

float FrontEndDrag::ScreenAspect()
{
    if (g_pApp && g_pApp->m_fScreenWidthInches > 0.0f && g_pApp->m_fScreenHeightInches > 0.0f)
        return g_pApp->m_fScreenHeightInches / g_pApp->m_fScreenWidthInches;
    return 720.0f / 1280.0f;
}
