#pragma once

class GameSaveDataTables;

// The rows the save data reads (rallies and stages, cars, AI drivers), taken
// from the game's databases once their packs are in: the track database, the
// car table and the AI driver list. Databases that are not open add nothing.
// Game thread, after the game database has finished loading.
void ReadSaveDataTables(GameSaveDataTables& out);

#include <string>

// For tools: the game's base packs under buildDir/data, loaded as the game
// loads them (the fonts pack's tables register with the UI manager), and the
// save data's tables read from them. 0 with a message (prefixed by tool)
// when any pack fails or loading does not end within a minute.
int OpenGameTablesForTool(const std::string& buildDir, const char* tool);
void CloseGameTablesForTool();
