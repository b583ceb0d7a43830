/*
 * Runs the main menu screen, from its entrance animation and one-time boxes to the hand-over to
 * the next state. Entry builds the layout, finds the controls and fills them from the save and the
 * track table, and then one of several boxes may open. A mode button, a box's answer or the idle
 * timer stores an action and starts the exit animation; the per-frame update carries the action
 * out once both side panels have left. Back takes another path: it fades the screen to black and
 * then returns from the state. Coming back from a child state repeats the filling, but neither the
 * control search nor the entry boxes.
 */
#include "game/frontend/FrontEndStateMainMenu.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeInputManager.h"
#include "engine/core/KeNameHash.h"
#include "engine/online/KeGameCenter.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/MusicManager.h"
#include "game/flow/RaceReport.h"
#include "game/flow/StateModeTypes.h"
#include "game/frontend/FrontEnd.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/modes/StateModeGraphicsDetect.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/vehicle/VehicleDatabase.h"

#include <string>

namespace
{
// No range is applied to the timer: its minimum and maximum are both 0.
KeExposedVarsF32Variable s_attractTimer("Game/FrontEnd/MainMenu/Attract Timer", 20.0f, 0.0f, 0.0f, 0.0f);
// While true, UpdateNewIcons shows all five badges whatever the save says, and that also counts as
// a reason for the one-time results tip.
KeExposedVarsBoolVariable s_showAllNewIcons("Game/FrontEnd/MainMenu/Show All New Icons", false);

// The mode buttons with their events, global game types and rally kinds, in
// the order of the eMode values.
struct ModeRow
{
    // Serves twice: FindControls looks the button up by it, and OnTouch compares its hash with the
    // touch event.
    const char* m_pName;
    // Stored in the progress record when the mode is chosen; Init puts the record back to 0.
    unsigned int m_uGlobalType;
    // The kind that the selected rally must have before the menu leaves. The first two rows share
    // RALLY_STAGE, so the chosen action tells them apart, not the rally.
    FrontEndStateMainMenu::eRallyType m_eRallyType;
};
const ModeRow k_MODES[FrontEndStateMainMenu::MODE_COUNT] = {
    {"champ", 3, FrontEndStateMainMenu::RALLY_STAGE},
    {"time", 0, FrontEndStateMainMenu::RALLY_STAGE},
    {"skill", 1, FrontEndStateMainMenu::RALLY_SKILL},
    {"rallyx", 2, FrontEndStateMainMenu::RALLY_CROSS},
};
// The badges: per rally kind, then the championship and its progress.
const char* const k_BADGES[5] = {"worldrally_new", "rallycross_new", "skill_new", "champ_new", "champ_progress"};

// Emptied by Init; UpdateAttractMode writes a non-empty text back each frame that no box is
// showing.
const unsigned int k_MAINMENU_TEXT = KeNameHashConst("MAINMENU_TEXT");
// Icon of the messages added to the player's inbox, not of the boxes.
const unsigned int k_INFO_ICON = KeNameHashConst("ICON_TIP");
// The entry's boxes: a title and a text each.
const unsigned int k_GFX_OFFER_TITLE = KeNameHashConst("GFX_DETECT_TITLE");
const unsigned int k_GFX_OFFER_TEXT = KeNameHashConst("GFX_DETECT_TEXT");
const unsigned int k_GFX_SETTINGS_TITLE = KeNameHashConst("GFX_SETTINGS_TITLE");
const unsigned int k_GFX_SETTINGS_TEXT = KeNameHashConst("GFX_SETTINGS_TEXT");
const unsigned int k_GFX_DONE_TITLE = KeNameHashConst("GFX_DONE_TITLE");
const unsigned int k_GFX_DONE_TEXT = KeNameHashConst("GFX_DONE_TEXT");
const unsigned int k_TUTORIAL_DONE_TITLE = KeNameHashConst("TUTORIAL_DONE_TITLE");
const unsigned int k_TUTORIAL_DONE_TEXT = KeNameHashConst("TUTORIAL_DONE_TEXT");
const unsigned int k_TUTORIAL_OFFER_TITLE = KeNameHashConst("TUTORIAL_OFFER_TITLE");
const unsigned int k_TUTORIAL_OFFER_TEXT = KeNameHashConst("TUTORIAL_OFFER_TEXT");
// Goes to the inbox when the tutorial is accepted, so it has no title of its own.
const unsigned int k_TUTORIAL_INBOX_TEXT = KeNameHashConst("TUTORIAL_INBOX_TEXT");
const unsigned int k_NEW_RESULTS_TITLE = KeNameHashConst("NEW_RESULTS_TITLE");
const unsigned int k_NEW_RESULTS_TEXT = KeNameHashConst("NEW_RESULTS_TEXT");

void RequestSave()
{
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->RequestSave();
}

// Without a modal screen nothing is queued and the callback is not registered. A box that needs no
// answer passes null for callback and context; one that does passes the menu as context, which is
// how OnExit finds it again.
void ShowTip(unsigned int title, unsigned int text, GlobalUIModalScreen::Callback callback, void* context)
{
    if (GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr)
        modal->Show(title, text, GlobalUIModalScreen::TYPE_TIP, 0.0f, callback, context, 0);
}

// Compares the stored value directly, so callers pass exactly 0 or 1. The touch state is reset
// just on a change, which lets callers repeat the same value without disturbing a touch in
// progress.
void SetShown(KeUIControlBase* control, unsigned int shown)
{
    if (!control || control->m_uVisible == shown)
        return;
    control->m_uVisible = shown;
    control->ResetTouch();
}

// Decides whether the attract timer starts over. Missing managers count as no input.
unsigned int HasAnyInput()
{
    if (g_pKeUIManager)
    {
        for (unsigned int i = 0; i < g_pKeUIManager->m_touches.GetCount(); ++i)
        {
            // Any touch in the list that is not a cancel counts, so a finger resting on the screen
            // holds the timer at 0 for as long as its touch stays listed.
            if (g_pKeUIManager->m_touches[i].m_uType != KeUITouch::eType_Cancel)
                return 1;
        }
    }
    if (!g_pInputManager)
        return 0;
    for (unsigned int k = 0; k < g_pInputManager->m_uNumKeyboards; ++k)
    {
        for (unsigned int key = 0; key < KeKeyboard::k_KEY_COUNT; ++key)
        {
            if (g_pInputManager->m_keyboards[k].m_uJustPressed[key])
                return 1;
        }
    }
    for (unsigned int p = 0; p < g_pInputManager->m_uNumGamepads; ++p)
    {
        // Looks for a change of buttons: a press and a release both count, a button held unchanged
        // does not.
        if (g_pInputManager->m_gamepads[p].m_uButtons != g_pInputManager->m_gamepads[p].m_uButtonsPrev)
            return 1;
    }
    return 0;
}
}  // namespace

