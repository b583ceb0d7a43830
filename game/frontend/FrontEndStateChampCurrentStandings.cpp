/*
 * Shows a championship between its stages and at its end, and leads on into the next race. One
 * layout holds two views, the standings and the service park. Turning between them borrows the
 * exit slide of the left panel, and m_uRequestedView tells OnAnimatedOut to change the view
 * instead of leaving. Repairs stay in the repair control until the player leaves for the race,
 * when they are committed to the championship's damage. Once the championship is finished, back
 * and next both reset it and return to the screen below.
 */
#include "game/frontend/FrontEndStateChampCurrentStandings.h"

#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsRGBAfVariable.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/RaceReport.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndStateChampNew.h"
#include "game/frontend/FrontEndUILeaderboard.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIControlUtil.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/track/TrackDatabase.h"

#include <cmath>
#include <string>

// The order matters: the values in UpdateInternalMode and the texts in k_ENTRY_INFOS are matched
// to these ids by index, and OnAnimatedOut commits by fixed index, with suspension at 2, body at 3
// and wheels at 4.
const unsigned int FrontEndStateChampCurrentStandings::k_ENTRY_IDS[5] = {
    KeNameHashConst("REPAIR_ENGINE"), KeNameHashConst("REPAIR_DRIVELINE"), KeNameHashConst("REPAIR_SUSPENSION"),
    KeNameHashConst("REPAIR_BODY"), KeNameHashConst("REPAIR_WHEELS")};

