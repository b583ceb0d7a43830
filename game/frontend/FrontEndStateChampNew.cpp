/*
 * Lets the player pick a championship rally on a globe and shows that rally's standings, the
 * running championship's progress line and the best trophy won. The selection lives in the saved
 * progress, not in the state: SelectRally writes it, LastRally reads it back, and
 * OnLeaderboardsChanged rebuilds the table, texts and trophy from it. Going on passes through
 * AnimateOut, which asks first if another rally's championship is running, and then OnAnimatedOut,
 * which opens the next screen. The constructor registers the trophy texture and progress string
 * under fixed keys; the refresh only replaces their contents, and the destructor removes them.
 */
#include "game/frontend/FrontEndStateChampNew.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIManager.h"
#include "game/frontend/FrontEnd.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIControlUtil.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/hud/GlobalUIMousePointer.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/VehicleDatabase.h"

#include <string>

// Indexed by trophy slot, the zero-based finishing place capped at 2. Entry 0 is also handed to
// the trophy camera whichever slot is shown.
const char* const FrontEndStateChampNew::k_TROPHY_MODELS[3] = {
    "frontend.entity.trophy_gold", "frontend.entity.trophy_silver", "frontend.entity.trophy_bronze"};

namespace
{
const unsigned int k_TITLE = KeNameHashConst("TITLE_CHAMPIONSHIP");
const unsigned int k_TROPHY_TEXTURE = KeNameHashConst("CHAMP_TROPHY_TEXTURE");
// One key with two uses: GetTableString reads the format stored under it, while the dynamic string
// of the same key holds the finished line.
const unsigned int k_PROGRESS_FORMAT = KeNameHashConst("CHAMP_PROGRESS_TEXT");
const unsigned int k_SELECTED_STAGE_NAME = KeNameHashConst("SELECTED_STAGE_NAME");
const unsigned int k_TIP_TITLE = KeNameHashConst("CHAMP_TIP_TITLE");
const unsigned int k_TIP_TEXT = KeNameHashConst("CHAMP_TIP_TEXT");
const unsigned int k_TIP_MESSAGE = KeNameHashConst("CHAMP_TIP_MESSAGE");
const unsigned int k_TIP_ICON = KeNameHashConst("ICON_TIP");
const unsigned int k_RESTART_TITLE = KeNameHashConst("CHAMP_RESTART_TITLE");
const unsigned int k_START_NEW_TEXT = KeNameHashConst("CHAMP_START_NEW_TEXT");
const unsigned int k_UNLOCK_SOUND = KeNameHashConst("RALLY_UNLOCK");
// These two names serve both as touch events in OnTouch and as the arrow controls' names in
// CommonInit.
const unsigned int k_EVENT_NEXT_RALLY = KeNameHashConst("next_globe");
const unsigned int k_EVENT_PREV_RALLY = KeNameHashConst("prev_globe");
const unsigned int k_EVENT_GLOBE_PRESS = KeNameHashConst("globe_press");
const unsigned int k_EVENT_GLOBE_RELEASE = KeNameHashConst("globe_release");
const unsigned int k_EVENT_TROPHY_PRESS = KeNameHashConst("trophy_press");
const unsigned int k_EVENT_TROPHY_RELEASE = KeNameHashConst("trophy_release");
constexpr unsigned int k_TABLE_ALIGN_CENTRED = 128;
// Camera flight time for an ordinary selection; SelectRally ignores it when told to jump.
constexpr float k_BLEND_SECONDS = 0.75f;
constexpr float k_INSET_PLAIN = 15.0f;
constexpr float k_INSET_TROPHY = 40.0f;

// Gives 0 without progress data, so 0 does not prove that a rally was chosen.
// OnLeaderboardsChanged checks the index against the track database before using it.
unsigned int LastRally()
{
    const GameSaveDataProgress* progress = CurrentProgress();
    return progress ? progress->m_uLastRally : 0u;
}

// Null without a resource manager, for an unknown name, or for a definition of another type; the
// RTTI test is what makes the static_cast valid.
KeSceneNodeDefEntity* FindModel(const char* name)
{
    if (!g_pKeResourceManager)
        return nullptr;
    KeCoreRefPtr<KeSceneNodeBase> def = KeSceneNodeImage::FindDefinition(g_pKeResourceManager->GetDatabase(), name);
    // The definition belongs to the database, which outlives the reference.
    return def && def->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI) ? static_cast<KeSceneNodeDefEntity*>(def.Get())
                                                                      : nullptr;
}