FrontEndStateMainMenu::FrontEndStateMainMenu()
    : m_bAfterGraphicsDetect(0), m_bAfterTutorial(0), m_bStarted(0), m_pCarImage(nullptr), m_pNewBadges{},
      m_pModeButtons{}, m_bModeAvailable{}, m_pRateUs(nullptr), m_pWebPage(nullptr), m_uChosenAction(ACTION_NONE),
      m_fAttractTimer(0.0f)
{
}

// Read from the exposed variable on each call, so a new value applies from the next frame on.
float FrontEndStateMainMenu::GetAttractTime()
{
    return s_attractTimer.m_value;
}

void FrontEndStateMainMenu::SetShowAllNewIcons(unsigned int show)
{
    s_showAllNewIcons.m_value = show != 0;
}

// The first stage alone decides the kind: a rally that opens with a RACE stage is rallycross even
// if a skill stage follows. A rally without stages counts as a stage rally, which also keeps the
// access to stage 0 in range.
FrontEndStateMainMenu::eRallyType FrontEndStateMainMenu::GetRallyType(const TrackDatabase::Zorav& rally)
{
    if (rally.m_stages.GetCount() == 0)
        return RALLY_STAGE;
    const StateModeTypes::eGameType first = StateModeTypes::eGameType(rally.m_stages[0].m_gameType);
    // A rally raced in laps against the field is our rallycross.
    if (first == StateModeTypes::RACE)
        return RALLY_CROSS;
    if (StateModeTypes::GetGameTypeIsSkillMode(first))
        return RALLY_SKILL;
    return RALLY_STAGE;
}

