/*
 * Builds states by number from a table of maker functions and hands a state's own change requests
 * to the machine it belongs to. The libraries fill the table with RegisterState before a machine
 * asks for those states; Create then looks the id up, runs the maker and ties the new state to its
 * machine. The table has no lock, so registration and creation belong on one thread.
 */
#include "game/flow/StateBase.h"

#include "game/flow/StateMachine.h"
#include "game/flow/StateModeInternalCameraSelect.h"
#include "game/flow/StateModeInternalCountdown.h"
#include "game/flow/StateModeInternalCrash.h"
#include "game/flow/StateModeInternalDisplayMessage.h"
#include "game/flow/StateModeInternalFinish.h"
#include "game/flow/StateModeInternalRaceIntro.h"
#include "game/flow/StateModeInternalRespot.h"
#include "game/flow/StateModeInternalResults.h"

namespace
{
// Filled at start by each library's registration, read by every machine.
StateBase::MakeFunc s_makers[StateBase::k_MAX_STATE_ID + 1] = {};
}  // namespace

// The machine stays null until Create sets it, so GotoState, GosubState and ReturnState called
// from a constructor do nothing and return null.
StateBase::StateBase() : m_id(0), m_pBelow(nullptr), m_pMachine(nullptr), m_fFrameTime(0.0f)
{
}

StateBase::~StateBase() = default;

StateBase* StateBase::GotoState(StateID id)
{
    return m_pMachine ? m_pMachine->ReqGoto(id) : nullptr;
}

StateBase* StateBase::GosubState(StateID id)
{
    return m_pMachine ? m_pMachine->ReqGosub(id) : nullptr;
}

StateBase* StateBase::ReturnState()
{
    return m_pMachine ? m_pMachine->ReqReturn() : nullptr;
}

StateBase* StateBase::Create(StateID id, StateMachine* machine)
{
    // The range test must come before the table is read: the table has 38 entries, so id 38 would
    // index past its end.
    if (id == 0 || id > k_MAX_STATE_ID || !s_makers[id])
        return nullptr;
    StateBase* state = s_makers[id]();
    if (!state)
        return nullptr;
    // Set after construction: constructors cannot read them.
    state->m_pMachine = machine;
    state->m_id = id;
    return state;
}

void StateBase::RegisterState(StateID id, MakeFunc make)
{
    if (id == 0 || id > k_MAX_STATE_ID)
        return;
    s_makers[id] = make;
}

unsigned int StateBase::GetIsStateRegistered(StateID id)
{
    return id != 0 && id <= k_MAX_STATE_ID && s_makers[id] ? 1u : 0u;
}

void RegisterFlowStates()
{
    // These numbers are also written out in StateModeBase, which casts the state made for 19, 20,
    // 22 or 23 straight to its class; an id and its class must change together in both places.
    StateBase::RegisterState(18, &StateBase::Make<StateModeInternalCountdown>);
    StateBase::RegisterState(19, &StateBase::Make<StateModeInternalRaceIntro>);
    StateBase::RegisterState(20, &StateBase::Make<StateModeInternalFinish>);
    StateBase::RegisterState(21, &StateBase::Make<StateModeInternalResults>);
    StateBase::RegisterState(22, &StateBase::Make<StateModeInternalCrash>);
    StateBase::RegisterState(23, &StateBase::Make<StateModeInternalRespot>);
    StateBase::RegisterState(24, &StateBase::Make<StateModeInternalCameraSelect>);
    StateBase::RegisterState(25, &StateBase::Make<StateModeInternalDisplayMessage>);
}
