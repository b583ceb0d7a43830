/*
 * Looks the tree up from g_pGameSaveDataManager on each call and caches nothing, so a result
 * follows whatever the manager holds at that moment; the section functions pass a null tree on as
 * null.
 */
#include "game/savedata/GameSaveDataCurrent.h"

#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"

GameSaveData* CurrentSaveData()
{
    return g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
}

GameSaveDataProgress* CurrentProgress()
{
    GameSaveData* save = CurrentSaveData();
    return save ? save->GetProgress() : nullptr;
}

GameSaveDataChampionship* CurrentChampionship()
{
    GameSaveData* save = CurrentSaveData();
    return save ? save->GetChampionship() : nullptr;
}

GameSaveDataGarage* CurrentGarage()
{
    GameSaveData* save = CurrentSaveData();
    return save ? save->GetGarage() : nullptr;
}
