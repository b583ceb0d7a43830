/*
 * Paces the field in a loop of measuring, choosing and applying. Each update takes the distances
 * of the first and last real car, then runs down one timer per AI car; when a timer ends,
 * UpdateState picks a phase from those distances and ChangeState turns it into a throttle
 * multiplier, a line and a new timer, writing the result to the car's AI controller. SetWorld has
 * to come before OnRestart, which sizes the state list, and OnGameGo then lets the timers run.
 * Timers, throttles and lines share one random generator, so the order of the draws is part of
 * what a seeded run repeats.
 */
#include "game/flow/RaceManager.h"

#include "engine/ai/KeAIRenderer.h"
#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsGapVariable.h"
#include "game/flow/World.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerTypeAI.h"
#include "game/vehicle/VehicleDatabase.h"

#include <chrono>
#include <cmath>

namespace
{
// The world the last SetWorld named, for the "Force AI" switch.
World* s_pForceAIWorld = nullptr;

// The argument is ignored: the new setting is read from the variable itself, so this relies on the
// value being stored before the callback runs.
void OnForceAIChanged(void*)
{
    RaceManager::SetForceAI(RaceManager::ms_forceAI.m_value ? 1u : 0u);
}

// The headings go in front of their groups, in registration order.
KeExposedVarsGapVariable s_misc("Game/RaceManager/Misc");
}  // namespace

// The manager writes to this stream but neither opens nor closes it, so whoever sets it keeps it
// open while races run.
FILE* RaceManager::ms_pReport = nullptr;

KeExposedVarsBoolVariable RaceManager::ms_enableDebug("Game/RaceManager/Enable Debug", false);
KeExposedVarsBoolVariable RaceManager::ms_forceAI("Game/RaceManager/Force AI", false, &OnForceAIChanged);
// The default of -1 lies below 0 and so means no override; 0 itself is already an override, giving
// the lowest difficulty.
KeExposedVarsF32Variable RaceManager::ms_difficultyOverride("Game/RaceManager/Difficulty Override", -1.0f, -1.0f, 1.0f,
                                                            0.01f);
KeExposedVarsBoolVariable RaceManager::ms_allowOverrideOffset("Game/RaceManager/Allow Override offset", false);
KeExposedVarsF32Variable RaceManager::ms_offsetOverride("Game/RaceManager/Offset Override", 0.5f, 0.0f, 1.0f, 0.01f);
// The two limits need no particular order: Uniform goes from one to the other, so a minimum above
// the maximum still gives a time between them.
KeExposedVarsF32Variable RaceManager::ms_stateMinTime("Game/RaceManager/State min time", 4.0f, 0.01f, 60.0f, 0.01f);
KeExposedVarsF32Variable RaceManager::ms_stateMaxTime("Game/RaceManager/State max time", 8.0f, 0.01f, 60.0f, 0.01f);
namespace
{
// The headings are spread among the variables on purpose. Objects in one source file are
// constructed from top to bottom, so moving a heading or a variable changes which group it is
// registered under.
KeExposedVarsGapVariable s_corner("Game/RaceManager/Corner");
}
// The corner limits are tunables the pacing itself never reads.
KeExposedVarsF32Variable RaceManager::ms_cornerDistanceUseLimit("Game/RaceManager/Corner Distance use limit", 75.0f,
                                                                0.0f, 300.0f, 1.0f);
KeExposedVarsF32Variable RaceManager::ms_cornerOffsetLimit("Game/RaceManager/Corner Offset limit", 0.25f, 0.0f, 1.0f,
                                                           0.01f);
namespace
{
KeExposedVarsGapVariable s_start("Game/RaceManager/Start");
}
// The multiplier the start throttle approaches toward the back of the AI field; the leading AI car
// starts with 1.
KeExposedVarsF32Variable RaceManager::ms_startThrottleMinMul("Game/RaceManager/Start Throttle Min Mul", 0.8f, 0.0f,
                                                             1.0f, 0.01f);
namespace
{
KeExposedVarsGapVariable s_spreadout("Game/RaceManager/Spreadout");
}
// This end applies at difficulty 0 and the maximum below at difficulty 1; ChangeState blends
// between them.
KeExposedVarsF32Variable RaceManager::ms_spreadoutAccelMin("Game/RaceManager/Spreadout Accel Min", 0.7f, 0.0f, 1.0f,
                                                           0.01f);
