/*
 * Looks up the driving buttons once, remembers their laid-out transforms and rebuilds their
 * placement from the saved options on every Init. The order inside Init matters: Restore undoes
 * the previous arrangement, PlaceAnchors scales the anchors and may shift the hand brake, and
 * Arrange then exchanges the places it finds. Opacity is only stored by Init and reaches the
 * anchors at the next SetAnchorAlpha.
 */
#include "game/hud/HUDObjControlsButtons.h"

#include "engine/app/KeApp.h"
#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/ui/KeUIControlBase.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataOptions.h"

#include <algorithm>
#include <cmath>

namespace
{
KeExposedVarsF32Variable s_baseWidthInches("Game/HUD/Controls/Button Base Width Inches", 4.5f, 0.01f, 10.0f, 0.01f);
KeExposedVarsF32Variable s_maxSizeDelta("Game/HUD/Controls/Button Ratio Max Size Delta", 1.0f, 0.0f, 10.0f, 0.01f);
KeExposedVarsF32Variable s_minSizeDelta("Game/HUD/Controls/Button Ratio Min Size Delta", 0.3f, 0.0f, 10.0f, 0.01f);
KeExposedVarsF32Variable s_absMaxSize("Game/HUD/Controls/Button ABS Max Size", 1.5f, 0.01f, 10.0f, 0.01f);

// The anchors' places on the 1280 by 720 canvas: (pivot x, screen x) of each
// anchor, sides as laid out and swapped.
constexpr float k_LEFT_PIVOT[2] = {0.0f, 304.0f};
constexpr float k_LEFT_X[2] = {32.0f, 944.0f};
constexpr float k_RIGHT_PIVOT[2] = {0.0f, -128.0f};
constexpr float k_RIGHT_X[2] = {1248.0f, 160.0f};
// Swapped sides move the hand brake right by this many times its width.
constexpr float k_SWAPPED_HAND_BRAKE_SHIFT = 2.0f * 1.375f;

KeUIControlBase* FindIn(KeUIControlBase* root, const char* name)
{
    return root ? root->FindFirstDecendantByName(name) : nullptr;
}

// A missing control yields a default transform, so callers can read places without testing for
// null.
KeUITransform LayoutOf(const KeCoreRefPtr<KeUIControlBase>& control)
{
    return control ? control->m_localTransform : KeUITransform();
}

// Marks the transform dirty and ends position and scale animations, which could otherwise move the
// control away from the place just set.
void SetTransform(const KeCoreRefPtr<KeUIControlBase>& control, const KeUITransform& transform)
{
    if (!control)
        return;
    control->m_localTransform = transform;
    control->m_localTransform.m_uDirty = 1;
    control->m_uPositionAnimating = 0;
    control->m_uScaleAnimating = 0;
}

void MoveUnder(const KeCoreRefPtr<KeUIControlBase>& control, const KeCoreRefPtr<KeUIControlBase>& parent)
{
    if (!control || !parent || control->GetParent() == parent.Get())
        return;
    // This reference keeps the control alive between leaving the old parent and joining the new
    // one.
    KeCoreRefPtr<KeUIControlBase> keep = control;
    keep->RemoveFromParent(0);
    parent->AddChildTail(keep);
}

float FiniteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}
}  // namespace

HUDObjControlsButtons::HUDObjControlsButtons() : m_found(0), m_opacity(1.0f)
{
}

HUDObjControlsButtons::~HUDObjControlsButtons() = default;

float HUDObjControlsButtons::GetPhysicalWidthInches(unsigned int windowWidth, unsigned int windowHeight,
                                                    float widthInches, float heightInches)
{
    // The min and max can drop a NaN or an infinity and return the other side, so the test below
    // looks at both inputs as well as at w.
    const float w = windowWidth > windowHeight ? std::max(widthInches, heightInches)
                                               : std::min(widthInches, heightInches);
    // Tools and some devices know no physical size; a scale of infinity or
    // NaN would make the buttons vanish or fill the screen.
    if (!std::isfinite(w) || !(w > 0.0f) || !std::isfinite(widthInches) || !std::isfinite(heightInches))
        return k_UNKNOWN_WIDTH_INCHES;
    return w;
}

