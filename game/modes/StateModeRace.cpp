/*
 * Picks the opponents' cars while the load list is built, then creates and paints them once the
 * world exists. The picks are kept as car table indices in m_opponents, which ties the two steps
 * together: the cars created are the ones whose files were loaded.
 */
#include "game/modes/StateModeRace.h"

#include "game/flow/World.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleDatabase.h"

const unsigned int StateModeRace::k_OPPONENT_COLOURS[4] = {0xFF00007Au, 0xFF8F5D00u, 0xFF009696u, 0xFF118917u};

void StateModeRace::ChooseOpponents(unsigned int carCount, unsigned int playerIndex, unsigned int count,
                                    KeCoreRandom& random, KeCoreArray<unsigned int>& outOpponents)
{
    outOpponents.RemoveAll();
    KeCoreArray<unsigned int> candidates;
    for (unsigned int i = 0; i < carCount; ++i)
    {
        if (i != playerIndex)
            candidates.Add(i);
    }
    // The player's car may stand outside the table; then every car is a candidate.
    const unsigned int n = candidates.GetCount();
    if (n >= 2)
    {
        // Shuffles from the back, using one draw for each candidate; the last pass can only swap
        // an entry with itself but still takes a draw.
        for (unsigned int k = n; k >= 1; --k)
        {
            const unsigned int j = random.genrand_u32() % k;
            const unsigned int swap = candidates[k - 1];
            candidates[k - 1] = candidates[j];
            candidates[j] = swap;
        }
    }
    if (carCount == 0)
        return;
    // Wraps round a short list: candidates 2, 3, 0 and a count of 5 give 2, 3, 0, 2, 3. If the
    // player's car is the only one in the table, every place gets index 0.
    for (unsigned int i = 0; i < count; ++i)
        outOpponents.Add(n > 0 ? candidates[i % n] : 0u);
}

void StateModeRace::OnAddLoadFiles(KeCoreArray<KeStringT<char> >&)
{
    const unsigned int carCount = g_pVehicleDatabase ? g_pVehicleDatabase->m_cars.GetCount() : 0u;
    // One past the last index stands for a car not found in the table, so no candidate is
    // excluded.
    unsigned int playerIndex = carCount;
    for (unsigned int i = 0; i < carCount; ++i)
    {
        if (&g_pVehicleDatabase->m_cars[i] == m_params.m_pCar)
            playerIndex = i;
    }
    ChooseOpponents(carCount, playerIndex, m_uOpponentCount, m_modeRandom, m_opponents);
    for (unsigned int i = 0; i < m_opponents.GetCount(); ++i)
        LoadCarFiles(g_pVehicleDatabase->m_cars[m_opponents[i]], 0);
}

void StateModeRace::OnPostWorldCreate()
{
    if (!g_pWorld || !g_pVehicleDatabase)
        return;
    for (unsigned int i = 0; i < m_opponents.GetCount(); ++i)
    {
        Vehicle* car = g_pWorld->CreateVehicle(g_pVehicleDatabase->m_cars[m_opponents[i]], 1);
        if (!car)
            continue;
        // Opponents take the player's car's per-difficulty performance.
        car->SetPerformanceCar(m_params.m_pCar);
        car->UpdateSetup(0);
    }
    KeCoreArray<Vehicle*>& cars = g_pWorld->GetCars();
    // Entry 0 keeps its colour. Five opponents get colours 0, 1, 2, 3 and 0 again.
    for (unsigned int k = 1; k < cars.GetCount(); ++k)
    {
        VehicleSetup setup = cars[k]->GetSetup();
        setup.m_uColour = k_OPPONENT_COLOURS[(k - 1) % 4];
        cars[k]->SetSetup(setup);
    }
}