KeExposedVarsF32Variable RaceManager::ms_spreadoutAccelMax("Game/RaceManager/Spreadout Accel Max", 0.9f, 0.0f, 1.0f,
                                                           0.01f);
KeExposedVarsF32Variable RaceManager::ms_spreadLineVary("Game/RaceManager/Spread Line Vary", 0.4f, 0.0f, 1.0f, 0.01f);
// Above its registered maximum: the default is the value used.
KeExposedVarsF32Variable RaceManager::ms_accelFavourPositionPower("Game/RaceManager/Accel Favour Position Power", 2.5f,
                                                                  0.0f, 1.0f, 0.01f);
namespace
{
KeExposedVarsGapVariable s_easeOff("Game/RaceManager/EaseOff");
}
// Above its registered maximum: the default is the value used.
KeExposedVarsF32Variable RaceManager::ms_easeTime("Game/RaceManager/Ease Time", 3.0f, 0.0f, 1.0f, 0.01f);
KeExposedVarsF32Variable RaceManager::ms_easeAccel("Game/RaceManager/Ease Accel", 0.8f, 0.0f, 1.0f, 0.01f);
// Compared with a difference of speeds in mph, whichever of the two cars is faster.
KeExposedVarsF32Variable RaceManager::ms_easeSpeedDiff("Game/RaceManager/Ease Speed Diff", 7.0f, 0.0f, 50.0f, 0.01f);
namespace
{
KeExposedVarsGapVariable s_inFront("Game/RaceManager/InFront");
}
KeExposedVarsF32Variable RaceManager::ms_inFrontTimerMul("Game/RaceManager/InFront Timer Mul", 0.3f, 0.0f, 1.0f, 0.01f);
KeExposedVarsF32Variable RaceManager::ms_inFrontAccelMin("Game/RaceManager/InFront Accel Min", 0.5f, 0.0f, 1.0f, 0.01f);
// At this lead, in the units of the track distance, the throttle cut for being in front is
// complete; it begins at the minimum below.
KeExposedVarsF32Variable RaceManager::ms_inFrontDistanceMax("Game/RaceManager/InFront Distance Max", 125.0f, 0.0f,
                                                            1000.0f, 0.01f);
KeExposedVarsF32Variable RaceManager::ms_inFrontDistanceMin("Game/RaceManager/InFront Distance Min", 15.0f, 0.0f,
                                                            1000.0f, 0.01f);
KeExposedVarsF32Variable RaceManager::ms_inFrontMaxSpeedDeltaMin("Game/RaceManager/InFront Max Speed Delta Min", 5.0f,
                                                                 0.0f, 30.0f, 1.0f);
namespace
{
KeExposedVarsGapVariable s_catchup("Game/RaceManager/Catchup");
}
// The gap allowed at difficulty 1, while the maximum below is the one allowed at difficulty 0, so
// harder races start the catch-up sooner.
KeExposedVarsF32Variable RaceManager::ms_catchupDistanceMinHuman("Game/RaceManager/Catchup Distance Min Human", 5.0f,
                                                                 0.0f, 1000.0f, 0.01f);
KeExposedVarsF32Variable RaceManager::ms_catchupDistanceMaxHuman("Game/RaceManager/Catchup Distance Max Human", 15.0f,
                                                                 0.0f, 1000.0f, 0.01f);
KeExposedVarsF32Variable RaceManager::ms_catchupDistanceMinAI("Game/RaceManager/Catchup Distance Min AI", 10.0f, 0.0f,
                                                              1000.0f, 0.01f);
KeExposedVarsF32Variable RaceManager::ms_catchupLineVary("Game/RaceManager/Catchup Line Vary", 0.1f, 0.0f, 1.0f, 0.01f);
KeExposedVarsF32Variable RaceManager::ms_catchupSlipstreamEffect("Game/RaceManager/Catchup Slipstream Effect", 0.5f,
                                                                 0.0f, 1.0f, 0.01f);
