#pragma once

#include <string>

// The built car table for the kesim commands that drive cars of it.
namespace KesimCarTable
{
// The folder beside kesim, or the nearest one above it, that holds the built
// database pack (kesim sits in tools/kesim of the build tree); "." when none does.
std::string FindDataDir();
// Loads the database pack through the file thread and reads the car table;
// false, with the reason on stderr under command's name, when it did not load.
bool LoadCars(const std::string& dataDir, const char* command);
// Frees the table and closes what LoadCars opened.
void Unload();
// A decimal in low..high into out; false (out untouched) otherwise.
bool ParseUnsigned(const char* text, unsigned long low, unsigned long high, unsigned long& out);
}  // namespace KesimCarTable
