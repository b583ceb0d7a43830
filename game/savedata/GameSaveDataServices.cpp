#include "game/savedata/GameSaveDataServices.h"

#include <ctime>

namespace
{
GameSaveDataServices* g_pCurrentServices = nullptr;

GameSaveDataServices& DefaultServices()
{
    static GameSaveDataServices s_default;
    return s_default;
}
}  // namespace

GameSaveDataServices::GameSaveDataServices()
    : m_deviceModel("x86_64"),
      m_languageCode("en"),
      m_shortId("kr"),
      m_uAppUnits(1),
      m_uNotifications(0),
      m_uVideoSharing(0),
      m_uUILanguage(0),
      m_uSocialSupportedAndLoggedIn(0),
      m_uFixedTime(0),
      m_uTimeFixed(0)
{
    GameSaveDataTables::MakeDefault(m_tables);
    for (uint32_t i = 0; i < k_CHANNEL_COUNT; ++i)
    {
        m_fChannel[i] = 1.0f;
        m_fTarget[i] = 1.0f;
    }
}

GameSaveDataServices& GameSaveDataServices::Get()
{
    return g_pCurrentServices ? *g_pCurrentServices : DefaultServices();
}

void GameSaveDataServices::SetCurrent(GameSaveDataServices* services)
{
    g_pCurrentServices = services;
}

uint64_t GameSaveDataServices::GetTimeNow() const
{
    if (m_uTimeFixed)
        return m_uFixedTime;
    return uint64_t(std::time(nullptr));
}

void GameSaveDataServices::SetChannel(uint32_t channel, float level)
{
    if (channel >= k_CHANNEL_COUNT)
        return;
    m_fChannel[channel] = level;
    m_fTarget[channel] = level;
}

void GameSaveDataServices::FadeChannel(uint32_t channel, float level)
{
    if (channel < k_CHANNEL_COUNT)
        m_fTarget[channel] = level;
}

void GameSaveDataServices::UpdateAudio(float dt)
{
    const float step = 2.0f * dt;
    for (uint32_t i = 0; i < k_CHANNEL_COUNT; ++i)
    {
        if (m_fChannel[i] < m_fTarget[i])
            m_fChannel[i] = m_fChannel[i] + step < m_fTarget[i] ? m_fChannel[i] + step : m_fTarget[i];
        else if (m_fChannel[i] > m_fTarget[i])
            m_fChannel[i] = m_fChannel[i] - step > m_fTarget[i] ? m_fChannel[i] - step : m_fTarget[i];
    }
}

void GameSaveDataServices::SetUIValueIfPresent(uint32_t id, float value)
{
    auto it = m_uiValues.find(id);
    if (it != m_uiValues.end())
        it->second = value;
}

bool GameSaveDataServices::GetUIValue(uint32_t id, float& outValue) const
{
    auto it = m_uiValues.find(id);
    if (it == m_uiValues.end())
        return false;
    outValue = it->second;
    return true;
}
