/*
 * Drives the information screen shown over a stage, from loading through the difficulty choice to
 * the result buttons. The constructor looks up the layout's controls by name and saves their
 * resting places, and later calls move the controls relative to those saved values. Two fades
 * carry most of the state: m_frontFade for the panels and m_bgFade for the background. Show,
 * Fadeout and the touch handler set fade targets, and OnUpdate advances the fades and turns them
 * into alphas and positions. Touches arrive as event hashes in OnTouch, which changes the
 * difficulty or the open tab, or passes a command to the world through GlobalUI::ms_pLink.
 */
#include "game/hud/GlobalUIInfoScreenBase.h"
#include "game/hud/GlobalUIControlUtil.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIInfoPanels.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUILink.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/track/HUDSubject.h"
#include "game/track/TrackDatabase.h"

#include <cmath>

// This table and the next are indexed by difficulty, 0 to 3, in the same order as
// k_DIFFICULTY_BUTTONS. SelectDifficulty uses one index for all three, so reordering one means
// reordering the others.
const unsigned int GlobalUIInfoScreenBase::k_COMPLETED_DIFF[4] = {
    KeNameHashConst("DIFF_EASY_DONE"), KeNameHashConst("DIFF_MEDIUM_DONE"), KeNameHashConst("DIFF_HARD_DONE"),
    KeNameHashConst("DIFF_EXPERT_DONE")};
const unsigned int GlobalUIInfoScreenBase::k_NOT_COMPLETED_DIFF[4] = {
    KeNameHashConst("DIFF_EASY_OPEN"), KeNameHashConst("DIFF_MEDIUM_OPEN"), KeNameHashConst("DIFF_HARD_OPEN"),
    KeNameHashConst("DIFF_EXPERT_OPEN")};
const float GlobalUIInfoScreenBase::k_GREEN[4] = {0.25f, 0.78f, 0.25f, 1.0f};
const float GlobalUIInfoScreenBase::k_RED[4] = {0.78f, 0.25f, 0.25f, 1.0f};

namespace
{
using GlobalUIControlUtil::SetVisible;
using GlobalUIControlUtil::SetPosition;

constexpr float k_PI = 3.14159265358979f;
constexpr unsigned int k_BACK_SOUND = KeNameHashConst("BACK");
constexpr unsigned int k_SHARE_FORMAT = KeNameHashConst("SHARE_FORMAT");
constexpr unsigned int k_TUNING_GHOST_TEXT = KeNameHashConst("TUNING_GHOST_TEXT");
// The audio category of the tick: the interface's sounds.
constexpr unsigned int k_TIMER_LOOP_CATEGORY = 5;
// The share reward's progress bit and achievement.
constexpr unsigned int k_SHARE_REWARD_FLAG = 0x8;
constexpr unsigned int k_SHARE_ACHIEVEMENT = 18;
// The tab buttons sit against an open panel's right edge at this y.
constexpr float k_OPEN_TAB_Y = 145.0f;
// Options 13 to 16 are the on-screen driving controls' options.
constexpr unsigned int k_FIRST_CONTROL_OPTION = 13;
constexpr unsigned int k_LAST_CONTROL_OPTION = 16;
constexpr float k_PREVIEW_SECONDS = 2.0f;

// The position in this list is the eButtonType value: the constructor stores group i in
// m_pButtons[i], and SetupButtonType compares i with the type. A new type needs its name at the
// matching place.
const char* const k_BUTTON_GROUPS[GlobalUIInfoScreenBase::BUTTONS_COUNT] = {
    "buttons_intro", "buttons_paused", "buttons_pass", "buttons_pass_no_next", "buttons_fail", "buttons_tutorial"};
const char* const k_DIFFICULTY_BUTTONS[4] = {"intro_easy", "intro_medium", "intro_hard", "intro_expert"};

// A missing control reads as 0, so the constructor can save positions without testing each
// pointer.
float GetX(const KeUIControlBase* pControl)
{
    return pControl ? pControl->m_localTransform.m_fPositionX : 0.0f;
}

float GetY(const KeUIControlBase* pControl)
{
    return pControl ? pControl->m_localTransform.m_fPositionY : 0.0f;
}

// The progress's current stage record in the track database, or null.
const TrackDatabase::Stage* CurrentStage()
{
    // The rally and stage indices come from the progress and are checked against the database
    // before use. The result is null without a progress or a database, or when either index is at
    // or past its count, so callers must test it.
    const GameSaveDataProgress* pProgress = CurrentProgress();
    if (!pProgress || !g_pTrackDatabase || pProgress->m_uLastRally >= g_pTrackDatabase->GetNumRallies())
        return nullptr;
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(pProgress->m_uLastRally);
    return pProgress->m_uLastStage < rally.m_stages.GetCount() ? &rally.m_stages[pProgress->m_uLastStage] : nullptr;
}

const TrackDatabase::Zorav* CurrentRally()
{
    const GameSaveDataProgress* pProgress = CurrentProgress();
    if (!pProgress || !g_pTrackDatabase || pProgress->m_uLastRally >= g_pTrackDatabase->GetNumRallies())
        return nullptr;
    return &g_pTrackDatabase->GetRally(pProgress->m_uLastRally);
}

// The progress keeps the last stage as indices, but its records are looked up by id. The indices
// therefore go through the track database first, and the m_rallyId and m_stageId found there
// select the record. A null at any step gives null.
GameSaveDataStage* CurrentStageRecord()
{
    const TrackDatabase::Stage* pStage = CurrentStage();
    GameSaveDataProgress* pProgress = CurrentProgress();
    GameSaveDataRally* pRally = pStage && pProgress ? pProgress->GetRallyData(pStage->m_rallyId) : nullptr;
    return pRally ? pRally->GetStageData(pStage->m_stageId) : nullptr;
}

// Each byte becomes one 16-bit unit. The cast through unsigned char stops bytes from 0x80 up being
// sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9. c[1] stays 0 to end the one-unit string.
KeStringT<unsigned short> Widen(const char* text)
{
    KeStringT<unsigned short> out;
    unsigned short c[2] = {0, 0};
    for (const char* p = text ? text : ""; *p; ++p)
    {
        c[0] = (unsigned short)(unsigned char)*p;
        out.IntConcat(c, 1);
    }
    return out;
}

// The pointer is read afresh at each use, so panels installed later are picked up by the next
// call. The tuning and options listeners are the exception: they are set in the constructor, so
// the panels must be installed before the screen is built.
GlobalUIInfoPanels* Panels()
{
    return GlobalUIInfoPanels::ms_pPanels;
}
}  // namespace

