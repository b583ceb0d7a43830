/*
 * Runs two phases on one layout: choosing a rally on a globe, then a stage on a carousel. The
 * choice lives in the current progress data as m_uLastRally and m_uLastStage, and the helpers look
 * it up afresh when called. SelectRally and OnSelectStage write it and then refresh the table and
 * the trophy through OnLeaderboardsChanged. AnimateOut starts the panels moving, and LeaveWhenSlid
 * swaps the phase or leaves once they are out. Control pointers are valid from FindControls to
 * ReleaseControls, and the carousel holds this state as its listener until another state covers it
 * or it exits.
 */
#include "game/frontend/FrontEndStateStageRallySelect.h"

#include "engine/core/KeNameHash.h"
#include "engine/online/KeGameCenter.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/RaceReport.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndStateMainMenu.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIControlUtil.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/hud/GlobalUIMousePointer.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/VehicleDatabase.h"

#include <string>

namespace
{
using GlobalUIControlUtil::SetVisible;

const unsigned int k_BUTTON_PRESS = KeNameHashConst("BUTTON_PRESS");
const unsigned int k_TROPHY_TEXTURE = KeNameHashConst("TROPHY_TEXTURE");
const char* const k_TROPHY_MODEL = "frontend.entity.trophy_gold";
const unsigned int k_EVENT_TROPHY_PRESS = KeNameHashConst("trophy_press");
const unsigned int k_EVENT_TROPHY_RELEASE = KeNameHashConst("trophy_release");
const unsigned int k_SELECTED_STAGE_NAME = KeNameHashConst("SELECTED_STAGE_NAME");

const unsigned int k_TITLE_STAGE_RALLIES = KeNameHashConst("TITLE_STAGE_RALLIES");
const unsigned int k_TITLE_SKILL = KeNameHashConst("TITLE_SKILL");
const unsigned int k_TITLE_RALLYCROSS = KeNameHashConst("TITLE_RALLYCROSS");
const unsigned int k_LABEL_CHOOSE_STAGE = KeNameHashConst("LABEL_CHOOSE_STAGE");
const unsigned int k_LABEL_RACE = KeNameHashConst("LABEL_RACE");
const unsigned int k_LABEL_BACK = KeNameHashConst("UI_BACK");

// Touch events of the layout.
const unsigned int k_EVENT_NEXT_RALLY = KeNameHashConst("next_globe");
const unsigned int k_EVENT_PREV_RALLY = KeNameHashConst("prev_globe");
const unsigned int k_EVENT_GLOBE_PRESS = KeNameHashConst("globe_press");
const unsigned int k_EVENT_GLOBE_RELEASE = KeNameHashConst("globe_release");
const unsigned int k_EVENT_NEXT_STAGE = KeNameHashConst("next_stage");
const unsigned int k_EVENT_PREV_STAGE = KeNameHashConst("prev_stage");
const unsigned int k_EVENT_CAROSEL_PRESS = KeNameHashConst("carosel_press");
const unsigned int k_EVENT_CAROSEL_RELEASE = KeNameHashConst("carosel_release");
const unsigned int k_EVENT_CARD = KeNameHashConst("stage_card");

// Seconds the globe takes to turn to a rally chosen by its buttons.
const float k_GLOBE_BLEND_SECONDS = 0.75f;
// The leaderboard's alignment word: rows centred in the table's free height.
const unsigned int k_TABLE_ALIGN_CENTRED = 128;

// The introduction of each global game type (the championship has none).
struct Introduction
{
    // The bit in the progress flags that records this introduction as shown.
    unsigned int m_uFlag;
    unsigned int m_uTitle;
    unsigned int m_uText;
    // Used when the game service is supported. Types with nothing extra to say repeat the plain
    // text here, so the choice needs no special case.
    unsigned int m_uTextWithService;
};
// Indexed directly by m_uLastGameType, so the order of the entries must follow the game types 0, 1
// and 2. ShowIntroduction turns away 3 and above before it reads the table.
const Introduction k_INTRODUCTIONS[3] = {
    {FrontEndStateStageRallySelect::k_INTRO_STAGE_RALLY_FLAG, KeNameHashConst("INTRO_STAGE_RALLIES_TITLE"),
     KeNameHashConst("INTRO_STAGE_RALLIES_TEXT"), KeNameHashConst("INTRO_STAGE_RALLIES_TEXT_SERVICE")},
    {FrontEndStateStageRallySelect::k_INTRO_SKILL_FLAG, KeNameHashConst("INTRO_SKILL_TITLE"),
     KeNameHashConst("INTRO_SKILL_TEXT"), KeNameHashConst("INTRO_SKILL_TEXT")},
    {FrontEndStateStageRallySelect::k_INTRO_RALLYCROSS_FLAG, KeNameHashConst("INTRO_RALLYCROSS_TITLE"),
     KeNameHashConst("INTRO_RALLYCROSS_TEXT"), KeNameHashConst("INTRO_RALLYCROSS_TEXT")},
};

// The last rally's record, owned by the track database. It is null without progress or a database,
// or when the stored index is out of range: with five rallies, index 4 is the last that works and
// 5 gives null.
const TrackDatabase::Zorav* LastRally()
{
    const GameSaveDataProgress* progress = CurrentProgress();
    if (!progress || !g_pTrackDatabase || progress->m_uLastRally >= g_pTrackDatabase->GetNumRallies())
        return nullptr;
    return &g_pTrackDatabase->GetRally(progress->m_uLastRally);
}

// The last stage's record; null when the progress names a stage the rally lacks.
const TrackDatabase::Stage* LastStage()
{
    const TrackDatabase::Zorav* rally = LastRally();
    const GameSaveDataProgress* progress = CurrentProgress();
    // Progress needs no test of its own, because LastRally gives a rally only when progress
    // exists.
    if (!rally || progress->m_uLastStage >= rally->m_stages.GetCount())
        return nullptr;
    return &rally->m_stages[progress->m_uLastStage];
}

// Accepts a null rally, so the result of LastRally can be passed straight in. Callers must still
// expect null back.
GameSaveDataRally* RallyData(const TrackDatabase::Zorav* rally)
{
    GameSaveDataProgress* progress = CurrentProgress();
    return rally && progress ? progress->GetRallyData(rally->GetId()) : nullptr;
}

// A missing rally, stage or save record counts as locked.
unsigned int StageUnlocked(const TrackDatabase::Zorav* rally, const TrackDatabase::Stage* stage)
{
    const GameSaveDataRally* data = RallyData(rally);
    return data && stage ? data->GetStageUnlocked(stage->m_stageId) : 0u;
}

void SetGreyed(KeUIControlBase* control, unsigned int greyed)
{
    // The cast gives null for a missing control or one that is not a button, and both are ignored.
    // SetDisabled is called only on a change, because OnUpdate comes through here each frame.
    if (KeUIControlButton* button = dynamic_cast<KeUIControlButton*>(control))
    {
        if (button->m_uDisabled != greyed)
            button->SetDisabled(greyed);
    }
}

void SetEnabled(KeUIControlBase* control, unsigned int on)
{
    SetVisible(control, on ? 1u : 0u);
}
}  // namespace

