#pragma once

#include "game/flow/StateBase.h"

// A stack of states whose changes are requested at any time and applied
// between updates (ProcessStateChanges): a return first, then a goto, then a
// gosub. A request first applies whatever is already queued, so requests never
// overwrite each other. The machine owns every state on its stack and the
// pending one. Game thread only.
//
// A goto or gosub of an id the factory cannot make is refused with a message
// on standard error: nothing is queued, and the stack and any other request
// stay as they were.
class StateMachine
{
public:
    StateMachine();
    virtual ~StateMachine();
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    // Pending requests, the top state's update with dt, pending requests again.
    virtual void OnUpdate(float dt);
    // The top state only.
    virtual void OnRender();
    // The top state only.
    virtual void OnSetInactive(unsigned int inactive);
    // Every state from the top down.
    virtual void RenderDebug();

    // Queues a goto: the new pending state, or null (refused).
    StateBase* ReqGoto(StateID id);
    // Queues a gosub, or a goto on an empty stack: as ReqGoto.
    StateBase* ReqGosub(StateID id);
    // Queues a return: the state that will then be on top, or null.
    StateBase* ReqReturn();
    void ProcessStateChanges();
    // Exits and deletes every state, top first (no OnReturn), drops the
    // requests and deletes the pending state.
    void Flush();
    // The first state from the top down with the id; the pending state is not searched.
    StateBase* FindState(StateID id) const;

    StateBase* GetTop() const { return m_pTop; }
    StateBase* GetPending() const { return m_pPending; }
    unsigned int GetDepth() const { return m_uDepth; }

private:
    StateBase* Request(StateID id, unsigned int gosub);
    void ApplyReturn();
    void ApplyGoto();
    void ApplyGosub();

    StateBase* m_pTop;
    unsigned char m_uDepth;
    unsigned char m_bReturnRequested;
    unsigned char m_bGotoRequested;
    unsigned char m_bGosubRequested;
    StateBase* m_pPending;
};