GlobalUIInfoScreenBase::GlobalUIInfoScreenBase(const char* name, const char* prefix, const unsigned int* exclude)
    : HUDObjBase(name, prefix, exclude), m_frontFade(0.0f, 0.0f, 6000.0f), m_bgFade(0.0f, 0.0f, 6000.0f),
      m_loaded(0), m_hasTimerLoop(0), m_resultTimer(0.0f), m_resultDuration(0.0f), m_resultState(RESULT_FINISHED),
      m_pressHeld(0), m_tab(TAB_NONE), m_tabsEnabled(0), m_tuningTabEnabled(0), m_buttonType(BUTTONS_INTRO),
      m_sharePosted(0), m_leftFollowsBackground(1), m_spinnerAngle(0.0f), m_buttonsPreviewTimer(0.0f)
{
    m_pSpinLoad = Find("spinload");
    m_pLoadingGroup = Find("loadinggroup");
    m_pButtonGroup = Find("buttongroup");
    m_pBackground = Find("bg");
    m_pLoadingText = Find("loadingtext");
    m_pGameType = Find("gametype");
    m_pGlobalGameType = Find("globalgametype");
    m_pWithType = Find("withtype");
    m_pWithoutType = Find("withouttype");
    m_pTarget = Find("target");
    m_pOptions = Find("options");
    m_pLeaderboardTable = Find("leaderboard_table");
    m_pLeft = Find("left");
    m_pRight = Find("right");
    for (unsigned int i = 0; i < 4; ++i)
        m_pDifficulty[i] = Find(k_DIFFICULTY_BUTTONS[i]);
    m_pIntroBottom = Find("intro_bottom");
    m_pDiffImage = Find("diffimage");
    m_pResult = Find("result");
    m_pToggleTimes = Find("toggletimes");
    m_pToggleTuning = Find("toggletuning");
    m_pToggleOptions = Find("toggleoptions");
    m_pTimes = Find("times");
    m_pLeaderboard = Find("leaderboard");
    m_pTuningPanel = Find("tuningpanel");
    m_pOptionsPanel = Find("optionspanel");
    m_pTuning = Find("tuning");
    m_pTuningGhost = Find("tuning_ghost");
    m_pShareTime = Find("sharetime");
    m_pShareTimeFuel = Find("sharetime_fuel");
    m_pShareKamcord = Find("sharekamcord");
    m_pPenalty = Find("penalty");
    m_pPenText = Find("pentext");
    m_pPenApply = Find("penapply");
    m_pBestTarget = Find("best_target");
    m_pMoveOurTime = Find("move_our_time");
    m_pOurPosition = Find("our_position");
    m_pTargetLine = Find("_target_");
    m_pDifficultyMedal = Find("difficulty_medal");
    m_pBestDelta = Find("bestdelta");
    m_pTargetDelta = Find("targetdelta");
    m_pBestTimeP = Find("besttimep");
    m_pMiddleFuel = Find("middlefuel");
    for (unsigned int i = 0; i < BUTTONS_COUNT; ++i)
        m_pButtons[i] = Find(k_BUTTON_GROUPS[i]);

    // The side panels slide between the screen edges and their layout places.
    m_leftOnX = GetX(m_pLeft);
    // Where the left panel rests once the background has gone, derived from the layout x read just
    // above: 400 gives 230. PlaceSidePanels blends between the two.
    m_leftDockedX = 0.575f * m_leftOnX;
    m_rightOnX = GetX(m_pRight);
    m_introBottomY = GetY(m_pIntroBottom);
    m_timesY = GetY(m_pTimes);
    m_toggleTimesX = GetX(m_pToggleTimes);
    m_toggleTimesY = GetY(m_pToggleTimes);
    m_toggleTuningX = GetX(m_pToggleTuning);
    m_toggleTuningY = GetY(m_pToggleTuning);
    m_toggleOptionsX = GetX(m_pToggleOptions);
    m_toggleOptionsY = GetY(m_pToggleOptions);
    // Their alphas are their own, not the panel's.
    for (KeUIControlBase* pControl : {m_pBackground, m_pLeft, m_pRight})
    {
        // The background follows m_bgFade while the screen's own alpha follows m_frontFade. If the
        // background inherited the screen's alpha, it could not stay up while the panels are faded
        // out, which is what Show with backgroundOnly asks for.
        if (pControl)
            pControl->m_uInherit &= ~2u;
    }
    if (m_pTuning && Panels())
        Panels()->SetTuningListener(m_pTuning, this);
    // InitTabs puts the toggle buttons back at their saved places, so it must come after those
    // places have been read above.
    SetupButtonType(BUTTONS_INTRO);
    InitTabs(0, 0);

    if (g_pKeResourceManager)
    {
        // The tick sound is optional. m_hasTimerLoop becomes 1 only when the resource is found and
        // its data accepted, and the code that stops the loop tests that flag first.
        const KeResourceBinary* pBinary = static_cast<const KeResourceBinary*>(
            g_pKeResourceManager->GetDatabase().FindResourceByHash(KeNameHashFolded(k_TIMER_LOOP_NAME),
                                                                   KeNameHash(KeResourceBinary::k_TypeName)));
        if (pBinary && m_timerLoop.SetFileData(pBinary->GetSize(), pBinary->GetData()))
        {
            m_hasTimerLoop = 1;
            m_timerLoop.m_params.m_uLoop = 1;
            m_timerLoop.m_uChannel = k_TIMER_LOOP_CATEGORY;
        }
    }
    // The preview starts with alpha 0 and a timer of 0, so it stays unseen until OnOptionChanged
    // starts the timer.
    if (m_pControl)
        m_buttonsPreview.Init(m_pControl.Get());
    m_buttonsPreviewTimer = 0.0f;
    m_buttonsPreview.SetAnchorAlpha(0.0f);
    if (m_pOptions && Panels())
        Panels()->SetOptionsListener(m_pOptions, this);
}

