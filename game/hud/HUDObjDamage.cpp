/*
 * Tints and turns the car outline's controls from the subject's figures for each part. The
 * constructor looks the controls up once, in the order of k_CONTROL_NAMES, and that same order is
 * the part index handed to the subject, so the table cannot be reordered alone. Each update then
 * writes colour and rotation straight into the controls; without a subject they go white and
 * unturned.
 */
#include "game/hud/HUDObjDamage.h"

#include "engine/ui/KeUIControlBase.h"
#include "game/track/HUDSubject.h"

#include <algorithm>

namespace
{
constexpr const char* k_PREFIX = "hud.hud.ui.layout.";
constexpr float k_DEG_TO_RAD = 0.017453292f;
const float k_WHITE[3] = {1.0f, 1.0f, 1.0f};
const float k_YELLOW[3] = {1.0f, 1.0f, 0.0f};
const float k_ORANGE[3] = {1.0f, 0.5f, 0.0f};
const float k_RED[3] = {1.0f, 0.0f, 0.0f};

void Blend(const float a[3], const float b[3], float t, float out[3])
{
    for (unsigned int i = 0; i < 3; ++i)
        out[i] = a[i] + (b[i] - a[i]) * t;
}
}  // namespace

const char* const HUDObjDamage::k_CONTROL_NAMES[k_PART_COUNT] = {
    "engine",  "gear",    "body_l",  "body_f",   "body_b",   "body_r",   "susp_fl", "susp_fr",
    "susp_rl", "susp_rr", "wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr", nullptr};

HUDObjDamage::HUDObjDamage(const char* name) : HUDObjBase(name, k_PREFIX, nullptr)
{
    for (unsigned int i = 0; i < k_PART_COUNT; ++i)
        m_parts[i] = k_CONTROL_NAMES[i] ? Find(k_CONTROL_NAMES[i]) : nullptr;
}

void HUDObjDamage::GetDamageColour(float damage, float outRgb[3])
{
    // A NaN reads as no damage.
    const float d = damage > 0.0f ? std::min(damage, 1.0f) : 0.0f;
    // The three bands share their end colours, so nothing jumps at 0.3 or 0.6. Damage 0.45 gives
    // (0.45 - 0.3) / 0.3 = 0.5, halfway from yellow to orange: 1, 0.75, 0.
    if (d < 0.3f)
        Blend(k_WHITE, k_YELLOW, d / 0.3f, outRgb);
    else if (d < 0.6f)
        Blend(k_YELLOW, k_ORANGE, (d - 0.3f) / 0.3f, outRgb);
    else
        Blend(k_ORANGE, k_RED, (d - 0.6f) / 0.4f, outRgb);
}

void HUDObjDamage::OnUpdate(float)
{
    for (unsigned int i = 0; i < k_PART_COUNT; ++i)
    {
        KeUIControlBase* part = m_parts[i];
        // The last slot has no name and is null by construction.
        if (!part)
            continue;
        float rgb[3];
        GetDamageColour(m_pSubject ? m_pSubject->OnGetDamage(i) : 0.0f, rgb);
        part->m_colour.c[0] = rgb[0];
        part->m_colour.c[1] = rgb[1];
        part->m_colour.c[2] = rgb[2];
        part->m_uColourAnimating = 0;
        part->m_localTransform.m_fRotation = (m_pSubject ? m_pSubject->OnGetDamageRotationDegs(i) : 0.0f) * k_DEG_TO_RAD;
        part->m_localTransform.m_uDirty = 1;
        part->m_uRotationAnimating = 0;
    }
}
