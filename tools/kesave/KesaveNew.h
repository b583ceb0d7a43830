#pragma once

#include <cstdint>
#include <string>

class GameSaveData;

// Saves the menus can only reach after hours of driving, made in one step:
// a championship at a chosen point and a car the menus present as new. They
// are made through the championship's and the garage's own operations, so
// the file holds what the game itself would have written there.

struct KesaveChampionshipPlan
{
    uint32_t m_uRally = 0;     // index in the rally table, as the game's --rally counts
    uint32_t m_uDriven = 1;    // stages driven; the rally's stage count finishes it
    uint32_t m_uPlace = 0;     // our place in the totals after those stages, 0 for first
    float m_fDamage = 0.0f;    // 0 to 1, carried on every grouped damage value
};

// Starts a championship on the plan's rally with the garage's current car,
// drives its first stages with times that leave us at the plan's place, and
// carries the damage into the next stage. Returns false with outError when
// the rally is out of the table, no championship rally, locked, or the place
// or stage count cannot be reached; data is then partly changed and must not
// be saved.
bool KesaveWriteChampionship(GameSaveData& data, const KesaveChampionshipPlan& plan, std::string& outError);

// Marks the car at that index of the car table new, as a race that made it
// available does: the next menu start presents it. false with outError when
// there is no such car.
bool KesaveMarkNewCar(GameSaveData& data, uint32_t car, std::string& outError);