GlobalUIInfoScreenBase::~GlobalUIInfoScreenBase()
{
    if (m_hasTimerLoop)
        m_timerLoop.Stop();
}

void GlobalUIInfoScreenBase::PlayBackSound()
{
    if (g_pKeUIManager)
        g_pKeUIManager->TriggerAudio(k_BACK_SOUND, 1.0f);
}

// ---- Layout -------------------------------------------------------------------------------------

void GlobalUIInfoScreenBase::SetupButtonType(eButtonType type)
{
    // The type is kept as well as shown, because GetTreeAtRest uses it to tell whether a result
    // may still be counting. Of the groups, just the one whose index equals the type is made
    // visible.
    m_buttonType = type;
    for (unsigned int i = 0; i < BUTTONS_COUNT; ++i)
        SetVisible(m_pButtons[i], i == (unsigned int)type ? 1u : 0u);
}

void GlobalUIInfoScreenBase::InitTabs(unsigned int tabsEnabled, unsigned int tuningTabEnabled)
{
    // Both flags are stored before ShowTab runs, since ShowTab reads them to decide which toggle
    // buttons return. The three calls after it then hide each panel and put each button back at
    // its layout place.
    m_tabsEnabled = tabsEnabled;
    m_tuningTabEnabled = tuningTabEnabled;
    ShowTab(TAB_NONE);
    InitTuningTab(tuningTabEnabled);
    InitLeaderboardTab(tabsEnabled);
    InitOptionsTab(tabsEnabled);
}

void GlobalUIInfoScreenBase::InitTuningTab(unsigned int show)
{
    // The setups come from the player's car, so they are loaded only while a world exists. At
    // construction or between stages the panel may keep what it had.
    if (m_pTuning && Panels() && GlobalUI::ms_pLink && GlobalUI::ms_pLink->GetWorldExists())
        Panels()->LoadTuningFromPlayer(m_pTuning);
    SetVisible(m_pTuningPanel, 0);
    SetPosition(m_pToggleTuning, m_toggleTuningX, m_toggleTuningY);
    SetVisible(m_pToggleTuning, show ? 1u : 0u);
}

void GlobalUIInfoScreenBase::InitLeaderboardTab(unsigned int show)
{
    SetVisible(m_pLeaderboard, 0);
    SetPosition(m_pToggleTimes, m_toggleTimesX, m_toggleTimesY);
    SetVisible(m_pToggleTimes, show ? 1u : 0u);
}

void GlobalUIInfoScreenBase::InitOptionsTab(unsigned int show)
{
    SetVisible(m_pOptionsPanel, 0);
    SetPosition(m_pToggleOptions, m_toggleOptionsX, m_toggleOptionsY);
    SetVisible(m_pToggleOptions, show ? 1u : 0u);
}

