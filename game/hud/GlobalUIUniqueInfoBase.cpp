/*
 * Runs a screen with four panels, stage information, leaderboard, options and tuning, of which
 * SelectScreen shows one or none. The constructor looks up the layout's nodes and links the screen
 * to the shared panels and the focus handler. Turning the screen on refills it from the rally,
 * stage and game type stored in the save's progress. Touch events then switch panels, change the
 * tuning or pass commands to the world, while OnUpdate slides the layout with the screen's alpha.
 * Layout nodes, panels, world and save may each be absent, so a use has to be preceded by a test.
 */
#include "game/hud/GlobalUIUniqueInfoBase.h"

#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFocusEvent.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIInfoScreenBase.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUILink.h"
#include "game/hud/HUDFormats.h"
#include "game/hud/HUDLink.h"
#include "game/hud/UniqueScreenKeys.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/track/TrackDatabase.h"

namespace
{
// The game type that gets its own subtitles and a leaderboard without world entries or ghosts.
constexpr unsigned int k_CHAMPIONSHIP = 3;
// Options 13 to 16 of the options panel are the driving buttons' size,
// opacity, sides and arrangement.
constexpr unsigned int k_FIRST_BUTTON_OPTION = 13;
constexpr unsigned int k_LAST_BUTTON_OPTION = 16;
// The distance the anchor travels sideways between hidden and fully shown.
constexpr float k_CANVAS_WIDTH = 1280.0f;

GameSaveData* SaveData()
{
    return CurrentSaveData();
}

// The rally and stage the progress names; null when the tables lack them.
const TrackDatabase::Zorav* CurrentRally()
{
    const GameSaveData* save = SaveData();
    const GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    if (!progress || !g_pTrackDatabase || progress->m_uLastRally >= g_pTrackDatabase->GetNumRallies())
        return nullptr;
    return &g_pTrackDatabase->GetRally(progress->m_uLastRally);
}

const TrackDatabase::Stage* CurrentStage()
{
    const TrackDatabase::Zorav* rally = CurrentRally();
    // The save and its progress must exist here, whatever CurrentRally returned;
    // UpdateStageInformation checks both before it calls.
    const unsigned int stage = SaveData()->GetProgress()->m_uLastStage;
    return rally && stage < rally->m_stages.GetCount() ? &rally->m_stages[stage] : nullptr;
}

// Touch is reset only on a real change, so calling this again with the same value does not disturb
// a control in use. Null is ignored.
void SetEnabled(KeUIControlBase* control, unsigned int enabled)
{
    if (control && control->m_uVisible != enabled)
    {
        control->m_uVisible = enabled;
        control->ResetTouch();
    }
}

void SetText(unsigned int id, const KeStringT<unsigned short>& text)
{
    // Stands in for a string whose GetText is null, so the dynamic string is emptied instead of
    // being given a null pointer.
    static const unsigned short k_EMPTY[1] = {0};
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(id, text.GetText() ? text.GetText() : k_EMPTY);
}

void SetTableText(unsigned int id, unsigned int textId)
{
    if (g_pKeUIManager)
        SetText(id, g_pKeUIManager->GetTableString(textId));
}

GlobalUIInfoPanels* Panels()
{
    return GlobalUIInfoPanels::ms_pPanels;
}

// Rallycross rallies are the ones with a rallycross map place.
bool IsRallycross(const TrackDatabase::Zorav* rally)
{
    return rally && !rally->m_crossLocator.IsEmpty();
}
}  // namespace

// The place in this table is the screen's number, shared with k_TOGGLE_EVENTS and m_pScreens; a
// panel must have the same place in all of them.
const char* const GlobalUIUniqueInfoBase::k_SCREEN_NODES[k_SCREEN_COUNT] = {"_stageinfo", "_leaderboard", "_options",
                                                                            "_tuning"};
const char* const GlobalUIUniqueInfoBase::k_TOGGLE_EVENTS[k_SCREEN_COUNT] = {"toggle_stageinfo", "toggle_leaderboard",
                                                                             "toggle_options", "toggle_tuning"};