FrontEndStateStageRallySelect::FrontEndStateStageRallySelect()
    : m_bRallyPhase(1), m_pGlobe(nullptr), m_pSelect(nullptr), m_pNextRally(nullptr), m_pPrevRally(nullptr),
      m_pGlobeBG(nullptr), m_pGlobeSpin(nullptr), m_pStageMap(nullptr), m_pMapChange(nullptr),
      m_pLeaderboard(nullptr), m_pStageCard(nullptr), m_pLockedNotice(nullptr), m_pTrophy(nullptr), m_fTrophyY(0.0f), m_fLeaderboardX(0.0f),
      m_fLeaderboardInset(k_INSET_PLAIN), m_bTrophyShown(0)
{
    // The trophy's picture comes from its model preview once one is shown.
    if (g_pKeUIManager)
        g_pKeUIManager->AddDynamicTexture(k_TROPHY_TEXTURE, 0u);
}

// The carousel belongs to the front end and can outlive this state, so a listener pointer left
// behind would dangle. It is cleared only while it is still this state, since another one may have
// taken the place.
FrontEndStateStageRallySelect::~FrontEndStateStageRallySelect()
{
    if (g_pKeUIManager)
        g_pKeUIManager->RemoveDynamicTexture(k_TROPHY_TEXTURE);
    if (g_pFrontEnd && g_pFrontEnd->GetCarosel().GetListener() == this)
        g_pFrontEnd->GetCarosel().SetListener(nullptr);
}

// Needs the layout from CreateUI. A name the layout lacks leaves a null pointer, which the other
// methods test for before use.
void FrontEndStateStageRallySelect::FindControls()
{
    m_pGlobe = Find("globe");
    m_pSelect = Find("globe_btn_select");
    m_pNextRally = Find("next_globe");
    m_pPrevRally = Find("prev_globe");
    m_pGlobeBG = Find("globebg");
    m_pGlobeSpin = Find("globe_spin");
    m_pStageMap = Find("stagemap");
    m_pMapChange = Find("map_change");
    m_pLeaderboard = dynamic_cast<FrontEndUILeaderboard*>(Find("leaderboard_table"));
    // The laid-out position is kept because SetLeaderboardInset moves the table. Offsets are added
    // to this value and not to the current position, so repeated calls do not add up.
    m_fLeaderboardX = m_pLeaderboard ? m_pLeaderboard->m_localTransform.m_fPositionX : 0.0f;
    m_pStageCard = Find("stage_card");
    m_pLockedNotice = Find("rally_locked");
    m_pTrophy = Find("trophy");
    m_fTrophyY = m_pTrophy ? m_pTrophy->m_localTransform.m_fPositionY : 0.0f;
    if (m_pStageCard)
        m_card.Setup(KeCoreRefPtr<KeUIControlBase>(m_pStageCard), k_CARD_NUMBER);
    if (m_pLeaderboard)
        m_pLeaderboard->m_pListener = this;
    m_leftSlide.SetControl(Find("left_side"), k_LEFT_OFF, ANIM_X);
    m_rightSlide.SetControl(Find("right_side"), k_RIGHT_OFF, ANIM_X);
}

