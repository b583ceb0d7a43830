/*
 * Fills two tables from the current progress data, statistics and achievements, and moves them in
 * and out as two separately sliding panels. OnEnter builds the layout, binds its controls by name
 * and starts the slides; Init, which OnReturn shares, then sets the header and refills both
 * tables. OnUpdate advances the slides and acts on m_eExitEvent once an exit is pending and both
 * panels are fully out. The control pointers are only borrowed from the layout, so OnExit drops
 * them before the base exit runs.
 */
#include "game/frontend/FrontEndStateProfile.h"

#include "engine/core/KeNameHash.h"
#include "engine/online/KeGameCenter.h"
#include "engine/online/KeSocialManager.h"
#include "engine/ui/KeUIManager.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndUIStats.h"
#include "game/hud/GlobalUIControlUtil.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataStats.h"

#include <string>

namespace
{
const unsigned int k_TITLE = KeNameHashConst("TITLE_PROFILE");
const unsigned int k_TITLE_ICON = KeNameHashConst("SHORTCUT_PROFILE");

}  // namespace

FrontEndStateProfile::FrontEndStateProfile()
    : m_pStats(nullptr), m_pAchievements(nullptr), m_pSocial(nullptr), m_pOtherSocial(nullptr), m_fSocialX(0.0f)
{
}

unsigned int FrontEndStateProfile::GetTitleIconHash() const
{
    return k_TITLE_ICON;
}

void FrontEndStateProfile::OnEnter()
{
    CreateUI((std::string(k_LAYOUT_PREFIX) + "stats").c_str());
    // A control that is missing or of another type gives null here, and the fill methods then
    // leave that table alone.
    m_pStats = dynamic_cast<FrontEndUIStats*>(Find("stats_table"));
    m_pAchievements = dynamic_cast<FrontEndUIStats*>(Find("achievment_table"));
    m_pSocial = Find("facebook");
    m_pOtherSocial = Find("googleplus");
    // The laid-out x is kept because UpdateSocialButtons overwrites the control's position and
    // needs the first value to move it back.
    m_fSocialX = m_pSocial ? m_pSocial->m_localTransform.m_fPositionX : 0.0f;
    m_leftSlide.SetControl(Find("left_side"), k_LEFT_OFF, ANIM_X);
    m_rightSlide.SetControl(Find("right_side"), k_RIGHT_OFF, ANIM_X);
    m_leftSlide.Start(AnimState::PHASE_IN, 0.0f);
    m_rightSlide.Start(AnimState::PHASE_IN, 0.0f);
    m_leftSlide.Update(0.0f);
    m_rightSlide.Update(0.0f);
    Init();
    FrontEndStateBase::OnEnter();
}

// The layout from OnEnter is still in place, so nothing is looked up again. The slides must be
// restarted because AnimateOut left them in the out phase.
void FrontEndStateProfile::OnReturn()
{
    FrontEndStateBase::OnReturn();
    m_leftSlide.Start(AnimState::PHASE_IN, 0.0f);
    m_rightSlide.Start(AnimState::PHASE_IN, 0.0f);
    Init();
}

void FrontEndStateProfile::Init()
{
    if (g_pFrontEnd)
    {
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        header.m_uEnableMask = FrontEndBGHeader::k_MASK_SMALL_SCREEN;
        header.UpdateEnabled();
    }
    m_uTitle = k_TITLE;
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().UpdateHeaderText();
    UpdateAllStats();
    UpdateAllAchievements();
    // The achievements are seen: the bar's badge goes.
    if (GameSaveDataProgress* progress = CurrentProgress())
        progress->GetAchievements().m_uNewCompletion = 0;
    UpdateSocialButtons();
}