GlobalUIUniqueInfoBase::GlobalUIUniqueInfoBase(const char* name, const char* prefix, const unsigned int* exclude)
    : HUDObjBase(name, prefix, exclude), m_pLeaderboard(Find("leaderboard_table")), m_pTuning(Find("tuning")),
      m_pOptions(Find("options")), m_pAnchor(Find("anchor")), m_pTargetPrompt(Find("target_prompt")),
      m_pDescriptionPrompt(Find("description_prompt")), m_pFailed(Find("failed")), m_pPassed(Find("passed")),
      m_pPostButton(Find("post_facebook")), m_pVideoShareButton(Find("share_video")), m_pScreens{},
      m_pTuningGhostButton(Find("tuning_ghost")), m_fControlsPreviewTime(0.0f),
      m_pLeaderboardForm(Find("leaderboardform"))
{
    for (unsigned int i = 0; i < k_SCREEN_COUNT; ++i)
        m_pScreens[i] = Find(k_SCREEN_NODES[i]);
    if (m_pLeaderboardForm)
    {
        // The form's place and size as laid out, taken before any resize. ResizeLeaderboard starts
        // from this record, so repeated calls do not add up.
        m_leaderboardFormRect = KeUIRect(m_pLeaderboardForm->m_localTransform.m_fPositionX,
                                         m_pLeaderboardForm->m_localTransform.m_fPositionY,
                                         m_pLeaderboardForm->m_rect.width, m_pLeaderboardForm->m_rect.height);
    }
    if (Panels())
    {
        Panels()->SetLeaderboardListener(m_pLeaderboard, this);
        Panels()->SetOptionsListener(m_pOptions, this);
    }
    // The preview of the driving buttons starts invisible; OnOptionChanged brings it up.
    m_controlsButtons.Init(m_pControl.Get());
    m_controlsButtons.SetAnchorAlpha(0.0f);
    if (g_pGlobalUI && m_pControl)
        g_pGlobalUI->GetFocusHandler().AddControlTree(m_pControl);
}

// Undoes the constructor's AddControlTree, so the overlay's focus handler, which outlives this
// screen, is not left with its controls.
GlobalUIUniqueInfoBase::~GlobalUIUniqueInfoBase()
{
    if (g_pGlobalUI && m_pControl)
        g_pGlobalUI->GetFocusHandler().RemoveControlTree(m_pControl);
}

unsigned int GlobalUIUniqueInfoBase::GetResultsTitleHash() const
{
    return UniqueScreenKeys::UNIQUE_TITLE_STAGE;
}

// Gives 0 when there is no save or no progress.
unsigned int GlobalUIUniqueInfoBase::GetGlobalGameType()
{
    const GameSaveData* save = SaveData();
    return save && save->GetProgress() ? save->GetProgress()->m_uLastGameType : 0u;
}

// The open panel is not stored but read from the nodes' visibility, so there is no second state to
// keep in step. Should several be visible, the last one counts.
unsigned int GlobalUIUniqueInfoBase::GetSelectedScreen() const
{
    unsigned int open = SCREEN_NONE;
    for (unsigned int i = 0; i < k_SCREEN_COUNT; ++i)
        if (m_pScreens[i] && m_pScreens[i]->m_uVisible)
            open = i;
    return open;
}

unsigned int GlobalUIUniqueInfoBase::HasSelectedScreen() const
{
    return GetSelectedScreen() != SCREEN_NONE ? 1u : 0u;
}

// Shows one panel and hides the others. With toggle set, choosing the open panel closes it: event
// 1 while the leaderboard is open makes next SCREEN_NONE, which matches no index, so all four are
// hidden. The unnamed parameter has no effect.
void GlobalUIUniqueInfoBase::SelectScreen(unsigned int screen, unsigned int, unsigned int toggle)
{
    const unsigned int open = GetSelectedScreen();
    const unsigned int next = open == screen && toggle ? unsigned(SCREEN_NONE) : screen;
    for (unsigned int i = 0; i < k_SCREEN_COUNT; ++i)
        SetEnabled(m_pScreens[i], i == next ? 1u : 0u);
    // Done at each opening, since the ghost time may have arrived after the last one.
    if (next == SCREEN_TUNING)
        PrepareGhostButton();
    // The camera closes in on the car while it is tuned.
    if (HUDLink* world = HUDLink::GetWorld())
        world->SetIntroCameraClose(next == SCREEN_TUNING ? 1u : 0u, k_CAMERA_SECONDS);
}

// Offers the ghost's tuning only while the panels report a ghost time, and words the button
// differently for rallycross.
void GlobalUIUniqueInfoBase::PrepareGhostButton()
{
    if (!m_pTuningGhostButton)
        return;
    SetEnabled(m_pTuningGhostButton, Panels() && Panels()->GetHasGhostTime() ? 1u : 0u);
    m_pTuningGhostButton->m_uTextId = IsRallycross(CurrentRally()) ? UniqueScreenKeys::unique_tuning_ghost_cross
                                                                    : UniqueScreenKeys::unique_tuning_ghost;
}