void FrontEndStateStageRallySelect::ReleaseControls()
{
    // The listener is taken back only if it is still this state, and before the pointer to the
    // table is lost.
    if (m_pLeaderboard && m_pLeaderboard->m_pListener == this)
        m_pLeaderboard->m_pListener = nullptr;
    m_pGlobe = m_pSelect = m_pNextRally = m_pPrevRally = m_pGlobeBG = m_pGlobeSpin = nullptr;
    m_pStageMap = m_pMapChange = m_pStageCard = m_pLockedNotice = m_pTrophy = nullptr;
    m_pLeaderboard = nullptr;
    m_leftSlide.m_pControl = nullptr;
    m_rightSlide.m_pControl = nullptr;
}

void FrontEndStateStageRallySelect::OnEnter()
{
    if (g_pFrontEnd)
    {
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        header.m_controlsFade.m_fTarget = 1.0f;
        header.m_controlsFade.m_fSpeed = 4.0f;
        g_pFrontEnd->GetCarosel().SetListener(this);
        // The phase outlives an exit. The constructor sets the rally phase for the first entry,
        // while leaving for a race keeps the stage phase, so the next entry of the same object
        // opens on the stage.
        if (m_bRallyPhase)
        {
            header.m_blackBarsFade.Set(1.0f, 1.0f, 6000.0f);
        }
        else
        {
            // Back from a race: the bars and the screen come up out of black.
            header.m_blackBarsFade.Set(0.0f, 1.0f, 4.0f);
            if (GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr)
                fade->m_fade.Set(0.0f, 0.0f, 4.0f);
        }
    }
    CreateUI((std::string(k_LAYOUT_PREFIX) + "stage_select_base").c_str());
    FindControls();
    m_leftSlide.Start(AnimState::PHASE_IN, 0.0f);
    m_rightSlide.Start(AnimState::PHASE_IN, 0.0f);
    m_leftSlide.Update(0.0f);
    m_rightSlide.Update(0.0f);
    // The layout is run once with no time passing before the set-up below, which reads the
    // trophy's size and the table's list rectangle.
    if (m_pRoot)
        m_pRoot->StartTraverseUpdate(0.0f);
    if (m_bRallyPhase)
        SetUpForRally(1);
    else
        SetUpForStage();
    if (g_pFrontEnd)
    {
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        header.m_uEnableMask = FrontEndBGHeader::k_MASK_SELECTION;
        header.UpdateEnabled();
        header.SetFocusOnNext();
    }
    ShowIntroduction();
    FrontEndStateBase::OnEnter();
}

// Shows the tip for the chosen game type once per save. The flag is set in the progress and a save
// is requested, so later entries stop at the flag test. Game type 1, for example, takes the second
// table entry, and type 3 returns at once.
void FrontEndStateStageRallySelect::ShowIntroduction()
{
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    if (!progress || progress->m_uLastGameType >= 3)
        return;
    const Introduction& intro = k_INTRODUCTIONS[progress->m_uLastGameType];
    if (progress->m_uFlags & intro.m_uFlag)
        return;
    progress->m_uFlags |= intro.m_uFlag;
    const unsigned int text =
        g_pKeGameCenter && g_pKeGameCenter->GetIsSupported() ? intro.m_uTextWithService : intro.m_uText;
    if (GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr)
        modal->Show(intro.m_uTitle, text, GlobalUIModalScreen::TYPE_TIP, 0.0f, nullptr, nullptr, 0);
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->RequestSave();
}

// Undoes OnGosub: the carousel listener is set again, and the set-up for the current phase turns
// the globe or the carousel back on. The controls found in OnEnter are still valid, so they are
// not looked up again.
void FrontEndStateStageRallySelect::OnReturn()
{
    FrontEndStateBase::OnReturn();
    m_leftSlide.Start(AnimState::PHASE_IN, 0.0f);
    m_rightSlide.Start(AnimState::PHASE_IN, 0.0f);
    m_leftSlide.Update(0.0f);
    m_rightSlide.Update(0.0f);
    if (m_pRoot)
        m_pRoot->StartTraverseUpdate(0.0f);
    if (g_pFrontEnd)
    {
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        header.m_controlsFade.m_fTarget = 1.0f;
        header.m_controlsFade.m_fSpeed = 4.0f;
        g_pFrontEnd->GetCarosel().SetListener(this);
    }
    if (m_bRallyPhase)
        SetUpForRally(1);
    else
        SetUpForStage();
}

