/*
 * Reacts to changes in the option list, shows a timed preview for some of them, and decides where
 * each exit leads. Listen registers this object with the list's data so that changes arrive in
 * OnOptionChanged, and OnExit undoes it. A confirmed detection question sets
 * m_bStartGraphicsDetect and uses the same slide-out as other exits; OnUpdate acts on the flag or
 * the event once the slide has run down.
 */
#include "game/frontend/FrontEndStateOptions.h"

#include "engine/core/KeNameHash.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndUIOptions.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/savedata/GameSaveDataManager.h"

#include <algorithm>
#include <string>

namespace
{
const unsigned int k_TITLE = KeNameHashConst("TITLE_OPTIONS");
const unsigned int k_TITLE_ICON = KeNameHashConst("SHORTCUT_OPTIONS");
const unsigned int k_DETECT_TITLE = KeNameHashConst("GFX_DETECT_TITLE");
const unsigned int k_DETECT_TEXT = KeNameHashConst("GFX_DETECT_TEXT");
}  // namespace

FrontEndStateOptions::FrontEndStateOptions() : m_fPreviewTimer(0.0f), m_bStartGraphicsDetect(0)
{
}

unsigned int FrontEndStateOptions::GetTitleIconHash() const
{
    return k_TITLE_ICON;
}

void FrontEndStateOptions::Listen(unsigned int on)
{
    FrontEndUIOptions* list = dynamic_cast<FrontEndUIOptions*>(Find("options_cont"));
    FrontEndUIOptionsData* data = list ? list->GetData() : nullptr;
    if (!data)
        return;
    if (on)
        data->m_pButtonListener = this;
    else if (data->m_pButtonListener == this)
        data->m_pButtonListener = nullptr;
}

void FrontEndStateOptions::SlideIn()
{
    m_slide.m_fOff = k_OFF_IN;
    m_slide.Start(AnimState::PHASE_IN, 0.0f);
    m_slide.Update(0.0f);
    if (g_pFrontEnd)
    {
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        header.m_uEnableMask = FrontEndBGHeader::k_MASK_SMALL_SCREEN;
        header.UpdateEnabled();
    }
    m_uTitle = k_TITLE;
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().UpdateHeaderText();
    // A flag left from an earlier visit would turn the next exit into a detection run.
    m_bStartGraphicsDetect = 0;
    m_fPreviewTimer = 0.0f;
}

void FrontEndStateOptions::OnEnter()
{
    CreateUI((std::string(k_LAYOUT_PREFIX) + "options").c_str());
    // Without its layout the screen neither previews nor listens.
    if (m_pRoot)
    {
        m_preview.Init(m_pRoot.Get());
        m_slide.SetControl(Find("center"), k_OFF_IN, ANIM_X);
        Listen(1);
    }
    SlideIn();
    // Keeps the preview hidden until a change to one of its options starts the timer.
    m_preview.SetAnchorAlpha(0.0f);
    FrontEndStateBase::OnEnter();
}

void FrontEndStateOptions::OnReturn()
{
    FrontEndStateBase::OnReturn();
    SlideIn();
}

void FrontEndStateOptions::OnOptionChanged(FrontEndUIOptionsData::eOption option)
{
    // The range relies on the order of the option values: an option placed between these two also
    // brings up the preview. Each further change restarts the full time.
    if (option >= FrontEndUIOptionsData::OPTION_BUTTON_SIZE && option <= FrontEndUIOptionsData::OPTION_CONTROL_METHOD)
    {
        m_preview.Init(m_pRoot.Get());
        m_fPreviewTimer = k_PREVIEW_SECONDS;
    }
    else if (option == FrontEndUIOptionsData::OPTION_DETECT_GRAPHICS)
    {
        if (GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr)
            modal->Show(k_DETECT_TITLE, k_DETECT_TEXT, GlobalUIModalScreen::TYPE_CONFIRM, 0.0f,
                        &OnStartGraphicsDetect, this, 0);
    }
}

void FrontEndStateOptions::OnStartGraphicsDetect(void* self, int result)
{
    // Only the result 0, OK, starts anything; other answers leave the screen as it was.
    if (result != 0 || !self)
        return;
    FrontEndStateOptions* options = static_cast<FrontEndStateOptions*>(self);
    // Must be set before AnimateOut, which would otherwise turn EVENT_NEXT into the credits.
    options->m_bStartGraphicsDetect = 1;
    options->AnimateOut(EVENT_NEXT);
}

void FrontEndStateOptions::AnimateOut(eStateEvent event)
{
    // The shortcut to this same screen is ignored, so it does not start an exit.
    if (event == EVENT_OPTIONS)
        return;
    // Next only leaves toward the detection run; otherwise it means the credits.
    if (event == EVENT_NEXT && !m_bStartGraphicsDetect)
        event = EVENT_CREDITS;
    FrontEndStateBase::AnimateOut(event);
    m_slide.m_fOff = k_OFF_OUT;
    m_slide.m_uPhase = AnimState::PHASE_OUT;
}

void FrontEndStateOptions::OnUpdate()
{
    FrontEndStateBase::OnUpdate();
    m_slide.Update(m_fFrameTime);
    m_preview.Update(m_fFrameTime);
    // Fully shown for a second, then fading out over the next.
    m_preview.SetAnchorAlpha(std::min(m_fPreviewTimer, 1.0f));
    // The clamp stops the timer at 0, so the alpha never goes negative: 0.01 seconds left less a
    // frame of 0.016 gives 0, not -0.006. With 0.25 seconds left the alpha is 0.25.
    m_fPreviewTimer = std::max(m_fPreviewTimer - m_fFrameTime, 0.0f);
    if (!m_bAnimatingOut || m_slide.m_fT != 0.0f)
        return;
    // Copied because ClearAnimateOut ends the exit before the event has been acted on.
    const unsigned int event = m_eExitEvent;
    ClearAnimateOut();
    // Tested before the event, because a detection exit carries EVENT_NEXT and would otherwise
    // just return to the state beneath.
    if (m_bStartGraphicsDetect)
    {
        m_bStartGraphicsDetect = 0;
        if (g_pFrontEnd)
            g_pFrontEnd->GoGraphicsDetect();
        return;
    }
    if (event == EVENT_BACK || event == EVENT_NEXT)
    {
        ReturnState();
        return;
    }
    // Put back for the default route, then cleared again after it.
    m_eExitEvent = event;
    StartDefaultAnimatedOutState(event == EVENT_CREDITS ? 1u : 0u);
    m_eExitEvent = EVENT_NONE;
}

void FrontEndStateOptions::OnExit()
{
    // A question still queued must not answer a screen that is gone.
    if (GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr)
    {
        for (unsigned int i = 0; i < modal->GetCount(); ++i)
        {
            // Messages carry the screen as their context, which picks out its own. They stay in
            // the queue and lose only their callback.
            if (modal->GetMessage(i).m_pContext == this)
                modal->GetMessage(i).m_pCallback = nullptr;
        }
    }
    // Listen looks the list up through Find, so it runs before the base exit.
    Listen(0);
    m_slide.m_pControl = nullptr;
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->RequestSave();
    FrontEndStateBase::OnExit();
}