// Turns each byte into one 16-bit character, without decoding UTF-8. The step through unsigned
// char stops sign extension where char is signed: byte 0xE9 becomes 0x00E9, not 0xFFE9. Null gives
// an empty result.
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
}  // namespace

// Slots past the table fall back to the last model, so slot 5 gives the same as slot 2.
KeSceneNodeDefEntity* FrontEndStateChampNew::FindTrophyModel(unsigned int slot)
{
    return FindModel(k_TROPHY_MODELS[slot < 3 ? slot : 2u]);
}

// 0xFFFFFFFF in m_uRallyToShowFirst means there is no rally to show first. m_pTrophy has to start
// null, because CommonInit records the trophy's resting height only while it is.
FrontEndStateChampNew::FrontEndStateChampNew()
    : FrontEndStateChampBase((std::string(k_LAYOUT_PREFIX) + "champ_new").c_str()),
      m_bFromRace(0),
      m_uRallyToShowFirst(0xFFFFFFFFu),
      m_pGlobeView(nullptr),
      m_pSelect(nullptr),
      m_pNextRally(nullptr),
      m_pPrevRally(nullptr),
      m_pLeaderboard(nullptr),
      m_pTrophy(nullptr),
      m_fTrophyY(0.0f)
{
    static const unsigned short k_EMPTY[1] = {0};
    if (g_pKeUIManager)
    {
        g_pKeUIManager->AddDynamicTexture(k_TROPHY_TEXTURE, 0u);
        // The layout shows the progress line through its own key, which
        // otherwise would show the table's bare format.
        g_pKeUIManager->AddDynamicString(k_PROGRESS_FORMAT, k_EMPTY);
    }
}

// Members are destroyed after this body, so the manager drops its texture entry while
// m_trophyModel still exists.
FrontEndStateChampNew::~FrontEndStateChampNew()
{
    if (g_pKeUIManager)
    {
        g_pKeUIManager->RemoveDynamicTexture(k_TROPHY_TEXTURE);
        g_pKeUIManager->RemoveDynamicString(k_PROGRESS_FORMAT);
    }
}

void FrontEndStateChampNew::OnEnter()
{
    FrontEndStateChampBase::OnEnter();
    if (g_pFrontEnd)
    {
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        // A starting value, applied before focus moves to next; OnUpdate replaces it each frame
        // from the selected rally's lock state.
        header.m_uEnableMask = FrontEndBGHeader::k_MASK_SELECTION;
        header.UpdateEnabled();
        header.SetFocusOnNext();
    }
}

