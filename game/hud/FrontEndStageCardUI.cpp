/*
 * Binds a card layout's controls to dynamic texts and textures named after the card number, then
 * fills those for a stage. Setup must come first: it finds the controls and registers the keys
 * that SetupStage writes to. SetupStage starts the map and fills texts, surface, coins and buttons
 * from the track database and the current progress. Update then has to be called repeatedly, as it
 * advances the map and begins its fade. Destroy undoes Setup, which also calls it first, so a card
 * can be bound to another layout.
 */
#include "game/hud/FrontEndStageCardUI.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIControlUtil.h"
#include "game/hud/GlobalUIInfoPanels.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUILink.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/track/StyleDatabase.h"

#include <cstdio>

namespace
{
constexpr unsigned int k_DISTANCE_FORMAT = KeNameHashConst("STAGE_LENGTH_FORMAT");
constexpr unsigned int k_UNIT_KM = KeNameHashConst("UNIT_KM");
constexpr unsigned int k_UNIT_MILES = KeNameHashConst("UNIT_MILES");
constexpr unsigned int k_STAGE_TITLE = KeNameHashConst("STAGE_TITLE");
constexpr unsigned int k_GAME_TYPE_NAME = KeNameHashConst("GAME_TYPE_NAME");
constexpr unsigned int k_GAME_TYPE_DESCRIPTION = KeNameHashConst("GAME_TYPE_DESCRIPTION");
constexpr unsigned int k_POSITION_ICON = KeNameHashConst("ICON_POSITION");
constexpr unsigned int k_DIFFICULTY_ICONS[4] = {KeNameHashConst("DIFF_EASY_DONE"), KeNameHashConst("DIFF_MEDIUM_DONE"),
                                                KeNameHashConst("DIFF_HARD_DONE"), KeNameHashConst("DIFF_EXPERT_DONE")};
// Must match the length of k_DIFFICULTY_ICONS, because counts are clamped to it before they index
// that table.
constexpr unsigned int k_MOST_COINS = 4;
constexpr float k_KM_PER_METRE = 0.001f;
constexpr float k_MILES_PER_KM = 0.6213712f;
constexpr unsigned int k_RAIN = 1;
constexpr unsigned int k_SNOW = 2;

// Setup looks the controls up in this order; the card keeps them by eControl.
const struct
{
    const char* m_name;
    FrontEndStageCardUI::eControl m_control;
} k_LOOKUPS[] = {
    {"difficulty", FrontEndStageCardUI::CONTROL_DIFFICULTY},
    {"stagedistanceicon", FrontEndStageCardUI::CONTROL_STAGE_DISTANCE_ICON},
    {"map", FrontEndStageCardUI::CONTROL_MAP},
    {"stagedistance", FrontEndStageCardUI::CONTROL_STAGE_DISTANCE},
    {"diststat", FrontEndStageCardUI::CONTROL_DIST_STAT},
    {"gametypestat", FrontEndStageCardUI::CONTROL_GAME_TYPE_STAT},
    {"withtype", FrontEndStageCardUI::CONTROL_WITH_TYPE},
    {"withouttype", FrontEndStageCardUI::CONTROL_WITHOUT_TYPE},
    {"stagename", FrontEndStageCardUI::CONTROL_STAGE_NAME},
    {"stagename2", FrontEndStageCardUI::CONTROL_STAGE_NAME2},
    {"stagetype", FrontEndStageCardUI::CONTROL_STAGE_TYPE},
    {"surface", FrontEndStageCardUI::CONTROL_SURFACE},
    {"weather", FrontEndStageCardUI::CONTROL_WEATHER},
    {"locked", FrontEndStageCardUI::CONTROL_LOCKED},
    {"unlocked", FrontEndStageCardUI::CONTROL_UNLOCKED},
    {"gametype", FrontEndStageCardUI::CONTROL_GAME_TYPE},
    {"gametype2", FrontEndStageCardUI::CONTROL_GAME_TYPE2},
    {"globalgametype", FrontEndStageCardUI::CONTROL_GLOBAL_GAME_TYPE},
    {"select", FrontEndStageCardUI::CONTROL_SELECT},
    {"prev", FrontEndStageCardUI::CONTROL_PREV},
    {"next", FrontEndStageCardUI::CONTROL_NEXT},
};

// Each byte becomes one 16-bit unit. The cast through unsigned char keeps high bytes positive:
// 0xE9 gives 0x00E9, where a signed char would give 0xFFE9. A null text gives an empty string.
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

void SetText(KeUIControlBase* pControl, unsigned int id)
{
    if (pControl)
        pControl->m_uTextId = id;
}

void SetTexture(KeUIControlBase* pControl, unsigned int id)
{
    if (pControl)
        pControl->m_uTextureHash = id;
}

// A copy of a string-table text, so that writing it into a dynamic string
// cannot move the text under the writer.
KeStringT<unsigned short> TableText(unsigned int id)
{
    // Id 0 stands for no text and gives an empty string. The UI manager is not tested here;
    // SetupStage calls SetupTexts only when it exists.
    return id ? g_pKeUIManager->GetString(id) : KeStringT<unsigned short>();
}
}  // namespace