namespace
{
KeExposedVarsGapVariable s_line("Game/RaceManager/Line");
}
KeExposedVarsF32Variable RaceManager::ms_lineBlendSpeedMin("Game/RaceManager/Line Blend Speed Min", 0.05f, 0.0f, 1.0f,
                                                           0.001f);
KeExposedVarsF32Variable RaceManager::ms_lineBlendSpeedMax("Game/RaceManager/Line Blend Speed Max", 0.1f, 0.0f, 1.0f,
                                                           0.001f);

// With no world set, Update and RenderDebug return at once, so a new manager does nothing until
// SetWorld and OnRestart have been called.
RaceManager::RaceManager()
    : m_fStageAILevel(1.0f), m_uEnabled(1), m_fFurthestRealDistance(0.0f), m_uFurthestRealPosition(0),
      m_pFurthestRealCar(nullptr), m_fLastRealDistance(0.0f), m_uRaceActive(0), m_fCarDifficulty(1.0f),
      m_pWorld(nullptr), m_uFrame(0), m_uForcedAI(0)
{
    // Pacing differs from run to run.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Only the low 32 bits of the clock are kept, which is enough to vary the seed. A later Seed
    // call replaces it.
    m_random.init_genrand(static_cast<unsigned int>(ms.count()));
}

RaceManager::~RaceManager()
{
    // Going through SetWorld also clears the file-wide pointer if it still names this manager's
    // world, so the switch can't reach a world this manager has let go.
    SetWorld(nullptr);
}

void RaceManager::SetWorld(World* world)
{
    // The switch's target moves along only if it was this manager's world. If another manager has
    // restarted since, the target is that one's world and stays untouched.
    if (s_pForceAIWorld == m_pWorld)
        s_pForceAIWorld = world;
    m_pWorld = world;
}

// Stores the flag even with no world open, so the next OnRestart picks it up. It leaves
// m_uForcedAI alone, as a static method has no manager at hand; the next Update therefore sees a
// difference and applies the switch again.
void RaceManager::SetForceAI(unsigned int on)
{
    ms_forceAI.m_value = on != 0;
    Vehicle* player = s_pForceAIWorld ? s_pForceAIWorld->GetCar(0) : nullptr;
    if (player)
        player->GetController().SetType(on ? VehicleController::TYPE_AI : VehicleController::TYPE_HUMAN);
}

const char* RaceManager::GetPhaseName(unsigned int phase)
{
    static const char* const k_NAMES[PHASE_COUNT] = {"Grid",    "Start", "Spread Out", "Catch Up",
                                                     "In Front Of Real Human", "Ease Off"};
    // A phase out of range gives an empty string rather than null, so the result can go straight
    // to a %s.
    return phase < PHASE_COUNT ? k_NAMES[phase] : "";
}

// The index is the car's slot in the world's list and matters only for slot 0. Callers that search
// for a car and don't find it pass the car count, which is never taken for the player's slot while
// the world has cars.
unsigned int RaceManager::GetIsReal(const Vehicle& car, unsigned int index)
{
    const VehicleController::eType type = const_cast<Vehicle&>(car).GetController().GetType();
    if (type == VehicleController::TYPE_HUMAN || type == VehicleController::TYPE_NETWORK)
        return 1;
    return index == 0 && ms_forceAI.m_value ? 1u : 0u;
}

float RaceManager::Draw()
{
    // The factor is 2 to the power of -32, which maps the 32-bit integer onto the unit range:
    // 2147483648 becomes 0.5.
    return float(m_random.genrand_u32()) * 2.3283064e-10f;
}

float RaceManager::GetDifficulty() const
{
    // For example, a car difficulty of 0.9 at a stage level of 0.8 gives 0.72 while no override is
    // set.
    return ms_difficultyOverride.m_value >= 0.0f ? ms_difficultyOverride.m_value : m_fCarDifficulty * m_fStageAILevel;
}

Vehicle* RaceManager::GetCar(unsigned int car) const
{
    return m_pWorld ? m_pWorld->GetCar(car) : nullptr;
}

Vehicle* RaceManager::GetVehilceInFrontOf(const Vehicle& car) const
{
    if (!m_pWorld)
        return nullptr;
    const KeCoreArray<Vehicle*>& order = m_pWorld->GetRaceOrder();
    // Starting at 1 keeps i - 1 valid and lets the leader fall through to null.
    for (unsigned int i = 1; i < order.GetCount(); ++i)
    {
        if (order[i] == &car)
            return order[i - 1];
    }
    return nullptr;
}