void FrontEndStateProfile::UpdateAllStats()
{
    GameSaveDataProgress* progress = CurrentProgress();
    if (!m_pStats || !progress)
        return;
    GameSaveDataStats& stats = progress->GetStats();
    // The rows are given hashes and not text, so the value strings are refreshed before the table
    // is filled.
    stats.UpdateValueStrings();
    m_pStats->Clear();
    for (unsigned int i = 0; i < GameSaveDataStats::k_SHOWN_COUNT; ++i)
    {
        // Skipped statistics leave no gap in the table, so a row's position is not a statistic
        // index.
        if (i == k_HIDDEN_STAT || !GameSaveDataStats::ms_bActive[i])
            continue;
        // A statistic whose name the string tables lack is left out.
        if (!g_pKeUIManager || g_pKeUIManager->GetString(stats.GetNameHash(i)).GetLength() == 0)
            continue;
        m_pStats->AddItem(stats.GetIconHash(i), stats.GetNameHash(i), GameSaveDataStats::GetValueHash(i), 0);
    }
}

void FrontEndStateProfile::UpdateAllAchievements()
{
    GameSaveDataProgress* progress = CurrentProgress();
    if (!m_pAchievements || !progress)
        return;
    const GameSaveDataAchievements& achievements = progress->GetAchievements();
    m_pAchievements->Clear();
    // The achieved ones first, then the rest, each in index order.
    for (const unsigned int achieved : {1u, 0u})
    {
        for (unsigned int i = 0; i < GameSaveDataAchievements::k_COUNT; ++i)
        {
            const unsigned int completed = achievements.GetCompleted(i);
            // Both sides are reduced to true or false, so a completed value of 2 matches the first
            // pass and fails the second. Each active achievement is therefore listed once.
            if (!achievements.GetIsActive(i) || (completed != 0) != (achieved != 0))
                continue;
            m_pAchievements->AddItem(achievements.GetIconHash(i), achievements.GetNameHash(i),
                                     achievements.GetDescHash(i), completed);
        }
    }
}

void FrontEndStateProfile::UpdateSocialButtons()
{
    // This runs from OnUpdate too, so a change in what is supported shows without reopening the
    // screen.
    GlobalUIControlUtil::SetVisible(m_pOtherSocial, 0);
    if (!m_pSocial)
        return;
    GlobalUIControlUtil::SetVisible(m_pSocial, KeSocialManager::GetIsSupported() ? 1u : 0u);
    const unsigned int service = g_pKeGameCenter && g_pKeGameCenter->GetIsSupported() ? 1u : 0u;
    const float x = service ? m_fSocialX : k_SOCIAL_ALONE_X;
    // The position is one of two fixed values, so the exact comparison holds, and the transform is
    // marked dirty only when the button really moves.
    if (m_pSocial->m_localTransform.m_fPositionX != x)
    {
        m_pSocial->m_localTransform.m_fPositionX = x;
        m_pSocial->m_localTransform.m_uDirty = 1;
    }
}

void FrontEndStateProfile::AnimateOut(eStateEvent event)
{
    // This screen is already the one the event asks for, so no exit starts.
    if (event == EVENT_PROFILE)
        return;
    FrontEndStateBase::AnimateOut(event);
    m_leftSlide.m_uPhase = AnimState::PHASE_OUT;
    m_rightSlide.m_uPhase = AnimState::PHASE_OUT;
}

void FrontEndStateProfile::OnUpdate()
{
    FrontEndStateBase::OnUpdate();
    UpdateSocialButtons();
    m_leftSlide.Update(m_fFrameTime);
    m_rightSlide.Update(m_fFrameTime);
    // A slide at zero is fully out, but that alone does not mean leaving: an exit must be pending
    // as well, and the slower panel decides when it happens.
    if (!m_bAnimatingOut || m_leftSlide.m_fT != 0.0f || m_rightSlide.m_fT != 0.0f)
        return;
    if (m_eExitEvent == EVENT_BACK || m_eExitEvent == EVENT_NEXT)
        ReturnState();
    else
        StartDefaultAnimatedOutState(0);
    ClearAnimateOut();
}

void FrontEndStateProfile::OnExit()
{
    m_pStats = m_pAchievements = nullptr;
    m_pSocial = m_pOtherSocial = nullptr;
    m_leftSlide.m_pControl = m_rightSlide.m_pControl = nullptr;
    // Init changed the progress when it cleared the new-achievement count, so a save is asked for
    // on the way out.
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->RequestSave();
    FrontEndStateBase::OnExit();
}