void FrontEndStateChampNew::CommonInit()
{
    m_pGlobeView = Find("globe");
    m_pSelect = Find("globe_btn_select");
    m_pNextRally = dynamic_cast<KeUIControlButton*>(Find("next_globe"));
    m_pPrevRally = dynamic_cast<KeUIControlButton*>(Find("prev_globe"));
    m_pLeaderboard = dynamic_cast<FrontEndUILeaderboard*>(Find("leaderboard_table"));
    // The resting height is read once only. UpdateTrophyPosition moves this same control, so
    // reading it again would add the list offset twice: rest 100 with offset 30 gives 130, and a
    // second reading would lead to 160.
    if (!m_pTrophy)
    {
        m_pTrophy = Find("trophy");
        m_fTrophyY = m_pTrophy ? m_pTrophy->m_localTransform.m_fPositionY : 0.0f;
    }
    if (m_pLeaderboard)
        m_pLeaderboard->m_pListener = this;
    if (g_pFrontEnd)
        g_pFrontEnd->GetGlobe().SetEnabled(1);
    const GameSaveDataChampionship* championship = CurrentChampionship();
    // A running championship's rally takes precedence over a rally waiting to be shown, which in
    // turn takes precedence over the last selection.
    if (GetChampionshipUnderWay() && championship)
    {
        SelectRally(championship->GetRallyIndex(), 1, k_BLEND_SECONDS, 0.0f, 0);
    }
    else if (m_uRallyToShowFirst != 0xFFFFFFFFu)
    {
        // Read before the first SelectRally, which overwrites the saved rally with the one shown
        // first. The second call puts this one back, so it ends up as the selection.
        const unsigned int last = LastRally();
        SelectRally(m_uRallyToShowFirst, 1, k_BLEND_SECONDS, 0.0f, 0);
        // The camera waits on the finished rally, then flies to the new one.
        SelectRally(last, 0, 1.5f, 0.5f, 0);
        if (g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(k_UNLOCK_SOUND, 1.0f);
    }
    else
    {
        SelectRally(LastRally(), 1, k_BLEND_SECONDS, 0.0f, 0);
    }
    // Used once: cleared whichever branch ran, so a later CommonInit does not repeat the flight.
    m_uRallyToShowFirst = 0xFFFFFFFFu;
    m_uTitle = k_TITLE;
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().UpdateHeaderText();
    GameSaveDataProgress* progress = CurrentProgress();
    if (progress && !(progress->m_uFlags & k_TIP_SHOWN_FLAG))
    {
        // Set before the modal is looked up, so the tip counts as shown even without one; the
        // message below is added either way.
        progress->m_uFlags |= k_TIP_SHOWN_FLAG;
        // After a race the tip stands at full alpha at once.
        if (GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr)
            modal->Show(k_TIP_TITLE, k_TIP_TEXT, GlobalUIModalScreen::TYPE_TIP, m_bFromRace ? 1.0f : 0.0f, nullptr,
                        nullptr, k_TIP_ICON);
        progress->GetMessages().AddInfoMessage(k_TIP_ICON, k_TIP_MESSAGE);
    }
}

// Undone on the next CommonInit, which enables the globe itself and the trophy model through
// SelectRally, if a trophy is earned.
void FrontEndStateChampNew::CommonExit()
{
    if (g_pFrontEnd)
        g_pFrontEnd->GetGlobe().SetEnabled(0);
    m_trophyModel.SetEnabled(0);
}

// Stores the rally first, then works from LastRally, so the texts, table and camera all follow the
// saved value. With jump the camera is placed at once and blendTime and delay are unused;
// otherwise it flies after the delay. With textsOnly the world rankings are not requested and the
// camera stays put.
void FrontEndStateChampNew::SelectRally(unsigned int rally, unsigned int jump, float blendTime, float delay,
                                        unsigned int textsOnly)
{
    GameSaveDataProgress* progress = CurrentProgress();
    if (progress)
    {
        progress->SetLastRally(rally);
        progress->m_uLastStage = 0;
    }
    if (g_pGlobalUI)
        g_pGlobalUI->UpdateCurrentRallyInfo(LastRally());
    if (!textsOnly && m_pLeaderboard)
        m_pLeaderboard->m_requestWorldRankings = 1;
    OnLeaderboardsChanged();
    if (textsOnly || !g_pFrontEnd)
        return;
    if (jump)
        g_pFrontEnd->GetGlobe().InitCamera(LastRally());
    else
        g_pFrontEnd->GetGlobe().BlendCameraToRally(LastRally(), blendTime, delay);
}

void FrontEndStateChampNew::OnUpdate()
{
    FrontEndStateChampBase::OnUpdate();
    m_trophyModel.Update(m_fFrameTime);
    GameSaveData* save = CurrentSaveData();
    const GameSaveDataRally* current = save ? save->GetCurrentRallyData() : nullptr;
    if (g_pFrontEnd)
    {
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        // Without rally data the locked mask is used, the same as for a rally not yet unlocked.
        header.m_uEnableMask = current && current->GetIsUnlocked() ? FrontEndBGHeader::k_MASK_SELECTION
                                                                   : FrontEndBGHeader::k_MASK_SELECTION_LOCKED;
        header.UpdateEnabled();
    }
    if (m_pSelect && g_pGlobalUI && g_pGlobalUI->GetPointer())
    {
        m_pSelect->m_colour = g_pGlobalUI->GetPointer()->GetColour();
        m_pSelect->ResetTouch();
    }
    if (g_pTrackDatabase)
    {
        // Polled each frame, so SelectRally need not touch the arrows: whichever way the selection
        // changed, they match it on the next update.
        const unsigned int last = LastRally();
        if (m_pNextRally)
            m_pNextRally->SetDisabled(g_pTrackDatabase->GetHasNextRally(last) ? 0u : 1u);
        if (m_pPrevRally)
            m_pPrevRally->SetDisabled(g_pTrackDatabase->GetHasPrevRally(last) ? 0u : 1u);
    }
}

void FrontEndStateChampNew::OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash)
{
    FrontEndStateChampBase::OnTouch(touch, control, eventHash);
    if (!g_pFrontEnd || !g_pTrackDatabase)
        return;
    FrontEndGlobe& globe = g_pFrontEnd->GetGlobe();
    const unsigned int last = LastRally();
    if (eventHash == k_EVENT_NEXT_RALLY || eventHash == k_EVENT_PREV_RALLY)
    {
        const unsigned int rally =
            eventHash == k_EVENT_NEXT_RALLY ? g_pTrackDatabase->GetNextRally(last) : g_pTrackDatabase->GetPrevRally(last);
        // Choosing the rally already selected does nothing, which avoids a needless table rebuild
        // and rankings request.
        if (rally != last)
            SelectRally(rally, 0, k_BLEND_SECONDS, 0.0f, 0);
    }
    else if (eventHash == k_EVENT_GLOBE_PRESS)
    {
        globe.StartGlobeTouch();
    }
    else if (eventHash == k_EVENT_GLOBE_RELEASE)
    {
        KeVector4 local;
        // A release picks a rally only if the touch began on the globe, was not a drag and ended
        // inside the view. The touch flags are read before StopGlobeTouch ends the touch, and that
        // call runs even when nothing was picked.
        if (!globe.m_bDragged && m_pGlobeView && globe.m_bTouching &&
            m_pGlobeView->GetIsTouchInside(touch.m_fX, touch.m_fY, &local))
        {
            const unsigned int hit = globe.GetRallyRayCast(local, last);
            if (hit != FrontEndGlobe::k_NONE && hit != last)
                SelectRally(hit, 0, k_BLEND_SECONDS, 0.0f, 0);
        }
        globe.StopGlobeTouch();
    }
    else if (eventHash == k_EVENT_TROPHY_PRESS)
    {
        m_trophyModel.StartTouch();
    }
    else if (eventHash == k_EVENT_TROPHY_RELEASE)
    {
        m_trophyModel.StopTouch();
    }
}

