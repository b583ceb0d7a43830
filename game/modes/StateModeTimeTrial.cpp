/*
 * Decides when a car has finished a stage with an end, and maps state ids to the mode classes.
 * While the race runs, the update passes the cars of the world through one finish test, moves
 * those that pass to another controller and marks them in their stats, which keeps them out of
 * later passes. The car at index 0 also queues the finish of the mode. A restart does no car work
 * here but redirects the intro state held by the inner state machine.
 */
#include "game/modes/StateModeTimeTrial.h"

#include "game/flow/StateModeInternalRaceIntro.h"
#include "game/flow/World.h"
#include "game/modes/StateModeAirStrike.h"
#include "game/modes/StateModeAttractMode.h"
#include "game/modes/StateModeCollectCoins.h"
#include "game/modes/StateModeFreeRun.h"
#include "game/modes/StateModeOvertake.h"
#include "game/modes/StateModeGraphicsDetect.h"
#include "game/modes/StateModeRace.h"
#include "game/modes/StateModeRoadWorks.h"
#include "game/modes/StateModeSkillGates.h"
#include "game/modes/StateModeSlalom.h"
#include "game/modes/StateModeTrailer.h"
#include "game/modes/StateModeTurbo.h"
#include "game/modes/StateModeTutorial.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"

unsigned int StateModeTimeTrial::GetHasFinished(const Vehicle& car)
{
    const ServiceStats& stats = car.GetStats();
    // On a circuit the lap counter must exceed the lap count: with 3 laps, lap 3 still gives 0 and
    // lap 4 gives 1. Otherwise the car must be strictly past the line; standing exactly on it
    // gives 0.
    if (stats.IsCircuit())
        return stats.m_uLap > stats.m_uNumLaps ? 1u : 0u;
    return stats.m_fFinishLineDistance - stats.m_fDistanceAlongTrack < 0.0f ? 1u : 0u;
}

void StateModeTimeTrial::OnUpdate()
{
    StateModeBase::OnUpdate();
    if (m_uLoadPhase != PHASE_RUNNING || !g_pWorld)
        return;
    const VehicleController::eType target =
        g_pWorld->GetIsClosedSpline() ? VehicleController::TYPE_AI : VehicleController::TYPE_FINISH;
    KeCoreArray<Vehicle*>& cars = g_pWorld->GetCars();
    for (unsigned int i = 0; i < cars.GetCount(); ++i)
    {
        Vehicle& car = *cars[i];
        // A non-zero finish state skips the car, so the controller change and QueueFinish happen
        // once per car and not on each update after the line.
        if (car.GetStats().m_uFinishState != 0 || !GetHasFinished(car))
            continue;
        car.GetController().SetType(target);
        car.GetStats().SetFinishState(2);
        if (i == 0)
            QueueFinish();
    }
}

void StateModeTimeTrial::OnRestart()
{
    StateModeBase::OnRestart();
    StateBase* intro = m_inner.GetPending();
    // A pending intro takes precedence over the top state. The id test must come before the cast
    // below, because it is what shows that the state is a StateModeInternalRaceIntro.
    if (!intro || intro->m_id != 19)
        intro = m_inner.GetTop();
    if (intro && intro->m_id == 19)
        static_cast<StateModeInternalRaceIntro*>(intro)->m_uNextState = 18;
}

void RegisterModeStates()
{
    // The id is the key a mode is made by, so it must stay in step with the code that asks for it.
    StateBase::RegisterState(3, &StateBase::Make<StateModeFreeRun>);
    StateBase::RegisterState(4, &StateBase::Make<StateModeTimeTrial>);
    StateBase::RegisterState(5, &StateBase::Make<StateModeCollectCoins>);
    StateBase::RegisterState(6, &StateBase::Make<StateModeSkillGates>);
    StateBase::RegisterState(7, &StateBase::Make<StateModeTurbo>);
    StateBase::RegisterState(8, &StateBase::Make<StateModeTrailer>);
    StateBase::RegisterState(9, &StateBase::Make<StateModeRoadWorks>);
    StateBase::RegisterState(10, &StateBase::Make<StateModeSlalom>);
    StateBase::RegisterState(11, &StateBase::Make<StateModeDrift>);
    StateBase::RegisterState(12, &StateBase::Make<StateModeRace>);
    StateBase::RegisterState(13, &StateBase::Make<StateModeGraphicsDetect>);
    StateBase::RegisterState(14, &StateBase::Make<StateModeAttractMode>);
    StateBase::RegisterState(15, &StateBase::Make<StateModeTutorial>);
    StateBase::RegisterState(16, &StateBase::Make<StateModeOvertake>);
    StateBase::RegisterState(17, &StateBase::Make<StateModeAirStrike>);
}
