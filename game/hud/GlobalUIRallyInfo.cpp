// The overlay's texts of the shown rally and of the stage about to be raced:
// name, description, length, coins or unlock condition, targets and the
// difficulty's name, and the stage cards.
#include "game/hud/GlobalUI.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUILoadingScreen.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"

namespace
{
constexpr unsigned int k_LENGTH_UNIT_KM = KeNameHashConst("LENGTH_UNIT_KM");
constexpr unsigned int k_LENGTH_UNIT_MILES = KeNameHashConst("LENGTH_UNIT_MILES");
constexpr unsigned int k_OUT_OF_FORMAT = KeNameHashConst("OUT_OF_FORMAT");
constexpr unsigned int k_UNLOCK_BY_RALLY_FORMAT = KeNameHashConst("UNLOCK_BY_RALLY_FORMAT");
constexpr unsigned int k_UNLOCK_BY_CHAMPIONSHIP_FORMAT = KeNameHashConst("UNLOCK_BY_CHAMPIONSHIP_FORMAT");
// The game type whose target is a finishing position; UpdateTargetsAndDifficulty shows a time for
// the others.
constexpr unsigned int k_RACE_TYPE = 8;

// Turns each byte into one 16-bit unit without decoding, so a multi-byte character would come out
// as several units. Null gives an empty string.
KeStringT<unsigned short> Widen(const char* text)
{
    KeStringT<unsigned short> out;
    // The second unit stays 0, so the buffer is a terminated string whichever unit c[0] holds.
    unsigned short c[2] = {0, 0};
    for (const char* p = text ? text : ""; *p; ++p)
    {
        // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, where a
        // signed char would give 0xFFE9.
        c[0] = (unsigned short)(unsigned char)*p;
        out.IntConcat(c, 1);
    }
    return out;
}

// The table's format when it takes exactly kinds (a pack is outside bytes); else null.
const unsigned short* Format(unsigned int id, const char* kinds)
{
    // The kinds are checked before the text reaches Sprintf, because a table text whose
    // placeholders differ from the arguments would make it read them as the wrong types. Callers
    // must pass their arguments in the order of kinds: "fs" is a double, then a string.
    const KeStringT<unsigned short>& format = g_pKeUIManager->GetTableString(id);
    return !format.IsEmpty() && GameSaveDataServices::FormatTakes(format, kinds) ? format.GetText() : nullptr;
}

// The texture-table id of a rally's picture; 0 without one.
unsigned int RallyPicture(const TrackDatabase::Zorav& rally)
{
    return rally.m_pinboardTextureName.IsEmpty() ? 0u : KeNameHash(rally.m_pinboardTextureName.GetText());
}
}  // namespace

// Indexed by difficulty, 0 to 3, so the order must stay that of the difficulty numbers.
const unsigned int GlobalUI::k_DIFF_TEXT[4] = {KeNameHashConst("DIFF_EASY"), KeNameHashConst("DIFF_MEDIUM"),
                                               KeNameHashConst("DIFF_HARD"), KeNameHashConst("DIFF_EXPERT")};

// Keeps the stage about to be raced in m_stage and shows it on the cards. An index past the
// rally's stages changes nothing: the former stage, picture and card stay.
void GlobalUI::SetRallyUIInfo(const TrackDatabase::Zorav& rally, unsigned int stageIndex, unsigned int gameType)
{
    if (stageIndex >= rally.m_stages.GetCount())
        return;
    // A copy, so that setting the mode below leaves the database's own stage as it was.
    m_stage = rally.m_stages[stageIndex];
    // The mode actually started, which may differ from the stage's own.
    m_stage.m_gameType = gameType;
    if (g_pKeUIManager)
    {
        // The lock covers the texture change alone and is released at the end of this block,
        // before the cards are set up.
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        g_pKeUIManager->ChangeDynamicTexture(GlobalUIKeys::STAGE_RALLY_PICTURE, RallyPicture(rally));
    }
    // The overlay's own card is no screen's picture while the race loads, so
    // its map is shown at once: the card stops drawing as soon as the map is
    // made instead of redrawing its texture through a fade nobody sees. The
    // loading screen's card, which is on the screen, still fades its map in.
    UpdateStageCard(m_stage, FrontEndStageCardUI::k_FLAG_MAP_AT_ONCE);
}

// Shows the stage on the overlay's card and, when there is an info screen, on that one's card too.
// The flags apply to the overlay's card alone; the other gets the stage without them.
void GlobalUI::UpdateStageCard(const TrackDatabase::Stage& stage, unsigned int previewFlags)
{
    m_stageCard.SetupStage(stage, previewFlags);
    m_stageCard.SetEnabled(1);
    m_uStageCardIdleFrames = 0;
    if (GlobalUILoadingScreen* pLoading = GetInfoScreen())
        pLoading->UpdateStageCard(stage);
}