// Returning without the base call keeps this screen up while the question is open. With a
// championship on rally 2 and rally 4 selected, next asks; with rally 2 selected it goes straight
// on. Other events are never held back.
void FrontEndStateChampNew::AnimateOut(eStateEvent event)
{
    const GameSaveDataChampionship* championship = CurrentChampionship();
    if (event == EVENT_NEXT && GetChampionshipUnderWay() && championship &&
        championship->GetRallyIndex() != LastRally())
    {
        if (GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr)
            modal->Show(k_RESTART_TITLE, k_START_NEW_TEXT, GlobalUIModalScreen::TYPE_YES_NO_NO_CLOSE, 0.0f,
                        &OnStartNew, this, 0);
        return;
    }
    FrontEndStateChampBase::AnimateOut(event);
}

// Button 0 starts a championship on the selected rally; any other answer flies the globe back to
// the running one's rally. The context is the raw state pointer given to the modal, so the state
// must still exist when the answer comes.
void FrontEndStateChampNew::OnStartNew(void* context, int button)
{
    FrontEndStateChampNew* state = static_cast<FrontEndStateChampNew*>(context);
    GameSaveDataChampionship* championship = CurrentChampionship();
    if (!state || !championship)
        return;
    if (button == 0)
    {
        // StartNew has to come first: the progress ids are taken from the championship, and the
        // repeated AnimateOut would ask again if the championship's rally still differed from the
        // selection.
        championship->StartNew(LastRally());
        championship->UpdateProgressRallyIdsFromChampionship();
        state->AnimateOut(EVENT_NEXT);
        return;
    }
    state->SelectRally(championship->GetRallyIndex(), 0, k_BLEND_SECONDS, 0.0f, 0);
}