// Hides the open panel and sees to it that a controller still has something to act on.
void GlobalUIUniqueInfoBase::CloseSelectedScreen()
{
    SelectScreen(SCREEN_NONE, 0, 0);
    if (!g_pGlobalUI)
        return;
    KeUIFocusHandler& focus = g_pGlobalUI->GetFocusHandler();
    // An event without input lets the handler settle after the panel is hidden. A focus that
    // remains is kept; the first control is taken only when there is none.
    focus.Update(KeUIFocusEvent());
    if (!focus.GetFocus())
        FocusFirst();
}

void GlobalUIUniqueInfoBase::FocusFirst()
{
    if (g_pGlobalUI && m_pControl)
        g_pGlobalUI->GetFocusHandler().FindFirstFocus(m_pControl);
}

unsigned int GlobalUIUniqueInfoBase::GetBackPressed()
{
    return GlobalUI::ms_pLink ? GlobalUI::ms_pLink->GetHasJustPressedBack() : 0u;
}

void GlobalUIUniqueInfoBase::PlayBackSound()
{
    if (g_pKeUIManager)
        g_pKeUIManager->TriggerAudio(UniqueScreenKeys::BACK, 1.0f);
}

// The text is set even when show is false. At most one of the two marks is visible, and none
// without show.
void GlobalUIUniqueInfoBase::SetShowStageResult(bool show, unsigned int passed)
{
    SetTableText(UniqueScreenKeys::UNIQUE_RESULTS_RESULT, passed ? UniqueScreenKeys::UNIQUE_PASSED_TEXT
                                                                 : UniqueScreenKeys::UNIQUE_FAILED_TEXT);
    SetEnabled(m_pPassed, show && passed ? 1u : 0u);
    SetEnabled(m_pFailed, show && !passed ? 1u : 0u);
}

void GlobalUIUniqueInfoBase::ResizeLeaderboard()
{
    if (m_pLeaderboard && Panels())
        ResizeLeaderboard(Panels()->GetLeaderboardHeight(m_pLeaderboard));
}

// Fits the form to its rows. The height is held between 0 and the laid-out height, and half of
// what is saved is added to y: laid out at y 100 with height 400, a content of 300 gives height
// 300 and y 150.
void GlobalUIUniqueInfoBase::ResizeLeaderboard(float contentHeight)
{
    if (!m_pLeaderboardForm)
        return;
    const KeUIRect& laid = m_leaderboardFormRect;
    const float h = contentHeight < laid.height ? (contentHeight > 0.0f ? contentHeight : 0.0f) : laid.height;
    m_pLeaderboardForm->m_rect.height = h;
    m_pLeaderboardForm->m_localTransform.m_fPositionX = laid.x;
    m_pLeaderboardForm->m_localTransform.m_fPositionY = laid.y + (laid.height - h) * 0.5f;
    m_pLeaderboardForm->m_localTransform.m_uDirty = 1;
    // Ends a running position animation, which would otherwise move the form away from the place
    // just set.
    m_pLeaderboardForm->m_uPositionAnimating = 0;
}

// Chooses the line under the title. Outside championships it is fixed; within one it depends on
// whether this is a results screen and whether that shows the stage or the total.
void GlobalUIUniqueInfoBase::UpdateSubtitle(unsigned int gameType)
{
    using namespace UniqueScreenKeys;
    if (gameType != k_CHAMPIONSHIP)
        return SetTableText(UNIQUE_TYPE_DESCRIPTION, UNIQUE_SUBTITLE);
    if (!GetIsResultsScreen())
        return SetTableText(UNIQUE_TYPE_DESCRIPTION, UNIQUE_SUBTITLE_CHAMPIONSHIP);
    if (!GetShowingTotalChampionshipResults())
        return SetTableText(UNIQUE_TYPE_DESCRIPTION, UNIQUE_SUBTITLE_STAGE_RESULT);
    const GameSaveData* save = SaveData();
    const GameSaveDataChampionship* championship = save ? save->GetChampionship() : nullptr;
    const TrackDatabase::Zorav* rally = CurrentRally();
    // While the championship runs, this counts from 1: a current stage of 2 in a rally of 5 gives
    // "3" and "5" to the stage count.
    const unsigned int n = championship && !championship->GetFinished() ? championship->m_uCurrentStage + 1 : 1u;
    const unsigned int stages = rally ? rally->m_stages.GetCount() : 0u;
    KeStringT<unsigned short> text;
    // When the count reaches the last stage, 5 of 5, the final standings text takes over. A rally
    // of one stage fits neither case, and its subtitle is cleared.
    if (n != stages)
        HUDFormats::FormatLaps(text, UNIQUE_STAGE_COUNT_FORMAT, n, stages);
    else if (stages >= 2)
        HUDFormats::FormatUInt(text, UNIQUE_FINAL_STANDINGS_FORMAT, stages);
    SetText(UNIQUE_TYPE_DESCRIPTION, text);
}