float HUDObjControlsButtons::GetScreenWidthInches()
{
    if (!g_pApp)
        return k_UNKNOWN_WIDTH_INCHES;
    return GetPhysicalWidthInches(g_pApp->m_params.m_uWidth, g_pApp->m_params.m_uHeight,
                                  g_pApp->m_fScreenWidthInches, g_pApp->m_fScreenHeightInches);
}

// The width must be above 0, which GetPhysicalWidthInches ensures, and the percentage is not
// clamped here. With the default settings a width of 4.5 gives b 1, small 0.7 and large 1.5 (2
// before the cap), so size 50 gives 1.1.
float HUDObjControlsButtons::GetScale(float widthInches, float sizePercent)
{
    const float p = FiniteOr(sizePercent, 50.0f) * 0.01f;
    const float b = s_baseWidthInches.m_value / widthInches;
    const float small = (1.0f - s_minSizeDelta.m_value) * b;
    const float large = std::min(b * (1.0f + s_maxSizeDelta.m_value), s_absMaxSize.m_value);
    return (1.0f - p) * small + p * large;
}

void HUDObjControlsButtons::Init(KeUIControlBase* root)
{
    // Has to run before anything is moved, because the transforms stored here are what Restore
    // goes back to. Names that are not found stay null and are skipped later. The flag is set
    // either way, so later calls do not search their root.
    if (!m_found)
    {
        m_steerLeft = FindIn(root, "steerleft");
        m_steerRight = FindIn(root, "steerright");
        m_accel = FindIn(root, "accel");
        m_brake = FindIn(root, "brake");
        m_handBrake = FindIn(root, "hbrake");
        m_use = FindIn(root, "button_use");
        m_useColour = FindIn(root, "button_use_col");
        m_anchorLeft = FindIn(root, "anchorleft");
        m_anchorRight = FindIn(root, "anchorright");
        m_handBrakeLayout = LayoutOf(m_handBrake);
        m_accelLayout = LayoutOf(m_accel);
        m_brakeLayout = LayoutOf(m_brake);
        m_steerRightLayout = LayoutOf(m_steerRight);
        m_steerLeftLayout = LayoutOf(m_steerLeft);
        m_found = 1;
    }
    // Arrange works on the current places, so without this a second Init with arrangement 1 would
    // swap accelerate and brake back again.
    Restore();

    // These values stand when there is no save data or it has no options: full opacity, middle
    // size, sides and places as laid out.
    m_opacity = 1.0f;
    float size = 50.0f;
    unsigned int swapped = 0, arrangement = 0;
    const GameSaveData* save = CurrentSaveData();
    if (const GameSaveDataOptions* options = save ? save->GetOptions() : nullptr)
    {
        size = options->m_fButtonSize;
        swapped = options->m_uSwitches[GameSaveDataOptions::OPTION_LAYOUT_SWAP] ? 1u : 0u;
        arrangement = options->m_uControlScheme;
        // FiniteOr has to come first, since clamp passes a NaN through unchanged.
        m_opacity = std::clamp(FiniteOr(options->m_fButtonOpacity, 1.0f), 0.0f, 1.0f);
    }
    PlaceAnchors(GetScale(GetScreenWidthInches(), std::clamp(FiniteOr(size, 50.0f), 0.0f, 100.0f)), swapped);
    Arrange(arrangement, swapped);
}

// Also undoes arrangement 3, which moves both brakes to the left anchor and hides the steering
// buttons. The anchors need no restoring, as PlaceAnchors overwrites the same fields each time.
void HUDObjControlsButtons::Restore()
{
    SetTransform(m_accel, m_accelLayout);
    SetTransform(m_brake, m_brakeLayout);
    MoveUnder(m_brake, m_anchorRight);
    SetTransform(m_handBrake, m_handBrakeLayout);
    MoveUnder(m_handBrake, m_anchorRight);
    SetTransform(m_steerRight, m_steerRightLayout);
    SetTransform(m_steerLeft, m_steerLeftLayout);
    if (m_steerRight)
        m_steerRight->m_uVisible = 1;
    if (m_steerLeft)
        m_steerLeft->m_uVisible = 1;
}