// The index is stored first because the title, the table and the trophy are all worked out from
// the stored rally. Calling it with the rally already chosen is allowed and acts as a refresh, as
// OnUpdateCoins does. A nonzero initCamera sets the globe's camera up for the rally; callers that
// blend the camera themselves pass 0.
void FrontEndStateStageRallySelect::SelectRally(unsigned int rally, unsigned int initCamera)
{
    GameSaveDataProgress* progress = CurrentProgress();
    if (progress)
        progress->SetLastRally(rally);
    const TrackDatabase::Zorav* current = LastRally();
    // This title stands when the stored index finds no rally.
    m_uTitle = k_TITLE_STAGE_RALLIES;
    if (current)
    {
        const FrontEndStateMainMenu::eRallyType type = FrontEndStateMainMenu::GetRallyType(*current);
        if (type == FrontEndStateMainMenu::RALLY_CROSS)
            m_uTitle = k_TITLE_RALLYCROSS;
        else if (type == FrontEndStateMainMenu::RALLY_SKILL)
            m_uTitle = k_TITLE_SKILL;
    }
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().UpdateHeaderText();
    if (g_pGlobalUI && progress)
        g_pGlobalUI->UpdateCurrentRallyInfo(progress->m_uLastRally);
    OnLeaderboardsChanged();
    if (initCamera && g_pFrontEnd && progress)
        g_pFrontEnd->GetGlobe().InitCamera(progress->m_uLastRally);
}

void FrontEndStateStageRallySelect::SetUpForRally(unsigned int initCamera)
{
    // The phase is switched before SelectRally, because OnLeaderboardsChanged uses it to choose
    // between the rally and the stage table.
    m_bRallyPhase = 1;
    const GameSaveDataProgress* progress = CurrentProgress();
    SelectRally(progress ? progress->m_uLastRally : 0u, initCamera);
    if (g_pFrontEnd)
    {
        g_pFrontEnd->GetHeader().SetNextTextHash(k_LABEL_CHOOSE_STAGE);
        g_pFrontEnd->GetHeader().SetPrevTextHash(k_LABEL_BACK);
    }
    SetEnableGlobe(1);
    SetEnableCarosel(0);
}

void FrontEndStateStageRallySelect::SetUpForStage()
{
    // Switched first for the same reason as in SetUpForRally: the refresh inside SelectRally
    // already has to fill the stage table.
    m_bRallyPhase = 0;
    GameSaveDataProgress* progress = CurrentProgress();
    SelectRally(progress ? progress->m_uLastRally : 0u, 1);
    if (m_pStageMap && g_pFrontEnd && progress)
        g_pFrontEnd->GetCarosel().GenerateTextures(progress->m_uLastRally);
    SetEnableGlobe(0);
    SetEnableCarosel(1);
    unsigned int stage = progress ? progress->m_uLastStage : 0u;
    const GameSaveDataRally* data = RallyData(LastRally());
    const unsigned int unlocked = data ? data->GetNumUnlockedStages() : 0u;
    // With no stage unlocked the first stage stands (shown locked) rather
    // than an index below zero.
    if (unlocked > 0 && stage > unlocked - 1)
        stage = unlocked - 1;
    else if (unlocked == 0)
        stage = 0;
    if (m_pStageMap && g_pFrontEnd)
        g_pFrontEnd->GetCarosel().InitCamera(stage);
    if (g_pFrontEnd)
    {
        g_pFrontEnd->GetHeader().SetNextTextHash(k_LABEL_RACE);
        g_pFrontEnd->GetHeader().SetPrevTextHash(k_LABEL_BACK);
    }
    // Forced, because the stage often equals the stored one and OnSelectStage would otherwise
    // return without filling the card. Without a card only the corrected index is stored.
    if (m_pStageCard)
        OnSelectStage(stage, 1, 1);
    else if (progress)
        progress->m_uLastStage = stage;
}

void FrontEndStateStageRallySelect::SetEnableGlobe(unsigned int on)
{
    const unsigned int earth = g_pFrontEnd ? g_pFrontEnd->GetGlobe().GetShowingEarth() : 1u;
    SetEnabled(m_pGlobe, on);
    SetEnabled(m_pGlobeSpin, on);
    SetEnabled(m_pNextRally, on);
    SetEnabled(m_pPrevRally, on);
    // The background is touched only when the globe is switched on, so it stays as it was during
    // the stage phase. The select button needs the earth showing as well as the globe being on.
    if (on)
        SetEnabled(m_pGlobeBG, earth);
    SetEnabled(m_pSelect, on && earth);
    if (g_pFrontEnd)
        g_pFrontEnd->GetGlobe().SetEnabled(on);
}

void FrontEndStateStageRallySelect::SetEnableCarosel(unsigned int on)
{
    SetEnabled(m_pStageMap, on);
    SetEnabled(m_pStageCard, on);
    SetEnabled(m_pMapChange, on);
    // The carousel is switched on only when the layout has the stage map control.
    if (g_pFrontEnd)
        g_pFrontEnd->GetCarosel().SetEnabled(on && m_pStageMap ? 1u : 0u);
}

