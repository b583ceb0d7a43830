#pragma once

#include <string>

#include "game/vehicle/VehicleDatabase.h"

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

// The options every stage command takes: which car of the table, and the
// generated stage's seed and length. Each command sets its own defaults.
struct StageOptions
{
    unsigned long m_car = 0;
    unsigned long m_seed = 1;
    unsigned long m_length = 1500;  // m, 200..20000
    std::string m_dataDir = FindDataDir();
};
// Reads argv[i] when it is --car, --seed, --length or --data with its value
// (i then names the value): true, with outOk false for a missing or bad value.
// False, nothing read, for any other option.
bool ParseStageOption(int argc, char** argv, int& i, StageOptions& io, bool& outOk);
// Loads the car table and finds the options' car; null, with the reason on
// stderr under command's name and the table unloaded, when either fails.
const VehicleDatabase::Car* LoadCar(const StageOptions& options, const char* command);
}  // namespace KesimCarTable