void GlobalUIInfoScreenBase::ShowTab(eTab tab)
{
    struct TabParts
    {
        eTab m_tab;
        KeUIControlBase* m_pPanel;
        KeUIControlBase* m_pButton;
        float m_x, m_y;
        unsigned int m_enabled;
    };
    // One row per tab, so that opening and closing share the loop below. Tuning has its own enable
    // flag, while times and options share m_tabsEnabled.
    const TabParts tabs[3] = {
        {TAB_TUNING, m_pTuningPanel, m_pToggleTuning, m_toggleTuningX, m_toggleTuningY, m_tuningTabEnabled},
        {TAB_TIMES, m_pLeaderboard, m_pToggleTimes, m_toggleTimesX, m_toggleTimesY, m_tabsEnabled},
        {TAB_OPTIONS, m_pOptionsPanel, m_pToggleOptions, m_toggleOptionsX, m_toggleOptionsY, m_tabsEnabled},
    };
    // The leftmost of the three saved toggle positions serves as the open panel's left edge. With
    // toggles at 20, 35 and 50 and a panel 400 wide, the open tab's button goes to 420.
    float minX = m_toggleTuningX;
    minX = m_toggleTimesX < minX ? m_toggleTimesX : minX;
    minX = m_toggleOptionsX < minX ? m_toggleOptionsX : minX;
    for (const TabParts& parts : tabs)
    {
        if (parts.m_tab == tab && parts.m_pPanel)
        {
            SetVisible(parts.m_pPanel, 1);
            SetVisible(parts.m_pButton, 1);
            SetPosition(parts.m_pButton, minX + parts.m_pPanel->m_rect.width, k_OPEN_TAB_Y);
            if (tab == TAB_TUNING && m_pTuningGhost)
            {
                SetVisible(m_pTuningGhost, Panels() && Panels()->GetHasGhostTime() ? 1u : 0u);
                // Rallies carry no type of their own here: every ghost button reads the same.
                m_pTuningGhost->m_uTextId = k_TUNING_GHOST_TEXT;
            }
            // The option rows are initialised again at each opening, so a change made elsewhere
            // since the last one can show.
            if (tab == TAB_OPTIONS && m_pOptions && Panels())
                Panels()->ReInitOptions(m_pOptions);
            // The open tab must skip the lines below, which would hide its panel and send its
            // button back.
            continue;
        }
        SetVisible(parts.m_pPanel, 0);
        SetPosition(parts.m_pButton, parts.m_x, parts.m_y);
        // While a tab is open the other toggles are hidden, which leaves the open tab's own button
        // as the way to close it. With TAB_NONE each toggle whose flag is set comes back.
        SetVisible(parts.m_pButton, tab == TAB_NONE && parts.m_enabled ? 1u : 0u);
    }
    m_tab = tab;
}

// ---- Showing and hiding --------------------------------------------------------------------------

void GlobalUIInfoScreenBase::Show(unsigned int fade, unsigned int backgroundOnly)
{
    // With a fade, the background starts from its present value, so a call in the middle of a
    // fade-out turns it round without a jump. Without one, it is put straight at 1.
    if (fade)
        m_bgFade.Set(m_bgFade.m_fCurrent, 1.0f, 4.0f);
    else
        m_bgFade.Set(1.0f, 1.0f, 6000.0f);
    if (!backgroundOnly)
        ShowInfo(fade);
    else
    {
        // Only the target and speed change here, so panels that are partly shown fade out from
        // where they are. Their tabs are left as they were.
        m_frontFade.m_fTarget = 0.0f;
        m_frontFade.m_fSpeed = 4.0f;
    }
    // A step of 0 advances nothing but applies the values just set, so the controls do not have to
    // wait for the next OnUpdate to get the right alphas.
    UpdateFade(0.0f);
    HUDObjBase::Update(0.0f);
}

void GlobalUIInfoScreenBase::ShowInfo(unsigned int fade)
{
    // Selecting the stored difficulty again changes no choice; it refreshes the button pictures
    // and targets for a stage or record that may have changed since.
    if (const GameSaveDataProgress* pProgress = CurrentProgress())
        SelectDifficulty(pProgress->GetLastDifficulty());
    UpdateSelectedStage();
    // A fade restarts from 0 even if the panels were already showing. Without a fade they jump to
    // 1, unless 1 is already the target: then a fade-in under way is left to finish.
    if (fade)
        m_frontFade.Set(0.0f, 1.0f, 4.0f);
    else if (m_frontFade.m_fTarget != 1.0f)
        m_frontFade.Set(1.0f, 1.0f, 6000.0f);
    UpdateFade(0.0f);
    HUDObjBase::Update(0.0f);
}

void GlobalUIInfoScreenBase::Fadeout()
{
    // The speeds are set along with the targets because an earlier Show may have left 6000 in
    // them, or FadeoutBG 2. The tabs do not wait for the fade: InitTabs hides panels and toggles
    // at once.
    m_frontFade.m_fTarget = 0.0f;
    m_frontFade.m_fSpeed = 4.0f;
    m_bgFade.m_fTarget = 0.0f;
    m_bgFade.m_fSpeed = 4.0f;
    InitTabs(0, 0);
}

unsigned int GlobalUIInfoScreenBase::GetDrawsNothing() const
{
    // The background has an alpha of its own, so a screen alpha of 0 is not enough: during a
    // background-only showing m_fAlpha can be 0 while the background still draws. All three
    // conditions must hold for 1.
    return m_fAlpha == 0.0f && m_bgFade.m_fCurrent == 0.0f && m_bTreeFollowsAlpha ? 1u : 0u;
}

namespace
{
// The control and every parent are visible: the walk reaches it.
unsigned int GetIsWalked(const KeUIControlBase* pControl)
{
    // One hidden ancestor is enough to keep the control from being reached. A null control would
    // give 1, so the caller tests for null first.
    for (; pControl; pControl = pControl->GetParent())
    {
        if (!pControl->m_uVisible)
            return 0;
    }
    return 1;
}
}

