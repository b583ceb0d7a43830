/*
 * Cycles a small pool of AI cars through three lists: waiting, ahead of the player and overtaken.
 * Loading picks the car types, world creation makes the cars and the random slots, and a restart
 * puts every car in the waiting list, which is the only way into the cycle. Each running frame
 * then reads the player's distance once and moves cars between the lists by their gap to it. Car
 * types, colours and slot distances are drawn in turn from the stage generator, so changing the
 * order or number of draws changes the layout.
 */
#include "game/modes/StateModeOvertake.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"
#include "game/flow/RaceReport.h"
#include "game/flow/World.h"
#include "game/modes/ChallengeObjects.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerTypeAI.h"

#include <cstdio>

const unsigned int StateModeOvertake::k_COLS[4] = {0xFF00007Au, 0xFF8F5D00u, 0xFF009696u, 0xFF118917u};
const char* const StateModeOvertake::k_PASS_SOUND = "common.binary.pass.wav";
const char* const StateModeOvertake::k_FAIL_SOUND = "common.binary.fail.wav";

namespace
{
// One set shared by every instance. The per-frame rules read it anew each frame, while the car
// count and the spacings count only when the cars and slots are next made.
StateModeOvertake::Tuning s_tuning;

// Removes entry i keeping the order of the rest: the lists are walked in order.
void RemoveInOrder(KeCoreArray<Vehicle*>& list, unsigned int i)
{
    const unsigned int n = list.GetCount();
    if (i >= n)
        return;
    // Later entries move down one place: taking entry 0 from [A, B, C] leaves [B, C]. The next
    // entry then stands at i, so a caller walking the list must not advance its index after a
    // removal.
    for (unsigned int k = i + 1; k < n; ++k)
        list[k - 1] = list[k];
    list.SetCount(n - 1);
}

// Positive when the car is ahead of the player, negative when behind: a car at 940 m with the
// player at 1000 m has a gap of -60.
float Gap(const Vehicle& car, float playerDistance)
{
    return car.GetStats().m_fDistanceAlongTrack - playerDistance;
}
}  // namespace

StateModeOvertake::Tuning& StateModeOvertake::GetTuning()
{
    return s_tuning;
}

StateModeOvertake::StateModeOvertake() : m_uPlaces(0), m_uOvertaken(0), m_pSpline(nullptr), m_pPlayer(nullptr)
{
    ChallengeObjects::AddCounterString(k_COUNTER_STRING);
}

StateModeOvertake::~StateModeOvertake()
{
    ChallengeObjects::RemoveCounterString(k_COUNTER_STRING);
}

void StateModeOvertake::OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles)
{
    ioFiles.Add(KeStringT<char>("data/gamemodes/common.res"));
    m_choices.RemoveAll();
    if (!g_pVehicleDatabase)
        return;
    // The choice is made here, not at world creation, because the files of these cars have to be
    // in this load. OnPostWorldCreate later draws only from m_choices; without a database the list
    // stays empty and no AI car is made.
    g_pVehicleDatabase->GetRandomCars(k_CHOICES, m_choices, GetStageRandom(0), m_params.m_pCar);
    for (unsigned int i = 0; i < m_choices.GetCount(); ++i)
        LoadCarFiles(*m_choices[i], 0);
}

void StateModeOvertake::OnCreateThread(TrackGen&, Track&, TrackCollision&)
{
    // The mode sets its cars' throttles from their gaps to the player
    // itself; pacing would overwrite them at every phase change. Without its
    // sounds the mode is not really set up, and the pacing stays on.
    if (InitialiseSounds())
        m_raceManager.m_uEnabled = 0;
    else
        std::fprintf(stderr, "overtake: no \"%s\" loaded; the mode plays no sounds\n", k_PASS_SOUND);
}

unsigned int StateModeOvertake::InitialiseSounds()
{
    // The order sets the trigger numbers: 0 is the pass sound, 1 the fail sound. Only the pass
    // sound's bit is returned, so a missing fail sound alone does not count as failure.
    const char* const sounds[2] = {k_PASS_SOUND, k_FAIL_SOUND};
    return ChallengeObjects::CreateSounds(m_sounds, sounds, 2, 1) & 1u;
}

unsigned int StateModeOvertake::GetRandomColour()
{
    // The mask fits a table of exactly four entries: a draw of 7 gives index 3. It has to change
    // together with the size of k_COLS.
    return k_COLS[GetStageRandom(0).genrand_u32() & 3u];
}

const VehicleDatabase::Car* StateModeOvertake::DrawCarChoice()
{
    // A car table holding only the player's car leaves no choice: no draw,
    // no car (and no modulo by 0).
    if (m_choices.GetCount() == 0)
        return nullptr;
    return m_choices[GetStageRandom(0).genrand_u32() % m_choices.GetCount()];
}

