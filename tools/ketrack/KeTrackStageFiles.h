#pragma once

#include <cstdio>

// "ketrack stagefiles": the developer front end's stage files, written and
// read by the same code the game's developer state uses, for every rally of
// the built tables. The databases must be open (KeTrackDump::OpenDatabases).
// Game thread.
namespace KeTrackStageFiles
{
// Writes every rally's file under folder (folder/<application>/tracks32/);
// 0 when any rally failed (each failure reported on err).
unsigned int Save(const char* folder, unsigned int perDifficulty, FILE* out, FILE* err);
// Reads every rally's file under folder over the loaded stages and prints how
// many stages each file gave; then, when saveTo is not null, writes them all
// again under saveTo. 0 when a file was refused or a write failed.
unsigned int Load(const char* folder, unsigned int perDifficulty, const char* saveTo, FILE* out, FILE* err);
}  // namespace KeTrackStageFiles