// Stores the stage and refreshes what depends on it. A nonzero forced skips both the test for an
// unchanged stage and the button sound, which suits set-up and refresh calls. refreshWorld asks
// for new world rankings, and only takes effect in the stage phase with a table present.
void FrontEndStateStageRallySelect::OnSelectStage(unsigned int stage, unsigned int forced, unsigned int refreshWorld)
{
    GameSaveDataProgress* progress = CurrentProgress();
    const TrackDatabase::Zorav* rally = LastRally();
    // A card past the rally's stages (the carousel has more cards than our
    // rallies have stages) names no stage: the last stage stays.
    if (!progress || !rally || stage >= rally->m_stages.GetCount())
        return;
    if (!forced)
    {
        if (stage == progress->m_uLastStage)
            return;
        if (g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(k_BUTTON_PRESS, 1.0f);
    }
    // Stored before the refreshes below, since LastStage and the table read the stage from the
    // progress.
    progress->m_uLastStage = stage;
    const TrackDatabase::Stage& record = rally->m_stages[stage];
    if (m_pStageCard)
    {
        // The card is filled with the stage first, and the locked look is then laid over it.
        m_card.SetupStage(record, 0);
        if (!StageUnlocked(rally, &record))
            m_card.SetupLocked();
    }
    if (g_pGlobalUI)
        g_pGlobalUI->UpdateTargetsAndDifficulty();
    // The request is set before OnLeaderboardsChanged, which reaches RefreshWorldRankingTable
    // through FillStageTable.
    if (refreshWorld && !m_bRallyPhase && m_pLeaderboard)
        m_pLeaderboard->m_requestWorldRankings = 1;
    RaceReport::Print("stage select: stage %u%s", stage, StageUnlocked(rally, &record) ? "" : " (locked)");
    OnLeaderboardsChanged();
}

void FrontEndStateStageRallySelect::OnTapStage()
{
    // A locked stage does nothing, and a second tap during the slide out does not start another
    // exit.
    if (!GetIsCurrentUnlocked() || m_bAnimatingOut)
        return;
    if (g_pKeUIManager)
        g_pKeUIManager->TriggerAudio(k_BUTTON_PRESS, 1.0f);
    AnimateOut(EVENT_NEXT);
}

// Answers for the rally in the rally phase and for the stage in the stage phase. OnUpdate uses it
// to choose the header's mask, so the bar follows the same rule as a tap on the card.
unsigned int FrontEndStateStageRallySelect::GetIsCurrentUnlocked() const
{
    const TrackDatabase::Zorav* rally = LastRally();
    if (m_bRallyPhase)
    {
        const GameSaveDataRally* data = RallyData(rally);
        return data ? data->GetIsUnlocked() : 0u;
    }
    return StageUnlocked(rally, LastStage());
}

void FrontEndStateStageRallySelect::FillStageTable(FrontEndUILeaderboard& table)
{
    table.m_isChampionship = 0;
    table.m_worldEnabled = 1;
    table.m_tabAlign = k_TABLE_ALIGN_CENTRED;
    table.ClearItems();
    const TrackDatabase::Zorav* rally = LastRally();
    const TrackDatabase::Stage* stage = LastStage();
    GameSaveDataRally* data = RallyData(rally);
    GameSaveDataStage* record = data && stage ? data->GetStageData(stage->m_stageId) : nullptr;
    const unsigned int unlocked = StageUnlocked(rally, stage);
    // Without a save record for the stage the loop does not run, and the table stays empty after
    // ClearItems.
    for (unsigned int i = 0; record && i < record->m_friends.GetCount(); ++i)
    {
        const GameSaveDataLeaderboard::Entry& entry = record->m_friends.GetRow(i);
        const ProfileId id(ProfileIdType::GetIdType(entry.m_uIdTypeHash), entry.m_id);
        const char* carClass = g_pVehicleDatabase ? g_pVehicleDatabase->GetClassFromIndex(entry.m_uCarIndex) : "";
        // The fourth argument is 1 only for a row with a real time on an unlocked stage; a time of
        // 0 passes 0.
        table.AddItem(id, entry.m_fTime, entry.m_uUpdateTime, unlocked && entry.m_fTime > 0.0f ? 1u : 0u, carClass);
    }
    table.RefreshWorldRankingTable();
    table.CenterOnHighlight();
    if (g_pKeUIManager)
    {
        if (stage)
        {
            // The display name is brought up to date before its text is read for the dynamic
            // string.
            stage->UpdateName();
            g_pKeUIManager->SetDynamicString(k_SELECTED_STAGE_NAME, stage->m_displayName.GetText());
        }
        else
        {
            g_pKeUIManager->SetDynamicString(k_SELECTED_STAGE_NAME, "");
        }
    }
}

void FrontEndStateStageRallySelect::FillRallyTable(FrontEndUILeaderboard& table)
{
    table.m_isChampionship = 0;
    // World rankings are switched off for rally totals, and the view is forced back from them in
    // case the stage phase left it there.
    table.m_worldEnabled = 0;
    table.m_showWorld = 0;
    table.m_tabAlign = k_TABLE_ALIGN_CENTRED;
    table.ClearItems();
    const TrackDatabase::Zorav* rally = LastRally();
    GameSaveDataRally* data = RallyData(rally);
    const unsigned int locked = !data || !data->GetIsUnlocked();
    // A locked rally adds no rows, which leaves the space to the notice that OnLeaderboardsChanged
    // shows.
    for (unsigned int i = 0; data && !locked && i < data->m_total.GetCount(); ++i)
    {
        const GameSaveDataLeaderboard::Entry& entry = data->m_total.GetRow(i);
        const ProfileId id(ProfileIdType::GetIdType(entry.m_uIdTypeHash), entry.m_id);
        table.AddItem(id, entry.m_fTime, entry.m_uUpdateTime, 0, nullptr);
    }
    table.RefreshWorldRankingTable();
    table.CenterOnHighlight();
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(k_SELECTED_STAGE_NAME, "");
}

void FrontEndStateStageRallySelect::OnLeaderboardsChanged()
{
    // A locked rally shows the notice in place of the table's rows.
    const GameSaveDataRally* data = RallyData(LastRally());
    SetVisible(m_pLockedNotice, m_bRallyPhase && (!data || !data->GetIsUnlocked()) ? 1u : 0u);
    if (m_pLeaderboard)
    {
        if (m_bRallyPhase)
            FillRallyTable(*m_pLeaderboard);
        else
            FillStageTable(*m_pLeaderboard);
    }
    // Comes after the table is filled, because the trophy is placed by the table's list rectangle.
    UpdateTrophy();
}

// Works out whether the trophy is earned, then builds or switches off its model preview. It runs
// at each refresh, so an earned trophy has its preview created again for each newly chosen rally
// or stage.
void FrontEndStateStageRallySelect::UpdateTrophy()
{
    if (!m_pTrophy)
        return;
    const TrackDatabase::Zorav* rally = LastRally();
    GameSaveDataRally* data = RallyData(rally);
    unsigned int earned = 0;
    if (data && m_bRallyPhase)
    {
        // Passing all stages is not enough on its own: at least one of them must have a goal, so a
        // rally without goals shows no trophy.
        earned = data->GetPassedAllStages() && data->GetAnyStageHasAGoal() ? 1u : 0u;
    }
    else if (data)
    {
        const TrackDatabase::Stage* stage = LastStage();
        const GameSaveDataStage* record = stage ? data->GetStageData(stage->m_stageId) : nullptr;
        // A stage needs both coins in its save record and a trophy in its own data.
        earned = record && record->m_uCoins != 0 && stage->m_trophy ? 1u : 0u;
    }
    m_bTrophyShown = earned;
    SetVisible(m_pTrophy, earned);
    if (earned)
    {
        KeCoreRefPtr<KeSceneNodeBase> def;
        if (g_pKeResourceManager)
            def = KeSceneNodeImage::FindDefinition(g_pKeResourceManager->GetDatabase(), k_TROPHY_MODEL);
        // A pack without the trophy leaves the picture empty.
        KeSceneNodeDefEntity* model = def && def->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI)
                                          ? static_cast<KeSceneNodeDefEntity*>(def.Get())
                                          : nullptr;
        // The preview is sized from the control's rectangle, so the picture is drawn at about the
        // size it is shown.
        m_trophyModel.Create(FrontEndModel::SideForPixels(m_pTrophy->m_rect.width),
                             FrontEndModel::SideForPixels(m_pTrophy->m_rect.height), model, 0, 0.0f);
        m_trophyModel.InitCamera(model, -45.0f, 0.0f, 0.25f, 1.35f);
        // The texture name is pointed at the preview after Create, so the control shows the
        // picture that belongs to the new preview.
        if (g_pKeUIManager)
            g_pKeUIManager->ChangeDynamicTexture(k_TROPHY_TEXTURE, m_trophyModel.GetTexture());
        m_trophyModel.SetEnabled(1);
        UpdateTrophyPosition();
    }
    else
    {
        // Without a trophy the table goes back to its plain inset here, as UpdateTrophyPosition is
        // called only for an earned one.
        m_trophyModel.SetEnabled(0);
        SetLeaderboardInset(k_INSET_PLAIN);
    }
}

