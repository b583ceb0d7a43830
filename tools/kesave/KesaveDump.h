#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Prints every chunk of a chunk file (type, name, size) and then every field
// of what it holds by name. Returns 0 when the file reads cleanly, 1 when it
// is no readable save or settings file (the refused chunk and the reason are
// printed).
int KesaveDump(const std::vector<uint8_t>& bytes, FILE* out);
// Writes each picture of the save that the last dump loaded, decoded, as
// DIR/picture<N>-<owner>.png. Returns 0 when every one was written.
int KesaveWritePictures(const std::string& directory, FILE* out);
// Loads, writes back in memory and compares. Returns 0 for identical.
int KesaveRoundTrip(const std::vector<uint8_t>& bytes, FILE* out);