// Makes sure the screen or race that follows starts from a rally of the chosen mode.
void FrontEndStateMainMenu::EnsureSelectedRallyIsOfType(eRallyType type)
{
    GameSaveDataProgress* progress = CurrentProgress();
    if (!progress || !g_pTrackDatabase)
        return;
    const unsigned int count = g_pTrackDatabase->GetNumRallies();
    // The saved index may lie outside the table, for example 7 with 5 rallies; it is then not
    // looked up and the search below picks a rally.
    if (progress->m_uLastRally < count)
    {
        const TrackDatabase::Zorav& last = g_pTrackDatabase->GetRally(progress->m_uLastRally);
        // A last rally that already fits is kept, so choosing the same mode again does not lose
        // the player's selection.
        if (GetRallyType(last) == type && !last.m_tutorial)
            return;
    }
    // Takes the first match in table order. When none matches, the last rally stays as it was.
    for (unsigned int i = 0; i < count; ++i)
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(i);
        if (rally.m_active && !rally.m_tutorial && GetRallyType(rally) == type)
        {
            progress->SetLastRally(i);
            return;
        }
    }
}

// Has to run after CreateUI and before Init, which uses these pointers. A control missing from the
// layout stays null, and its users check for that.
void FrontEndStateMainMenu::FindControls()
{
    m_pCarImage = Find("carrender");
    for (unsigned int i = 0; i < 5; ++i)
        m_pNewBadges[i] = Find(k_BADGES[i]);
    for (unsigned int i = 0; i < MODE_COUNT; ++i)
    {
        m_pModeButtons[i] = Find(k_MODES[i].m_pName);
        m_bModeAvailable[i] = 0;
    }
    m_pRateUs = Find("rate_us");
    m_pWebPage = Find("facebookfind");
    m_leftSlide.SetControl(Find("left_side"), k_LEFT_OFF, ANIM_X);
    m_rightSlide.SetControl(Find("right_side"), k_RIGHT_OFF, ANIM_X);
}

void FrontEndStateMainMenu::OnEnter()
{
    // The order matters: the layout must exist before its controls are looked up, and Init sets
    // fades that DealWithGraphicsAndMessages may then replace.
    CreateUI((std::string(k_LAYOUT_PREFIX) + "mainmenu").c_str());
    FindControls();
    Init();
    if (g_pGlobalUI && m_pRoot)
        g_pGlobalUI->GetFocusHandler().FindFirstFocus(m_pRoot);
    // A result of 0 means the graphics offer is open. The tutorial offer and the sign-in then wait
    // for a later entry, so that two questions do not stack up.
    if (DealWithGraphicsAndMessages())
        OfferTutorialOrSignIn();
    if (g_pMusicManager)
        g_pMusicManager->FadeIn();
    FrontEndStateBase::OnEnter();
}

