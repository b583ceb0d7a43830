#pragma once

#include <cstdint>
#include <vector>

class GameSaveDataChunk;
class GameSaveDataProgress;
class KeSaveDataChunkBuilder;

// Which of the game's 31 achievements the player has completed. Completions
// are decided where the events happen and reported with CompleteAchievement;
// during a race they can be deferred and are shown together, one toast each,
// when presenting is switched back on. Owned by the progress and saved in its
// own chunk.
//
// Game thread. ValidateExistingAchievements may be called from the leaderboard
// logic's callback thread: it only records the request, and the next Update on
// the game thread acts on it, so no toast and no change happens off the game
// thread.
class GameSaveDataAchievements
{
public:
    static constexpr uint32_t k_COUNT = 31;
    static constexpr uint32_t k_TYPE_ID = 0x5B9E60BAu;  // "AchievementsChunk", also its name
    static constexpr uint32_t k_TOAST_TITLE = 0xCE320247u;
    static constexpr uint32_t k_METRIC_DESC_SHORT_AND_LONG = 0x444622A6u;  // 19 and 27
    static constexpr uint32_t k_METRIC_DESC_MIDDLE = 0x66AC758Fu;          // 23

    enum PresentType : uint32_t
    {
        PRESENT_TOAST = 0,
        PRESENT_DEFERRED = 1,
        PRESENT_SILENT = 2,
    };

    // Nothing completed; achievements whose icon, name or description the UI
    // lacks become inactive.
    explicit GameSaveDataAchievements(GameSaveDataProgress& progress);

    uint32_t GetNameHash(uint32_t type) const { return type < k_COUNT ? k_NAMES[type] : 0u; }
    uint32_t GetIconHash(uint32_t type) const { return type < k_COUNT ? k_ICONS[type] : 0u; }
    // With metric units, 19 and 27 and 23 have descriptions of their own.
    uint32_t GetDescHash(uint32_t type) const;

    void CompleteAchievement(uint32_t type, PresentType present);
    // Completes the queued achievements (in queue order) while presenting is on,
    // and a validation that another thread asked for.
    void Update(float dt);
    uint32_t GetTotalNum() const;
    uint32_t GetNumCompleted() const;
    // Any thread: asks the next Update to complete achievement 0 when the
    // player is logged in to the social network.
    void ValidateExistingAchievements();

    void StoreChunks(KeSaveDataChunkBuilder& builder) const;
    // false (nothing changed) when the chunk is refused. Unknown ids are skipped.
    bool RestoreChunks(GameSaveDataChunk& chunk);

    uint32_t GetCompleted(uint32_t type) const { return type < k_COUNT ? m_uCompleted[type] : 0u; }
    const std::vector<uint32_t>& GetPending() const { return m_pending; }

    uint32_t m_uCompleted[k_COUNT];
    uint32_t m_uPresenting;     // 0 during a race: deferred completions wait
    uint32_t m_uNewCompletion;  // 1 after any completion until the profile screen lists them
    uint32_t m_uActive;         // 0 in the attract mode and the graphics detection run

    // Which achievements exist in this product; the product setup clears some.
    static uint32_t ms_bActive[k_COUNT];
    // Exists in this product and the UI has its icon, name and description.
    bool GetIsActive(uint32_t type) const { return type < k_COUNT && ms_bActive[type] && m_uShown[type]; }
    static const uint32_t k_NAMES[k_COUNT];
    static const uint32_t k_ICONS[k_COUNT];
    static const uint32_t k_DESCS[k_COUNT];

private:
    void ValidateNow();

    GameSaveDataProgress* m_pProgress;
    std::vector<uint32_t> m_pending;
    // The UI check of the constructor, kept per instance so that one test's
    // or tool's UI tables do not switch achievements off for the whole process.
    uint32_t m_uShown[k_COUNT];
    uint32_t m_uValidateRequested;  // atomic use only through the exchange below
};