void StateModeOvertake::OnPostWorldCreate()
{
    if (!g_pWorld)
        return;
    m_aiCars.RemoveAll();
    for (unsigned int i = 0; i < s_tuning.m_carCount.m_value; ++i)
    {
        const VehicleDatabase::Car* choice = DrawCarChoice();
        // The choices do not change during the loop, so once there is none, no later pass would
        // find one either.
        if (!choice)
            break;
        Vehicle* car = g_pWorld->CreateVehicle(*choice, 1);
        // Drawn before the null check, so a car that could not be created still uses up its colour
        // draw and the later cars and slots come out the same.
        const unsigned int colour = GetRandomColour();
        if (!car)
            continue;
        VehicleSetup setup = car->GetSetup();
        setup.m_uColour = colour;
        car->SetSetup(setup);
        m_aiCars.Add(car);
    }
    const Track* track = g_pWorld->GetTrack();
    m_pSpline = track ? ChallengeObjects::FromTrack(*track).m_pSpline : nullptr;
    // Has to precede the HUD update below, which shows m_uPlaces as the total.
    SetInitialOvertakeVehiclePositions(g_pWorld->GetStartLineDistance(), g_pWorld->GetFinishLineDistance());
    m_startingLine.RemoveAll();
    m_startingLine.Add(g_pWorld->GetPlayer());
    RaceReport::Print("overtake: %u AI cars, %u slots", m_aiCars.GetCount(), m_slots.GetCount());
    for (unsigned int i = 0; i < m_slots.GetCount(); ++i)
        RaceReport::Print("overtake: slot %u at %.1f m", i, double(m_slots[i].m_fDistance));
    UpdateOvertakenCarsHUD();
}

void StateModeOvertake::SetInitialOvertakeVehiclePositions(float start, float finish)
{
    const Tuning& t = s_tuning;
    m_slots.RemoveAll();
    m_uPlaces = 0;
    const float minStep = t.m_minSpacing.m_value;
    const float range = t.m_maxSpacing.m_value - minStep;
    // The length left for slots. With the default settings a stage from 0 to 5000 m has 5000 - 200
    // - 50 = 4750 m.
    float free = (finish - start) - t.m_finishKeep.m_value - t.m_addInFront.m_value;
    // Makes room for the shortest spacing: 4750 m at 50 m gives 96 entries. The test on minStep
    // also keeps a minimum spacing of 0 out of the division.
    if (minStep > 0.0f && free > 0.0f)
        m_slots.GrowTo(unsigned(free / minStep) + 1);
    float d = start + t.m_addInFront.m_value;
    while (free > 0.0f)
    {
        // A draw of 0.5 with spacings of 50 to 300 m gives 50 + 250 * 0.5 = 175 m. Steps add up
        // along d, so the slots lie in ascending order, which AddAvailableCarsInFront relies on to
        // find the nearest one.
        const float step = minStep + range * ChallengeObjects::Draw(GetStageRandom(0));
        d += step;
        AiCarPlacement slot;
        slot.m_fDistance = d;
        m_slots.Add(slot);
        free -= step;
        ++m_uPlaces;
        // Spacings at the bottom of their ranges would add slots at one
        // place for ever: the walk stops where it would repeat.
        if (!(step > 0.0f))
            break;
    }
}

KeCoreArray<Vehicle*>& StateModeOvertake::GetStartingLineVehicles()
{
    return m_startingLine;
}

void StateModeOvertake::OnRestart()
{
    StateModeTimeTrial::OnRestart();
    ResetAiCars();
    m_uOvertaken = 0;
    UpdateOvertakenCarsHUD();
    const KeStringT<char> text = ChallengeObjects::ToText(m_counterText);
    RaceReport::Print("overtake: restart, %s, %u cars waiting, %u on the grid", text.GetText() ? text.GetText() : "",
                      m_waiting.GetCount(), m_startingLine.GetCount());
}

void StateModeOvertake::ResetAiCars()
{
    // The world's own restart (the grid, the services) is StateModeBase's
    // part of OnRestart; the lists start again here.
    m_overtaken.RemoveAll();
    m_waiting.RemoveAll();
    m_ahead.RemoveAll();
    for (unsigned int i = 0; i < m_aiCars.GetCount(); ++i)
        m_waiting.Add(m_aiCars[i]);
    // A slot serves one car per run; only this reset frees it. That keeps the overtaken count from
    // exceeding the number of places.
    for (unsigned int i = 0; i < m_slots.GetCount(); ++i)
        m_slots[i].m_bUsed = 0;
    m_uOvertaken = 0;
}

void StateModeOvertake::OnUpdate()
{
    StateModeTimeTrial::OnUpdate();
    if (m_uLoadPhase != PHASE_RUNNING)
        return;
    if (Vehicle* player = ChallengeObjects::GetPlayer(m_pPlayer))
        UpdateCars(*player);
}

void StateModeOvertake::UpdateCars(const Vehicle& player)
{
    // The player's distance is taken once: cars put down this frame are
    // judged against the same place.
    const float p = player.GetStats().m_fDistanceAlongTrack;
    // Cars are taken off before others are put down, so a car freed in this frame can stand at a
    // new slot in the same frame.
    RemoveCarsFromBehind(p);
    AddAvailableCarsInFront(p);
    // Has to run before CheckForOvertakes: a car just passed has a negative gap and gets factor 0
    // here, then leaves m_ahead. In the other order it would keep last frame's factor, as
    // overtaken cars are no longer updated.
    UpdateAiCars(p);
    CheckForOvertakes(p);
}

