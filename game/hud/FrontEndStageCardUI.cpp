#include "game/hud/FrontEndStageCardUI.h"
#include "game/hud/GlobalUIControlUtil.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUILink.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataServices.h"

#include <cstdio>

namespace
{
using GlobalUIControlUtil::SetVisible;

constexpr unsigned int k_DISTANCE_FORMAT = KeNameHashConst("STAGE_LENGTH_FORMAT");
constexpr unsigned int k_UNIT_KM = KeNameHashConst("UNIT_KM");
constexpr unsigned int k_UNIT_MILES = KeNameHashConst("UNIT_MILES");
constexpr unsigned int k_RACE_TYPE = 8;
constexpr float k_MILES_PER_METRE = 0.6213712f * 0.001f;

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
}  // namespace

FrontEndStageCardUI::FrontEndStageCardUI()
    : m_selectShown(1), m_pLocked(nullptr), m_pUnlocked(nullptr), m_stageId(0), m_typeStringId(0),
      m_nameStringId(0), m_distanceStringId(0), m_mapTextureId(0), m_weatherTextureId(0), m_cardNumber(0),
      m_registered(0)
{
}

FrontEndStageCardUI::~FrontEndStageCardUI()
{
    Destroy();
}

unsigned int FrontEndStageCardUI::MakeId(const char* format, unsigned int cardNumber)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, cardNumber);
    return KeNameHash(text);
}

void FrontEndStageCardUI::Setup(KeCoreRefPtr<KeUIControlBase> root, unsigned int cardNumber)
{
    Destroy();
    m_cardNumber = cardNumber;
    m_root = root;
    KeUIControlBase* pRoot = m_root.Get();
    auto find = [pRoot](const char* name) { return pRoot ? pRoot->FindFirstDecendantByName(name) : nullptr; };
    m_pLocked = find("locked");
    m_pUnlocked = find("unlocked");
    SetVisible(find("select"), m_selectShown);
    m_mapTextureId = MakeId("STAGE_CARD_%u", cardNumber);
    m_weatherTextureId = MakeId("STAGE_WEATHER_%u", cardNumber);
    m_nameStringId = MakeId("STAGE_NAME_%u", cardNumber);
    m_typeStringId = MakeId("STAGE_TYPE_%u", cardNumber);
    m_distanceStringId = MakeId("STAGE_DISTANCE_%u", cardNumber);
    if (g_pKeUIManager)
    {
        const unsigned short empty[1] = {0};
        g_pKeUIManager->AddDynamicTexture(m_mapTextureId, 0u);
        g_pKeUIManager->AddDynamicTexture(m_weatherTextureId, 0u);
        g_pKeUIManager->AddDynamicString(m_nameStringId, empty);
        g_pKeUIManager->AddDynamicString(m_typeStringId, empty);
        g_pKeUIManager->AddDynamicString(m_distanceStringId, empty);
        m_registered = 1;
    }
    if (KeUIControlBase* pMap = find("map"))
        pMap->m_uTextureHash = m_mapTextureId;
    if (KeUIControlBase* pWeather = find("weather"))
        pWeather->m_uTextureHash = m_weatherTextureId;
    SetText(find("stagename"), m_nameStringId);
    SetText(find("stagename2"), m_nameStringId);
    SetText(find("stagetype"), m_typeStringId);
    SetText(find("stagedistance"), m_distanceStringId);
}

void FrontEndStageCardUI::SetupStage(const TrackDatabase::Stage& stage, unsigned int)
{
    SetVisible(m_pLocked, 0);
    SetVisible(m_pUnlocked, 1);
    m_stageId = stage.m_stageId;
    if (!g_pKeUIManager || !m_registered)
        return;

    stage.UpdateName();
    KeStringT<unsigned short> name = stage.m_displayName;
    const TrackDatabase::Zorav* pRally = g_pTrackDatabase ? g_pTrackDatabase->GetRallyFromHash(stage.m_rallyId) : nullptr;
    if (pRally && pRally->m_stages.GetCount() == 1)
        name = Widen(pRally->m_name.GetText());
    GlobalUILink* pLink = GlobalUI::ms_pLink;
    const unsigned int typeName = pLink ? pLink->GetGameTypeNameId(stage.m_gameType) : 0u;
    const KeStringT<unsigned short> type = g_pKeUIManager->GetString(typeName);

    KeStringT<unsigned short> distance;
    const GameSaveDataProgress* pProgress =
        g_pGameSaveDataManager && g_pGameSaveDataManager->GetSaveData() ? g_pGameSaveDataManager->GetSaveData()->GetProgress()
                                                                        : nullptr;
    if (stage.m_gameType == k_RACE_TYPE)
        GlobalUI::GetPositionString(distance, stage.GetPosFromDifficulty(pProgress ? pProgress->GetLastDifficulty() : 0u));
    else
    {
        const unsigned int metric = GameSaveDataServices::Get().m_uAppUnits;
        const double value = metric ? (double)stage.m_fLength * 0.001 : (double)(stage.m_fLength * k_MILES_PER_METRE);
        const KeStringT<unsigned short> format = g_pKeUIManager->GetTableString(k_DISTANCE_FORMAT);
        // A pack's format is used only when it takes a number and a text.
        if (!format.IsEmpty() && GameSaveDataServices::FormatTakes(format, "fs"))
            distance.Sprintf(format.GetText(), value, g_pKeUIManager->GetString(metric ? k_UNIT_KM : k_UNIT_MILES).GetText());
    }
    g_pKeUIManager->SetDynamicString(m_nameStringId, name.GetText());
    g_pKeUIManager->SetDynamicString(m_typeStringId, type.GetText());
    g_pKeUIManager->SetDynamicString(m_distanceStringId, distance.GetText());
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    g_pKeUIManager->ChangeDynamicTexture(m_weatherTextureId, GlobalUI::GetWeatherTextureFrom(stage));
}

void FrontEndStageCardUI::SetupLocked()
{
    SetVisible(m_pLocked, 1);
    SetVisible(m_pUnlocked, 0);
}

void FrontEndStageCardUI::Update(float)
{
}

void FrontEndStageCardUI::Destroy()
{
    if (m_registered && g_pKeUIManager)
    {
        g_pKeUIManager->RemoveDynamicTexture(m_weatherTextureId);
        g_pKeUIManager->RemoveDynamicTexture(m_mapTextureId);
        g_pKeUIManager->RemoveDynamicString(m_nameStringId);
        g_pKeUIManager->RemoveDynamicString(m_typeStringId);
        g_pKeUIManager->RemoveDynamicString(m_distanceStringId);
    }
    m_registered = 0;
    m_pLocked = m_pUnlocked = nullptr;
    m_root = nullptr;
}