// Gives 1 when nothing in the screen changes by itself: both fades have arrived, no button preview
// is running, no result is counting and none of the moving controls can be seen. Anything new that
// animates from OnUpdate needs a test here as well.
unsigned int GlobalUIInfoScreenBase::GetTreeAtRest() const
{
    if (!m_frontFade.GetIsAtTarget() || !m_bgFade.GetIsAtTarget() || m_buttonsPreviewTimer != 0.0f)
        return 0;
    // A result counts only under the pass and fail button groups, with a subject present and a
    // state short of RESULT_FINISHED. The same state under the intro or pause buttons does not
    // keep the tree awake.
    const unsigned int counting = (m_buttonType == BUTTONS_PASS || m_buttonType == BUTTONS_PASS_NO_NEXT ||
                                   m_buttonType == BUTTONS_FAIL) &&
                                  m_resultState != RESULT_FINISHED && m_pSubject;
    if (counting)
        return 0;
    // These four count as moving whenever they are visible, without asking whether they really
    // are. The spinner, for one, turns in every OnUpdate.
    for (const KeUIControlBase* pMoving : {m_pSpinLoad, m_pLeaderboard, m_pTuningPanel, m_pOptionsPanel})
    {
        if (pMoving && GetIsWalked(pMoving))
            return 0;
    }
    return 1;
}

void GlobalUIInfoScreenBase::FadeoutBG()
{
    // The panels' fade is left alone, so they stay while the background goes. Its fall is what
    // slides the left panel to its docked place and brings up the difficulty bar, both of which
    // read m_bgFade.
    m_bgFade.m_fTarget = 0.0f;
    m_bgFade.m_fSpeed = 2.0f;
}

void GlobalUIInfoScreenBase::UpdateFade(float dt)
{
    m_frontFade.Update(dt);
    m_bgFade.Update(dt);
    if (m_pBackground)
    {
        m_pBackground->m_colour.c[3] = m_bgFade.m_fCurrent;
        m_pBackground->m_uColourAnimating = 0;
    }
    // A panel on its way in from 0 keeps its tree enabled (an alpha of 0 would
    // disable it, and its fade would never run again): it starts a hair above 0.
    const float alpha = m_frontFade.m_fCurrent == 0.0f && m_frontFade.m_fTarget > 0.0f ? k_STARTING_ALPHA
                                                                                         : m_frontFade.m_fCurrent;
    SetTargetAlpha(alpha, 1);
}

// ---- Loading --------------------------------------------------------------------------------------

void GlobalUIInfoScreenBase::Reset()
{
    // Returns the screen to its loading state for a new stage. SetLoaded is the counterpart that
    // hides the loading group and brings the difficulty bar back. The fades are not touched, so
    // showing the screen stays the job of Show.
    if (const GameSaveDataProgress* pProgress = CurrentProgress())
        SelectDifficulty(pProgress->GetLastDifficulty());
    UpdateSelectedStage();
    m_resultTimer = 0.0f;
    m_resultDuration = 0.0f;
    m_resultState = RESULT_FINISHED;
    m_sharePosted = 0;
    InitTabs(0, 0);
    m_loaded = 0;
    if (m_pLoadingGroup)
    {
        SetVisible(m_pLoadingGroup, 1);
        SetHideDifficultyBar(1);
    }
    // Only the two low bits are replaced and the rest of the alignment word is kept: 0x46 becomes
    // 0x45. SetLoaded puts 2 in the same bits.
    if (m_pLoadingText)
        m_pLoadingText->m_uTextAlign = (m_pLoadingText->m_uTextAlign & ~3u) | 1u;
}

void GlobalUIInfoScreenBase::SetLoadStage(unsigned int)
{
    // Once SetLoaded has emptied the loading text, a late call must not bring it back. The stage
    // argument is ignored, so the text is the same for each stage of loading.
    if (m_loaded || !g_pKeUIManager)
        return;
    // The table's entry and the dynamic string share the id.
    const KeStringT<unsigned short> text = g_pKeUIManager->GetTableString(GlobalUIKeys::LOADING_TEXT);
    g_pKeUIManager->SetDynamicString(GlobalUIKeys::LOADING_TEXT, text.GetText());
}

void GlobalUIInfoScreenBase::SetLoaded()
{
    m_loaded = 1;
    if (m_pLoadingGroup)
    {
        SetVisible(m_pLoadingGroup, 0);
        SetHideDifficultyBar(0);
    }
    if (m_pLoadingText)
        m_pLoadingText->m_uTextAlign = (m_pLoadingText->m_uTextAlign & ~3u) | 2u;
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(GlobalUIKeys::LOADING_TEXT, "");
}

// The bar and the button group go together, so that neither a difficulty nor a race button is
// offered while the stage is loading.
void GlobalUIInfoScreenBase::SetHideDifficultyBar(unsigned int hide)
{
    SetVisible(m_pIntroBottom, hide ? 0u : 1u);
    SetVisible(m_pButtonGroup, hide ? 0u : 1u);
}

// ---- Stage and difficulty ----------------------------------------------------------------------------

unsigned int GlobalUIInfoScreenBase::GetNextDifficulty(unsigned int difficulty)
{
    // Stepping up stops at 2: 0 gives 1, 1 gives 2, 2 stays 2. Difficulty 3 is chosen through its
    // own button's event, and a step up from it stays at 3.
    return difficulty < 2 ? difficulty + 1 : difficulty;
}

unsigned int GlobalUIInfoScreenBase::GetPreviousDifficulty(unsigned int difficulty)
{
    // Stepping down from 3 gives 2, and 0 stays 0 instead of wrapping round as an unsigned value.
    return difficulty > 0 ? difficulty - 1 : 0u;
}