// Settles the graphics settings first, then shows at most one box. Returns 0 just when it has
// opened the graphics offer, else 1.
unsigned int FrontEndStateMainMenu::DealWithGraphicsAndMessages()
{
    GameGlobalDataGFX* gfx = g_pGameSaveDataManager ? &g_pGameSaveDataManager->GetGlobalData().m_gfx : nullptr;
    // Taken before the block below can set m_uConfigured, so it tells whether the settings were
    // chosen on an earlier occasion.
    unsigned int chosenBefore = gfx && gfx->m_uConfigured ? 1u : 0u;
    if (gfx && !gfx->m_uConfigured)
    {
        // On a zero result m_uConfigured stays 0 until OnStartGraphicsDetect sets it, so a
        // declined offer is made again on the next entry.
        if (!StateModeGraphicsDetect::SetDefaultGraphicsForPlatform(1))
        {
            ShowTip(k_GFX_OFFER_TITLE, k_GFX_OFFER_TEXT, &OnStartGraphicsDetect, this);
            return 0;
        }
        // A known device: its settings are final, and nothing needs saying.
        gfx->m_uConfigured = gfx->m_uConfirmed = 1;
        RequestSave();
        chosenBefore = 0;
    }
    // Comes after Init on purpose: Init has already set both of these fades, and the values here
    // replace its own.
    if (m_bStarted)
    {
        if (g_pFrontEnd)
            g_pFrontEnd->GetHeader().m_blackBarsFade.Set(0.0f, 1.0f, 4.0f);
        if (GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr)
            fade->m_fade.Set(0.0f, 0.0f, 4.0f);
    }
    // Assumes that a box is shown; the last branch of the chain takes it back. The branches are in
    // order of priority, so unconfirmed settings win over the messages after detection and
    // tutorial.
    unsigned int shown = 1;
    // Configured but not confirmed is what OnStartGraphicsDetect leaves behind. Setting
    // m_uConfirmed here makes the box appear once.
    if (chosenBefore && gfx && !gfx->m_uConfirmed)
    {
        ShowTip(k_GFX_SETTINGS_TITLE, k_GFX_SETTINGS_TEXT, nullptr, nullptr);
        StateModeGraphicsDetect::SetDefaultGraphicsForPlatform(0);
        gfx->m_uConfirmed = 1;
        RequestSave();
    }
    else if (m_bAfterGraphicsDetect)
    {
        ShowTip(k_GFX_DONE_TITLE, k_GFX_DONE_TEXT, nullptr, nullptr);
    }
    else if (m_bAfterTutorial)
    {
        GameSaveData* save = CurrentSaveData();
        GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr;
        // Puts the garage back on the first car of the table; with an empty table the current car
        // stays.
        if (garage && g_pVehicleDatabase && g_pVehicleDatabase->m_cars.GetCount() > 0)
            garage->m_uCurrentCar = g_pVehicleDatabase->m_cars[0].m_uId;
        ShowTip(k_TUTORIAL_DONE_TITLE, k_TUTORIAL_DONE_TEXT, nullptr, nullptr);
    }
    else
    {
        shown = 0;
    }
    if (shown)
    {
        // After any of these boxes the selection starts over at the first rally and its first
        // stage.
        if (GameSaveDataProgress* progress = CurrentProgress())
        {
            progress->SetLastRally(0);
            progress->m_uLastStage = 0;
        }
    }
    return 1;
}

// Does one or the other: the sign-in is tried just when no tutorial is offered, so its own screen
// does not compete with the box.
void FrontEndStateMainMenu::OfferTutorialOrSignIn()
{
    GameSaveDataProgress* progress = CurrentProgress();
    // The id 0xFFFFFFFF stands for a track table without a tutorial rally.
    const unsigned int hasTutorial =
        g_pTrackDatabase && g_pTrackDatabase->GetTutorialRallyId() != 0xFFFFFFFFu ? 1u : 0u;
    // OnStartTutorial sets the flag just for an accepted offer, so a declined one comes up again
    // on the next entry.
    if (progress && !(progress->m_uFlags & k_TUTORIAL_OFFERED_FLAG) && hasTutorial)
        ShowTip(k_TUTORIAL_OFFER_TITLE, k_TUTORIAL_OFFER_TEXT, &OnStartTutorial, this);
    else if (g_pKeGameCenter && g_pKeGameCenter->GetIsSupported())
        g_pKeGameCenter->Connect();
    // Cleared here and not where they are read: if the graphics offer cut the entry short, they
    // survive for the next one.
    m_bAfterGraphicsDetect = 0;
    m_bAfterTutorial = 0;
}