namespace
{
using GlobalUIControlUtil::SetVisible;

KeExposedVarsRGBAfVariable s_firstColour("Game/FrontEnd/Trophy/P1_BG_Colour",
                                         KeCoreColourF32T<0, 1, 2, 3>(0.98f, 0.84f, 0.02f, 0.23f));
KeExposedVarsRGBAfVariable s_secondColour("Game/FrontEnd/Trophy/P2_BG_Colour",
                                          KeCoreColourF32T<0, 1, 2, 3>(0.84f, 0.84f, 0.84f, 0.23f));
KeExposedVarsRGBAfVariable s_thirdColour("Game/FrontEnd/Trophy/P3_BG_Colour",
                                         KeCoreColourF32T<0, 1, 2, 3>(0.95f, 0.40f, 0.047f, 0.23f));
KeExposedVarsRGBAfVariable s_noTrophyColour("Game/FrontEnd/Trophy/NoTrophy_BG_Colour",
                                            KeCoreColourF32T<0, 1, 2, 3>(0.5f, 0.5f, 0.5f, 0.23f));
// Radians per second.
KeExposedVarsF32Variable s_rotationSpeed("Game/FrontEnd/Trophy/BG Rotation Speed", 0.6f, 0.0f, 60.0f, 0.0f);

const unsigned int k_REPAIR_TIME_TEXT = KeNameHashConst("REPAIR_TIME_TEXT");
const unsigned int k_TROPHY_TEXTURE = KeNameHashConst("STANDINGS_TROPHY_TEXTURE");
const unsigned int k_STAGE_TEXT = KeNameHashConst("UNIQUE_STAGE_TEXT");
const unsigned int k_SELECTED_STAGE_NAME = KeNameHashConst("SELECTED_STAGE_NAME");
const unsigned int k_FIRST_STAGE_TEXT = KeNameHashConst("CHAMP_FIRST_STAGE_TEXT");
const unsigned int k_STAGE_PROGRESS_TEXT = KeNameHashConst("CHAMP_STAGE_PROGRESS_TEXT");
const unsigned int k_WINNER_TEXT = KeNameHashConst("CHAMP_WINNER_TEXT");
const unsigned int k_TROPHY_TEXT = KeNameHashConst("CHAMP_TROPHY_TEXT");
const unsigned int k_NEXT_RALLY_TEXT = KeNameHashConst("CHAMP_NEXT_RALLY_TEXT");
const unsigned int k_LAST_RALLY_TEXT = KeNameHashConst("CHAMP_LAST_RALLY_TEXT");
const unsigned int k_TITLE_SERVICE = KeNameHashConst("TITLE_SERVICE_PARK");
const unsigned int k_TITLE_STANDINGS = KeNameHashConst("TITLE_STANDINGS");
const unsigned int k_TITLE_FINAL = KeNameHashConst("TITLE_FINAL_STANDINGS");
const unsigned int k_SERVICE_TIP_TITLE = KeNameHashConst("SERVICE_TIP_TITLE");
const unsigned int k_SERVICE_TIP_TEXT = KeNameHashConst("SERVICE_TIP_TEXT");
const unsigned int k_SERVICE_LEAVE_TEXT = KeNameHashConst("SERVICE_LEAVE_TEXT");
const unsigned int k_SERVICE_TIP_ICON = KeNameHashConst("ICON_TIP");
// What each repair row's information button explains (the panels' texts).
const unsigned int k_ENTRY_INFOS[5] = {0x7FB4B353u, 0xFF96186Du, 0xB6DF8A16u, 0xB4239FC1u, 0xB77B7CE9u};
const unsigned int k_SOUND_WIN = KeNameHashConst("CHAMP_WIN");
const unsigned int k_SOUND_PODIUM = KeNameHashConst("CHAMP_PODIUM");
const unsigned int k_SOUND_NO_TROPHY = KeNameHashConst("CHAMP_NO_TROPHY");
const unsigned int k_SOUND_SERVICE = KeNameHashConst("SERVICE_PARK");
const unsigned int k_EVENT_REPAIR_ALL = KeNameHashConst("repair_all");
const unsigned int k_EVENT_TROPHY_PRESS = KeNameHashConst("trophy_press");
const unsigned int k_EVENT_TROPHY_RELEASE = KeNameHashConst("trophy_release");
constexpr unsigned int k_CARD_NUMBER = 9696;
constexpr unsigned int k_TABLE_ALIGN_CENTRED = 128;
constexpr float k_HEADER_FADE_SPEED = 4.0f;   // per second
constexpr float k_TWO_PI = 6.28318530717958647692f;

// Gives null without a database or for an index past its end, so a stored rally index that the
// database does not cover counts as no rally.
const TrackDatabase::Zorav* RallyAt(unsigned int index)
{
    return g_pTrackDatabase && index < g_pTrackDatabase->GetNumRallies() ? &g_pTrackDatabase->GetRally(index) : nullptr;
}

const TrackDatabase::Zorav* LastRally()
{
    const GameSaveDataProgress* progress = CurrentProgress();
    return progress ? RallyAt(progress->m_uLastRally) : nullptr;
}

// Counted from 0, so first place is 0 and the texts add 1. Without a championship the result is 0
// as well, so a caller for whom that matters has to test for one itself.
unsigned int Position()
{
    const GameSaveDataChampionship* championship = CurrentChampionship();
    unsigned int position = 0;
    float time = 0.0f;
    if (championship)
        championship->GetCurrentPosAndTime(position, time);
    return position;
}

KeStringT<unsigned short> Widen(const char* text)
{
    KeStringT<unsigned short> out;
    unsigned short c[2] = {0, 0};
    for (const char* p = text ? text : ""; *p; ++p)
    {
        // The step through unsigned char keeps a byte such as 0xE9 at 0x00E9; widening a signed
        // char directly would give 0xFFE9.
        c[0] = (unsigned short)(unsigned char)*p;
        out.IntConcat(c, 1);
    }
    return out;
}

// A table format filled only when it takes exactly the given kinds; else the
// text is empty, so a damaged pack cannot make the formatter read past its
// arguments.
template <class... Args>
KeStringT<unsigned short> FormatChecked(unsigned int id, const char* kinds, Args... args)
{
    // The kinds hold one letter per argument, in order: "uu" goes with two unsigned numbers and
    // "ss" with two strings. They must be kept in step with the arguments by hand, as the compiler
    // does not compare them.
    KeStringT<unsigned short> text;
    if (!g_pKeUIManager)
        return text;
    const KeStringT<unsigned short> format = g_pKeUIManager->GetTableString(id);
    if (!format.IsEmpty() && GameSaveDataServices::FormatTakes(format, kinds))
        text.Sprintf(format.GetText(), args...);
    return text;
}

void SetText(unsigned int id, const KeStringT<unsigned short>& text)
{
    static const unsigned short k_EMPTY[1] = {0};
    if (!g_pKeUIManager)
        return;
    // Held while the string is replaced, as the constructor and destructor do when they add and
    // remove it.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    g_pKeUIManager->SetDynamicString(id, text.GetText() ? text.GetText() : k_EMPTY);
}

void SetEnabled(KeUIControlBase* control, unsigned int on)
{
    SetVisible(control, on);
}
}  // namespace

FrontEndStateChampCurrentStandings::FrontEndStateChampCurrentStandings()
    : FrontEndStateChampBase((std::string(k_LAYOUT_PREFIX) + "champ_curr_standings").c_str()),
      m_pStageInfo(nullptr),
      m_pGlobe(nullptr),
      m_pTrophy(nullptr),
      m_pTrophyFail(nullptr),
      m_pTrophyBG(nullptr),
      m_pQuit(nullptr),
      m_pLeaderboard(nullptr),
      m_pRepair(nullptr),
      m_pStandingsGroup(nullptr),
      m_pRepairGroup(nullptr),
      m_uRequestedView(VIEW_NONE),
      m_uView(VIEW_STANDINGS),
      m_bLeaveConfirmed(0),
      m_fTrophyAngle(0.0f)
{
    static const unsigned short k_EMPTY[1] = {0};
    if (g_pKeUIManager)
    {
        // Both ids are registered before OnEnter builds the layout, with an empty text and no
        // texture. The real contents follow in UpdateRepairString and ShowFinalResult.
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        g_pKeUIManager->AddDynamicString(k_REPAIR_TIME_TEXT, k_EMPTY);
        g_pKeUIManager->AddDynamicTexture(k_TROPHY_TEXTURE, 0u);
    }
}