void GlobalUIInfoScreenBase::SelectDifficulty(unsigned int difficulty)
{
    // The choice is stored first, so that the target update that follows can find the new
    // difficulty in the progress.
    if (GameSaveDataProgress* pProgress = CurrentProgress())
        pProgress->SetLastDifficulty(difficulty);
    if (g_pGlobalUI)
        g_pGlobalUI->UpdateTargetsAndDifficulty();
    const GameSaveDataStage* pRecord = CurrentStageRecord();
    for (unsigned int i = 0; i < 4; ++i)
    {
        if (!m_pDifficulty[i])
            continue;
        if (Panels())
            Panels()->SetDifficultySelected(m_pDifficulty[i], i == difficulty ? 1u : 0u);
        // The coin count marks the difficulties completed from the bottom up. With 2 coins,
        // buttons 0 and 1 get the done picture and 2 and 3 the open one; without a record all four
        // are open.
        const unsigned int completed = pRecord && pRecord->m_uCoins >= i + 1 ? 1u : 0u;
        const unsigned int picture = completed ? k_COMPLETED_DIFF[i] : k_NOT_COMPLETED_DIFF[i];
        m_pDifficulty[i]->m_uTextureHash = picture;
        // The large picture copies the chosen button's. It is set inside the loop, so it keeps its
        // old picture when the layout lacks that button.
        if (i == difficulty && m_pDiffImage)
            m_pDiffImage->m_uTextureHash = picture;
    }
}

void GlobalUIInfoScreenBase::UpdateSelectedStage()
{
    if (m_pLeaderboardTable && Panels())
        Panels()->FillStageLeaderboard(m_pLeaderboardTable);
    GlobalUILink* pLink = GlobalUI::ms_pLink;
    if (g_pGlobalUI)
    {
        // The stage's icon and goal come from the global interface's copy of the stage, while the
        // overall game type below comes from the progress. Without a link both icons are set to 0.
        const TrackDatabase::Stage& stage = g_pGlobalUI->m_stage;
        if (m_pGameType)
            m_pGameType->m_uTextureHash = pLink ? pLink->GetGameTypeIcon(stage.m_gameType) : 0u;
        SetVisible(m_pTarget, stage.m_hasAGoal ? 1u : 0u);
    }
    const GameSaveDataProgress* pProgress = CurrentProgress();
    // Without a progress the type counts as 0, which shows the "withouttype" control. The two
    // controls are opposites, so one of them is shown whatever the type.
    const unsigned int globalType = pProgress ? pProgress->m_uLastGameType : 0u;
    if (m_pGlobalGameType)
        m_pGlobalGameType->m_uTextureHash = pLink ? pLink->GetGlobalGameTypeIcon(globalType) : 0u;
    SetVisible(m_pWithType, globalType == 1 ? 1u : 0u);
    SetVisible(m_pWithoutType, globalType == 1 ? 0u : 1u);
}

unsigned int GlobalUIInfoScreenBase::GetShowShareButton()
{
    return GlobalUI::ms_pLink ? GlobalUI::ms_pLink->GetSocialLoggedIn() : 0u;
}

void GlobalUIInfoScreenBase::ShowShareButton(unsigned int show)
{
    // Both controls are needed; a layout with just one is left untouched. The fuel variant is
    // hidden whatever the argument, and both colours go back to opaque white.
    if (!m_pShareTime || !m_pShareTimeFuel)
        return;
    m_pShareTime->m_colour = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, 1.0f);
    m_pShareTimeFuel->m_colour = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, 1.0f);
    SetVisible(m_pShareTimeFuel, 0);
    SetVisible(m_pShareTime, show ? 1u : 0u);
}

void GlobalUIInfoScreenBase::ShowShareKamcord(unsigned int)
{
    if (!m_pShareKamcord)
        return;
    m_pShareKamcord->m_colour = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, 1.0f);
    SetVisible(m_pShareKamcord, 0);
}

// ---- Per frame ------------------------------------------------------------------------------------------

void GlobalUIInfoScreenBase::PlaceSidePanels()
{
    // e = (1 - cos(pi t)) / 2 eases both ends of a slide.
    const float t = m_frontFade.m_fCurrent;
    // At t = 0.25 this gives about 0.15, at 0.5 exactly 0.5 and at 1 it gives 1, so a panel leaves
    // and arrives slowly although the fade itself need not.
    const float e = (1.0f - std::cos(k_PI * t)) * 0.5f;
    float leftOn = m_leftOnX;
    if (m_leftFollowsBackground)
    {
        // As the background goes after loading, the left panel eases toward 0.575 of its x.
        const float s = (1.0f - std::cos(k_PI * m_bgFade.m_fCurrent)) * 0.5f;
        // With a layout x of 400 the docked x is 230. A full background gives 400, one at 0.5
        // gives 315, and none gives 230.
        leftOn = m_leftOnX * s + m_leftDockedX * (1.0f - s);
    }
    if (m_pLeft)
        SetPosition(m_pLeft, (1.0f - e) * k_LEFT_OFF_X + e * leftOn, GetY(m_pLeft));
    if (m_pRight)
        SetPosition(m_pRight, (1.0f - e) * k_RIGHT_OFF_X + e * m_rightOnX, GetY(m_pRight));
}

