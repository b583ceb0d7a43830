/*
 * Keeps the tank at its maximum and mirrors the level to UI values. The getters answer with the
 * constant, not with m_uFuel, which matters only for the saved record and the refill in Update.
 */
#include "game/savedata/GameSaveDataFuel.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataServices.h"

GameSaveDataFuel::GameSaveDataFuel()
    : m_uFuel(k_MAX_FUEL), m_uLastRefillTime(GameSaveDataServices::Get().GetTimeNow()), m_fCountdown(0.0f)
{
    GameSaveDataServices::Get().SetUIValueIfPresent(k_UI_FUEL, float(k_MAX_FUEL));
}

uint32_t GameSaveDataFuel::GetMaxFuel() const
{
    GameSaveDataServices::Get().SetUIValueIfPresent(k_UI_TANK, float(k_MAX_FUEL));
    return k_MAX_FUEL;
}

uint32_t GameSaveDataFuel::GetFuel() const
{
    GameSaveDataServices::Get().SetUIValueIfPresent(k_UI_TANK, float(k_MAX_FUEL));
    return k_MAX_FUEL;
}

void GameSaveDataFuel::Update(float)
{
    if (m_uFuel < k_MAX_FUEL)
    {
        m_uFuel = k_MAX_FUEL;
        GameSaveDataServices::Get().SetUIValueIfPresent(k_UI_FUEL, float(m_uFuel));
        m_uLastRefillTime = GameSaveDataServices::Get().GetTimeNow();
    }
    m_fCountdown = 0.0f;
}

void GameSaveDataFuel::StoreChunks(KeSaveDataChunkBuilder& builder) const
{
    builder.BeginChunk(k_TYPE_ID, k_TYPE_ID);
    builder.AddCpu8(m_uLastRefillTime);
    builder.AddCpu4(m_uFuel);
    // Fills the record to 16 bytes: the time at 0, the fuel at 8, this at 12.
    builder.AddCpu4(0);
    builder.EndChunk();
}

bool GameSaveDataFuel::RestoreChunks(GameSaveDataChunk& chunk)
{
    if (!chunk.Require(k_SIZE))
        return false;
    m_uFuel = chunk.U32(8);
    GameSaveDataServices::Get().SetUIValueIfPresent(k_UI_FUEL, float(m_uFuel));
    m_uLastRefillTime = chunk.U64(0);
    // Must follow both reads: a saved level of 2 becomes 5 and the stored refill time gives way to
    // the current time, while a saved 5 keeps its stored time.
    Update(0.0f);
    return true;
}
