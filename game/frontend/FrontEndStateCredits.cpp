/*
 * Scrolls a text upward beside a picture of the current car, with two panels that slide in on
 * entry and out on exit. Entering binds the layout's controls and then runs the same Init as
 * returning, so scroll, slides and preview start over both times. Each update copies the preview's
 * alpha to its picture, advances the slides, changes screen once an exit is under way and both
 * slides are back at 0, and then moves the text. The car preview belongs to the front end, so it
 * is switched off whenever this screen is covered or left.
 */
#include "game/frontend/FrontEndStateCredits.h"

#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlText.h"
#include "game/frontend/FrontEnd.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/vehicle/VehicleDatabase.h"

#include <string>

namespace
{
// One value for the whole program, not one per screen. At the initial 25, a frame of 0.04 s lifts
// the text by 1 unit.
KeExposedVarsF32Variable s_scrollSpeed("Game/FrontEnd/Credits/Scroll Speed", 25.0f, 0.0f, 200.0f, 1.0f);

const unsigned int k_TITLE = KeNameHashConst("TITLE_CREDITS");
const unsigned int k_TITLE_ICON = KeNameHashConst("SHORTCUT_CREDITS");
const unsigned int k_EVENT_BACK = KeNameHashConst("back");

float ControlHeight(const KeUIControlBase* control)
{
    return control ? control->m_rect.height : 0.0f;
}
}  // namespace

float FrontEndStateCredits::GetScrollSpeed()
{
    return s_scrollSpeed.m_value;
}

void FrontEndStateCredits::SetScrollSpeed(float speed)
{
    s_scrollSpeed.m_value = speed;
}

unsigned int FrontEndStateCredits::GetTitleIconHash() const
{
    return k_TITLE_ICON;
}

void FrontEndStateCredits::OnEnter()
{
    CreateUI((std::string(k_LAYOUT_PREFIX) + "credits").c_str());
    m_leftSlide.SetControl(Find("left"), k_LEFT_OFF, ANIM_X);
    m_rightSlide.SetControl(Find("right"), k_RIGHT_OFF, ANIM_X);
    m_pThanks = dynamic_cast<KeUIControlText*>(Find("thanks"));
    m_pCarImage = Find("carrender");
    // Has to follow the lookups above, since it places the text and starts the slides on those
    // controls.
    Init();
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().SetFocusOnBack();
    FrontEndStateBase::OnEnter();
}

void FrontEndStateCredits::OnReturn()
{
    FrontEndStateBase::OnReturn();
    Init();
}

void FrontEndStateCredits::Init()
{
    if (g_pFrontEnd)
    {
        // The current car turns beside the text, as it is (no setup applied).
        FrontEndCarRender& preview = g_pFrontEnd->GetCarRender();
        preview.SetEnabled(1);
        preview.Reset();
        GameSaveData* save = CurrentSaveData();
        // Without a save the car id looked up below is 0.
        const GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr;
        // An empty car table shows no car.
        if (g_pVehicleDatabase && g_pVehicleDatabase->m_cars.GetCount() > 0)
            preview.LoadCar(g_pVehicleDatabase->m_cars[g_pVehicleDatabase->GetCarIndexFromHash(
                garage ? garage->m_uCurrentCar : 0u)]);
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        m_uTitle = k_TITLE;
        header.UpdateHeaderText();
        header.m_uEnableMask = FrontEndBGHeader::k_MASK_SMALL_SCREEN;
        header.UpdateEnabled();
    }
    // Set again outside the block so the title holds without a front end too.
    m_uTitle = k_TITLE;
    // The text starts just below its box.
    if (m_pThanks)
        m_pThanks->m_fVerticalOffset = ControlHeight(m_pThanks);
    m_leftSlide.Start(AnimState::PHASE_IN, 0.0f);
    m_rightSlide.Start(AnimState::PHASE_IN, 0.0f);
    // A step of zero time applies the starting state without advancing it.
    m_leftSlide.Update(0.0f);
    m_rightSlide.Update(0.0f);
    if (m_pRoot)
        m_pRoot->StartTraverseUpdate(0.0f);
}

void FrontEndStateCredits::OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash)
{
    FrontEndStateBase::OnTouch(touch, control, eventHash);
    // Once an exit is running, a further back touch is ignored and the first exit event stands.
    if (eventHash == k_EVENT_BACK && !m_bAnimatingOut)
        AnimateOut(EVENT_BACK);
}

void FrontEndStateCredits::AnimateOut(eStateEvent event)
{
    // Asking for the screen already shown does nothing.
    if (event == EVENT_CREDITS)
        return;
    FrontEndStateBase::AnimateOut(event);
    // Only the phase changes and m_fT is kept, so a panel still sliding in turns round where it
    // stands.
    m_leftSlide.m_uPhase = AnimState::PHASE_OUT;
    m_rightSlide.m_uPhase = AnimState::PHASE_OUT;
}

void FrontEndStateCredits::OnUpdate()
{
    // The picture shows only as much of the car as the view has drawn.
    if (m_pCarImage && g_pFrontEnd)
    {
        m_pCarImage->m_colour.c[3] = g_pFrontEnd->GetCarRender().GetDisplayAlpha();
        m_pCarImage->m_uColourAnimating = 0;
    }
    FrontEndStateBase::OnUpdate();
    m_leftSlide.Update(m_fFrameTime);
    m_rightSlide.Update(m_fFrameTime);
    // The exact comparison relies on the slides ending at precisely 0.
    if (m_bAnimatingOut && m_leftSlide.m_fT == 0.0f && m_rightSlide.m_fT == 0.0f)
    {
        if (m_eExitEvent == EVENT_BACK || m_eExitEvent == EVENT_NEXT)
            ReturnState();
        else
            StartDefaultAnimatedOutState(0);
        ClearAnimateOut();
    }
    if (!m_pThanks)
        return;
    // Rising: once the whole text has passed above the box it starts again below it.
    const float offset = m_pThanks->m_fVerticalOffset - m_fFrameTime * GetScrollSpeed();
    // With a box 300 high and a text 900 high, the offset runs from 300 down to -900, which is
    // 1200 units or 48 s at speed 25, and then jumps back to 300.
    m_pThanks->m_fVerticalOffset =
        offset < -m_pThanks->m_string.m_fTotalHeight ? ControlHeight(m_pThanks) : offset;
}

void FrontEndStateCredits::OnGosub()
{
    // The controls stay bound here, because OnReturn runs Init on them without looking them up
    // again.
    if (g_pFrontEnd)
        g_pFrontEnd->GetCarRender().SetEnabled(0);
    FrontEndStateBase::OnGosub();
}

void FrontEndStateCredits::OnExit()
{
    if (g_pFrontEnd)
        g_pFrontEnd->GetCarRender().SetEnabled(0);
    m_pThanks = nullptr;
    m_pCarImage = nullptr;
    m_leftSlide.m_pControl = m_rightSlide.m_pControl = nullptr;
    FrontEndStateBase::OnExit();
}