FrontEndStateChampCurrentStandings::~FrontEndStateChampCurrentStandings()
{
    if (g_pKeUIManager)
    {
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        // Removed rather than left empty: the table's format of the same id
        // must not show through on a later screen.
        g_pKeUIManager->RemoveDynamicString(k_REPAIR_TIME_TEXT);
        g_pKeUIManager->RemoveDynamicTexture(k_TROPHY_TEXTURE);
    }
}

// Slots 0 to 2 are first to third place; 3 and anything above give the colour for no trophy. The
// values are read at the call, so a changed variable shows the next time a colour is asked for.
void FrontEndStateChampCurrentStandings::GetTrophyColour(unsigned int slot, float outColour[4])
{
    const KeExposedVarsRGBAfVariable* const colours[4] = {&s_firstColour, &s_secondColour, &s_thirdColour,
                                                          &s_noTrophyColour};
    const KeExposedVarsRGBAfVariable& colour = *colours[slot < 4 ? slot : 3];
    for (unsigned int i = 0; i < 4; ++i)
        outColour[i] = colour.m_value.c[i];
}

void FrontEndStateChampCurrentStandings::OnEnter()
{
    // Reset before the base call, which reaches CommonInit through Init and shows whatever view is
    // stored here. OnReturn does not pass this way, so a screen covered in the service park comes
    // back to the service park.
    m_uRequestedView = VIEW_NONE;
    m_uView = VIEW_STANDINGS;
    m_bLeaveConfirmed = 0;
    FrontEndStateChampBase::OnEnter();
    if (g_pFrontEnd)
    {
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        header.m_controlsFade.m_fTarget = 1.0f;
        header.m_controlsFade.m_fSpeed = k_HEADER_FADE_SPEED;
        header.m_blackBarsFade.Set(0.0f, 1.0f, k_HEADER_FADE_SPEED);
    }
    // Back from a race the screen is shown at once, not faded in from black.
    if (GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr)
    {
        fade->m_fade.Set(0.0f, 0.0f, k_HEADER_FADE_SPEED);
        fade->UpdateFade(0.0000001f);
    }
    // Comes after the base call, which has made this screen the header's current one.
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().SetFocusOnNext();
}

void FrontEndStateChampCurrentStandings::FindControls()
{
    m_pStageInfo = Find("stageinfo");
    m_pGlobe = Find("globe");
    m_pTrophy = Find("trophy");
    m_pTrophyFail = Find("trophy_fail");
    m_pTrophyBG = Find("trophy_bg");
    m_pQuit = Find("quit");
    // The cast gives null for a missing control and for one of another type, so the null tests
    // further on cover both cases.
    m_pLeaderboard = dynamic_cast<FrontEndUILeaderboard*>(Find("leaderboard_table"));
    m_pRepair = dynamic_cast<FrontEndUIRepairCar*>(Find("repaircar"));
    m_pStandingsGroup = Find("standings");
    m_pRepairGroup = Find("repair");
}