void GlobalUIInfoScreenBase::PlaceDifficultyBar()
{
    if (!m_pIntroBottom)
        return;
    // The bar rises from the bottom edge and shows only once the background has gone.
    float a = 1.0f - m_bgFade.m_fCurrent;
    // The smaller of the two values wins, so the bar waits for the background to go on the way in
    // and leaves with the panels on the way out.
    a = m_frontFade.m_fCurrent < a ? m_frontFade.m_fCurrent : a;
    const float s = (1.0f - std::cos(k_PI * a)) * 0.5f;
    // 720 is the y of the bottom edge. With a layout y of 600 and s = 0.5 the bar stands at 660;
    // the same s is its alpha, so it is invisible when fully down.
    SetPosition(m_pIntroBottom, GetX(m_pIntroBottom), m_introBottomY * s + 720.0f * (1.0f - s));
    const KeUIControlBase::Colour colour(1.0f, 1.0f, 1.0f, s);
    m_pIntroBottom->m_colour = colour;
    m_pIntroBottom->m_uColourAnimating = 0;
    if (m_pMiddleFuel)
    {
        m_pMiddleFuel->m_colour = colour;
        m_pMiddleFuel->m_uColourAnimating = 0;
    }
}

void GlobalUIInfoScreenBase::OnUpdate(float dt)
{
    // The fades advance before anything is placed, because the panel and bar positions below are
    // worked out from their current values.
    UpdateFade(dt);
    if (m_pSpinLoad)
    {
        // One turn a second.
        m_spinnerAngle += 2.0f * k_PI * dt;
        // A loop and not a single subtraction, because one long frame can cover several turns: a
        // step of 2.5 seconds from 0 adds five half turns and leaves half a turn. Keeping the
        // angle small also keeps its float precision.
        while (m_spinnerAngle >= 2.0f * k_PI)
            m_spinnerAngle -= 2.0f * k_PI;
        m_pSpinLoad->m_localTransform.m_fRotation = m_spinnerAngle;
        m_pSpinLoad->m_localTransform.m_uDirty = 1;
        m_pSpinLoad->m_uRotationAnimating = 0;
    }
    PlaceSidePanels();
    if (m_frontFade.GetIsAtTarget())
        SetVisible(m_pMiddleFuel, 0);
    UpdateResults(dt);
    PlaceDifficultyBar();
    m_buttonsPreview.Update(dt);
    // The timer doubles as the alpha, capped at 1. Started at 2 seconds, the preview is fully
    // opaque for the first second and fades over the last: with 0.4 left its alpha is 0.4.
    m_buttonsPreview.SetAnchorAlpha(m_buttonsPreviewTimer < 1.0f ? m_buttonsPreviewTimer : 1.0f);
    if (m_buttonsPreviewTimer > 0.0f)
    {
        m_buttonsPreviewTimer -= dt;
        if (m_buttonsPreviewTimer < 0.0f)
            m_buttonsPreviewTimer = 0.0f;
    }
}

void GlobalUIInfoScreenBase::OnEnabledChanged()
{
    if (!GetIsEnabled() && m_hasTimerLoop)
        m_timerLoop.Stop();
    // A screen on its way out drops a running preview, so the rest of it does not appear at the
    // next showing. One that is up or coming up has its option rows initialised again instead.
    if (!(GetTargetAlpha() > 0.0f))
    {
        m_buttonsPreviewTimer = 0.0f;
        m_buttonsPreview.SetAnchorAlpha(0.0f);
    }
    else if (m_pOptions && Panels())
        Panels()->ReInitOptions(m_pOptions);
}

void GlobalUIInfoScreenBase::OnOptionChanged(unsigned int option)
{
    if (option < k_FIRST_CONTROL_OPTION || option > k_LAST_CONTROL_OPTION)
        return;
    // The preview is initialised again on each change, and the timer restarts at its full two
    // seconds, so a series of quick changes keeps it visible.
    if (m_pControl)
        m_buttonsPreview.Init(m_pControl.Get());
    m_buttonsPreviewTimer = k_PREVIEW_SECONDS;
}

void GlobalUIInfoScreenBase::OnLeaderboardsChanged()
{
    if (m_pLeaderboardTable && Panels())
        Panels()->RefreshLeaderboard(m_pLeaderboardTable);
}

void GlobalUIInfoScreenBase::OnSetInactive(unsigned int inactive)
{
    // Acts on becoming active again after a share was posted. m_sharePosted is set by OnTouch and
    // cleared at the end here, so one post is handled once.
    if (inactive || !m_sharePosted)
        return;
    if (GameSaveDataProgress* pProgress = CurrentProgress())
    {
        // The reward is given once per progress.
        if (!(pProgress->m_uFlags & k_SHARE_REWARD_FLAG))
        {
            pProgress->m_uFlags |= k_SHARE_REWARD_FLAG;
            if (g_pGameSaveDataManager)
                g_pGameSaveDataManager->RequestSave();
        }
        // This stands outside the flag test, so it is called after each posted share, while the
        // flag and the save request belong to the first one.
        pProgress->GetAchievements().CompleteAchievement(k_SHARE_ACHIEVEMENT, GameSaveDataAchievements::PRESENT_TOAST);
    }
    ShowShareButton(GetShowShareButton());
    ShowShareKamcord(1);
    m_sharePosted = 0;
}

void GlobalUIInfoScreenBase::GetVehicleInfo(float& ioTopSpeed, float& ioFrontHeight, float& ioRearHeight) const
{
    if (GlobalUI::ms_pLink && GlobalUI::ms_pLink->GetWorldExists())
        GlobalUI::ms_pLink->GetPlayerVehicleInfo(ioTopSpeed, ioFrontHeight, ioRearHeight);
}

// ---- Touches -----------------------------------------------------------------------------------------------