// The plain inset cancels itself out and puts the table back where the layout had it. If the plain
// inset were 20, an inset of 120 would move the table 100 to the right.
void FrontEndStateStageRallySelect::SetLeaderboardInset(float inset)
{
    m_fLeaderboardInset = inset;
    // The table's rows start the inset in from the panel's edge: the table
    // moves right of where it is laid out by what the inset adds.
    if (m_pLeaderboard)
        GlobalUIControlUtil::SetPosition(m_pLeaderboard, m_fLeaderboardX + inset - k_INSET_PLAIN,
                                         m_pLeaderboard->m_localTransform.m_fPositionY);
}

void FrontEndStateStageRallySelect::UpdateTrophyPosition()
{
    if (!m_pLeaderboard)
        return;
    // An update with no time passing lets the table settle its new rows before its list rectangle
    // is read below.
    m_pLeaderboard->OnUpdate(0.0f);
    SetLeaderboardInset(m_bTrophyShown ? k_INSET_TROPHY : k_INSET_PLAIN);
    if (m_pTrophy)
        GlobalUIControlUtil::SetPosition(m_pTrophy, m_pTrophy->m_localTransform.m_fPositionX,
                                         m_fTrophyY + m_pLeaderboard->GetListRect().y);
}

// Turns the layout's touch events into selections. The trophy's events come before the guard
// because turning the model needs no progress or database. The next and previous buttons, a tap on
// the globe and the stage buttons all end in SelectRally or OnSelectStage, so the table and the
// trophy follow each of them.
void FrontEndStateStageRallySelect::OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash)
{
    FrontEndStateBase::OnTouch(touch, control, eventHash);
    if (eventHash == k_EVENT_TROPHY_PRESS)
        m_trophyModel.StartTouch();
    else if (eventHash == k_EVENT_TROPHY_RELEASE)
        m_trophyModel.StopTouch();
    GameSaveDataProgress* progress = CurrentProgress();
    if (!progress || !g_pTrackDatabase || !g_pFrontEnd)
        return;
    const unsigned int current = progress->m_uLastRally;
    if (eventHash == k_EVENT_NEXT_RALLY || eventHash == k_EVENT_PREV_RALLY)
    {
        if (current >= g_pTrackDatabase->GetNumRallies())
            return;
        const unsigned int rally = eventHash == k_EVENT_NEXT_RALLY ? g_pTrackDatabase->GetNextRally(current)
                                                                    : g_pTrackDatabase->GetPrevRally(current);
        // A step that leads back to the same rally does nothing.
        if (rally == current)
            return;
        RaceReport::Print("stage select: rally %u", rally);
        // No camera set-up here, because the blend on the next line takes the camera to the rally.
        SelectRally(rally, 0);
        g_pFrontEnd->GetGlobe().BlendCameraToRally(rally, k_GLOBE_BLEND_SECONDS, 0);
    }
    else if (eventHash == k_EVENT_GLOBE_PRESS)
    {
        g_pFrontEnd->GetGlobe().StartGlobeTouch();
    }
    else if (eventHash == k_EVENT_GLOBE_RELEASE)
    {
        FrontEndGlobe& globe = g_pFrontEnd->GetGlobe();
        KeVector4 local;
        // Only a release without a drag, inside the control, counts as a tap. The ray cast takes
        // the point in the control's own coordinates, which GetIsTouchInside fills in.
        if (!globe.m_bDragged && control && control->GetIsTouchInside(touch.m_fX, touch.m_fY, &local))
        {
            // A tap that hits no rally changes nothing.
            const unsigned int hit = globe.GetRallyRayCast(local, current);
            if (hit != FrontEndGlobe::k_NONE && hit != current)
            {
                SelectRally(hit, 0);
                globe.BlendCameraToRally(hit, k_GLOBE_BLEND_SECONDS, 0);
            }
        }
        // Runs for drags and missed taps too, so each release ends the touch that the press
        // started.
        globe.StopGlobeTouch();
    }
    else if (eventHash == k_EVENT_NEXT_STAGE)
    {
        const TrackDatabase::Zorav* rally = LastRally();
        // The stage buttons do not wrap round: with six stages, stage 5 has no next one.
        if (rally && progress->m_uLastStage + 1 < rally->m_stages.GetCount())
            OnSelectStage(progress->m_uLastStage + 1, 1, 1);
    }
    else if (eventHash == k_EVENT_PREV_STAGE)
    {
        // The test also keeps the unsigned index from wrapping below zero.
        if (progress->m_uLastStage > 0)
            OnSelectStage(progress->m_uLastStage - 1, 1, 1);
    }
    else if (eventHash == k_EVENT_CAROSEL_PRESS)
    {
        g_pFrontEnd->GetCarosel().StartTouch();
    }
    else if (eventHash == k_EVENT_CAROSEL_RELEASE)
    {
        g_pFrontEnd->GetCarosel().StopTouch();
    }
    else if (eventHash == k_EVENT_CARD)
    {
        OnTapStage();
    }
}