// Chooses the content from the save data, both on entry and after a pushed screen was closed, so
// it must not rely on what an earlier run left visible.
void FrontEndStateChampCurrentStandings::CommonInit()
{
    m_uRequestedView = VIEW_NONE;
    m_fTrophyAngle = 0.0f;
    GameSaveDataChampionship* championship = CurrentChampionship();
    // Called before LastRally and the progress are read below, so that they see what it updates.
    if (championship)
        championship->UpdateProgressRallyIdsFromChampionship();
    if (g_pFrontEnd)
    {
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        header.m_uEnableMask = FrontEndBGHeader::k_MASK_SELECTION;
        header.UpdateEnabled();
        g_pFrontEnd->SnapshotToCurrentCar();
    }
    if (m_pRoot)
        FindControls();
    const TrackDatabase::Zorav* rally = LastRally();
    const GameSaveDataProgress* progress = CurrentProgress();
    if (m_pStageInfo)
    {
        // Paired with the Destroy in CommonExit, so the card is set up afresh after a cover too.
        // The stage index comes from the save and is tested against this rally's count; one out of
        // range leaves the card without a stage.
        m_card.Setup(KeCoreRefPtr<KeUIControlBase>(m_pStageInfo), k_CARD_NUMBER);
        if (rally && progress && progress->m_uLastStage < rally->m_stages.GetCount())
            m_card.SetupStage(rally->m_stages[progress->m_uLastStage], 0);
    }
    if (m_pRepair)
        m_pRepair->m_pListener = this;
    // These are hidden first, and the branches below show again what fits. Otherwise a return
    // could keep parts of the previous content.
    for (KeUIControlBase* control : {m_pStageInfo, m_pGlobe, m_pTrophy, m_pTrophyFail, m_pTrophyBG})
        SetEnabled(control, 0);

    const unsigned int stageCount = rally ? rally->m_stages.GetCount() : 0u;
    if (championship && !championship->GetFinished())
    {
        const unsigned int driven = championship->m_uCurrentStage;
        // Before the first stage the text is a plain table string without arguments. After that it
        // is a format filled with the stages driven and the rally's total, for example 2 and 6.
        SetText(k_STAGE_TEXT, driven == 0 ? (g_pKeUIManager ? g_pKeUIManager->GetTableString(k_FIRST_STAGE_TEXT)
                                                             : KeStringT<unsigned short>())
                                          : FormatChecked(k_STAGE_PROGRESS_TEXT, "uu", driven, stageCount));
        SetEnabled(m_pStageInfo, 1);
        // Quitting is offered from the first driven stage on, which matches what
        // GetChampionshipUnderWay asks for before a restart resets anything.
        SetEnabled(m_pQuit, driven != 0 ? 1u : 0u);
        unsigned int position = 0;
        float total = 0.0f;
        championship->GetCurrentPosAndTime(position, total);
        RaceReport::Print("standings: %u of %u stages driven, position %u, total %.2f s", driven, stageCount,
                          position + 1, total);
    }
    else if (championship)
    {
        ShowFinalResult(Position());
    }
    // Needs the groups and the repair control, so it has to follow FindControls.
    UpdateInternalMode();
}