void RaceManager::OnRestart()
{
    // From here the switch acts on this race, even if another manager's world was its target
    // before.
    s_pForceAIWorld = m_pWorld;
    m_pFurthestRealCar = nullptr;
    m_fFurthestRealDistance = 0.0f;
    m_uFurthestRealPosition = 0;
    m_fLastRealDistance = 0.0f;
    m_uRaceActive = 0;
    m_uFrame = 0;
    m_uForcedAI = ms_forceAI.m_value ? 1u : 0u;
    const unsigned int count = m_pWorld ? m_pWorld->GetCarCount() : 0u;
    // If the list can't be sized it is emptied, and the loops over states then do nothing: the
    // race runs without pacing instead of indexing states that aren't there.
    if (!m_states.SetCount(count))
        m_states.SetCount(0);
    for (unsigned int i = m_states.GetCount(); i-- > 0;)
    {
        // The phase is set to grid before ChangeState runs, so entering the grid isn't reported as
        // a change.
        m_states[i] = RacerState{PHASE_GRID, 0.0f, 1.0f};
        Vehicle* car = GetCar(i);
        VehicleController& controller = car->GetController();
        // The type has to be set before ChangeState, which asks whether the car is real. Cars are
        // handled from the last slot to the first, and each one draws a random number, so the
        // direction also decides which car gets which draw of a seeded run.
        controller.SetType(i == 0 && !ms_forceAI.m_value ? VehicleController::TYPE_HUMAN : VehicleController::TYPE_AI);
        controller.m_bHoldBrake = 1;
        controller.m_bClutchDown = 1;
        ChangeState(i, PHASE_GRID);
    }
}

void RaceManager::OnGameGo()
{
    m_uRaceActive = 1;
    // Starting from 1 means a car record can only lower the difficulty: multipliers of 0.9 and 1.2
    // give 0.9.
    m_fCarDifficulty = 1.0f;
    for (unsigned int i = 0; i < m_states.GetCount(); ++i)
    {
        Vehicle* car = GetCar(i);
        if (!car)
            continue;
        car->GetController().m_bHoldBrake = 0;
        car->GetController().m_bClutchDown = 0;
        car->StartEngine();
        // The start phase doesn't use the difficulty, so it can be entered before the loop has
        // seen all the real cars.
        ChangeState(i, PHASE_START);
        const VehicleDatabase::Car* record = car->GetCarRecord();
        if (GetIsReal(*car, i) && record && record->m_fDifficultyMul < m_fCarDifficulty)
            m_fCarDifficulty = record->m_fDifficultyMul;
    }
}

void RaceManager::Update(float dt)
{
    if (!m_uEnabled || !m_pWorld || m_pWorld->GetCarCount() == 0)
        return;
    ++m_uFrame;
    // A tool may have flipped the switch without telling anyone.
    const unsigned int forced = ms_forceAI.m_value ? 1u : 0u;
    if (forced != m_uForcedAI)
    {
        m_uForcedAI = forced;
        SetForceAI(forced);
    }
    // This has to run before the states, which compare their cars with the distances found here.
    UpdateFurthestRealPlayer();
    // A car added since the last restart has no state yet: it waits for the next.
    const unsigned int count = m_pWorld->GetCarCount() < m_states.GetCount() ? m_pWorld->GetCarCount()
                                                                             : m_states.GetCount();
    for (unsigned int i = 0; i < count; ++i)
    {
        // The test is on the controller type, not on GetIsReal: the player's car under forced AI
        // counts as real for the others but still needs a pace of its own.
        const VehicleController::eType type = GetCar(i)->GetController().GetType();
        if (type != VehicleController::TYPE_HUMAN && type != VehicleController::TYPE_NETWORK)
            UpdateState(i, dt);
    }
}