// Shared by OnEnter and OnReturn, so whatever it sets must also be right the second time, with the
// same controls still in place.
void FrontEndStateMainMenu::Init()
{
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    if (progress)
        progress->SetLastGlobalGameType(0);
    if (g_pFrontEnd)
    {
        GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr;
        FrontEndCarRender& preview = g_pFrontEnd->GetCarRender();
        preview.SetEnabled(1);
        // An empty car table shows no car.
        if (garage && g_pVehicleDatabase && g_pVehicleDatabase->m_cars.GetCount() > 0)
        {
            // The saved car is first exchanged for the one the database answers with, and that
            // hash is written back, so the preview and the garage record agree.
            garage->m_uCurrentCar = g_pVehicleDatabase->GetUnlockedVehicleHash(garage->m_uCurrentCar);
            preview.LoadCar(g_pVehicleDatabase->m_cars[g_pVehicleDatabase->GetCarIndexFromHash(garage->m_uCurrentCar)]);
            // Applied after LoadCar, since it belongs to the car just loaded. Without a stored
            // setup the car stays as loaded.
            if (const VehicleSetup* setup = garage->GetSetup(0))
                preview.SetSetup(*setup);
        }
        g_pFrontEnd->SnapshotToCurrentCar();

        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        header.m_controlsFade.Set(1.0f, 1.0f, 6000.0f);
        header.m_uEnableMask = FrontEndBGHeader::k_MASK_MAIN_MENU;
        header.UpdateEnabled();
        header.m_blackBarsFade.Set(1.0f, 1.0f, 6000.0f);
    }
    m_uTitle = 0;
    if (GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr)
    {
        // Target and speed are set but not the current value, so the screen clears from whatever
        // darkness the previous state left.
        fade->m_fade.m_fTarget = 0.0f;
        fade->m_fade.m_fSpeed = 2.0f;
        fade->UpdateFade(0.0000001f);
    }
    if (g_pGlobalUI)
        g_pGlobalUI->SetShowBuildInfo(0, 0);

    // The updates with zero time put the panels and the control tree at the start of the slide
    // without advancing it, so the first frame does not show them in their resting place.
    m_leftSlide.Start(AnimState::PHASE_IN, 0.0f);
    m_rightSlide.Start(AnimState::PHASE_IN, 0.0f);
    m_leftSlide.Update(0.0f);
    m_rightSlide.Update(0.0f);
    if (m_pRoot)
        m_pRoot->StartTraverseUpdate(0.0f);
    SetShown(m_pWebPage, 1);
    SetShown(m_pRateUs, 1);

    // Cleared on each pass because the loop below just raises flags. Without a track table no mode
    // is available.
    for (unsigned int& available : m_bModeAvailable)
        available = 0;
    const unsigned int count = g_pTrackDatabase ? g_pTrackDatabase->GetNumRallies() : 0u;
    for (unsigned int i = 0; i < count; ++i)
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(i);
        if (!rally.m_active)
            continue;
        const eRallyType type = GetRallyType(rally);
        if (type == RALLY_STAGE)
            m_bModeAvailable[MODE_STAGE_RALLY] = 1;
        else if (type == RALLY_SKILL)
            m_bModeAvailable[MODE_SKILL] = 1;
        else
            m_bModeAvailable[MODE_RALLYCROSS] = 1;
        // Position 0xFFFFFFFF marks a rally outside the championship. An active stage rally at
        // position 0 enables both the stage and the championship mode; one at 0xFFFFFFFF enables
        // the stage mode alone.
        if (type == RALLY_STAGE && rally.m_championshipPosition != 0xFFFFFFFFu && !rally.m_tutorial)
            m_bModeAvailable[MODE_CHAMPIONSHIP] = 1;
    }
    for (unsigned int i = 0; i < MODE_COUNT; ++i)
    {
        if (m_pModeButtons[i] && !m_bModeAvailable[i])
        {
            // The button is dimmed, not hidden; OnTouch is what refuses it. Stopping the colour
            // animation keeps it from overwriting the dimmed colour.
            m_pModeButtons[i]->m_colour = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, k_UNAVAILABLE_ALPHA);
            m_pModeButtons[i]->m_uColourAnimating = 0;
        }
    }
    UpdateNewIcons();
    m_fAttractTimer = 0.0f;
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(k_MAINMENU_TEXT, "");
}