FrontEndStageCardUI::FrontEndStageCardUI()
    : m_selectShown(1), m_controls{}, m_distanceIconTexture(0), m_stageId(0), m_typeStringId(0), m_nameStringId(0),
      m_distanceStringId(0), m_mapTextureId(0), m_weatherTextureId(0), m_cardNumber(0), m_registered(0),
      m_map(k_MAP_SIZE, k_MAP_SIZE)
{
}

FrontEndStageCardUI::~FrontEndStageCardUI()
{
    Destroy();
}

// Card 3 with "STAGE_NAME_%u" gives the hash of "STAGE_NAME_3". The text is cut at 63 characters,
// so a longer format would lose the number at its end and cards would share an id.
unsigned int FrontEndStageCardUI::MakeId(const char* format, unsigned int cardNumber)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, cardNumber);
    return KeNameHash(text);
}

// No coins gives 0, no icon. Otherwise the count is clamped and shifted to a table index: 3 coins
// take entry 2, DIFF_HARD_DONE, and 9 coins count as 4 and take entry 3.
unsigned int FrontEndStageCardUI::GetDifficultyIcon(unsigned int coins)
{
    return coins ? k_DIFFICULTY_ICONS[(coins > k_MOST_COINS ? k_MOST_COINS : coins) - 1] : 0u;
}

unsigned int FrontEndStageCardUI::GetPositionIcon()
{
    return k_POSITION_ICON;
}

void FrontEndStageCardUI::Show(eControl control, unsigned int shown)
{
    GlobalUIControlUtil::SetVisible(m_controls[control], shown ? 1u : 0u);
}

void FrontEndStageCardUI::Setup(KeCoreRefPtr<KeUIControlBase> root, unsigned int cardNumber)
{
    // Must run before the ids below are overwritten, since it removes the previous card's keys by
    // those same members.
    Destroy();
    m_cardNumber = cardNumber;
    m_root = root;
    KeUIControlBase* pRoot = m_root.Get();
    // A null root leaves every control null; the later steps test for that, so the card's keys are
    // still registered and filled.
    for (const auto& lookup : k_LOOKUPS)
        m_controls[lookup.m_control] = pRoot ? pRoot->FindFirstDecendantByName(lookup.m_name) : nullptr;
    Show(CONTROL_SELECT, m_selectShown);
    // Keeps the layout's own distance icon, because a race stage replaces it with the position
    // icon and SetupTexts has to put it back for the next stage of another type.
    if (KeUIControlBase* pIcon = m_controls[CONTROL_STAGE_DISTANCE_ICON])
        m_distanceIconTexture = pIcon->m_uTextureHash;
    m_mapTextureId = MakeId("STAGE_CARD_%u", cardNumber);
    m_weatherTextureId = MakeId("STAGE_WEATHER_%u", cardNumber);
    m_nameStringId = MakeId("STAGE_NAME_%u", cardNumber);
    m_typeStringId = MakeId("STAGE_TYPE_%u", cardNumber);
    m_distanceStringId = MakeId("STAGE_DISTANCE_%u", cardNumber);
    // m_registered records that the keys exist. Without a UI manager it stays 0, and then
    // SetupStage leaves out the texts and Destroy removes no keys.
    if (g_pKeUIManager)
    {
        const unsigned short empty[1] = {0};
        if (m_map.GetTexture())
            g_pKeUIManager->AddDynamicTexture(m_mapTextureId, m_map.GetTexture());
        else
            g_pKeUIManager->AddDynamicTexture(m_mapTextureId, 0u);
        g_pKeUIManager->AddDynamicTexture(m_weatherTextureId, 0u);
        g_pKeUIManager->AddDynamicString(m_nameStringId, empty);
        g_pKeUIManager->AddDynamicString(m_typeStringId, empty);
        g_pKeUIManager->AddDynamicString(m_distanceStringId, empty);
        m_registered = 1;
    }
    // The controls hold only ids from here on, so a new stage changes the dynamic strings and
    // textures behind them and not the controls. Both name controls share one string.
    SetTexture(m_controls[CONTROL_MAP], m_mapTextureId);
    SetTexture(m_controls[CONTROL_WEATHER], m_weatherTextureId);
    SetText(m_controls[CONTROL_STAGE_NAME], m_nameStringId);
    SetText(m_controls[CONTROL_STAGE_NAME2], m_nameStringId);
    SetText(m_controls[CONTROL_STAGE_TYPE], m_typeStringId);
    SetText(m_controls[CONTROL_STAGE_DISTANCE], m_distanceStringId);
}

