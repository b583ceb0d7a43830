/*
 * Slides a banner in to the middle and later out to the right, driven by one countdown timer and a
 * mode. AnimateOn and AnimateOff fill the timer and set the mode, OnUpdate runs the timer down and
 * places the banner, and the mode falls back to still when time is up. The sound is found once at
 * construction, and AnimateOn plays it only if that worked.
 */
#include "game/hud/HUDObjFinish.h"

#include "engine/app/KeExposedVarsCurveVariable.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUIControlBase.h"
#include "game/hud/HUDLink.h"

namespace
{
const float k_CURVE[4] = {-0.25f, 0.53f, 0.93f, 1.0f};
// The same path as the countdown's curve: two variables, each object reads its own.
KeExposedVarsCurveVariable s_curve("Game/HUD/Countdown/Curve", 4, k_CURVE, 0.0f, 1.0f);

constexpr const char* k_PREFIX = "hud.hud.ui.layout.";
constexpr float k_HALF_CANVAS = 1280.0f * 0.5f;
constexpr unsigned int k_SOUND_CATEGORY = 3;
}  // namespace

HUDObjFinish::HUDObjFinish(const char* name)
    : HUDObjBase(name, k_PREFIX, nullptr), m_duration(k_SLIDE_SECONDS), m_timer(0.0f), m_slide(0),
      m_finishObj(Find("finish_obj")), m_gridObj(Find("grid_obj")), m_hasSound(0)
{
    if (m_finishObj)
    {
        m_finishObj->m_localTransform.m_fPositionX = k_OFF_SCREEN_X;
        m_finishObj->m_localTransform.m_uDirty = 1;
    }
    m_sound.m_uChannel = k_SOUND_CATEGORY;
    // Without the manager, or without the sound's data, m_hasSound stays 0 and the banner slides
    // in silence.
    if (!g_pKeResourceManager)
        return;
    // The static cast relies on the type hash in this lookup; nothing checks the type afterwards.
    const KeResourceBinary* binary = static_cast<const KeResourceBinary*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
        KeNameHashFolded(k_SOUND_NAME), KeNameHash(KeResourceBinary::k_TypeName)));
    if (binary && m_sound.SetFileData(binary->GetSize(), binary->GetData()))
        m_hasSound = 1;
}

HUDObjFinish::~HUDObjFinish() = default;

float HUDObjFinish::EvaluateCurve(float x)
{
    return s_curve.m_value.SmoothLookup(x);
}

void HUDObjFinish::AnimateOn()
{
    m_duration = m_timer = k_SLIDE_SECONDS;
    m_slide = 1;
    if (m_hasSound)
    {
        m_sound.UpdateAudioParams();
        m_sound.Play();
    }
    if (HUDLink::ms_pLink)
        HUDLink::ms_pLink->MusicFadeIn();
    // A zero step leaves the timer full, so the slide's first position is the one for r = 1.
    Update(0.0f);
}

void HUDObjFinish::AnimateOff()
{
    m_duration = m_timer = k_SLIDE_SECONDS;
    m_slide = 2;
    Update(0.0f);
}

void HUDObjFinish::OnUpdate(float dt)
{
    if (m_slide == 0 || !m_finishObj)
        return;
    m_timer -= dt;
    const float r = m_timer / m_duration;
    // r falls from 1 to 0. Sliding out mirrors the curve about 1: where C is 0.53, v is 0.53 on
    // the way in (339 units) and 1.47 on the way out (941 units), before the pivot is taken off.
    const float v = m_slide == 1 ? EvaluateCurve(1.0f - r) : 2.0f - EvaluateCurve(r);
    m_finishObj->m_localTransform.m_fPositionX = v * k_HALF_CANVAS - m_finishObj->m_localTransform.m_fPivotX;
    m_finishObj->m_localTransform.m_uDirty = 1;
    m_finishObj->m_uPositionAnimating = 0;
    if (m_gridObj)
    {
        m_gridObj->m_colour = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, v);
        m_gridObj->m_uColourAnimating = 0;
    }
    if (m_timer <= 0.0f)
        m_slide = 0;
}
