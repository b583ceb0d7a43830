#pragma once

class StateMachine;

// A state number: 1 to 37 name the game's states (1 front end, 2 developer
// front end, 3 to 17 race modes, 18 to 25 race-flow states, 26 to 37 menu
// screens); 0 and numbers above 37 name none.
typedef unsigned int StateID;

// The base of every state of the game's three machines (the game, a race
// mode's inner machine, the front end's menus). A state is created by its
// machine through the factory (Create), entered when the machine applies the
// request, updated and rendered while it is on top, and deleted when it leaves
// the stack. Game thread only.
//
// The factory spans libraries: each library that holds states registers its
// makers once at start (RegisterState), so that the game flow needs to link
// none of the libraries whose states it runs.
class StateBase
{
public:
    typedef StateBase* (*MakeFunc)();

    static const StateID k_MAX_STATE_ID = 37;

    StateBase();
    virtual ~StateBase();
    StateBase(const StateBase&) = delete;
    StateBase& operator=(const StateBase&) = delete;

    virtual void OnEnter() {}
    // Reads the frame time the machine stored just before the call.
    virtual void OnUpdate() {}
    virtual void OnRender() {}
    virtual void RenderDebug() {}
    virtual void OnExit() {}
    // Back on top after the state above it returned.
    virtual void OnReturn() {}
    // Another state was pushed over this one.
    virtual void OnGosub() {}
    virtual void OnSetInactive(unsigned int) {}
    virtual unsigned int OnGetEscapeWillQuitApp() const { return 0; }

    // Replaces this state on its machine (queued): the new, pending state,
    // or null when no state of that id can be made.
    StateBase* GotoState(StateID id);
    // Pushes a state over this one (queued); as GotoState.
    StateBase* GosubState(StateID id);
    // Pops this state (queued): the state that will then be on top, or null.
    StateBase* ReturnState();

    // A new state of the id, owned by machine, with its id and machine set;
    // null for an id outside 1 to 37 or one no library registered.
    static StateBase* Create(StateID id, StateMachine* machine);
    // make builds the class of id; a second registration replaces the first,
    // null unregisters. Ids outside 1 to 37 are ignored.
    static void RegisterState(StateID id, MakeFunc make);
    static unsigned int GetIsStateRegistered(StateID id);

    // A maker for RegisterState.
    template <class T>
    static StateBase* Make()
    {
        return new T();
    }

    StateID m_id;
    StateBase* m_pBelow;
    StateMachine* m_pMachine;
    float m_fFrameTime;
};

// The states the game flow itself holds: the race-flow states 18 to 25.
void RegisterFlowStates();