// Refills the whole screen from the current state: buttons, leaderboard, tuning, titles, prompts
// and targets.
void GlobalUIUniqueInfoBase::UpdateStageInformation()
{
    // A target alpha of 0 means the screen is going away, so its contents stay as they are while
    // it fades. The save checks also cover CurrentStage below, which relies on them.
    if (m_fTargetAlpha == 0.0f || !SaveData() || !SaveData()->GetProgress())
        return;
    const unsigned int gameType = GetGlobalGameType();
    SetEnabled(Find("result_info"), gameType == k_CHAMPIONSHIP ? 1u : 0u);
    HUDLink* world = HUDLink::GetWorld();
    const unsigned int tutorial = world && world->GetIsTutorial() ? 1u : 0u;
    SetEnabled(m_pPostButton, GlobalUIInfoScreenBase::GetShowShareButton() && !tutorial ? 1u : 0u);
    SetEnabled(m_pVideoShareButton, 0);
    const TrackDatabase::Stage* stage = CurrentStage();
    if (g_pKeUIManager && stage && stage->m_name.GetText())
        g_pKeUIManager->SetDynamicString(UniqueScreenKeys::SELECTED_STAGE_NAME, stage->m_name.GetText());
    if (m_pLeaderboard && Panels())
        FillLeaderboard(gameType);
    if (m_pTuning && Panels())
    {
        // The listener is set before the values are loaded, so it is in place for whatever the
        // loading reports.
        Panels()->SetTuningListener(m_pTuning, this);
        if (world)
            Panels()->LoadTuningFromPlayer(m_pTuning);
    }
    if (g_pKeUIManager && GlobalUI::ms_pLink)
        g_pKeUIManager->ChangeDynamicTexture(GlobalUIKeys::GLOBAL_GAME_TYPE,
                                             GlobalUI::ms_pLink->GetGlobalGameTypeIcon(gameType));
    SetTableText(UniqueScreenKeys::UNIQUE_RESULTS_TITLE, GetResultsTitleHash());
    UpdateSubtitle(gameType);
    // Without toggle, so the default panel is open afterwards even if it was open before.
    SelectScreen(GetDefaultScreen(), 0, 0);
    if (stage)
    {
        // A stage with a goal shows the target prompt, one without shows the description prompt.
        SetEnabled(m_pDescriptionPrompt, stage->m_hasAGoal ? 0u : 1u);
        SetEnabled(m_pTargetPrompt, stage->m_hasAGoal ? 1u : 0u);
    }
    // Clears the marks of an earlier result, so a result has to be set after this refill, not
    // before it.
    SetShowStageResult(false, 0);
    if (g_pGlobalUI)
        g_pGlobalUI->UpdateTargetsAndDifficulty();
}

// Describes the wanted table to the panels and fits the form to the height they return. The caller
// has checked that the leaderboard node and the panels exist.
void GlobalUIUniqueInfoBase::FillLeaderboard(unsigned int gameType)
{
    GlobalUIInfoPanels::TableRequest request;
    request.m_championship = gameType == k_CHAMPIONSHIP ? 1u : 0u;
    // Asks for the single stage's result; a results screen showing championship totals does not
    // want it.
    request.m_stageResult = GetIsResultsScreen() && !GetShowingTotalChampionshipResults() ? 1u : 0u;
    request.m_worldEnabled = request.m_championship ? 0u : 1u;
    // Rallycross races carry no ghosts to pick.
    request.m_allowGhosts = !IsRallycross(CurrentRally()) && !request.m_championship ? 1u : 0u;
    request.m_align = k_TABLE_ALIGN;
    request.m_titleText = GetShowExtraResultsInfo() ? UniqueScreenKeys::UNIQUE_TABLE_TITLE : 0u;
    ResizeLeaderboard(Panels()->FillLeaderboard(m_pLeaderboard, request));
}

// Refreshes the existing table without building a new request, so the choices made in
// FillLeaderboard stay.
void GlobalUIUniqueInfoBase::OnLeaderboardsChanged()
{
    if (m_pLeaderboard && Panels())
        Panels()->RefreshLeaderboard(m_pLeaderboard);
}