void GlobalUIInfoScreenBase::OnTouch(const KeUITouch&, KeUIControlBase*, unsigned int eventHash)
{
    GlobalUILink* pLink = GlobalUI::ms_pLink;
    // The overlay's screen stays touchable when it has gone; its hidden buttons
    // must not answer touches meant for the race below.
    if (m_frontFade.m_fCurrent == 0.0f && m_frontFade.m_fTarget == 0.0f)
        return;
    if (eventHash == k_EVENT_PRESS)
    {
        m_pressHeld = 1;
        return;
    }
    // Handled before the fade test below, so the race can be started while the panels are still
    // sliding in. The fades and tabs are set just as in Fadeout, and then the world starts.
    if (eventHash == k_EVENT_RACE)
    {
        m_frontFade.m_fTarget = 0.0f;
        m_frontFade.m_fSpeed = 4.0f;
        m_bgFade.m_fTarget = 0.0f;
        m_bgFade.m_fSpeed = 4.0f;
        InitTabs(0, 0);
        if (pLink)
            pLink->WorldStart();
        return;
    }
    // The remaining events need the panels at rest. This also stops a second touch on quit or next
    // stage: the first one calls Fadeout, which moves the target away and so blocks the next touch
    // until the fade is over.
    if (!m_frontFade.GetIsAtTarget())
        return;
    const GameSaveDataProgress* pProgress = CurrentProgress();
    const unsigned int last = pProgress ? pProgress->GetLastDifficulty() : 0u;
    switch (eventHash)
    {
    case k_EVENT_EASY: SelectDifficulty(0); return;
    case k_EVENT_MEDIUM: SelectDifficulty(1); return;
    case k_EVENT_HARD: SelectDifficulty(2); return;
    case k_EVENT_EXPERT: SelectDifficulty(3); return;
    case k_EVENT_NEXT_DIFFICULTY: SelectDifficulty(GetNextDifficulty(last)); return;
    case k_EVENT_PREV_DIFFICULTY: SelectDifficulty(GetPreviousDifficulty(last)); return;
    // Touching the toggle of the open tab closes it, and the same holds for the two tabs below.
    case k_EVENT_TAB_TUNING: ShowTab(m_tab == TAB_TUNING ? TAB_NONE : TAB_TUNING); return;
    case k_EVENT_TAB_TIMES: ShowTab(m_tab == TAB_TIMES ? TAB_NONE : TAB_TIMES); return;
    case k_EVENT_TAB_OPTIONS: ShowTab(m_tab == TAB_OPTIONS ? TAB_NONE : TAB_OPTIONS); return;
    case k_EVENT_TUNING_DEFAULT:
        if (m_pTuning && Panels())
            Panels()->SetTuningToDefault(m_pTuning);
        return;
    case k_EVENT_TUNING_GHOST:
        if (m_pTuning && Panels() && CurrentStageRecord())
            Panels()->LoadTuningFromGhost(m_pTuning);
        return;
    case k_EVENT_SHARE:
        // Only notes that the post was accepted. The reward and the refresh of the share button
        // wait for OnSetInactive.
        if (PostRaceTime(m_pSubject))
            m_sharePosted = 1;
        return;
    case k_EVENT_NEXT_STAGE:
        Fadeout();
        if (pLink)
            pLink->WorldQuitToNextStage();
        return;
    case k_EVENT_QUIT:
        Fadeout();
        if (pLink)
            pLink->WorldQuit();
        return;
    case k_EVENT_RETRY:
        // Unlike quit and next stage, a restart does not start a fade here.
        if (pLink)
            pLink->WorldRestart();
        return;
    default: return;
    }
}

// Builds the share text from player name, time and place, and gives 1 only if the link accepts the
// post. Without a link, a social login or an interface manager it stops before building anything.
unsigned int GlobalUIInfoScreenBase::PostRaceTime(const HUDSubject* pSubject)
{
    GlobalUILink* pLink = GlobalUI::ms_pLink;
    if (!pLink || !pLink->GetSocialLoggedIn() || !g_pKeUIManager)
        return 0;
    const KeStringT<unsigned short> format = g_pKeUIManager->GetTableString(k_SHARE_FORMAT);
    // A pack's format is used only when it takes the three texts.
    if (format.IsEmpty() || !GameSaveDataServices::FormatTakes(format, "sss"))
        return 0;
    KeStringT<unsigned short> name;
    pLink->GetPlayerProfileName(name);
    KeStringT<char> time;
    // The time posted includes the amendment: a timer of 95.2 with 5 added is formatted as 100.2
    // seconds. Without a subject it is 0.
    const float total = pSubject ? pSubject->m_fTimer + pSubject->m_fTimeAmend : 0.0f;
    GlobalUI::FormatTime(time, total, 1, 0, 0);
    KeStringT<unsigned short> where;
    // The place reads as rally name, " - " and stage name. The separator goes in even without a
    // rally, and its length of 3 must match the text.
    if (const TrackDatabase::Zorav* pRally = CurrentRally())
        where = Widen(pRally->m_name.GetText());
    where.IntConcat(Widen(" - ").GetText(), 3);
    if (g_pGlobalUI)
    {
        // The name is updated before it is read, so the text carries the stage's current display
        // name.
        g_pGlobalUI->m_stage.UpdateName();
        where.IntConcat(g_pGlobalUI->m_stage.m_displayName.GetText(), g_pGlobalUI->m_stage.m_displayName.GetLength());
    }
    KeStringT<unsigned short> description;
    description.Sprintf(format.GetText(), name.GetText(), Widen(time.GetText()).GetText(), where.GetText());
    return pLink->PostShare(description.GetText()) ? 1u : 0u;
}