void HUDObjControlsButtons::PlaceAnchors(float scale, unsigned int swapped)
{
    const unsigned int s = swapped ? 1u : 0u;
    KeUIControlBase* anchors[2] = {m_anchorLeft.Get(), m_anchorRight.Get()};
    // Swapped, the left anchor has pivot 304 and screen x 944, so its position becomes 640; the
    // right one has pivot -128 and screen x 160, so 288.
    const float pivots[2] = {k_LEFT_PIVOT[s], k_RIGHT_PIVOT[s]};
    const float xs[2] = {k_LEFT_X[s], k_RIGHT_X[s]};
    for (unsigned int i = 0; i < 2; ++i)
    {
        KeUIControlBase* anchor = anchors[i];
        if (!anchor)
            continue;
        KeUITransform& t = anchor->m_localTransform;
        t.m_fPivotX = pivots[i];
        t.m_fPivotY = 0.0f;
        // The pivot lands on the screen at pivot + position.
        t.m_fPositionX = xs[i] - pivots[i];
        t.m_fScaleX = t.m_fScaleY = scale;
        t.m_uDirty = 1;
        anchor->m_uPositionAnimating = 0;
        anchor->m_uScaleAnimating = 0;
    }
    if (swapped && m_handBrake)
    {
        // Starts from the remembered layout, so repeated calls do not add up. A hand brake 100
        // wide moves 275 to the right, and Arrange then takes this shifted place as the hand
        // brake's own.
        KeUITransform t = m_handBrakeLayout;
        t.m_fPositionX += k_SWAPPED_HAND_BRAKE_SHIFT * m_handBrake->m_rect.width;
        SetTransform(m_handBrake, t);
    }
}

void HUDObjControlsButtons::Arrange(unsigned int arrangement, unsigned int swapped)
{
    // Copies taken before any write, because the cases below overwrite the transforms they
    // exchange.
    const KeUITransform accel = LayoutOf(m_accel);
    const KeUITransform brake = LayoutOf(m_brake);
    const KeUITransform handBrake = LayoutOf(m_handBrake);
    switch (arrangement)
    {
    case 1:
        SetTransform(m_accel, brake);
        SetTransform(m_brake, accel);
        break;
    case 2:
    {
        SetTransform(m_accel, brake);
        // The three buttons rotate: accelerate takes the brake's place, brake the hand brake's,
        // hand brake accelerate's. Without a hand brake there is no such place, so the brake goes
        // left of its own by the steering buttons' spacing: with those at 0 and 150, a brake at
        // 400 lands at 250.
        KeUITransform brakePlace = handBrake;
        if (!m_handBrake)
        {
            brakePlace = brake;
            if (m_steerLeft && m_steerRight)
                brakePlace.m_fPositionX -=
                    std::fabs(m_steerRightLayout.m_fPositionX - m_steerLeftLayout.m_fPositionX);
        }
        SetTransform(m_brake, brakePlace);
        SetTransform(m_handBrake, accel);
        break;
    }
    case 3:
    {
        SetTransform(m_accel, brake);
        // A local transform is relative to the parent, so both brakes join the left anchor before
        // taking the steering buttons' places. These come from the stored layout, which also
        // replaces the swapped shift of the hand brake.
        MoveUnder(m_brake, m_anchorLeft);
        MoveUnder(m_handBrake, m_anchorLeft);
        const KeUITransform& first = swapped ? m_steerRightLayout : m_steerLeftLayout;
        const KeUITransform& second = swapped ? m_steerLeftLayout : m_steerRightLayout;
        SetTransform(m_brake, first);
        SetTransform(m_handBrake, second);
        if (m_steerLeft)
            m_steerLeft->m_uVisible = 0;
        if (m_steerRight)
            m_steerRight->m_uVisible = 0;
        break;
    }
    // Arrangement 0 and unknown values keep the places PlaceAnchors left.
    default:
        break;
    }
}

void HUDObjControlsButtons::SetAnchorAlpha(float alpha)
{
    for (KeUIControlBase* anchor : {m_anchorLeft.Get(), m_anchorRight.Get()})
    {
        if (!anchor)
            continue;
        // The player's opacity scales the caller's fade: opacity 0.5 at fade 0.6 gives 0.3.
        anchor->m_colour.c[3] = m_opacity * alpha;
        anchor->m_uColourAnimating = 0;
    }
}