// Without a world the arguments are left untouched, so the caller's own values serve as defaults.
void GlobalUIUniqueInfoBase::GetVehicleInfo(float& ioTopSpeed, float& ioFrontHeight, float& ioRearHeight) const
{
    if (GlobalUI::ms_pLink && GlobalUI::ms_pLink->GetWorldExists())
        GlobalUI::ms_pLink->GetPlayerVehicleInfo(ioTopSpeed, ioFrontHeight, ioRearHeight);
}

// Runs for both directions. When the screen is turned off, the refill returns at once and the
// button preview is put out.
void GlobalUIUniqueInfoBase::OnEnabledChanged()
{
    UpdateStageInformation();
    if (!(m_fTargetAlpha > 0.0f))
    {
        m_fControlsPreviewTime = 0.0f;
        m_controlsButtons.SetAnchorAlpha(0.0f);
        return;
    }
    if (m_pOptions && Panels())
        Panels()->ReInitOptions(m_pOptions);
    // Comes last, after the refill has chosen the visible panel and the options are set up again,
    // so the search meets the final state of the controls.
    FocusFirst();
}

// Changing one of the driving button options shows the buttons for a while; other options are
// ignored.
void GlobalUIUniqueInfoBase::OnOptionChanged(unsigned int option)
{
    if (option < k_FIRST_BUTTON_OPTION || option > k_LAST_BUTTON_OPTION)
        return;
    // Sets the buttons up again so the preview follows the new option. A further change restarts
    // the full preview time.
    m_controlsButtons.Init(m_pControl.Get());
    m_fControlsPreviewTime = k_CONTROLS_PREVIEW_SECONDS;
}

void GlobalUIUniqueInfoBase::OnUpdate(float dt)
{
    // In from the left while fading in, out to the right while fading out.
    if (m_pAnchor)
    {
        // The target tells the direction: at alpha 0.25 the anchor stands at -960 while fading in
        // and at +960 while fading out. At alpha 1 both give 0, so the change of side causes no
        // jump.
        const float side = m_fTargetAlpha < 0.5f ? 1.0f : -1.0f;
        m_pAnchor->m_localTransform.m_fPositionX = (1.0f - m_fAlpha) * k_CANVAS_WIDTH * side;
        m_pAnchor->m_localTransform.m_fPositionY = 0.0f;
        m_pAnchor->m_localTransform.m_uDirty = 1;
        m_pAnchor->m_uPositionAnimating = 0;
    }
    m_controlsButtons.Update(dt);
    // The time left doubles as the opacity: full until the last second, then falling with it, so
    // 0.25 s left gives 0.25.
    m_controlsButtons.SetAnchorAlpha(m_fControlsPreviewTime < 1.0f ? m_fControlsPreviewTime : 1.0f);
    if (m_fControlsPreviewTime > 0.0f)
    {
        m_fControlsPreviewTime -= dt;
        if (!(m_fControlsPreviewTime > 0.0f))
            m_fControlsPreviewTime = 0.0f;
    }
}

// Handles one touch event by its hash; the first match ends the search.
void GlobalUIUniqueInfoBase::OnTouch(const KeUITouch&, KeUIControlBase*, unsigned int event)
{
    // Touches count only when the screen is at rest, so buttons cannot be pressed while it slides
    // in or out.
    if (m_fAlpha != m_fTargetAlpha)
        return;
    HUDLink* world = HUDLink::GetWorld();
    if (event == KeNameHashConst(k_RACE_EVENT))
    {
        // The screen is told to hide before the world starts, and while it fades the check above
        // refuses a second press.
        SetTargetAlpha(0.0f, 0);
        if (world)
            world->Start();
        return;
    }
    for (unsigned int i = 0; i < k_SCREEN_COUNT; ++i)
    {
        // Toggle is set, so the button that opens a panel also closes it.
        if (event == KeNameHash(k_TOGGLE_EVENTS[i]))
            return SelectScreen(i, 0, 1);
    }
    if (event == KeNameHashConst(k_TUNING_GHOST_EVENT))
    {
        if (m_pTuning && Panels())
            Panels()->LoadTuningFromGhost(m_pTuning);
        return;
    }
    if (event == KeNameHashConst(k_TUNING_DEFAULTS_EVENT))
    {
        if (m_pTuning && Panels())
            Panels()->SetTuningToDefault(m_pTuning);
        return;
    }
    if (event == KeNameHashConst(k_POST_EVENT))
    {
        GlobalUIInfoScreenBase::PostRaceTime(m_pSubject);
        return;
    }
    // Retry and quit act on the world and need one; the events above are handled without it.
    if (!world)
        return;
    if (event == KeNameHashConst(k_RETRY_EVENT))
        world->Restart();
    else if (event == KeNameHashConst(k_QUIT_EVENT))
        world->Quit();
}