// Fills the screen for a finished championship. The position counts from 0, and trophyBelow is the
// first position without a trophy: with 3, positions 0, 1 and 2 win one. A missing rally gives 0,
// and then no position does.
void FrontEndStateChampCurrentStandings::ShowFinalResult(unsigned int position)
{
    const TrackDatabase::Zorav* rally = LastRally();
    const unsigned int trophyBelow = rally ? rally->m_championshipPosition : 0u;
    const KeStringT<unsigned short> name = Widen(rally ? rally->m_name.GetText() : "");
    KeStringT<unsigned short> place;
    GlobalUI::GetPositionString(place, position + 1);
    if (position == 0)
        SetText(k_STAGE_TEXT, FormatChecked(k_WINNER_TEXT, "s", name.GetText()));
    else
    {
        // Picks between a trophy place, no trophy on a rally that has a successor, and no trophy
        // on one without (m_nextRally is 0). The three formats are filled with the same two
        // strings, so one kinds text serves them.
        const unsigned int id = position < trophyBelow ? k_TROPHY_TEXT
                                : rally && rally->m_nextRally != 0 ? k_NEXT_RALLY_TEXT
                                                                   : k_LAST_RALLY_TEXT;
        SetText(k_STAGE_TEXT, FormatChecked(id, "ss", place.GetText(), name.GetText()));
    }
    SetEnabled(m_pQuit, 0);
    RaceReport::Print("standings: championship finished, position %u", position + 1);
    float colour[4];
    if (position < trophyBelow)
    {
        SetEnabled(m_pTrophy, 1);
        // There are three slots, so a trophy place behind third takes the last one: where five
        // places win, position 4 gives slot 2.
        const unsigned int slot = position < 2 ? position : 2u;
        if (m_pTrophy)
        {
            m_trophyModel.Create(FrontEndModel::SideForPixels(m_pTrophy->m_rect.width),
                                 FrontEndModel::SideForPixels(m_pTrophy->m_rect.height),
                                 FrontEndStateChampNew::FindTrophyModel(slot), 0, 10.0f);
            // The camera is set up from the trophy of slot 0 whichever slot is shown, so the view
            // does not depend on the trophy won.
            m_trophyModel.InitCamera(FrontEndStateChampNew::FindTrophyModel(0), -30.0f, 0.0f, 0.25f, 1.0f);
            // The model's texture is asked for after Create, and takes the place of the empty one
            // registered by the constructor.
            if (g_pKeUIManager)
                g_pKeUIManager->ChangeDynamicTexture(k_TROPHY_TEXTURE, m_trophyModel.GetTexture());
            m_trophyModel.SetEnabled(1);
        }
        GetTrophyColour(slot, colour);
        if (g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(position == 0 ? k_SOUND_WIN : k_SOUND_PODIUM, 1.0f);
        GameSaveDataChampionship* championship = CurrentChampionship();
        GameSaveDataProgress* progress = CurrentProgress();
        // Reached only with a trophy place. It also takes a championship whose repairs mark was
        // never set by OnAnimatedOut, and a rally of at least the minimum number of stages.
        if (championship && progress && !championship->m_uRepairsUsed && rally &&
            rally->m_stages.GetCount() >= k_NO_REPAIR_MIN_STAGES)
            progress->GetAchievements().CompleteAchievement(k_NO_REPAIR_ACHIEVEMENT,
                                                            GameSaveDataAchievements::PRESENT_TOAST);
    }
    else
    {
        if (g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(k_SOUND_NO_TROPHY, 1.0f);
        // Shown from fourth place on. Where fewer than three places win, second or third can miss
        // the trophy and still not get this picture: with a limit of 1, position 1 shows neither.
        SetEnabled(m_pTrophyFail, position > 2 ? 1u : 0u);
        GetTrophyColour(3, colour);
    }
    if (m_pTrophyBG)
    {
        m_pTrophyBG->m_colour = KeUIControlBase::Colour(colour[0], colour[1], colour[2], colour[3]);
        m_pTrophyBG->ResetTouch();
    }
    SetEnabled(m_pTrophyBG, 1);
}

// Runs on a cover, with the layout still in place, and on exit, after it was released. In the
// second case m_pStageInfo is an old address that only tells whether the card was set up; it is
// not followed.
void FrontEndStateChampCurrentStandings::CommonExit()
{
    if (g_pFrontEnd)
        g_pFrontEnd->GetGlobe().SetEnabled(0);
    // On exit the layout is gone already: only the card's own reference and
    // the model may be touched here.
    if (m_pStageInfo)
        m_card.Destroy();
    m_trophyModel.SetEnabled(0);
}

// Brings the layout, the repair rows, the title and the header in line with m_uView. It has to be
// called after each change of the view.
void FrontEndStateChampCurrentStandings::UpdateInternalMode()
{
    SetEnabled(m_pStandingsGroup, m_uView == VIEW_STANDINGS ? 1u : 0u);
    SetEnabled(m_pRepairGroup, m_uView == VIEW_REPAIR ? 1u : 0u);
    const GameSaveDataChampionship* championship = CurrentChampionship();
    if (m_pRepairGroup && m_pRepair && championship)
    {
        const GameSaveDataDamage& damage = championship->m_damage;
        // Engine and driveline are single damage values, at 0 and 1; suspension, body and wheels
        // are totals.
        const float values[5] = {damage.m_fValues[0], damage.m_fValues[1], damage.GetSuspensionTotal(),
                                 damage.GetBodyTotal(), damage.GetWheelTotal()};
        // The rows are rebuilt from the stored damage and the budget is refilled, so repairs that
        // were not committed start over after a change of view or a return. This happens in the
        // standings view too, because OnAnimatedOut reads the rows even when the service park was
        // never opened.
        m_pRepair->Clear();
        for (unsigned int i = 0; i < 5; ++i)
            m_pRepair->AddEntry(k_ENTRY_IDS[i], values[i], 0.0f, 1.0f, 0.01f, k_ENTRY_INFOS[i]);
        m_pRepair->m_budget = 1.0f;
        GameSaveDataProgress* progress = CurrentProgress();
        if (m_uView == VIEW_REPAIR && progress && !(progress->m_uFlags & k_SERVICE_TIP_FLAG))
        {
            // Kept in the progress, so the tip comes up on the first visit and not on later ones.
            progress->m_uFlags |= k_SERVICE_TIP_FLAG;
            if (GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr)
                modal->Show(k_SERVICE_TIP_TITLE, k_SERVICE_TIP_TEXT, GlobalUIModalScreen::TYPE_TIP, 0.0f, nullptr,
                            nullptr, k_SERVICE_TIP_ICON);
        }
        if (m_uView == VIEW_REPAIR && g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(k_SOUND_SERVICE, 1.0f);
    }
    // Follows the refilled budget, so the text starts at the full time.
    UpdateRepairString();
    if (m_uView == VIEW_REPAIR)
        m_uTitle = k_TITLE_SERVICE;
    else
        m_uTitle = championship && championship->GetFinished() ? k_TITLE_FINAL : k_TITLE_STANDINGS;
    // The header is refreshed last because the title was only just chosen.
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().UpdateHeaderText();
}

unsigned int FrontEndStateChampCurrentStandings::GetRepairSecondsLeft() const
{
    if (!m_pRepair)
        return 0;
    // Rounded to the nearest second and never negative, so the text and the
    // leave test agree on what "a minute left" means.
    const float seconds = std::trunc(m_pRepair->m_budget * k_REPAIR_SECONDS + 0.5f);
    return seconds > 0.0f ? unsigned(seconds) : 0u;
}

void FrontEndStateChampCurrentStandings::UpdateRepairString()
{
    if (!m_pRepair)
        return;
    KeStringT<char> time;
    GlobalUI::FormatTimeHoursMinutesSeconds(time, float(GetRepairSecondsLeft()), 1);
    // One id names both the format in the string table and the dynamic string that receives the
    // result. The format is read with GetTableString, so the filled text is not used as the next
    // format. The temporary made by Widen lives to the end of this statement, which keeps its
    // pointer valid while the text is formatted.
    SetText(k_REPAIR_TIME_TEXT, FormatChecked(k_REPAIR_TIME_TEXT, "s", Widen(time.GetText()).GetText()));
}

// Called by the repair control, whose listener CommonInit sets. The row that changed does not
// matter, since the text depends on the shared budget alone.
void FrontEndStateChampCurrentStandings::OnValueChanged(FrontEndUIRepairCar*, FrontEndUIRepairCar::Entry&,
                                                        unsigned int)
{
    UpdateRepairString();
}

void FrontEndStateChampCurrentStandings::OnUpdate()
{
    FrontEndStateChampBase::OnUpdate();
    m_trophyModel.Update(m_fFrameTime);
    if (m_pStageInfo)
        m_card.Update(m_fFrameTime);
    if (!m_pTrophyBG)
        return;
    const TrackDatabase::Zorav* rally = LastRally();
    if (rally && Position() < rally->m_championshipPosition)
    {
        // Wrapped to one turn so the angle does not grow and lose precision: 6.28 plus 0.03
        // becomes about 0.027. fmod keeps the sign, so a step backwards is lifted by one turn and
        // the angle stays from 0 to 2 pi.
        m_fTrophyAngle = std::fmod(m_fTrophyAngle + m_fFrameTime * s_rotationSpeed.m_value, k_TWO_PI);
        if (m_fTrophyAngle < 0.0f)
            m_fTrophyAngle += k_TWO_PI;
        m_pTrophyBG->m_localTransform.m_fRotation = m_fTrophyAngle;
        m_pTrophyBG->m_localTransform.m_uDirty = 1;
    }
    const GameSaveDataChampionship* championship = CurrentChampionship();
    // Without a front end the background counts as on.
    const unsigned int bg = g_pFrontEnd ? g_pFrontEnd->GetHeader().GetBGEnabled() : 1u;
    // Decides the backdrop's visibility in every update, so what CommonInit and ShowFinalResult
    // set lasts only until the first one.
    SetEnabled(m_pTrophyBG, championship && championship->GetFinished() && bg ? 1u : 0u);
}

// Sets targets and speeds only, leaving the current fade values alone. Used on the ways that lead
// to a race; OnEnter raises the controls' target again.
void FrontEndStateChampCurrentStandings::FadeHeaderOut()
{
    if (!g_pFrontEnd)
        return;
    FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
    header.m_controlsFade.m_fTarget = 0.0f;
    header.m_controlsFade.m_fSpeed = k_HEADER_FADE_SPEED;
    header.m_blackBarsFade.m_fTarget = 0.0f;
    header.m_blackBarsFade.m_fSpeed = k_HEADER_FADE_SPEED;
}

// Decides what back and next mean in the view shown. A turn between views does not call the base:
// it raises m_bAnimatingOut itself, sends out channel 0 and leaves the stored event at EVENT_NONE.
// OnUpdate of the base class then ends in OnAnimatedOut for a turn in either direction, even when
// the player pressed back.
void FrontEndStateChampCurrentStandings::AnimateOut(eStateEvent event)
{
    // A request from an earlier call is dropped first, so the latest call decides.
    m_uRequestedView = VIEW_NONE;
    GameSaveDataChampionship* championship = CurrentChampionship();
    if (event == EVENT_BACK)
    {
        if (m_uView == VIEW_REPAIR)
        {
            // From the service park back to the standings: only the left panel turns.
            m_uRequestedView = VIEW_STANDINGS;
            m_bAnimatingOut = 1;
            AnimateOutChannel(0);
            return;
        }
        FrontEndStateChampBase::AnimateOut(event);
        return;
    }
    if (event != EVENT_NEXT)
    {
        FrontEndStateChampBase::AnimateOut(event);
        return;
    }
    if (m_uView == VIEW_STANDINGS)
    {
        if (championship && championship->GetFinished())
        {
            // The header is not faded out here, because a finished championship returns to a menu
            // and not to a race.
            FrontEndStateChampBase::AnimateOut(event);
            return;
        }
        // The service park comes before every other stage while the car is
        // damaged, once per stage (the championship's offer flag).
        if (championship && championship->m_uStandingsPending && championship->m_damage.GetHasDamage() &&
            championship->m_uCurrentStage % 2 == 0)
        {
            // m_uCurrentStage counts the stages driven: after 2 or 4 a damaged car comes here,
            // after 1 or 3 the player goes straight on to the race. Leaving for the race clears
            // m_uStandingsPending, which closes the offer.
            m_uRequestedView = VIEW_REPAIR;
            m_bAnimatingOut = 1;
            AnimateOutChannel(0);
            return;
        }
        FadeHeaderOut();
        FrontEndStateChampBase::AnimateOut(event);
        return;
    }
    if (!m_bLeaveConfirmed && GetRepairSecondsLeft() >= k_CONFIRM_LEAVE_SECONDS && m_pRepair &&
        m_pRepair->GetHasStuffToRepair())
    {
        // Asked while much time is left and something can still be repaired. Nothing has started
        // yet when this returns; a yes comes back through OnPressedFromNoRepair, which calls
        // AnimateOut once more.
        if (GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr)
            modal->Show(k_SERVICE_TIP_TITLE, k_SERVICE_LEAVE_TEXT, GlobalUIModalScreen::TYPE_CONFIRM, 0.0f,
                        &OnPressedFromNoRepair, this, k_SERVICE_TIP_ICON);
        return;
    }
    FadeHeaderOut();
    FrontEndStateChampBase::AnimateOut(event);
}

void FrontEndStateChampCurrentStandings::OnPressedFromNoRepair(void* context, int button)
{
    FrontEndStateChampCurrentStandings* state = static_cast<FrontEndStateChampCurrentStandings*>(context);
    if (button != 0 || !state)
        return;
    // Raised just for the call below, so that the question is not put again, and lowered
    // afterwards so that a later try asks afresh.
    state->m_bLeaveConfirmed = 1;
    state->AnimateOut(EVENT_NEXT);
    state->m_bLeaveConfirmed = 0;
}

// Ends a slide in one of three ways, tested in this order: the view turns, a finished championship
// closes, or the race starts and the repairs are written back.
void FrontEndStateChampCurrentStandings::OnAnimatedOut()
{
    if (m_uRequestedView != VIEW_NONE)
    {
        // The left panel is off screen at this point, so its content can be exchanged unseen. Its
        // t is still 0, and setting the phase is enough to bring it back in.
        m_uView = m_uRequestedView;
        m_uRequestedView = VIEW_NONE;
        AnimateInChannel(0);
        UpdateInternalMode();
        return;
    }
    if (ReturnStateTestChampionship())
        return;
    if (g_pFrontEnd)
        g_pFrontEnd->GoInGame();
    GameSaveDataChampionship* championship = CurrentChampionship();
    if (!championship)
        return;
    if (m_pRepair)
    {
        // Spending enough of the budget marks the whole championship, which rules out the
        // achievement in ShowFinalResult.
        if (m_pRepair->m_budget < k_REPAIRS_USED_BELOW)
            championship->m_uRepairsUsed = 1;
        // The knob positions become the stored damage. This also happens when the player went
        // straight from the standings to the race, with the rows as UpdateInternalMode filled
        // them.
        GameSaveDataDamage& damage = championship->m_damage;
        damage.CommitEngineTotal(m_pRepair->GetEntryKnobPos(k_ENTRY_IDS[0]));
        damage.CommitDrivelineTotal(m_pRepair->GetEntryKnobPos(k_ENTRY_IDS[1]));
        damage.CommitBodyTotal(m_pRepair->GetEntryKnobPos(k_ENTRY_IDS[3]));
        damage.CommitWheelsTotal(m_pRepair->GetEntryKnobPos(k_ENTRY_IDS[4]));
        damage.CommitSuspensionTotal(m_pRepair->GetEntryKnobPos(k_ENTRY_IDS[2]));
        // The last value is cleared outright on leaving, whatever was repaired.
        damage.m_fValues[GameSaveDataDamage::k_COUNT - 1] = 0.0f;
    }
    // Stays 0 until it is set anew, so the service park is not offered again for the same stage.
    championship->m_uStandingsPending = 0;
}

void FrontEndStateChampCurrentStandings::OnBackAnimatedOut()
{
    // For a finished championship the test has already returned to the state below; calling the
    // base as well would return twice.
    if (!ReturnStateTestChampionship())
        FrontEndStateChampBase::OnBackAnimatedOut();
}

// Closes a finished championship. A result of 1 means that the screen has been left and the caller
// must stop; 0 means that nothing was changed and the caller goes on.
unsigned int FrontEndStateChampCurrentStandings::ReturnStateTestChampionship()
{
    GameSaveDataChampionship* championship = CurrentChampionship();
    if (!championship || !championship->GetFinished())
        return 0;
    // Read before Reset, as the index of the finished rally is still needed afterwards.
    const unsigned int finished = championship->GetRallyIndex();
    unsigned int showFirst = 0;
    GameSaveDataProgress* progress = CurrentProgress();
    if (const TrackDatabase::Zorav* rally = RallyAt(finished))
    {
        unsigned int next = 0xFFFFFFFFu;
        // RallyAt gave a rally, so the database is known to exist here.
        const TrackDatabase::Zorav* nextRally =
            g_pTrackDatabase->GetRallyFromShortNameHash(rally->m_nextRally, &next);
        const GameSaveDataRally* record = nextRally && progress ? progress->GetRallyData(nextRally->GetId()) : nullptr;
        if (record && record->GetIsUnlocked())
        {
            // The selection moves on only when the next rally is unlocked. A record also proves
            // that progress is not null, since it was read from there.
            progress->SetLastRally(next);
            showFirst = 1;
        }
    }
    championship->Reset();
    StateBase* below = ReturnState();
    // The finished rally is handed over only when the selection moved on and the screen below is
    // the one for a new championship. Over another state the return is all that happens.
    if (showFirst && below && below->m_id == FrontEnd::STATE_CHAMP_NEW)
    {
        if (FrontEndStateChampNew* champNew = dynamic_cast<FrontEndStateChampNew*>(below))
            champNew->m_uRallyToShowFirst = finished;
    }
    return 1;
}

// Rebuilds the table from the championship's totals. The options are set first, then the old rows
// are cleared and the new ones added.
void FrontEndStateChampCurrentStandings::OnLeaderboardsChanged()
{
    if (!m_pLeaderboard)
        return;
    const TrackDatabase::Zorav* rally = LastRally();
    GameSaveDataProgress* progress = CurrentProgress();
    const GameSaveDataRally* record = rally && progress ? progress->GetRallyData(rally->GetId()) : nullptr;
    const GameSaveDataChampionship* championship = CurrentChampionship();
    FrontEndUILeaderboard& table = *m_pLeaderboard;
    table.m_isChampionship = 1;
    table.m_worldEnabled = 0;
    table.m_tabAlign = k_TABLE_ALIGN_CENTRED;
    table.m_showWorld = 0;
    // Every driver of the championship is listed, also before anyone has a
    // time: the table is who the player races, not only who has finished.
    table.m_showUntimedRows = 1;
    table.ClearItems();
    const unsigned int finished = championship && championship->GetFinished() ? 1u : 0u;
    if (finished)
    {
        const unsigned int position = Position();
        // A final position exists only once the championship is finished; until then -1 is passed.
        table.m_championshipPosition = int(position);
        table.m_showTrophy = position > 2 ? 1u : 0u;
    }
    else
    {
        // A place better than the unlocking one is not enough: the recorded time must be above 0
        // too, so a record without a time does not count as won.
        const unsigned int won = record && record->m_uBestChampionshipPosition < record->m_uChampionshipUnlockPosition &&
                                         record->m_fBestChampionshipTime > 0.0f
                                     ? 1u
                                     : 0u;
        table.m_championshipPosition = -1;
        table.m_showTrophy = won ? 0u : 1u;
    }
    // While the championship runs the totals are listed in any case; once it is finished they also
    // need a record of the rally.
    if (championship && (!finished || record))
    {
        const GameSaveDataLeaderboard& total = championship->GetTotal();
        for (unsigned int i = 0; i < total.GetCount(); ++i)
        {
            const GameSaveDataLeaderboard::Entry& entry = total.GetRow(i);
            table.AddItem(ProfileId(ProfileIdType::GetIdType(entry.m_uIdTypeHash), entry.m_id), entry.m_fTime, 0, 0,
                          nullptr);
        }
        // Both calls work on the complete list, so they follow the loop.
        table.RefreshWorldRankingTable();
        table.CenterOnHighlight();
    }
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(k_SELECTED_STAGE_NAME, "");
}

void FrontEndStateChampCurrentStandings::OnTouch(const KeUITouch& touch, KeUIControlBase* control,
                                                 unsigned int eventHash)
{
    // The base handles its own events first. Those below are acted on even while an exit is
    // running, unlike restart and back, so a release of the trophy still reaches the model.
    FrontEndStateChampBase::OnTouch(touch, control, eventHash);
    if (eventHash == k_EVENT_REPAIR_ALL && m_pRepair)
        m_pRepair->AutoRepairAll();
    else if (eventHash == k_EVENT_TROPHY_PRESS)
        m_trophyModel.StartTouch();
    else if (eventHash == k_EVENT_TROPHY_RELEASE)
        m_trophyModel.StopTouch();
}
