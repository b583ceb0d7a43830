/*
 * Turns the touches of one update into driving levels. OnUpdate clears the levels and dims the
 * buttons, then OnTouch raises the touched ones again, so the code relies on OnUpdate running
 * before the touches are handed out. Button alpha shows a press, while the anchors' alpha carries
 * the separate fade for locked controls. The turbo button follows the subject's charge count and
 * swells when it rises.
 */
#include "game/hud/HUDObjControls.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"
#include "game/track/HUDSubject.h"
#include "game/vehicle/VehicleTurbo.h"

#include <algorithm>
#include <cmath>

namespace
{
KeExposedVarsF32Variable s_alphaOff("Game/HUD/Controls/Button Alpha Off", 0.25f, 0.0f, 1.0f, 0.01f);
KeExposedVarsF32Variable s_alphaOn("Game/HUD/Controls/Button Alpha On", 0.5f, 0.0f, 1.0f, 0.01f);
KeExposedVarsBoolVariable s_showButtons("Game/HUD/Controls/Show Buttons", true);

constexpr const char* k_PREFIX = "hud.hud.ui.layout.";
constexpr float k_PULSE_STILL = 2.0f;
constexpr float k_PULSE_RATE = 3.0f;      // pulse units a second: two swells in 2/3 s
constexpr float k_FADE_RATE = 4.0f;       // anchors' fade a second
constexpr float k_PI = 3.14159265f;

// Accepts null, so callers may pass a button the layout lacks. The animating flag is cleared with
// the write so that a colour animation under way does not replace the value.
void SetAlpha(KeUIControlBase* control, float alpha)
{
    if (!control)
        return;
    control->m_colour.c[3] = alpha;
    control->m_uColourAnimating = 0;
}
}  // namespace

HUDObjControls::HUDObjControls(const char* name)
    : HUDObjBase(name, k_PREFIX, nullptr), m_steer(0.0f), m_accelValue(0.0f), m_handBrakeValue(0.0f),
      m_brakeValue(0.0f), m_rearView(0.0f), m_rearViewTouch(0), m_turbo(0.0f), m_lastTurboCount(0xFFFFFFFFu),
      m_turboPulse(k_PULSE_STILL), m_controlsAlpha(1.0f)
{
    m_buttons.Init(m_pControl.Get());
}

HUDObjControls::~HUDObjControls() = default;

void HUDObjControls::OnEnabledChanged()
{
    // Options changed in the menus apply whenever the buttons appear.
    m_buttons.Init(m_pControl.Get());
}

void HUDObjControls::ResetFade()
{
    m_turboPulse = 1.0f;
    // Jumps straight to the value OnUpdate fades toward, so a reset shows no fade. Without a
    // subject the controls count as enabled.
    m_controlsAlpha = !m_pSubject || m_pSubject->m_bControlsEnabled ? 1.0f : 0.0f;
}

void HUDObjControls::OnReset()
{
    ResetFade();
}

void HUDObjControls::OnRestart()
{
    // The count a restart finds must never start a pulse.
    m_lastTurboCount = 0xFFFFFFFFu;
    ResetFade();
}

float HUDObjControls::GetPulseScale(float pulse)
{
    // The negated test also catches a NaN, which would otherwise reach the transform as a scale.
    if (!(pulse < k_PULSE_STILL))
        return 1.0f;
    // u in (0, 1]: each unit of progress is one swell up to 1.5 and back.
    float u = pulse;
    while (u > 1.0f)
        u -= 1.0f;
    // v climbs from 0 to 1 and falls back, and the sine rounds off its corners. Progress 0.25
    // gives v 0.5, k 0.5 and scale 1.25; progress 0.5 gives v 1 and the peak of 1.5; progress 1.25
    // repeats the value of 0.25.
    const float v = u <= 0.5f ? 2.0f * u : 2.0f - 2.0f * u;
    const float k = (std::sin((v - 0.5f) * k_PI) + 1.0f) * 0.5f;
    return 1.0f + 0.5f * k;
}