void FrontEndStageCardUI::SetupStage(const TrackDatabase::Stage& stage, unsigned int previewFlags)
{
    Show(CONTROL_LOCKED, 0);
    Show(CONTROL_UNLOCKED, 1);
    m_stageId = stage.m_stageId;
    m_map.Generate(stage, previewFlags);
    if (KeUIControlBase* pMap = m_controls[CONTROL_MAP])
    {
        // Alpha 0 makes Update fade the map in once it is drawn; with k_FLAG_MAP_AT_ONCE it starts
        // at 1, which Update takes as already shown. Clearing the animation flag stops a fade left
        // over from the previous stage.
        pMap->m_colour = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, (previewFlags & k_FLAG_MAP_AT_ONCE) ? 1.0f : 0.0f);
        pMap->m_uColourAnimating = 0;
    }
    const TrackDatabase::Zorav* pRally = g_pTrackDatabase ? g_pTrackDatabase->GetRallyFromHash(stage.m_rallyId) : nullptr;
    if (g_pKeUIManager && m_registered)
        SetupTexts(stage, pRally);
    SetupSurface(stage);
    SetupCoinsAndButtons(stage, pRally);
}

// Needs the UI manager and registered keys, which SetupStage checks. The rally and the progress
// may both be null. The texts are gathered in local strings first and written to the dynamic
// strings near the end, because the game type can still replace the name.
void FrontEndStageCardUI::SetupTexts(const TrackDatabase::Stage& stage, const TrackDatabase::Zorav* pRally)
{
    const GameSaveDataProgress* pProgress = CurrentProgress();
    // Comes before m_displayName is copied, so the copy is taken from the updated name.
    stage.UpdateName();
    KeStringT<unsigned short> name = stage.m_displayName;
    // A rally with exactly one stage shows the rally's name instead of the stage's, provided the
    // current progress has data for that rally.
    if (pRally && pProgress && pProgress->GetRallyData(stage.m_rallyId) && pRally->m_stages.GetCount() == 1)
        name = Widen(pRally->m_name.GetText());

    KeStringT<unsigned short> distance;
    unsigned int distanceIcon = m_distanceIconTexture;
    // A race shows the position to reach at the last difficulty played, or at difficulty 0 when
    // there is no progress, in place of the distance.
    if (stage.m_gameType == k_RACE_TYPE)
    {
        GlobalUI::GetPositionString(distance, stage.GetPosFromDifficulty(pProgress ? pProgress->GetLastDifficulty() : 0u));
        distanceIcon = k_POSITION_ICON;
    }
    else
    {
        const unsigned int metric = GameSaveDataServices::Get().m_uAppUnits;
        // A length of 5000 gives 5.0 with metric units and about 3.107 with miles. The value is a
        // double because the "f" in the format reads one.
        const double value = metric ? double(stage.m_fLength * k_KM_PER_METRE)
                                    : double(stage.m_fLength * k_MILES_PER_KM * k_KM_PER_METRE);
        const KeStringT<unsigned short> format = g_pKeUIManager->GetTableString(k_DISTANCE_FORMAT);
        // A pack's format is used only when it takes a number and a text.
        if (!format.IsEmpty() && GameSaveDataServices::FormatTakes(format, "fs"))
            distance.Sprintf(format.GetText(), value, g_pKeUIManager->GetString(metric ? k_UNIT_KM : k_UNIT_MILES).GetText());
    }
    SetTexture(m_controls[CONTROL_STAGE_DISTANCE_ICON], distanceIcon);

    GlobalUILink* pLink = GlobalUI::ms_pLink;
    const unsigned int type = stage.m_gameType;
    const unsigned int typeIcon = pLink ? pLink->GetGameTypeIcon(type) : 0u;
    SetTexture(m_controls[CONTROL_GAME_TYPE], typeIcon);
    SetTexture(m_controls[CONTROL_GAME_TYPE2], typeIcon);
    // The two stats share a place as alternatives, so they are switched only when the layout has
    // both; with one missing, the other keeps its state.
    if (m_controls[CONTROL_DIST_STAT] && m_controls[CONTROL_GAME_TYPE_STAT])
    {
        // Types 1 to 10 other than the race type 8 count as typed. Type 5 therefore shows the
        // game-type stat, while 8, 11 and 13 show the distance stat.
        const unsigned int typed = type >= 1 && type <= 10 && type != k_RACE_TYPE ? 1u : 0u;
        Show(CONTROL_DIST_STAT, !typed);
        Show(CONTROL_GAME_TYPE_STAT, typed);
    }
    const unsigned int globalType = pProgress ? pProgress->m_uLastGameType : 0u;
    SetTexture(m_controls[CONTROL_GLOBAL_GAME_TYPE], pLink ? pLink->GetGlobalGameTypeIcon(globalType) : 0u);

    const KeStringT<unsigned short> displayName = TableText(pLink ? pLink->GetGameTypeNameId(type) : 0u);
    const KeStringT<unsigned short> description = TableText(pLink ? pLink->GetGameTypeDescriptionId(type) : 0u);
    KeStringT<unsigned short> typeText = displayName;
    if (type == k_TUTORIAL_TYPE || type == k_GRAPHICS_DETECT_TYPE)
    {
        // These stages are known by what they do, not by their name.
        name = displayName;
        // These three keys carry no card number, unlike m_nameStringId, so whichever card was
        // filled last decides their text.
        g_pKeUIManager->SetDynamicString(k_STAGE_TITLE, displayName.GetText());
        g_pKeUIManager->SetDynamicString(k_GAME_TYPE_NAME, description.GetText());
        g_pKeUIManager->SetDynamicString(k_GAME_TYPE_DESCRIPTION, "");
        typeText = description;
    }
    else
    {
        // An ordinary stage sets only the type's name and description; the name chosen above goes
        // into the card's own string.
        g_pKeUIManager->SetDynamicString(k_GAME_TYPE_DESCRIPTION, description.GetText());
        g_pKeUIManager->SetDynamicString(k_GAME_TYPE_NAME, displayName.GetText());
    }
    g_pKeUIManager->SetDynamicString(m_nameStringId, name.GetText());
    g_pKeUIManager->SetDynamicString(m_typeStringId, typeText.GetText());
    g_pKeUIManager->SetDynamicString(m_distanceStringId, distance.GetText());
    {
        // The braces end the lock as soon as the weather texture is changed, before any control is
        // shown or hidden.
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        g_pKeUIManager->ChangeDynamicTexture(m_weatherTextureId, GlobalUI::GetWeatherTextureFrom(stage));
    }

    // The global type comes from the progress, not from the stage, so the same stage can show a
    // different face in another mode.
    Show(CONTROL_STAGE_TYPE, globalType != k_CHAMPIONSHIP_GLOBAL_TYPE);
    // Only the skill type shows the card's typed face.
    const unsigned int typedFace = globalType == 1 ? 1u : 0u;
    Show(CONTROL_WITHOUT_TYPE, !typedFace);
    Show(CONTROL_WITH_TYPE, typedFace);
}