// Whether a championship is under way is tested here, after the panels have left, so a start
// confirmed in OnStartNew is taken into account.
void FrontEndStateChampNew::OnAnimatedOut()
{
    // A screen that cannot be made (none registered): the panels come back.
    if (!GosubState(GetChampionshipUnderWay() ? FrontEnd::STATE_CHAMP_CURRENT_STANDINGS
                                              : FrontEnd::STATE_CHAMP_CHOOSE_CAR))
    {
        AnimateInChannel(0);
        AnimateInChannel(1);
    }
}

// Does the data half of SelectRally for the rally already selected: the stage goes back to 0 and
// the texts and table are rebuilt, but the camera and the rankings request are left alone.
void FrontEndStateChampNew::OnUpdateCoins()
{
    GameSaveDataProgress* progress = CurrentProgress();
    if (progress)
    {
        progress->SetLastRally(progress->m_uLastRally);
        progress->m_uLastStage = 0;
    }
    if (g_pGlobalUI)
        g_pGlobalUI->UpdateCurrentRallyInfo(LastRally());
    OnLeaderboardsChanged();
}

// Rebuilds everything from the saved data, so it can be called repeatedly. With no progress or a
// rally index out of range, record is null: the table stays empty and the trophy is hidden.
void FrontEndStateChampNew::OnLeaderboardsChanged()
{
    GameSaveDataProgress* progress = CurrentProgress();
    const TrackDatabase::Zorav* rally =
        g_pTrackDatabase && LastRally() < g_pTrackDatabase->GetNumRallies() ? &g_pTrackDatabase->GetRally(LastRally())
                                                                            : nullptr;
    GameSaveDataRally* record = progress && rally ? progress->GetRallyData(rally->GetId()) : nullptr;
    GameSaveData* save = CurrentSaveData();
    const Profile* me = save && save->GetProfiles() ? &save->GetProfiles()->GetMyProfile() : nullptr;
    if (g_pGlobalUI)
        g_pGlobalUI->UpdateTargetsAndDifficulty();
    if (m_pLeaderboard)
    {
        FrontEndUILeaderboard& table = *m_pLeaderboard;
        table.m_isChampionship = 1;
        table.m_worldEnabled = 1;
        table.m_tabAlign = k_TABLE_ALIGN_CENTRED;
        table.ClearItems();
        const GameSaveDataChampionship* championship = CurrentChampionship();
        static const unsigned short k_NONE[1] = {0};
        // Emptied first, so the line does not linger when the selection moves away from the
        // running championship's rally.
        if (g_pKeUIManager)
            g_pKeUIManager->SetDynamicString(k_PROGRESS_FORMAT, k_NONE);
        if (GetChampionshipUnderWay() && championship && championship->GetRallyIndex() == LastRally() &&
            g_pKeUIManager)
        {
            // Stage number, position and total time, from a checked format.
            unsigned int position = 0;
            float time = 0.0f;
            championship->GetCurrentPosAndTime(position, time);
            KeStringT<char> total;
            GlobalUI::FormatTime(total, time, 1, 0, 0);
            // Held from reading the format until the finished string is set.
            KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
            // Read from the string table, since the dynamic string under this key was emptied just
            // above.
            const KeStringT<unsigned short> format = g_pKeUIManager->GetTableString(k_PROGRESS_FORMAT);
            KeStringT<unsigned short> text;
            // The format is data, so its placeholders are checked against two unsigned numbers and
            // a wide string before Sprintf; on a mismatch the line stays blank. Stage and position
            // count from 0: stage 2 and position 0 are shown as 3 and 1.
            if (GameSaveDataServices::FormatTakes(format, "uus"))
                text.Sprintf(format.GetText(), championship->m_uCurrentStage + 1, position + 1,
                             Widen(total.GetText()).GetText());
            static const unsigned short k_EMPTY[1] = {0};
            g_pKeUIManager->SetDynamicString(k_PROGRESS_FORMAT, text.GetText() ? text.GetText() : k_EMPTY);
        }
        if (record)
        {
            // With no stored rows, the player's own best time is the one row added.
            if (record->m_championship.GetCount() == 0 && me)
            {
                table.AddItem(me->m_name, record->m_fBestChampionshipTime, me->m_uPictureId, 0);
            }
            else
            {
                // Notes whether a stored row already carries one of the player's ids, so the
                // player is not listed twice. If none does, a row from the profile is added at the
                // end, its last argument 1 only when the stored list has more than one row.
                unsigned int mine = 0;
                for (unsigned int i = 0; i < record->m_championship.GetCount(); ++i)
                {
                    const GameSaveDataLeaderboard::Entry& entry = record->m_championship.GetRow(i);
                    const ProfileId id(ProfileIdType::GetIdType(entry.m_uIdTypeHash), entry.m_id);
                    mine |= me && me->HasId(id) ? 1u : 0u;
                    const char* carClass =
                        g_pVehicleDatabase ? g_pVehicleDatabase->GetClassFromIndex(entry.m_uCarIndex) : nullptr;
                    table.AddItem(id, entry.m_fTime, entry.m_uUpdateTime, 0, carClass);
                }
                if (!mine && me)
                    table.AddItem(me->m_name, record->m_fBestChampionshipTime, me->m_uPictureId,
                                  record->m_championship.GetCount() > 1 ? 1u : 0u);
            }
            table.RefreshWorldRankingTable();
            table.CenterOnHighlight();
        }
    }
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(k_SELECTED_STAGE_NAME, "");
    if (!m_pTrophy)
        return;
    const unsigned int place = record ? record->m_uBestChampionshipPosition : 0xFFFFFFFFu;
    // A trophy needs a recorded time and a zero-based place below both limits, the save's and the
    // track database's. With limits 3 and 2, place 1 earns one and place 2 does not. Without a
    // record the place is 0xFFFFFFFF, and the null test already fails.
    const unsigned int earned = record && record->m_fBestChampionshipTime > 0.0f &&
                                        place < record->m_uChampionshipUnlockPosition && rally &&
                                        place < rally->m_championshipPosition
                                    ? 1u
                                    : 0u;
    if (!earned)
    {
        m_trophyModel.SetEnabled(0);
        GlobalUIControlUtil::SetVisible(m_pTrophy, 0);
        // Called even with the trophy hidden, because it also runs the table's update.
        UpdateTrophyPosition();
        return;
    }
    const unsigned int slot = place < 2 ? place : 2u;
    KeSceneNodeDefEntity* first = FindModel(k_TROPHY_MODELS[0]);
    m_trophyModel.Create(FrontEndModel::SideForPixels(m_pTrophy->m_rect.width),
                         FrontEndModel::SideForPixels(m_pTrophy->m_rect.height),
                         FindModel(k_TROPHY_MODELS[slot]), 0, 0.0f);
    // The gold model is passed to the camera for each slot, so the reference stays the same and
    // only the scale differs between trophies.
    m_trophyModel.InitCamera(first, -45.0f, 0.0f, 0.25f, k_TROPHY_SCALES[slot]);
    // Must follow Create, so that the key shows the texture of the model just set up.
    if (g_pKeUIManager)
        g_pKeUIManager->ChangeDynamicTexture(k_TROPHY_TEXTURE, m_trophyModel.GetTexture());
    m_trophyModel.SetEnabled(1);
    GlobalUIControlUtil::SetVisible(m_pTrophy, 1);
    UpdateTrophyPosition();
}

// Starts from the resting height rather than the current one, so repeated calls do not drift: rest
// 100 and list offset 40 give 140 every time. The update with zero time lets the table take in the
// new rows before its list rectangle is read, without advancing its clock.
void FrontEndStateChampNew::UpdateTrophyPosition()
{
    float y = m_fTrophyY;
    if (m_pLeaderboard)
    {
        m_pLeaderboard->OnUpdate(0.0f);
        y += m_pLeaderboard->GetListRect().y;
    }
    if (m_pTrophy)
        GlobalUIControlUtil::SetPosition(m_pTrophy, m_pTrophy->m_localTransform.m_fPositionX, y);
}
