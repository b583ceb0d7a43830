/*
 * Keeps a stack of states linked through m_pBelow and changes it through queued requests. Each
 * request creates its state at once but leaves it in m_pPending; ProcessStateChanges then runs the
 * exit and enter calls, before and after the top state's update. Because a new request first
 * applies the one already queued, a state that makes two requests in one update can leave the
 * stack during the second.
 */
#include "game/flow/StateMachine.h"

#include <cstdio>

StateMachine::StateMachine()
    : m_pTop(nullptr), m_uDepth(0), m_bReturnRequested(0), m_bGotoRequested(0), m_bGosubRequested(0),
      m_pPending(nullptr)
{
}

StateMachine::~StateMachine()
{
    Flush();
}

void StateMachine::OnUpdate(float dt)
{
    // Applied before the update so that a state queued since the last frame is entered before it
    // is updated, and again afterwards so that OnRender already sees what the update asked for.
    ProcessStateChanges();
    if (m_pTop)
    {
        m_pTop->m_fFrameTime = dt;
        m_pTop->OnUpdate();
    }
    ProcessStateChanges();
}

void StateMachine::OnRender()
{
    if (m_pTop)
        m_pTop->OnRender();
}

void StateMachine::OnSetInactive(unsigned int inactive)
{
    if (m_pTop)
        m_pTop->OnSetInactive(inactive);
}

void StateMachine::RenderDebug()
{
    for (StateBase* state = m_pTop; state; state = state->m_pBelow)
        state->RenderDebug();
}

StateBase* StateMachine::ReqGoto(StateID id)
{
    return Request(id, 0);
}

StateBase* StateMachine::ReqGosub(StateID id)
{
    return Request(id, 1);
}

StateBase* StateMachine::Request(StateID id, unsigned int gosub)
{
    // There is a single pending slot. Without this call a second request would overwrite the first
    // one's state and leak it.
    ProcessStateChanges();
    StateBase* state = StateBase::Create(id, this);
    if (!state)
    {
        // A request with no state behind it would later enter nothing and
        // leave the machine half changed; refusing it keeps the stack whole.
        std::fprintf(stderr, "StateMachine: no state %u can be made; the %s is refused\n", id,
                     gosub ? "gosub" : "goto");
        return nullptr;
    }
    m_pPending = state;
    // On an empty stack there is no state to push over, so the gosub is queued as a goto.
    if (gosub && m_pTop)
        m_bGosubRequested = 1;
    else
        m_bGotoRequested = 1;
    return state;
}

StateBase* StateMachine::ReqReturn()
{
    ProcessStateChanges();
    m_bReturnRequested = 1;
    // The return is only queued, so the top is still in place and the state below can be read from
    // it.
    return m_pTop ? m_pTop->m_pBelow : nullptr;
}

void StateMachine::ProcessStateChanges()
{
    for (;;)
    {
        // Goes round again because OnExit, OnEnter, OnReturn and OnGosub may queue further
        // changes. Each Apply method clears its flag before calling a state, so a request made in
        // such a call is kept for the next round.
        if (m_bReturnRequested)
            ApplyReturn();
        else if (m_bGotoRequested)
            ApplyGoto();
        else if (m_bGosubRequested)
            ApplyGosub();
        else
            return;
    }
}

void StateMachine::ApplyReturn()
{
    m_bReturnRequested = 0;
    StateBase* top = m_pTop;
    if (!top)
        return;
    top->OnExit();
    m_pTop = top->m_pBelow;
    delete top;
    --m_uDepth;
    if (m_pTop)
        m_pTop->OnReturn();
}

void StateMachine::ApplyGoto()
{
    m_bGotoRequested = 0;
    StateBase* next = m_pPending;
    m_pPending = nullptr;
    if (StateBase* top = m_pTop)
    {
        // The state below takes no part in a goto: with B on top of A, a goto to C leaves C on top
        // of A, and A gets no OnReturn.
        top->OnExit();
        m_pTop = top->m_pBelow;
        delete top;
        --m_uDepth;
    }
    if (!next)
        return;
    next->m_pBelow = m_pTop;
    m_pTop = next;
    ++m_uDepth;
    next->OnEnter();
}

void StateMachine::ApplyGosub()
{
    m_bGosubRequested = 0;
    StateBase* next = m_pPending;
    m_pPending = nullptr;
    if (!next)
        return;
    if (m_pTop)
        m_pTop->OnGosub();
    next->m_pBelow = m_pTop;
    m_pTop = next;
    ++m_uDepth;
    next->OnEnter();
}

void StateMachine::Flush()
{
    while (StateBase* top = m_pTop)
    {
        top->OnExit();
        m_pTop = top->m_pBelow;
        delete top;
        --m_uDepth;
    }
    m_bReturnRequested = 0;
    m_bGotoRequested = 0;
    m_bGosubRequested = 0;
    // A pending state was created but never entered, so it is deleted without OnExit.
    delete m_pPending;
    m_pPending = nullptr;
}

StateBase* StateMachine::FindState(StateID id) const
{
    for (StateBase* state = m_pTop; state; state = state->m_pBelow)
    {
        if (state->m_id == id)
            return state;
    }
    return nullptr;
}