// Chooses which panels leave, and LeaveWhenSlid waits for the same ones. The two must agree:
// waiting for both panels where only the right one moves would never end.
void FrontEndStateStageRallySelect::AnimateOut(eStateEvent event)
{
    FrontEndStateBase::AnimateOut(event);
    if (event == EVENT_NEXT && !m_bRallyPhase)
    {
        // Into the race: the bar and its black bars go with the panels.
        if (g_pFrontEnd)
        {
            FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
            header.m_controlsFade.m_fTarget = 0.0f;
            header.m_controlsFade.m_fSpeed = 4.0f;
            header.m_blackBarsFade.m_fTarget = 0.0f;
            header.m_blackBarsFade.m_fSpeed = 4.0f;
        }
        m_leftSlide.m_uPhase = AnimState::PHASE_OUT;
        m_rightSlide.m_uPhase = AnimState::PHASE_OUT;
    }
    else if ((event == EVENT_BACK && !m_bRallyPhase) || (event == EVENT_NEXT && m_bRallyPhase))
    {
        // Between the phases only the right panel changes.
        m_rightSlide.m_uPhase = AnimState::PHASE_OUT;
    }
    else
    {
        m_leftSlide.m_uPhase = AnimState::PHASE_OUT;
        m_rightSlide.m_uPhase = AnimState::PHASE_OUT;
    }
}