// Collects what is new over all rallies, shows the badges to match and announces the first of them
// once per progress record.
void FrontEndStateMainMenu::UpdateNewIcons()
{
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    const GameSaveDataChampionship* championship = save ? save->GetChampionship() : nullptr;
    // A championship still at stage 0 has nothing to resume yet, so it does not count as in
    // progress.
    const unsigned int inProgress = championship && championship->m_uStarted &&
                                            championship->m_uCurrentStage != 0 && !championship->GetFinished()
                                        ? 1u
                                        : 0u;
    // The first three places are indexed by eRallyType, so this order, the enum's values and
    // k_BADGES have to change together.
    unsigned int isNew[4] = {0, 0, 0, 0};  // stage rally, rallycross, skill, championship
    const unsigned int count = g_pTrackDatabase ? g_pTrackDatabase->GetNumRallies() : 0u;
    const uint64_t now = GameSaveDataServices::Get().GetTimeNow();
    for (unsigned int i = 0; progress && i < count; ++i)
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(i);
        const GameSaveDataRally* data = progress->GetRallyData(rally.GetId());
        if (!data)
            continue;
        // The two checks are independent: one rally can light both its kind's badge and the
        // championship's.
        if (data->m_total.GetHasNewData(now))
            isNew[GetRallyType(rally)] = 1;
        if (data->m_championship.GetHasNewData(now))
            isNew[3] = 1;
    }
    const unsigned int all = s_showAllNewIcons.m_value ? 1u : 0u;
    // The logical operators reduce each entry to 0 or 1, the form that SetShown compares with.
    const unsigned int shown[5] = {isNew[0] || all, isNew[1] || all, isNew[2] || all, isNew[3] || all,
                                   inProgress || all};
    unsigned int any = 0;
    for (unsigned int i = 0; i < 5; ++i)
    {
        SetShown(m_pNewBadges[i], shown[i]);
        any |= shown[i];
    }
    // The flag is set before the tip is shown, so later calls stay silent. No save is requested
    // here; the one in OnExit covers it.
    if (any && progress && !(progress->m_uFlags & k_NEW_RESULTS_SHOWN_FLAG))
    {
        progress->m_uFlags |= k_NEW_RESULTS_SHOWN_FLAG;
        ShowTip(k_NEW_RESULTS_TITLE, k_NEW_RESULTS_TEXT, nullptr, nullptr);
        progress->GetMessages().AddInfoMessage(k_INFO_ICON, k_NEW_RESULTS_TEXT);
    }
}

// Moves the panels and waits for the exit animation before it acts, so a choice takes effect some
// frames after the touch.
void FrontEndStateMainMenu::OnUpdate()
{
    if (m_pCarImage && g_pFrontEnd)
    {
        // The car is drawn into this control, so its alpha follows the preview's; a running colour
        // animation would overwrite it.
        m_pCarImage->m_colour = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, g_pFrontEnd->GetCarRender().GetDisplayAlpha());
        m_pCarImage->m_uColourAnimating = 0;
    }
    FrontEndStateBase::OnUpdate();
    m_leftSlide.Update(m_fFrameTime);
    m_rightSlide.Update(m_fFrameTime);
    if (m_bAnimatingOut && m_eExitEvent == EVENT_BACK)
    {
        // Back leaves the game: only once the screen is black.
        GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr;
        // Relies on the fade landing on exactly 1.0, the target set by AnimateOut. Without a fade
        // screen there is nothing to wait for.
        if (!fade || fade->m_fade.m_fCurrent == 1.0f)
            ReturnState();
    }
    else if (m_bAnimatingOut && m_leftSlide.m_fT == 0.0f && m_rightSlide.m_fT == 0.0f)
    {
        // Reached when both panels are at 0, the end of their way out. Just EVENT_NEXT has a
        // chosen action to carry out.
        if (m_eExitEvent == EVENT_NEXT)
            ActOnNext();
        else
            StartDefaultAnimatedOutState(1);
        ClearAnimateOut();
    }
    UpdateAttractMode();
}

