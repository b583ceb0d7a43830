#pragma once

class GameSaveData;
class GameSaveDataChampionship;
class GameSaveDataGarage;
class GameSaveDataProgress;

// The save-data tree of the open GameSaveDataManager and its sections, for the
// screens, modes and states that read or change the player's save. Each returns
// null when no manager is open or it holds no tree (tools and tests run without
// one), so callers guard once instead of walking the singleton themselves. The
// pointers stay valid until the manager reloads or closes. Game thread, like the
// tree they reach.
GameSaveData* CurrentSaveData();
GameSaveDataProgress* CurrentProgress();
GameSaveDataChampionship* CurrentChampionship();
GameSaveDataGarage* CurrentGarage();
