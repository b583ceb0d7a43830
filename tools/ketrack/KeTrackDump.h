#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Prints everything the track databases read from the base packs: every style
// with its surfaces, the skies, object sets and terrain texture groups, the
// lighting definitions, and every rally and stage with the generator
// parameters its stage set-up fills and a digest of its given points. The
// databases must be open (the game database has opened them). Numbers are
// printed with nine significant digits so that two runs of one build print
// the same bytes. Game thread.
namespace KeTrackDump
{
void Dump(FILE* out);
// FNV-1a over the positions and widths of a stage's given points; the digest
// the dump prints for each stage.
uint64_t GivenPointsDigest(unsigned int rally, unsigned int stage);

// Opens the file, resource and UI managers and the game database on the packs
// under buildDir (the folder holding data/), with the UI's texts in the
// language of languageCode ("en", "fr", ...), and waits until the packs are
// loaded and the databases open. 0 with a message when a pack did not load.
// A display size above 0 also opens the render manager (without a thread, the
// picture that size, headless) before the packs, so their textures are made
// for drawing, then the model and scene managers and the shaders pack; 0 with
// a message when there is no GL device.
uint32_t OpenDatabases(const char* buildDir, const char* languageCode, std::string& outError,
                       unsigned int displayWidth = 0, unsigned int displayHeight = 0);
void CloseDatabases();
}  // namespace KeTrackDump