void FrontEndStateMainMenu::ActOnNext()
{
    FrontEnd* frontEnd = g_pFrontEnd;
    const unsigned int action = m_uChosenAction;
    // Cleared before acting, even when there is no front end, so an old action cannot run again
    // after a later exit.
    m_uChosenAction = ACTION_NONE;
    if (!frontEnd)
        return;
    switch (action)
    {
    case ACTION_GRAPHICS_DETECT:
        frontEnd->GoGraphicsDetect();
        break;
    case ACTION_ATTRACT_MODE:
        frontEnd->GoAttractMode();
        break;
    case ACTION_TUTORIAL:
        frontEnd->GoTutorial();
        break;
    case ACTION_CHAMPIONSHIP:
    case ACTION_STAGE_SELECT:
    {
        const StateID next =
            action == ACTION_CHAMPIONSHIP ? FrontEnd::STATE_CHAMP_NEW : FrontEnd::STATE_STAGE_RALLY_SELECT;
        // Until the mode's next screen is built, the mode races its chosen
        // rally's last stage straight away.
        if (StateBase::GetIsStateRegistered(next))
            GosubState(next);
        else
            frontEnd->GoInGame();
        break;
    }
    default:
        break;
    }
}

// An open box freezes the timer: it neither advances nor starts over, and goes on from the same
// value once the box is closed.
void FrontEndStateMainMenu::UpdateAttractMode()
{
    if (g_pGlobalUI && g_pGlobalUI->GetIsModalShowing())
        return;
    // Tested before this frame's time is added, and strictly greater. With a limit of 20 and
    // frames of 0.5, 40 calls reach exactly 20.0, the 41st makes it 20.5, and the 42nd starts the
    // attract mode.
    if (m_fAttractTimer > GetAttractTime())
    {
        m_uChosenAction = ACTION_ATTRACT_MODE;
        AnimateOut(EVENT_NEXT);
        m_fAttractTimer = 0.0f;
    }
    m_fAttractTimer += m_fFrameTime;
    // Checked after the addition, so a frame with input ends at 0 and not at one frame's time.
    if (HasAnyInput())
        m_fAttractTimer = 0.0f;
    if (g_pKeUIManager)
    {
        const KeStringT<unsigned short>& text = g_pKeUIManager->GetTableString(k_MAINMENU_TEXT);
        if (text.GetLength() > 0)
            g_pKeUIManager->SetDynamicString(k_MAINMENU_TEXT, text.GetText());
    }
}

// Back leaves the panels where they are and darkens the screen; other events slide the panels out.
// OnUpdate waits for the one or the other.
void FrontEndStateMainMenu::AnimateOut(eStateEvent event)
{
    FrontEndStateBase::AnimateOut(event);
    if (event == EVENT_BACK)
    {
        if (GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr)
        {
            fade->m_fade.m_fTarget = 1.0f;
            fade->m_fade.m_fSpeed = 2.0f;
        }
        return;
    }
    m_leftSlide.m_uPhase = AnimState::PHASE_OUT;
    m_rightSlide.m_uPhase = AnimState::PHASE_OUT;
}