// Gathers the stage's road, terrain, light and weather into one look and hands it to the info
// panels. Without the surface control or the panels nothing is done; without the style database or
// the stage's lighting, those parts of the look keep their initial values.
void FrontEndStageCardUI::SetupSurface(const TrackDatabase::Stage& stage)
{
    KeUIControlBase* pSurface = m_controls[CONTROL_SURFACE];
    if (!pSurface || !GlobalUIInfoPanels::ms_pPanels)
        return;
    GlobalUIInfoPanels::SurfaceLook look;
    look.m_texture = KeNameHash(stage.m_roadSet.GetText());
    if (g_pStyleDatabase)
    {
        const StyleDatabase::TerrainStyle& terrain = g_pStyleDatabase->GetTerrainStyle(stage.m_surfaceSet);
        look.m_bottomTexture = terrain.m_texture1;
        look.m_rightTexture = terrain.m_texture2;
        look.m_leftTexture = terrain.m_steepTexture;
    }
    if (stage.m_pLighting)
        look.m_darkness = stage.m_pLighting->m_fHeadlightIntensity;
    // The stage holds a single weather value, so at most one of the two flags is set.
    look.m_rain = stage.m_weather == k_RAIN ? 1u : 0u;
    look.m_snow = stage.m_weather == k_SNOW ? 1u : 0u;
    GlobalUIInfoPanels::ms_pPanels->SetSurface(pSurface, look);
}

