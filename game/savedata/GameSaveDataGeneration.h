#pragma once

#include <cstdint>

// Counts every replacement of the save-data tree (a load, a reset, a restore,
// the close of a manager), whichever manager made it: a pointer into the tree
// that a reader keeps across frames is still good while the count is the one it
// read with it. Game thread, like the tree.
uint32_t GameSaveDataGeneration();