void HUDObjControls::OnUpdate(float dt)
{
    // A level lasts one update: a button held down has to send its event again each frame to stay
    // at 1.
    m_steer = m_accelValue = m_handBrakeValue = m_brakeValue = m_rearView = m_turbo = 0.0f;

    // -1 stands for no rear-view touch. The remembered id is dropped once no touch in the
    // manager's list carries it with a type up to eType_Held, so a later touch has to press the
    // area anew.
    if (m_rearViewTouch != -1)
    {
        bool down = false;
        if (g_pKeUIManager)
            for (unsigned int i = 0; i < g_pKeUIManager->m_touches.GetCount(); ++i)
            {
                const KeUITouch& t = g_pKeUIManager->m_touches[i];
                if (t.m_uId == unsigned(m_rearViewTouch) && t.m_uType <= KeUITouch::eType_Held)
                    down = true;
            }
        if (!down)
            m_rearViewTouch = -1;
    }

    const unsigned int show = s_showButtons.m_value ? 1u : 0u;
    for (KeUIControlBase* anchor : {m_buttons.m_anchorLeft.Get(), m_buttons.m_anchorRight.Get()})
        if (anchor)
            anchor->m_uVisible = show;

    // The turbo button is left out here because UpdateTurbo sets its alpha itself.
    for (KeUIControlBase* button : {m_buttons.m_brake.Get(), m_buttons.m_handBrake.Get(), m_buttons.m_accel.Get(),
                                    m_buttons.m_steerLeft.Get(), m_buttons.m_steerRight.Get()})
    {
        if (!button)
            continue;
        button->m_colour = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, s_alphaOff.m_value);
        button->m_uColourAnimating = 0;
    }

    UpdateTurbo(dt);

    const float target = !m_pSubject || m_pSubject->m_bControlsEnabled ? 1.0f : 0.0f;
    // The min and max stop the fade at the target however long the frame is. With dt 0.1 a lock
    // takes the alpha from 1 to 0.6, 0.2 and then 0.
    m_controlsAlpha = m_controlsAlpha < target ? std::min(m_controlsAlpha + k_FADE_RATE * dt, target)
                                               : std::max(m_controlsAlpha - k_FADE_RATE * dt, target);
    m_buttons.SetAnchorAlpha(m_controlsAlpha);
}

void HUDObjControls::UpdateTurbo(float dt)
{
    KeUIControlBase* use = m_buttons.m_use.Get();
    if (!use)
        return;
    const unsigned int n = m_pSubject ? m_pSubject->m_uTurboCount : 0u;
    // Only a rise starts the pulse, and it restarts one already running: 1 to 2 charges does, 2 to
    // 1 does not. After construction or a restart the stored count is the largest unsigned value,
    // so the first count read is merely remembered.
    if (n != 0 && n > m_lastTurboCount)
        m_turboPulse = 0.0f;
    m_lastTurboCount = n;
    if (KeUIControlBase* colour = m_buttons.m_useColour.Get())
    {
        const KeCoreColourF32T<0, 1, 2, 3>& c = VehicleTurbo::GetColour(n);
        colour->m_colour = KeUIControlBase::Colour(c.c[0], c.c[1], c.c[2], c.c[3]);
        colour->m_uColourAnimating = 0;
    }
    SetAlpha(use, s_alphaOff.m_value);
    use->m_uVisible = n != 0 ? 1u : 0u;
    // Progress is held at the still value, where GetPulseScale returns 1 until the next rise.
    if (m_turboPulse < k_PULSE_STILL)
        m_turboPulse = std::min(m_turboPulse + k_PULSE_RATE * dt, k_PULSE_STILL);
    const float scale = GetPulseScale(m_turboPulse);
    use->m_localTransform.m_fScaleX = use->m_localTransform.m_fScaleY = scale;
    use->m_localTransform.m_uDirty = 1;
    use->m_uScaleAnimating = 0;
}

void HUDObjControls::OnTouch(const KeUITouch& touch, KeUIControlBase*, unsigned int event)
{
    const float on = s_alphaOn.m_value;
    if (event == KeNameHashConst("steerleft"))
    {
        if (m_buttons.m_steerLeft)
        {
            SetAlpha(m_buttons.m_steerLeft.Get(), on);
            // Left is positive. Levels are assigned, not summed, so with both steering buttons
            // down the event handled last decides.
            m_steer = 1.0f;
        }
    }
    else if (event == KeNameHashConst("steerright"))
    {
        if (m_buttons.m_steerRight)
        {
            SetAlpha(m_buttons.m_steerRight.Get(), on);
            m_steer = -1.0f;
        }
    }
    else if (event == KeNameHashConst("accel"))
    {
        SetAlpha(m_buttons.m_accel.Get(), on);
        m_accelValue = 1.0f;
    }
    else if (event == KeNameHashConst("brake"))
    {
        SetAlpha(m_buttons.m_brake.Get(), on);
        m_brakeValue = 1.0f;
    }
    else if (event == KeNameHashConst("hbrake"))
    {
        SetAlpha(m_buttons.m_handBrake.Get(), on);
        m_handBrakeValue = 1.0f;
    }
    else if (event == KeNameHashConst("button_use"))
    {
        if (m_buttons.m_use)
        {
            SetAlpha(m_buttons.m_use.Get(), on);
            m_turbo = 1.0f;
        }
    }
    else if (event == KeNameHashConst(k_REAR_VIEW_PRESS))
        m_rearViewTouch = int(touch.m_uId);
    else if (event == KeNameHashConst(k_REAR_VIEW_HELD))
    {
        // Only the touch that pressed the area counts; a held event from a finger with another id
        // is ignored.
        if (m_rearViewTouch != -1 && unsigned(m_rearViewTouch) == touch.m_uId)
            m_rearView = 1.0f;
    }
}
