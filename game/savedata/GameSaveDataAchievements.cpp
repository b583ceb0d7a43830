/*
 * Tracks which achievements are completed, queues deferred ones, shows toasts and saves the
 * result. A completion enters through CompleteAchievement, which marks and toasts it at once or
 * parks it in m_pending until Update finds presenting switched on and sends it through the same
 * method again. The type number indexes the name, icon, description, active and completed arrays
 * alike, so these must keep the same order. The chunk stores name hashes, not type numbers.
 */
#include "game/savedata/GameSaveDataAchievements.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataServices.h"

#include <algorithm>
#include <atomic>

// Shared by the whole process, unlike m_uShown, which each instance fills for itself. GetIsActive
// needs both to be set.
uint32_t GameSaveDataAchievements::ms_bActive[GameSaveDataAchievements::k_COUNT] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

// These hashes are also the ids in the save chunk: changing one makes RestoreChunks skip that
// completion in existing saves, while reordering the entries together with the other tables does
// not.
const uint32_t GameSaveDataAchievements::k_NAMES[k_COUNT] = {
    0x217D016Cu, 0x4EA743CAu, 0x4EA743CBu, 0x4EA743C8u, 0x37AD1AE9u, 0x5C272852u, 0x115BAB22u, 0xD4D8724Au,
    0xD3DA05B4u, 0xFF4519F5u, 0x66A055D4u, 0x56597A2Cu, 0x5921C76Bu, 0x78CE9167u, 0x98E6BF3Eu, 0x770D494Eu,
    0x899D4174u, 0xB8314963u, 0x9B63BA3Eu, 0x45C3075Bu, 0xCE29DFB3u, 0xF1196EDFu, 0x92261B15u, 0x45C30758u,
    0xCE29DFB0u, 0xF1196EDCu, 0x92261B16u, 0x45C30759u, 0xCE29DFB1u, 0xF1196EDDu, 0x92261B17u,
};

const uint32_t GameSaveDataAchievements::k_ICONS[k_COUNT] = {
    0xC8579754u, 0x727B0AD8u, 0x727B0ADBu, 0x727B0ADAu, 0x1646A778u, 0xCD48F34Fu, 0x462E14A7u, 0xDBE0DD7Bu,
    0xB34603EFu, 0xDEEF17A8u, 0x49759ED5u, 0x5FF5E25Bu, 0x62471C36u, 0x4EA0EB82u, 0xBD7C0CA7u, 0xFCE882FBu,
    0x605DBC51u, 0x41BEFC28u, 0xF913C3B9u, 0x4788DFD4u, 0xBB6DFCF4u, 0xDD0FC4F2u, 0x2FD4E2A0u, 0x4788DFD7u,
    0xBB6DFCF7u, 0xDD0FC4F1u, 0x2FD4E2A3u, 0x4788DFD6u, 0xBB6DFCF6u, 0xDD0FC4F0u, 0x2FD4E2A2u,
};

const uint32_t GameSaveDataAchievements::k_DESCS[k_COUNT] = {
    0xAB37A554u, 0x2AA212C2u, 0x2AA212C3u, 0x2AA212C0u, 0x32B28651u, 0x8AB8DF9Au, 0x9D3ED2AAu, 0x5D1F51D2u,
    0x32AAD05Cu, 0x37178BFDu, 0xD72E88ECu, 0xEA52D534u, 0xE9B02CF3u, 0x953C282Fu, 0xCC55FFD6u, 0x398402F6u,
    0x7C45C38Cu, 0xED4C914Bu, 0x73D3DA06u, 0xBD4A2693u, 0x28445F3Bu, 0xE4B3AA27u, 0xC8426F9Du, 0xBD4A2690u,
    0x28445F38u, 0xE4B3AA24u, 0xC8426F9Eu, 0xBD4A2691u, 0x28445F39u, 0xE4B3AA25u, 0xC8426F9Fu,
};

GameSaveDataAchievements::GameSaveDataAchievements(GameSaveDataProgress& progress)
    : m_uPresenting(1), m_uNewCompletion(0), m_uActive(1), m_pProgress(&progress), m_uValidateRequested(0)
{
    const GameSaveDataServices& services = GameSaveDataServices::Get();
    for (uint32_t i = 0; i < k_COUNT; ++i)
    {
        m_uCompleted[i] = 0;
        // The description is looked up through GetDescHash, so the one checked is that of the
        // units in force at construction.
        m_uShown[i] = services.HasTextureAndStrings(k_ICONS[i], GetDescHash(i), k_NAMES[i]) ? 1u : 0u;
    }
}

