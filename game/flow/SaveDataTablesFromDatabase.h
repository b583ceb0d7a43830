#pragma once

class GameSaveDataTables;

// The rows the save data reads (rallies and stages, cars, AI drivers), taken
// from the game's databases once their packs are in: the track database, the
// car table and the AI driver list. Databases that are not open add nothing.
// Game thread, after the game database has finished loading.
void ReadSaveDataTables(GameSaveDataTables& out);
