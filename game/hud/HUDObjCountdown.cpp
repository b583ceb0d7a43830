/*
 * While active, slides the countdown control across the canvas once per second of m_time,
 * publishes the matching text as a dynamic string and tells the subject of each new whole second
 * slightly after the screen shows it.
 */
#include "game/hud/HUDObjCountdown.h"

#include "engine/app/KeExposedVarsCurveVariable.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/HUDKeys.h"
#include "game/track/HUDSubject.h"

#include <algorithm>
#include <cmath>

namespace
{
const float k_CURVE[10] = {-0.1f, 0.53f, 0.93f, 1.0f, 1.0f, 1.0f, 1.0f, 1.2f, 1.55f, 2.1f};
KeExposedVarsCurveVariable s_curve("Game/HUD/Countdown/Curve", 10, k_CURVE, 0.0f, 1.0f);

constexpr const char* k_PREFIX = "hud.hud.ui.layout.";
// The curve is in halves of the 1280-wide canvas.
constexpr float k_HALF_CANVAS = 1280.0f * 0.5f;
// The subject hears a value this long after the number on screen changed.
constexpr float k_CALL_DELAY = 0.1f;
}  // namespace

HUDObjCountdown::HUDObjCountdown(const char* name)
    : HUDObjBase(name, k_PREFIX, nullptr), m_countdownObj(Find("countdown_obj")), m_time(0.0f), m_lastSecond(-1),
      m_active(0)
{
}

float HUDObjCountdown::EvaluateCurve(float x)
{
    return s_curve.m_value.SmoothLookup(x);
}

void HUDObjCountdown::OnReset()
{
    m_lastSecond = -1;
    m_active = 0;
    m_text.IntDeleteAll();
    // The published string is cleared too, because OnUpdate returns early while inactive and would
    // leave the old text standing.
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(HUDKeys::COUNTDOWN_TEXT, g_pKeUIManager->m_emptyText.GetText());
}

void HUDObjCountdown::OnUpdate(float)
{
    if (!m_active)
        return;
    const float t = m_time;
    if (m_countdownObj)
    {
        // Time runs down, so f climbs toward 1 within each second: 2.75 gives 0.25, and 2.0 gives
        // 1.
        const float f = 1.0f - (t - std::floor(t));
        m_countdownObj->m_localTransform.m_fPositionX =
            EvaluateCurve(f) * k_HALF_CANVAS - m_countdownObj->m_localTransform.m_fPivotX;
        m_countdownObj->m_localTransform.m_uDirty = 1;
        m_countdownObj->m_uPositionAnimating = 0;
    }
    // Rounding up shows 3 for 2.2 and 1 for 0.4; 0 and below show the go text, and above 3 the
    // text is empty.
    const float whole = std::ceil(t);
    if (t < 0.0f || whole == 0.0f)
    {
        if (g_pKeUIManager)
            m_text = g_pKeUIManager->GetTableString(HUDKeys::GO_TEXT);
    }
    else if (whole <= 3.0f)
        m_text.Sprintf("%d", int(whole));
    else
        m_text.IntDeleteAll();
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(HUDKeys::COUNTDOWN_TEXT, m_text.GetText());

    // The race flow starts at 5.2; a larger time is held at a value an int keeps.
    const float heard = std::min(t + k_CALL_DELAY, 1.0e6f);
    // At 1.95 the screen already shows 2 but 2.05 still rounds up to 3; at 1.85 the subject hears
    // 2. Negative times read as 0, which keeps the unsigned conversion valid.
    const int k = heard >= 0.0f ? int(std::ceil(heard)) : 0;
    // k is never -1, so the first active update after a reset always reports.
    if (k != m_lastSecond)
    {
        if (m_pSubject)
            m_pSubject->OnCountdownTime(unsigned(k));
        m_lastSecond = k;
    }
}