// Finishes the exit once the panels that AnimateOut moved have reached zero, which is fully out.
// Going back from the stage or on from the rally only swaps the phase; the other exits leave the
// state.
void FrontEndStateStageRallySelect::LeaveWhenSlid()
{
    const unsigned int bothOut = m_leftSlide.m_fT == 0.0f && m_rightSlide.m_fT == 0.0f;
    const unsigned int rightOut = m_rightSlide.m_fT == 0.0f;
    switch (m_eExitEvent)
    {
    case EVENT_BACK:
        if (m_bRallyPhase && bothOut)
        {
            ClearAnimateOut();
            ReturnState();
        }
        else if (!m_bRallyPhase && rightOut)
        {
            ClearAnimateOut();
            // The globe still stands at the chosen rally, so its camera is not set up again. The
            // new contents go in while the right panel is out of sight, and it then slides back
            // in.
            SetUpForRally(0);
            m_rightSlide.m_uPhase = AnimState::PHASE_IN;
        }
        break;
    case EVENT_NEXT:
        if (m_bRallyPhase && rightOut)
        {
            ClearAnimateOut();
            // The swap to the stage happens while the right panel is out, so the table is not seen
            // changing.
            SetUpForStage();
            m_rightSlide.m_uPhase = AnimState::PHASE_IN;
        }
        else if (!m_bRallyPhase && bothOut)
        {
            ClearAnimateOut();
            if (g_pFrontEnd)
                g_pFrontEnd->GoInGame();
        }
        break;
    default:
        if (bothOut)
        {
            StartDefaultAnimatedOutState(1);
            ClearAnimateOut();
        }
        break;
    }
}

void FrontEndStateStageRallySelect::OnUpdate()
{
    FrontEndStateBase::OnUpdate();
    m_trophyModel.Update(m_fFrameTime);
    if (m_pStageCard)
        m_card.Update(m_fFrameTime);
    m_leftSlide.Update(m_fFrameTime);
    m_rightSlide.Update(m_fFrameTime);
    // Tested after the slides have moved, so the exit happens in the same frame in which they
    // arrive.
    if (m_bAnimatingOut)
        LeaveWhenSlid();
    if (g_pFrontEnd)
    {
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        // Worked out each frame, because a touch, new coins or a change of phase can all alter
        // whether the current choice is unlocked.
        header.m_uEnableMask =
            GetIsCurrentUnlocked() ? FrontEndBGHeader::k_MASK_SELECTION : FrontEndBGHeader::k_MASK_SELECTION_LOCKED;
        header.UpdateEnabled();
    }
    if (m_pSelect)
    {
        if (GlobalUIMousePointer* pointer = g_pGlobalUI ? g_pGlobalUI->GetPointer() : nullptr)
        {
            // The button takes the pointer's colour each frame, and the flag is cleared so that a
            // colour animation of its own does not compete with it.
            m_pSelect->m_colour = pointer->GetColour();
            m_pSelect->m_uColourAnimating = 0;
        }
    }
    const GameSaveDataProgress* progress = CurrentProgress();
    if (progress && g_pTrackDatabase && progress->m_uLastRally < g_pTrackDatabase->GetNumRallies())
    {
        // Greys the arrows at the ends of the rally list. The range test above keeps an invalid
        // stored rally from reaching the database.
        SetGreyed(m_pNextRally, g_pTrackDatabase->GetHasNextRally(progress->m_uLastRally) ? 0u : 1u);
        SetGreyed(m_pPrevRally, g_pTrackDatabase->GetHasPrevRally(progress->m_uLastRally) ? 0u : 1u);
    }
}

// Refreshes the same choice after the coins change. The globe's camera is left alone, the stage is
// forced because its index has not changed, and no new world rankings are asked for.
void FrontEndStateStageRallySelect::OnUpdateCoins()
{
    const GameSaveDataProgress* progress = CurrentProgress();
    SelectRally(progress ? progress->m_uLastRally : 0u, 0);
    if (m_bRallyPhase || !progress)
        return;
    if (m_pStageMap && g_pFrontEnd)
        g_pFrontEnd->GetCarosel().GenerateTextures(progress->m_uLastRally);
    OnSelectStage(progress->m_uLastStage, 1, 0);
}

// The layout and its pointers stay for OnReturn. Only what draws or listens outside the layout is
// switched off, so the state on top can use the carousel itself.
void FrontEndStateStageRallySelect::OnGosub()
{
    FrontEndStateBase::OnGosub();
    if (g_pFrontEnd && g_pFrontEnd->GetCarosel().GetListener() == this)
        g_pFrontEnd->GetCarosel().SetListener(nullptr);
    SetEnableGlobe(0);
    SetEnableCarosel(0);
    m_trophyModel.SetEnabled(0);
}

void FrontEndStateStageRallySelect::OnExit()
{
    // The controls go with the layout in the base's exit: switch off first.
    if (g_pFrontEnd && g_pFrontEnd->GetCarosel().GetListener() == this)
        g_pFrontEnd->GetCarosel().SetListener(nullptr);
    if (m_pStageCard)
        m_card.Destroy();
    // These still need the control pointers, so they run before ReleaseControls clears them.
    SetEnableGlobe(0);
    SetEnableCarosel(0);
    m_trophyModel.SetEnabled(0);
    ReleaseControls();
    FrontEndStateBase::OnExit();
}
