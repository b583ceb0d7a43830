/*
 * Keeps the championship's car and the garage's current car in step around the garage screen, and
 * starts a new championship when the player goes on. The car is copied into the garage on the way
 * in and back to the championship on the way out. On next, StartNew runs as soon as the exit
 * begins, while the started mark is set only when GetNextState is asked for.
 */
#include "game/frontend/FrontEndStateChampChooseCar.h"

#include "engine/core/KeNameHash.h"
#include "game/frontend/FrontEnd.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataProgress.h"

namespace
{
const unsigned int k_TITLE = KeNameHashConst("TITLE_CHAMP_CHOOSE_CAR");

}  // namespace

unsigned int FrontEndStateChampChooseCar::GetTitleHash() const
{
    return k_TITLE;
}

void FrontEndStateChampChooseCar::CommonInit()
{
    GameSaveData* save = CurrentSaveData();
    GameSaveDataChampionship* championship = save ? save->GetChampionship() : nullptr;
    GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr;
    // A hash of 0 means that no car is stored, and the garage then keeps its own. The copy
    // precedes the garage's init, which so finds the championship's car already current.
    if (championship && garage && championship->m_uCarHash != 0)
        garage->m_uCurrentCar = championship->m_uCarHash;
    FrontEndStateGarage::CommonInit();
}

void FrontEndStateChampChooseCar::AnimateOut(eStateEvent event)
{
    FrontEndStateGarage::AnimateOut(event);
    // Any other exit leaves the championship's progress as it was.
    if (event != EVENT_NEXT)
        return;
    GameSaveData* save = CurrentSaveData();
    GameSaveDataChampionship* championship = save ? save->GetChampionship() : nullptr;
    const GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    if (championship && progress)
        championship->StartNew(progress->m_uLastRally);
}

StateID FrontEndStateChampChooseCar::GetNextState()
{
    GameSaveData* save = CurrentSaveData();
    if (GameSaveDataChampionship* championship = save ? save->GetChampionship() : nullptr)
        championship->m_uStarted = 1;
    return FrontEnd::STATE_CHAMP_CURRENT_STANDINGS;
}

void FrontEndStateChampChooseCar::CommonExit()
{
    FrontEndStateGarage::CommonExit();
    GameSaveData* save = CurrentSaveData();
    GameSaveDataChampionship* championship = save ? save->GetChampionship() : nullptr;
    const GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr;
    if (championship && garage)
        championship->m_uCarHash = garage->m_uCurrentCar;
}
