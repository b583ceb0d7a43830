#pragma once

#include "engine/core/KeStringT.h"
#include "game/savedata/ProfileId.h"

#include <cstdint>
#include <vector>

class GameSaveDataProfiles;
class GameSaveDataChunk;
class KeSaveDataChunkBuilder;

// A saved local leaderboard: one row per player id with time, coins and car,
// in time order (rows without a time last; among equal keys the newest first).
// Stage, rally and championship records own them. No lock of its own: the game
// thread alone changes them (other threads hand changes over through the
// save-data manager).
class GameSaveDataLeaderboard
{
public:
    static const uint32_t k_TYPE_ID = 0x4B133513u;  // "LeaderboardChunk"
    static const uint32_t k_ROW_SIZE = 32;

    struct Entry
    {
        KeStringT<char> m_id;      // "0" for the local player
        uint64_t m_uUpdateTime = 0;
        float m_fTime = 0.0f;
        uint32_t m_uCoins = 0;
        float m_fPackedTime = 0.0f;
        uint32_t m_uFlag = 0;
        uint32_t m_uIdTypeHash = 0;
        uint32_t m_uCarIndex = 0;
        float m_fKey = 0.0f;
    };

    explicit GameSaveDataLeaderboard(GameSaveDataProfiles& profiles) : m_pProfiles(&profiles) {}

    void UpdateEntry(uint32_t idTypeHash, const Profile& profile, float packedTime, uint64_t updateTime,
                     uint32_t flag, uint32_t carIndex);
    void UpdateEntry(const ProfileId& id, float packedTime, uint64_t updateTime, uint32_t flag, uint32_t carIndex);
    // The row of id, or null; rank gets its position (the row count when none).
    const Entry* GetEntry(const ProfileId& id, uint32_t* outRank) const;
    bool GetHasNewData(uint64_t now) const;
    void RemoveAll() { m_entries.clear(); }

    uint32_t GetCount() const { return uint32_t(m_entries.size()); }
    const Entry& GetRow(uint32_t i) const { return m_entries[i]; }
    // The id row i names, good after the row has gone: a text the row shares
    // (see the .cpp) is handed over as a view, one it owns is copied.
    ProfileId GetRowId(uint32_t i) const;

    void StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t name) const;
    // Replaces every row with the chunk's; false (rows unchanged) when the
    // chunk is refused. Rows of unknown players are dropped; rows below
    // minValidTime (when above 0) keep no time.
    bool RestoreChunk(uint16_t version, GameSaveDataChunk& chunk, float minValidTime);

private:
    bool IsLocal(const Profile& profile) const;
    // The row UpdateEntry adds for these values; false when the profile has
    // no id of that kind (no row).
    bool MakeEntry(uint32_t idTypeHash, const Profile& profile, float packedTime, uint64_t updateTime,
                   uint32_t flag, uint32_t carIndex, Entry& outEntry) const;
    // The values MakeEntry gives a row besides its id and kind.
    static void SetValues(float packedTime, uint64_t updateTime, uint32_t flag, uint32_t carIndex, Entry& outEntry);
    // The row is the one RemoveFirstMatch(id) takes away.
    static bool Matches(const Entry& entry, const ProfileId& id);
    // Index of the first row Matches(id) accepts; the row count when none does.
    uint32_t FindFirstMatch(const ProfileId& id) const;
    void RemoveFirstMatch(const ProfileId& id);
    // What UpdateEntry removes besides the row of the id itself when the
    // profile is the local player's: a row of each of its ids, then one of "0".
    void RemoveLocalRows(const Profile& profile);
    // True when putting entry in place of row index would leave every row as
    // it stands (the same values, and the place the insertion would pick).
    bool IsInPlace(uint32_t index, const Entry& entry) const;
    void Insert(Entry&& entry);

    GameSaveDataProfiles* m_pProfiles;
    std::vector<Entry> m_entries;
};