uint32_t GameSaveDataAchievements::GetDescHash(uint32_t type) const
{
    if (type >= k_COUNT)
        return 0;
    if (GameSaveDataServices::Get().m_uAppUnits)
    {
        if (type == 19 || type == 27)
            return k_METRIC_DESC_SHORT_AND_LONG;
        if (type == 23)
            return k_METRIC_DESC_MIDDLE;
    }
    return k_DESCS[type];
}

// GetIsActive also rejects types of 31 and above, so the array accesses further down need no range
// check of their own.
void GameSaveDataAchievements::CompleteAchievement(uint32_t type, PresentType present)
{
    if (!m_uActive || !GetIsActive(type))
        return;
    if (present == PRESENT_DEFERRED)
    {
        // Queues a type once however often it is reported. One that is already completed may still
        // be queued; the m_uCompleted test drops it when Update replays the queue.
        if (std::find(m_pending.begin(), m_pending.end(), type) == m_pending.end())
            m_pending.push_back(type);
        return;
    }
    if (m_uCompleted[type])
        return;
    m_uCompleted[type] = 1;
    // A silent completion skips only the toast; it still counts as new for the profile screen.
    if (present != PRESENT_SILENT)
        GameSaveDataServices::Get().ToastMessage(k_ICONS[type], k_TOAST_TITLE, k_NAMES[type], 3.0f, 0, 0);
    m_uNewCompletion = 1;
}

void GameSaveDataAchievements::Update(float)
{
    // Reading and clearing in one atomic step means that a request arriving while ValidateNow runs
    // stays set for the next Update. This comes before the presenting test, so a requested
    // validation does not wait for the end of a race.
    if (std::atomic_ref<uint32_t>(m_uValidateRequested).exchange(0))
        ValidateNow();
    if (!m_uPresenting || m_pending.empty())
        return;
    // The loop walks a copy with the queue already emptied, so a type deferred meanwhile would
    // land in m_pending for the next Update and not disturb the iteration.
    const std::vector<uint32_t> pending = m_pending;
    m_pending.clear();
    for (uint32_t type : pending)
        CompleteAchievement(type, PRESENT_TOAST);
}

uint32_t GameSaveDataAchievements::GetTotalNum() const
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < k_COUNT; ++i)
        count += GetIsActive(i) ? 1u : 0u;
    return count;
}

// Completed but inactive achievements are left out, so the result cannot exceed GetTotalNum.
uint32_t GameSaveDataAchievements::GetNumCompleted() const
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < k_COUNT; ++i)
        count += GetIsActive(i) && m_uCompleted[i] ? 1u : 0u;
    return count;
}

void GameSaveDataAchievements::ValidateExistingAchievements()
{
    std::atomic_ref<uint32_t>(m_uValidateRequested).store(1);
}

void GameSaveDataAchievements::ValidateNow()
{
    if (GameSaveDataServices::Get().m_uSocialSupportedAndLoggedIn)
        CompleteAchievement(0, PRESENT_TOAST);
}

void GameSaveDataAchievements::StoreChunks(KeSaveDataChunkBuilder& builder) const
{
    // Counts with the same test as the loop that writes the names, because the reader relies on
    // the count for the list's length. Inactive achievements are included, so their completion
    // survives a save.
    uint32_t count = 0;
    for (uint32_t i = 0; i < k_COUNT; ++i)
        count += m_uCompleted[i] ? 1u : 0u;
    builder.BeginChunk(k_TYPE_ID, k_TYPE_ID);
    builder.AddCpu4(count);
    builder.AddCpu4(m_uNewCompletion);
    builder.PointerTo("list");
    builder.MarkCpu("list");
    for (uint32_t i = 0; i < k_COUNT; ++i)
    {
        if (m_uCompleted[i])
            builder.AddCpu4(k_NAMES[i]);
    }
    builder.EndChunk();
}

// Only sets flags and clears none, so completions already present in this object stay.
bool GameSaveDataAchievements::RestoreChunks(GameSaveDataChunk& chunk)
{
    if (!chunk.Require(16))
        return false;
    const uint32_t count = chunk.U32(0);
    const uint32_t newCompletion = chunk.U32(4);
    uint32_t list = 0;
    bool isNull = true;
    // The size is computed in 64 bits because a damaged count could wrap in 32: 0x40000001 entries
    // of 4 bytes would come out as 4 bytes and pass for a short list.
    if (!chunk.Pointer(8, uint64_t(count) * 4, list, isNull))
        return false;
    // A null list is accepted only together with a count of zero.
    if (isNull && count)
    {
        chunk.Refuse("achievement list missing");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t name = chunk.U32(list + i * 4);
        for (uint32_t type = 0; type < k_COUNT; ++type)
        {
            if (k_NAMES[type] == name)
                m_uCompleted[type] = 1;
        }
    }
    m_uNewCompletion = newCompletion;
    return !chunk.Failed();
}