void FrontEndStateMainMenu::OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash)
{
    FrontEndStateBase::OnTouch(touch, control, eventHash);
    // Tested after the base class has seen the touch, since that may itself start the exit. It
    // also keeps a second tap from replacing the action already chosen.
    if (m_bAnimatingOut)
        return;
    for (unsigned int i = 0; i < MODE_COUNT; ++i)
    {
        if (eventHash != KeNameHash(k_MODES[i].m_pName) || !m_bModeAvailable[i])
            continue;
        if (GameSaveDataProgress* progress = CurrentProgress())
            progress->SetLastGlobalGameType(k_MODES[i].m_uGlobalType);
        // Must be done before leaving: if the next screen is not registered, ActOnNext goes
        // straight into the game with this selection.
        EnsureSelectedRallyIsOfType(k_MODES[i].m_eRallyType);
        RaceReport::Print("main menu: mode %s", k_MODES[i].m_pName);
        AnimateOut(EVENT_NEXT);
        // May be set after AnimateOut because the action is not read until OnUpdate finds the
        // panels gone.
        m_uChosenAction = i == MODE_CHAMPIONSHIP ? ACTION_CHAMPIONSHIP : ACTION_STAGE_SELECT;
        return;
    }
}

// Answer to the graphics offer, with the menu as context. Result 0 accepts; any other result
// changes nothing.
void FrontEndStateMainMenu::OnStartGraphicsDetect(void* self, int result)
{
    if (result != 0 || !self)
        return;
    FrontEndStateMainMenu* menu = static_cast<FrontEndStateMainMenu*>(self);
    // Marked before the detection runs, so the offer is not repeated. m_uConfirmed is left alone,
    // which brings up the settings box on the next entry.
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->GetGlobalData().m_gfx.m_uConfigured = 1;
    RequestSave();
    menu->AnimateOut(EVENT_NEXT);
    menu->m_uChosenAction = ACTION_GRAPHICS_DETECT;
}

// Answer to the tutorial offer; result 0 accepts. The inbox message and the flag are written
// together, so the message is added when the offer is taken and not on a refusal.
void FrontEndStateMainMenu::OnStartTutorial(void* self, int result)
{
    if (result != 0 || !self)
        return;
    FrontEndStateMainMenu* menu = static_cast<FrontEndStateMainMenu*>(self);
    menu->AnimateOut(EVENT_NEXT);
    menu->m_uChosenAction = ACTION_TUTORIAL;
    if (GameSaveDataProgress* progress = CurrentProgress())
    {
        progress->GetMessages().AddInfoMessage(k_INFO_ICON, k_TUTORIAL_INBOX_TEXT);
        progress->m_uFlags |= k_TUTORIAL_OFFERED_FLAG;
    }
    RequestSave();
}

// The layout and control pointers from OnEnter are still in use, so just Init is repeated; the
// entry boxes are not offered again.
void FrontEndStateMainMenu::OnReturn()
{
    FrontEndStateBase::OnReturn();
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().m_uEnableMask = FrontEndBGHeader::k_MASK_MAIN_MENU;
    Init();
}

// Undoes for the child state what Init set up: the car preview goes off and the build info comes
// back. OnReturn reverses both through Init.
void FrontEndStateMainMenu::OnGosub()
{
    if (g_pFrontEnd)
        g_pFrontEnd->GetCarRender().SetEnabled(0);
    FrontEndStateBase::OnGosub();
    if (g_pGlobalUI)
        g_pGlobalUI->SetShowBuildInfo(1, 0);
}

void FrontEndStateMainMenu::OnExit()
{
    // A box still queued must not answer a menu that is gone.
    if (GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr)
    {
        // The message stays queued and just loses its callback. Boxes queued without a context
        // need no such step, as they have no callback either.
        for (unsigned int i = 0; i < modal->GetCount(); ++i)
        {
            if (modal->GetMessage(i).m_pContext == this)
                modal->GetMessage(i).m_pCallback = nullptr;
        }
    }
    // Also stores changes made without a request of their own, such as the results flag, the
    // garage's current car and the selected rally.
    RequestSave();
    if (g_pFrontEnd)
        g_pFrontEnd->GetCarRender().SetEnabled(0);
    FrontEndStateBase::OnExit();
    if (g_pGlobalUI)
        g_pGlobalUI->SetShowBuildInfo(1, 0);
}