void RaceManager::UpdateFurthestRealPlayer()
{
    // Only the pointer is cleared. With no real car in the order the distances keep their last
    // values, so the pointer is what tells whether they are current.
    m_pFurthestRealCar = nullptr;
    const KeCoreArray<Vehicle*>& order = m_pWorld->GetRaceOrder();
    for (unsigned int position = 0; position < order.GetCount(); ++position)
    {
        Vehicle* car = order[position];
        unsigned int index = 0;
        while (index < m_pWorld->GetCarCount() && m_pWorld->GetCar(index) != car)
            ++index;
        if (!car || !GetIsReal(*car, index))
            continue;
        const float distance = car->GetTotalTrackDistanceIncLaps();
        // The order runs from the leader back, so the first real car found is the furthest and the
        // last one to write m_fLastRealDistance is the hindmost. Real cars in places 1 and 4 at
        // 900 m and 700 m give 900, position 0 and 700.
        if (!m_pFurthestRealCar)
        {
            m_pFurthestRealCar = car;
            m_fFurthestRealDistance = distance;
            m_uFurthestRealPosition = position;
        }
        m_fLastRealDistance = distance;
    }
}

// Counts down the car's timer and, once it has run out, picks the next phase by the first test
// that holds: well ahead of the leading real car, too far behind the last one, level with another
// car, and otherwise spread out. ChangeState is called even if the phase stays the same, which
// draws a new timer, throttle and line.
void RaceManager::UpdateState(unsigned int i, float dt)
{
    RacerState& s = m_states[i];
    Vehicle& car = *GetCar(i);
    eRacePhase next = eRacePhase(s.m_uPhase);
    // The clamp puts exactly 0 in the timer, which the equality test before ChangeState relies on.
    if (m_uRaceActive)
        s.m_fTimer = s.m_fTimer - dt > 0.0f ? s.m_fTimer - dt : 0.0f;
    if (s.m_fTimer <= 0.0f)
    {
        const float f = GetDifficulty();
        const float d = car.GetTotalTrackDistanceIncLaps();
        const Vehicle* ahead = GetVehilceInFrontOf(car);
        unsigned int chosen = 0;
        if (d - m_fFurthestRealDistance > ms_inFrontDistanceMin.m_value)
        {
            next = PHASE_IN_FRONT;
            chosen = 1;
        }
        if (!chosen && m_fLastRealDistance > d && ahead)
        {
            unsigned int aheadIndex = 0;
            while (aheadIndex < m_pWorld->GetCarCount() && m_pWorld->GetCar(aheadIndex) != ahead)
                ++aheadIndex;
            // The car ahead only selects the limit; the gap measured against it is the one to the
            // last real car. Behind an AI car the default is 10 m; behind a real car it is 5 m at
            // difficulty 1 and 5 * 0.5 + 15 * 0.5 = 10 m at difficulty 0.5.
            const float threshold = !GetIsReal(*ahead, aheadIndex)
                                        ? ms_catchupDistanceMinAI.m_value
                                        : ms_catchupDistanceMinHuman.m_value * f +
                                              ms_catchupDistanceMaxHuman.m_value * (1.0f - f);
            if (m_fLastRealDistance - d > threshold)
            {
                next = PHASE_CATCH_UP;
                chosen = 1;
            }
        }
        // The loop condition includes the choice, so a phase picked above is not replaced by
        // easing off.
        for (unsigned int j = 0; j < m_pWorld->GetCarCount() && !chosen; ++j)
        {
            const Vehicle* other = m_pWorld->GetCar(j);
            if (j == i || !other)
                continue;
            const float gap = d - other->GetTotalTrackDistanceIncLaps();
            const float speedDiff = std::fabs(car.GetSpeedMPH() - other->GetSpeedMPH());
            // The gap is positive when this car leads. With a front length of 2 and a rear length
            // of 2.5, gaps between -2.5 and 2 count as level, and the speeds must also be less
            // than 7 mph apart by default.
            if (gap < car.GetFrontLength() && gap > -other->GetRearLength() && speedDiff < ms_easeSpeedDiff.m_value)
            {
                next = PHASE_EASE_OFF;
                chosen = 1;
            }
        }
        if (!chosen)
            next = PHASE_SPREAD_OUT;
    }
    // Before the go signal the timer stands still, so the grid phase stays.
    if (s.m_fTimer == 0.0f)
        ChangeState(i, next);
    const unsigned int real = GetIsReal(car, i);
    if (!real)
    {
        // This comes after any phase change, so the effect matches the new phase in the same
        // update. Real cars are left as they are, including the player's car under forced AI.
        const unsigned int drafting = s.m_uPhase == PHASE_GRID || s.m_uPhase == PHASE_CATCH_UP;
        car.SetSlipStreamEffect(drafting ? ms_catchupSlipstreamEffect.m_value : 0.0f);
    }
    // Repeated on each update, so a line that ChangeState has just drawn is replaced while the
    // switch is on.
    if (ms_allowOverrideOffset.m_value)
        car.GetController().GetAI().SetTargetRacingLineOffset(ms_offsetOverride.m_value, 0.0f);
}