// Fills the dynamic strings and the picture of the shown rally. Without a save record the rally
// counts as locked; without any progress the status line is left empty.
void GlobalUI::UpdateCurrentRallyInfo(unsigned int rallyIndex)
{
    if (!g_pKeUIManager || !g_pTrackDatabase || rallyIndex >= g_pTrackDatabase->GetNumRallies())
        return;
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(rallyIndex);
    const unsigned int picture = RallyPicture(rally);
    {
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        // The picture is exchanged only once its texture can be found; until then the former one
        // stays, in contrast to SetRallyUIInfo, which also passes on an id of 0.
        if (picture && g_pKeUIManager->GetTexture(picture))
            g_pKeUIManager->ChangeDynamicTexture(GlobalUIKeys::RALLY_PICTURE, picture);
    }
    GameSaveDataProgress* pProgress = CurrentProgress();
    GameSaveDataRally* pRecord = pProgress ? pProgress->GetRallyData(rally.GetId()) : nullptr;
    const unsigned int unlocked = pRecord && pRecord->GetIsUnlocked() ? 1u : 0u;

    g_pKeUIManager->SetDynamicString(GlobalUIKeys::RALLY_NAME, Widen(rally.m_name.GetText()).GetText());
    const KeStringT<unsigned short> description = g_pKeUIManager->GetTableString(rally.m_descriptionId);
    g_pKeUIManager->SetDynamicString(GlobalUIKeys::RALLY_DESCRIPTION, description.GetText());

    const unsigned int metric = GameSaveDataServices::Get().m_uAppUnits;
    // The total is in metres: 12000 gives 12.0 with kilometres and 12.0 * 0.6213712 = 7.456 with
    // miles.
    const double length = metric ? (double)rally.m_fTotalLength * 0.001
                                 : (double)rally.m_fTotalLength * 0.001 * 0.6213712;
    // Stays empty when the format is missing or unfit, so the length is then cleared instead of
    // keeping that of the rally shown before.
    KeStringT<unsigned short> text;
    if (const unsigned short* format = Format(GlobalUIKeys::RALLY_LENGTH, "fs"))
        text.Sprintf(format, length,
                     g_pKeUIManager->GetString(metric ? k_LENGTH_UNIT_KM : k_LENGTH_UNIT_MILES).GetText());
    g_pKeUIManager->SetDynamicString(GlobalUIKeys::RALLY_LENGTH, text.GetText());

    // The same string now serves the status. Without emptying it, a branch that writes nothing
    // would show the length a second time.
    text.IntDeleteAll();
    if (unlocked)
    {
        if (const unsigned short* format = Format(k_OUT_OF_FORMAT, "dd"))
            text.Sprintf(format, (int)pRecord->GetNumCoins(), (int)pRecord->GetTotalCoinsAvail());
    }
    else if (pProgress)
    {
        // A locked rally waits for another rally or for a championship. Both hashes are looked up
        // in the save, and the rally wins when both are found, so the hash and the format below
        // must be chosen by the same test, pByRally.
        const GameSaveDataRally* pByRally = pProgress->GetRallyDataFromShortNameHash(rally.m_rallyToUnlock);
        const GameSaveDataRally* pByChampionship =
            pProgress->GetRallyDataFromShortNameHash(rally.m_unlockingChampionship);
        const unsigned int hash = pByRally ? rally.m_rallyToUnlock : rally.m_unlockingChampionship;
        // With neither record found there is no name to insert, and the status stays empty.
        const TrackDatabase::Zorav* pOther =
            pByRally || pByChampionship ? g_pTrackDatabase->GetRallyFromShortNameHash(hash, nullptr) : nullptr;
        const unsigned short* format =
            pByRally ? Format(k_UNLOCK_BY_RALLY_FORMAT, "s") : Format(k_UNLOCK_BY_CHAMPIONSHIP_FORMAT, "s");
        if (pOther && format)
            text.Sprintf(format, Widen(pOther->m_name.GetText()).GetText());
    }
    g_pKeUIManager->SetDynamicString(GlobalUIKeys::RALLY_STATUS, text.GetText());
}

// Shows the target of the last chosen rally, stage and difficulty. Both indices come from the save
// and are checked against the track tables first; if either is out of range, the texts stay as
// they were.
void GlobalUI::UpdateTargetsAndDifficulty()
{
    GameSaveDataProgress* pProgress = CurrentProgress();
    if (!g_pKeUIManager || !pProgress || !g_pTrackDatabase || pProgress->m_uLastRally >= g_pTrackDatabase->GetNumRallies())
        return;
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(pProgress->m_uLastRally);
    if (pProgress->m_uLastStage >= rally.m_stages.GetCount())
        return;
    const TrackDatabase::Stage& stage = rally.m_stages[pProgress->m_uLastStage];
    const unsigned int difficulty = pProgress->GetLastDifficulty();
    GameSaveData* pSave = g_pGameSaveDataManager->GetSaveData();
    // The target time depends on the current car through this scale; without a garage it is 0.
    const float scale = pSave && pSave->GetGarage() ? pSave->GetGarage()->GetDifficultyScaleFromCurrCar() : 0.0f;

    KeStringT<unsigned short> value;
    if (stage.m_gameType == k_RACE_TYPE)
        GetPositionString(value, stage.GetPosFromDifficulty(difficulty));
    else
    {
        KeStringT<char> time;
        // Milliseconds are shown, a minus is kept and no plus is added.
        FormatTime(time, stage.GetTimeFromDifficulty(difficulty, scale, 1), 1, 0, 0);
        value = Widen(time.GetText());
    }
    // The bare value is published even when the sentence around it cannot be built.
    g_pKeUIManager->SetDynamicString(GlobalUIKeys::TARGET_VALUE, value.GetText());
    // An empty or unfit sentence leaves the previous text.
    if (const unsigned short* format = Format(GlobalUIKeys::TARGET_TEXT, "s"))
    {
        KeStringT<unsigned short> text;
        text.Sprintf(format, value.GetText());
        g_pKeUIManager->SetDynamicString(GlobalUIKeys::TARGET_TEXT, text.GetText());
    }
    // A difficulty of 4 or more would read past the table, so it takes the first name.
    const KeStringT<unsigned short> name = g_pKeUIManager->GetTableString(k_DIFF_TEXT[difficulty < 4 ? difficulty : 0]);
    g_pKeUIManager->SetDynamicString(GlobalUIKeys::DIFFICULTY_NAME, name.GetText());
}