void FrontEndStageCardUI::SetupCoinsAndButtons(const TrackDatabase::Stage& stage, const TrackDatabase::Zorav* pRally)
{
    GameSaveDataProgress* pProgress = CurrentProgress();
    GameSaveDataRally* pRallyData = pProgress ? pProgress->GetRallyData(stage.m_rallyId) : nullptr;
    const GameSaveDataStage* pRecord = pRallyData ? pRallyData->GetStageData(stage.m_stageId) : nullptr;
    if (pRecord)
    {
        // A stage without a goal counts as 0 coins whatever its record says, which hides the icon.
        // A recorded 7 is clamped to 4.
        const unsigned int coins =
            stage.m_hasAGoal ? (pRecord->m_uCoins > k_MOST_COINS ? k_MOST_COINS : pRecord->m_uCoins) : 0u;
        Show(CONTROL_DIFFICULTY, coins > 0);
        if (coins > 0)
            SetTexture(m_controls[CONTROL_DIFFICULTY], GetDifficultyIcon(coins));
    }
    // 0xFFFFFFFF means not found yet and also ends the search at the first match.
    unsigned int index = 0xFFFFFFFFu;
    const unsigned int count = pRally ? pRally->m_stages.GetCount() : 0u;
    for (unsigned int i = 0; i < count && index == 0xFFFFFFFFu; ++i)
        if (pRally->m_stages[i].m_stageId == stage.m_stageId)
            index = i;
    // The casts give null for a missing control as well as for one that is not a button, so both
    // cases are skipped. In a rally of 5 stages, index 0 disables prev and index 4 disables next,
    // because 4 + 1 reaches the count. Next also needs the rally's saved data.
    if (KeUIControlButton* pPrev = dynamic_cast<KeUIControlButton*>(m_controls[CONTROL_PREV]))
        pPrev->SetDisabled(index == 0 ? 1u : 0u);
    if (KeUIControlButton* pNext = dynamic_cast<KeUIControlButton*>(m_controls[CONTROL_NEXT]))
        pNext->SetDisabled(!pRallyData || index + 1 >= count ? 1u : 0u);
}

// Only the two faces are swapped. A map in progress goes on, so GetIsGeneratingTrackTexture can
// still return 1 for a locked card.
void FrontEndStageCardUI::SetupLocked()
{
    Show(CONTROL_LOCKED, 1);
    Show(CONTROL_UNLOCKED, 0);
}

void FrontEndStageCardUI::Update(float)
{
    m_map.Update();
    KeUIControlBase* pMap = m_controls[CONTROL_MAP];
    // Waits for the finished map and starts the fade once: a fade already running or an alpha of 1
    // ends the call here, otherwise the animation would be set up again at each update.
    if (m_map.GetIsGenerating() || !pMap || pMap->m_uColourAnimating || pMap->m_colour.c[3] >= 1.0f)
        return;
    pMap->m_colourTarget = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, 1.0f);
    // The rate is per second, so going from alpha 0 to 1 at 4.0 takes a quarter of a second.
    pMap->m_fColourSpeed = k_MAP_FADE_RATE;
    pMap->m_uColourAnimating = 1;
}

unsigned int FrontEndStageCardUI::GetIsGeneratingTrackTexture() const
{
    if (m_map.GetIsGenerating())
        return 1;
    const KeUIControlBase* pMap = m_controls[CONTROL_MAP];
    // The alpha test covers the gap between the map being finished and Update starting the fade.
    // Without it FrontEndStageCard could count settled frames, and stop drawing, while the map is
    // still invisible.
    return pMap && (pMap->m_uColourAnimating || pMap->m_colour.c[3] < 1.0f) ? 1u : 0u;
}

// Removes the keys only if Setup registered them and the UI manager still exists. The map object
// is kept, so a later Setup can publish its texture again.
void FrontEndStageCardUI::Destroy()
{
    if (m_registered && g_pKeUIManager)
    {
        g_pKeUIManager->RemoveDynamicTexture(m_weatherTextureId);
        g_pKeUIManager->RemoveDynamicTexture(m_mapTextureId);
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        g_pKeUIManager->RemoveDynamicString(m_nameStringId);
        g_pKeUIManager->RemoveDynamicString(m_typeStringId);
        g_pKeUIManager->RemoveDynamicString(m_distanceStringId);
    }
    m_registered = 0;
    // These are plain pointers into the tree that m_root refers to, so they are cleared together
    // with it and cannot be used after the tree is gone.
    for (KeUIControlBase*& pControl : m_controls)
        pControl = nullptr;
    m_root = nullptr;
}