// Turns a phase into the car's timer, throttle multiplier and line. The throttle depends on the
// car's place among the AI cars, on the difficulty and on chance. The car must have a state and a
// world slot, since neither is checked here.
void RaceManager::ChangeState(unsigned int i, eRacePhase phase)
{
    RacerState& s = m_states[i];
    Vehicle& car = *GetCar(i);
    VehicleControllerTypeAI& ai = car.GetController().GetAI();
    // The car's place among the AI cars (0 for the leading one).
    const KeCoreArray<Vehicle*>& order = m_pWorld->GetRaceOrder();
    unsigned int n = 0;
    unsigned int k = 0;
    for (unsigned int position = 0; position < order.GetCount(); ++position)
    {
        const Vehicle* other = order[position];
        unsigned int index = 0;
        while (index < m_pWorld->GetCarCount() && m_pWorld->GetCar(index) != other)
            ++index;
        // Real cars are left out of both the count and the place, so a person driving in the
        // middle of the field doesn't shift the AI cars' shares.
        if (!other || GetIsReal(*other, index))
            continue;
        if (other == &car)
            k = n;
        ++n;
    }
    const unsigned int real = GetIsReal(car, i);
    // A share of the AI field: the third of five cars gets 2 / 5 = 0.4. It never reaches 1, as k
    // is at most n - 1, and the test for fewer than two cars also keeps the division away from 0.
    const float p = n < 2 || real ? 0.0f : float(k) / float(n);
    const float f = GetDifficulty();
    // Has to come before the phase is stored, or old and new would always be equal. Choosing the
    // same phase again prints nothing.
    if (ms_pReport && s.m_uPhase != unsigned(phase))
        std::fprintf(ms_pReport, "pacing: frame %u car %u %s\n", m_uFrame, i, GetPhaseName(phase));
    s.m_uPhase = phase;
    switch (phase)
    {
    case PHASE_GRID:
    case PHASE_START:
        s.m_fTimer = Uniform(ms_stateMinTime.m_value, ms_stateMaxTime.m_value);
        // With p = 0.4 and the default 0.8 this is 0.32 + 0.6 = 0.92: the further back the car,
        // the less throttle, which pulls the field apart from the start.
        s.m_fThrottle = p * ms_startThrottleMinMul.m_value + (1.0f - p);
        ai.SetTargetRacingLineOffsetAsCurrent(0.0f);
        break;
    case PHASE_SPREAD_OUT:
    case PHASE_CATCH_UP:
    case PHASE_IN_FRONT:
    case PHASE_EASE_OFF:
    {
        s.m_fTimer = Uniform(ms_stateMinTime.m_value, ms_stateMaxTime.m_value);
        // At difficulty 0.5 the base is 0.9 * 0.5 + 0.7 * 0.5 = 0.8, and a car with p = 0.4 gets
        // 0.4 * 0.8 + 0.6 = 0.92.
        const float base = ms_spreadoutAccelMax.m_value * f + ms_spreadoutAccelMin.m_value * (1.0f - f);
        s.m_fThrottle = p * base + (1.0f - p);
        if (n >= 2)
        {
            // A random pull back, weighted toward small ones by the power.
            const float q = std::pow(Draw(), ms_accelFavourPositionPower.m_value);
            // Neighbouring places differ by (1 - base) / n, and q is at most 1, so the pull back
            // never exceeds one place's step. With a draw of 0.5, q is about 0.177; for base 0.8
            // and five cars it takes off about 0.007 of a step of 0.04.
            s.m_fThrottle -= q * (1.0f - base) / float(n);
        }
        // A car catching up is spared the difficulty factor, which would otherwise slow it most in
        // the easiest races.
        if (phase != PHASE_CATCH_UP)
            s.m_fThrottle *= f;
        // Drawn into a variable before the call because C++ doesn't fix the order in which
        // arguments are evaluated; two draws inside one call could swap between compilers. The
        // default spread of 0.4 gives offsets from 0.1 to 0.9.
        const float offset = 0.5f + Uniform(-ms_spreadLineVary.m_value, ms_spreadLineVary.m_value);
        ai.SetTargetRacingLineOffset(offset, Uniform(ms_lineBlendSpeedMin.m_value, ms_lineBlendSpeedMax.m_value));
        if (phase == PHASE_EASE_OFF)
        {
            // With the defaults the drawn time is at least 4 s, so the cap of 3 s decides. The
            // throttle is cut as well, so the car drops back from the one beside it.
            s.m_fTimer = s.m_fTimer < ms_easeTime.m_value ? s.m_fTimer : ms_easeTime.m_value;
            s.m_fThrottle *= ms_easeAccel.m_value;
        }
        else if (phase == PHASE_IN_FRONT)
        {
            // The default 0.3 shortens 4 to 8 s to 1.2 to 2.4 s, so a car in front has its lead
            // judged again soon.
            s.m_fTimer *= ms_inFrontTimerMul.m_value;
            // The player's car under forced AI isn't held back for its lead. The pointer has to be
            // tested because its speed is read below.
            if (!real && m_pFurthestRealCar)
            {
                // Lift more the further ahead of the leading person the car is.
                const float a = car.GetTotalTrackDistanceIncLaps() - m_fFurthestRealDistance;
                const float lo = ms_inFrontDistanceMin.m_value;
                const float hi = ms_inFrontDistanceMax.m_value;
                // A lead of 70 m between the defaults 15 and 125 gives t = 0.5 and a multiplier of
                // 0.75. Testing the upper limit first means the division is reached only when hi
                // is greater than lo, so equal or swapped limits can't divide by 0.
                const float t = a > hi ? 1.0f : a > lo ? (a - lo) / (hi - lo) : 0.0f;
                float m = (1.0f - t) + t * ms_inFrontAccelMin.m_value;
                if (car.GetSpeedMPH() - m_pFurthestRealCar->GetSpeedMPH() > ms_inFrontMaxSpeedDeltaMin.m_value)
                {
                    // A car also pulling away from the leading real car by more than 5 mph gets a
                    // second cut, to 0.36 to 0.72 s by default.
                    s.m_fTimer *= ms_inFrontTimerMul.m_value;
                    m = m < lo ? m : lo;
                }
                s.m_fThrottle *= m;
            }
        }
        else if (phase == PHASE_CATCH_UP)
        {
            // Catch-up draws its time and line afresh in place of the ones above. The earlier
            // draws still advance the generator, so dropping them would change the later values of
            // a seeded run.
            s.m_fTimer = Uniform(ms_stateMinTime.m_value, ms_stateMaxTime.m_value);
            const float q = std::pow(Draw(), ms_accelFavourPositionPower.m_value);
            // Moves the throttle toward full, since q is mostly small: with q = 0.177 a throttle
            // of 0.92 becomes about 0.986.
            s.m_fThrottle = q * s.m_fThrottle + (1.0f - q);
            const float catchOffset = 0.5f + Uniform(-ms_catchupLineVary.m_value, ms_catchupLineVary.m_value);
            ai.SetTargetRacingLineOffset(catchOffset,
                                         Uniform(ms_lineBlendSpeedMin.m_value, ms_lineBlendSpeedMax.m_value));
        }
        break;
    }
    default:
        break;
    }
    // Written after the switch so all the phase's factors are in it; a value outside the listed
    // phases passes on the previous throttle.
    ai.m_fPaceMul = s.m_fThrottle;
    ai.m_bBrakeForCarAhead = phase == PHASE_START ? 0u : 1u;
}