void StateModeOvertake::RemoveCarsFromBehind(float playerDistance)
{
    const float behind = -s_tuning.m_removeBehind.m_value;
    for (unsigned int i = 0; i < m_overtaken.GetCount();)
    {
        Vehicle* car = m_overtaken[i];
        if (Gap(*car, playerDistance) < behind)
        {
            // Only the lists change; the car itself stays where it is until SetVehiclePosition
            // moves it to a slot. It joins at the end, so the cars that have waited longest go
            // first.
            m_waiting.Add(car);
            RemoveInOrder(m_overtaken, i);
            RaceReport::Print("overtake: car %u taken off %.1f m behind", IndexOf(car),
                              double(-Gap(*car, playerDistance)));
        }
        else
            ++i;
    }
}

void StateModeOvertake::AddAvailableCarsInFront(float playerDistance)
{
    const float from = playerDistance + s_tuning.m_addInFront.m_value;
    for (unsigned int i = 0; i < m_waiting.GetCount();)
    {
        unsigned int slot = 0;
        // With the player at 1000 m and 50 m to add in front, a slot at 1020 m is skipped and a
        // free one at 1180 m is taken.
        while (slot < m_slots.GetCount() && (m_slots[slot].m_bUsed || !(m_slots[slot].m_fDistance > from)))
            ++slot;
        if (slot == m_slots.GetCount())
            return;  // no free slot ahead for this car, nor for those after it
        Vehicle* car = m_waiting[i];
        SetVehiclePosition(*car, m_slots[slot].m_fDistance);
        m_slots[slot].m_bUsed = 1;
        m_ahead.Add(car);
        RemoveInOrder(m_waiting, i);
        RaceReport::Print("overtake: car %u put down at slot %u, %.1f m", IndexOf(car), slot,
                          double(m_slots[slot].m_fDistance));
    }
}

void StateModeOvertake::SetVehiclePosition(Vehicle& car, float distance)
{
    // Without a spline the car keeps its place, and the later rules go by the distance it already
    // has.
    if (!m_pSpline)
        return;
    KeMatrix4 transform;
    m_pSpline->GetTransformAtDistance(transform, distance, 0);
    car.ResetAtTransform(transform, 0.0f, 0.0f, 1);
    // The reset clears the car's distance until its next step; the rules of
    // this frame already need it where the car now stands.
    car.GetStats().UpdateDistanceAlongTrack(0);
}

void StateModeOvertake::UpdateAiCars(float playerDistance)
{
    const float within = s_tuning.m_throttleDistance.m_value;
    for (unsigned int i = 0; i < m_ahead.GetCount(); ++i)
    {
        Vehicle& car = *m_ahead[i];
        const float gap = Gap(car, playerDistance);
        float factor = 0.0f;
        // With the default 200 m, a gap of 150 gives 0.75 and a gap of 20 gives 0.1; at 200 or
        // more, or at 0 or less, the car gets 0. Both tests can only hold when within is above 0,
        // so the division never meets a zero.
        if (gap > 0.0f && gap < within)
            factor = gap / within;
        car.GetController().GetAI().m_fPaceMul = factor;
    }
}

void StateModeOvertake::CheckForOvertakes(float playerDistance)
{
    for (unsigned int i = 0; i < m_ahead.GetCount();)
    {
        Vehicle* car = m_ahead[i];
        // Level with the player is not yet overtaken. Once moved to m_overtaken a car is not
        // tested again, so falling back behind it and passing it once more adds nothing to the
        // count.
        if (Gap(*car, playerDistance) < 0.0f)
        {
            RemoveInOrder(m_ahead, i);
            OnCarOvertaken(car);
        }
        else
            ++i;
    }
}

void StateModeOvertake::OnCarOvertaken(Vehicle* car)
{
    m_overtaken.Add(car);
    ++m_uOvertaken;
    m_sounds.Trigger(0, 1.0f);
    UpdateOvertakenCarsHUD();
    RaceReport::Print("overtake: car %u overtaken, %u of %u", IndexOf(car), m_uOvertaken, m_uPlaces);
}

void StateModeOvertake::UpdateOvertakenCarsHUD()
{
    m_counterText = ChallengeObjects::PostCounter(k_COUNTER_STRING, k_COUNTER_FORMAT, m_uOvertaken, m_uPlaces,
                                                  k_COUNTER_MESSAGE, k_COUNTER_ICON);
}

// Gives 0xFFFFFFFF for a car that is not in m_aiCars.
unsigned int StateModeOvertake::IndexOf(const Vehicle* car) const
{
    for (unsigned int i = 0; i < m_aiCars.GetCount(); ++i)
    {
        if (m_aiCars[i] == car)
            return i;
    }
    return 0xFFFFFFFFu;
}