void RaceManager::RenderDebug()
{
    KeAIRenderer* renderer = KeAIRenderer::ms_pInstance;
    if (!ms_enableDebug.m_value || !renderer || !m_pWorld || m_pWorld->GetCarCount() == 0)
        return;
    const KeCoreColourU8 red(255, 0, 0, 255);
    const KeCoreColourU8 white(255, 255, 255, 255);
    static const unsigned int k_COLUMNS[6] = {1, 14, 27, 40, 53, 66};
    const unsigned int k_FIRST_ROW = 23;
    const unsigned int k_BAND_ROWS = 10;
    char text[128];
    const KeCoreArray<Vehicle*>& order = m_pWorld->GetRaceOrder();
    unsigned int block = 0;
    // Blocks follow race places, six across and ten rows apart, so the eighth car lands in column
    // 14, row 33. A car without a state leaves its block empty rather than moving the others up.
    for (; block < order.GetCount(); ++block)
    {
        const Vehicle* car = order[block];
        unsigned int index = 0;
        while (index < m_pWorld->GetCarCount() && m_pWorld->GetCar(index) != car)
            ++index;
        const RacerState* s = GetState(index);
        if (!car || !s)
            continue;
        const unsigned int column = k_COLUMNS[block % 6];
        const unsigned int row = k_FIRST_ROW + (block / 6) * k_BAND_ROWS;
        // The cast is there to call getters that aren't const; nothing on the car is changed.
        Vehicle& v = *const_cast<Vehicle*>(car);
        std::snprintf(text, sizeof(text), "Pos: %i", int(block + 1));
        renderer->AIText(column, row, red, text);
        std::snprintf(text, sizeof(text), "Timer: %.2f", s->m_fTimer);
        renderer->AIText(column, row + 1, white, text);
        std::snprintf(text, sizeof(text), "State: %s", GetPhaseName(s->m_uPhase));
        renderer->AIText(column, row + 2, white, text);
        std::snprintf(text, sizeof(text), "Throttle Mul: %.2f", s->m_fThrottle);
        renderer->AIText(column, row + 3, white, text);
        std::snprintf(text, sizeof(text), "Line Offset: %.2f", v.GetController().GetAI().m_fCurrentOffset);
        renderer->AIText(column, row + 4, white, text);
        std::snprintf(text, sizeof(text), "Speed: %.2fmph", v.GetSpeedMPH());
        renderer->AIText(column, row + 5, white, text);
        // A pacing line change is not a pass: only a car the driver has
        // chosen to go round counts.
        const unsigned int overtaking = v.GetController().GetAI().GetOvertakeTarget() != nullptr;
        std::snprintf(text, sizeof(text), "Overtaking: %s", overtaking ? "True" : "False");
        renderer->AIText(column, row + 6, white, text);
        std::snprintf(text, sizeof(text), "Total Distance: %.2fm", v.GetTotalTrackDistanceIncLaps());
        renderer->AIText(column, row + 7, white, text);
    }
    // The loop leaves block one past the last car, which puts the global values in the next free
    // block.
    const unsigned int column = k_COLUMNS[block % 6];
    const unsigned int row = k_FIRST_ROW + (block / 6) * k_BAND_ROWS;
    std::snprintf(text, sizeof(text), "Global Difficulty: %.2f", GetDifficulty());
    renderer->AIText(column, row, white, text);
    std::snprintf(text, sizeof(text), "Car Difficulty: %.2f", m_fCarDifficulty);
    renderer->AIText(column, row + 1, white, text);
    std::snprintf(text, sizeof(text), "Race Active: %s", m_uRaceActive ? "True" : "False");
    renderer->AIText(column, row + 2, white, text);
    std::snprintf(text, sizeof(text), "Furthest Real Player Dist: %.2fm", m_fFurthestRealDistance);
    renderer->AIText(column, row + 3, white, text);
    std::snprintf(text, sizeof(text), "Last Real Player Dist: %.2fm", m_fLastRealDistance);
    renderer->AIText(column, row + 4, white, text);
    std::snprintf(text, sizeof(text), "Furthest Real Player Pos: %i", int(m_uFurthestRealPosition + 1));
    renderer->AIText(column, row + 5, white, text);
    std::snprintf(text, sizeof(text), "Furthest Real Player Valid: %s", m_pFurthestRealCar ? "Yes" : "No");
    renderer->AIText(column, row + 6, white, text);
}
