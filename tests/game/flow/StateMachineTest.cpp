/*
 * Drives the state machine through scripted requests and compares the exact order of the calls its
 * states receive. The fixture registers one recording state class under ids 1 to 5, and each
 * instance appends its calls to a shared log. TakeLog hands that log over and empties it, so each
 * comparison covers only what happened since the last one. Requests are queued first and are
 * applied by ProcessStateChanges, by OnUpdate, or by a later request that needs the slot.
 */
#include "game/flow/StateMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Every call of every recording state, as "id:call", in order.
std::vector<std::string> g_log;

// A state that logs its calls and can make one request from a chosen call.
class RecordingState : public StateBase
{
public:
    enum eHook
    {
        NONE,
        ENTER_GOTO,
        EXIT_GOSUB,
    };
    // The hook is static because the factory builds the states, so a test has no instance to
    // configure beforehand. The state whose id equals ms_hookOwner acts on it.
    static eHook ms_hook;
    static StateID ms_hookId;
    static unsigned int ms_hookOwner;

    void OnEnter() override
    {
        Log("enter");
        if (ms_hook == ENTER_GOTO && m_id == ms_hookOwner)
        {
            // Disarmed before the request is made, so the hook fires once even if the request
            // leads to further calls on states with the same id.
            ms_hook = NONE;
            GotoState(ms_hookId);
        }
    }
    void OnUpdate() override { Log("update"); }
    void OnRender() override { Log("render"); }
    void RenderDebug() override { Log("debug"); }
    void OnExit() override
    {
        Log("exit");
        if (ms_hook == EXIT_GOSUB && m_id == ms_hookOwner)
        {
            ms_hook = NONE;
            GosubState(ms_hookId);
        }
    }
    void OnReturn() override { Log("return"); }
    void OnGosub() override { Log("gosub"); }
    void OnSetInactive(unsigned int inactive) override { Log(inactive ? "inactive" : "active"); }
    // Logging the destructor shows when the machine frees a state. The StateBase part still exists
    // at this point, so m_id can be read.
    ~RecordingState() override { Log("delete"); }

private:
    void Log(const char* call) { g_log.push_back(std::to_string(m_id) + ":" + call); }
};
RecordingState::eHook RecordingState::ms_hook = RecordingState::NONE;
StateID RecordingState::ms_hookId = 0;
unsigned int RecordingState::ms_hookOwner = 0;

class StateMachineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        // The hook outlives a test, so one left armed by a test that stopped early must not reach
        // the next.
        RecordingState::ms_hook = RecordingState::NONE;
        for (StateID id = 1; id <= 5; ++id)
            StateBase::RegisterState(id, &StateBase::Make<RecordingState>);
    }
    void TearDown() override
    {
        // Registrations also outlive the test; a null maker takes the id out of use again.
        for (StateID id = 1; id <= 5; ++id)
            StateBase::RegisterState(id, nullptr);
    }
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> log;
        log.swap(g_log);
        return log;
    }
};

TEST_F(StateMachineTest, FactoryMakesOnlyRegisteredIdsInRange)
{
    StateMachine machine;
    // 0 and 6 lie just outside the registered 1 to 5, and the others probe further out, up to the
    // largest 32-bit value.
    for (StateID id : {0u, 6u, 37u, 38u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(nullptr, StateBase::Create(id, &machine));
    }
    StateBase* state = StateBase::Create(3, &machine);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(3u, state->m_id);
    EXPECT_EQ(&machine, state->m_pMachine);
    EXPECT_EQ(nullptr, state->m_pBelow);
    // This state was never put on the machine, so the caller of Create still owns it.
    delete state;
}

TEST_F(StateMachineTest, GosubOnEmptyMachineIsGotoAndReturnOfLastEmptiesIt)
{
    StateMachine machine;
    // With nothing underneath, no state receives a gosub call and the log holds only the enter.
    ASSERT_NE(nullptr, machine.ReqGosub(1));
    machine.ProcessStateChanges();
    EXPECT_EQ(1u, machine.GetDepth());
    EXPECT_EQ((std::vector<std::string>{"1:enter"}), TakeLog());
    // ReturnState answers with the state that will be uncovered, which is null for the last one.
    // The exit and delete wait for ProcessStateChanges.
    EXPECT_EQ(nullptr, machine.GetTop()->ReturnState());
    machine.ProcessStateChanges();
    EXPECT_EQ(0u, machine.GetDepth());
    EXPECT_EQ(nullptr, machine.GetTop());
    EXPECT_EQ((std::vector<std::string>{"1:exit", "1:delete"}), TakeLog());
}

TEST_F(StateMachineTest, StackCallsFollowGotoGosubAndReturn)
{
    StateMachine machine;
    machine.ReqGoto(1);
    // The queued goto is applied before the update is passed on, so state 1 logs its enter and
    // then its update, with the frame time already stored.
    machine.OnUpdate(0.5f);
    EXPECT_FLOAT_EQ(0.5f, machine.GetTop()->m_fFrameTime);
    StateBase* pushed = machine.ReqGosub(2);
    ASSERT_NE(nullptr, pushed);
    // Only entered states are found.
    EXPECT_EQ(nullptr, machine.FindState(2));
    machine.ProcessStateChanges();
    EXPECT_EQ(pushed, machine.FindState(2));
    EXPECT_EQ(2u, machine.GetDepth());
    // Rendering and the inactive call reach only the top state, while the debug rendering visits
    // the whole stack from the top down, which is why the log has "2:debug" followed by "1:debug".
    machine.OnRender();
    machine.RenderDebug();
    machine.OnSetInactive(1);
    EXPECT_EQ(machine.FindState(1), pushed->ReturnState());
    machine.ProcessStateChanges();
    // A goto replaces the top state instead of covering it, so 1 is exited and deleted before 3
    // enters and the depth stays at one.
    machine.GetTop()->GotoState(3);
    machine.ProcessStateChanges();
    EXPECT_EQ((std::vector<std::string>{"1:enter", "1:update", "1:gosub", "2:enter", "2:render", "2:debug", "1:debug",
                                        "2:inactive", "2:exit", "2:delete", "1:return", "1:exit", "1:delete",
                                        "3:enter"}),
              TakeLog());
    EXPECT_EQ(1u, machine.GetDepth());
}

TEST_F(StateMachineTest, ReturnBeatsGotoBeatsGosubAndRequestsNeverOverwrite)
{
    StateMachine machine;
    machine.ReqGoto(1);
    machine.ReqGosub(2);
    machine.ProcessStateChanges();
    TakeLog();
    // A goto queued behind a gosub first applies the gosub: nothing is lost.
    machine.ReqGosub(3);
    machine.ReqGoto(4);
    EXPECT_EQ((std::vector<std::string>{"2:gosub", "3:enter"}), TakeLog());
    // A return queued after the goto: the goto is applied when the return is asked for.
    machine.ReqReturn();
    EXPECT_EQ((std::vector<std::string>{"3:exit", "3:delete", "4:enter"}), TakeLog());
    // Only now does the return itself run: it removes 4, which had replaced 3, and resumes 2,
    // leaving 1 and 2 on the stack.
    machine.ProcessStateChanges();
    EXPECT_EQ((std::vector<std::string>{"4:exit", "4:delete", "2:return"}), TakeLog());
    EXPECT_EQ(2u, machine.GetDepth());
}

TEST_F(StateMachineTest, RequestsFromEnterAndExitApplyInTheSamePass)
{
    StateMachine machine;
    RecordingState::ms_hook = RecordingState::ENTER_GOTO;
    RecordingState::ms_hookOwner = 1;
    RecordingState::ms_hookId = 2;
    machine.ReqGoto(1);
    // State 1 asks for 2 while it is being entered. One call carries on until that request has
    // been applied too, so both states appear in the log.
    machine.ProcessStateChanges();
    EXPECT_EQ((std::vector<std::string>{"1:enter", "1:exit", "1:delete", "2:enter"}), TakeLog());
    RecordingState::ms_hook = RecordingState::EXIT_GOSUB;
    RecordingState::ms_hookOwner = 2;
    RecordingState::ms_hookId = 4;
    machine.ReqGoto(3);
    machine.ProcessStateChanges();
    // The gosub asked for while 2 exits does not displace the goto in progress: 3 enters first and
    // is then covered by 4, giving a depth of two.
    EXPECT_EQ((std::vector<std::string>{"2:exit", "2:delete", "3:enter", "3:gosub", "4:enter"}), TakeLog());
    EXPECT_EQ(2u, machine.GetDepth());
}

TEST_F(StateMachineTest, FlushExitsTopDownWithoutReturnAndDropsPending)
{
    StateMachine machine;
    machine.ReqGoto(1);
    machine.ReqGosub(2);
    machine.ProcessStateChanges();
    TakeLog();
    // Queued, not yet applied: a pending state that Flush deletes unentered.
    machine.ReqGosub(3);
    machine.Flush();
    // State 1 is uncovered when 2 goes but logs no return, and 3 logs a delete with neither enter
    // nor exit.
    EXPECT_EQ((std::vector<std::string>{"2:exit", "2:delete", "1:exit", "1:delete", "3:delete"}), TakeLog());
    EXPECT_EQ(0u, machine.GetDepth());
    EXPECT_EQ(nullptr, machine.GetPending());
    machine.ProcessStateChanges();
    EXPECT_TRUE(TakeLog().empty());
}

// An id the factory cannot make is refused whole: nothing queued, nothing
// on the stack disturbed, an earlier request still applied.
TEST_F(StateMachineTest, UnknownIdIsRefusedAndLeavesStackAndRequests)
{
    StateMachine machine;
    machine.ReqGoto(1);
    machine.ProcessStateChanges();
    // Left queued on purpose, so the refused ids below are tried while a good request is waiting.
    machine.ReqGosub(2);
    for (StateID id : {0u, 6u, 38u})
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(nullptr, machine.ReqGoto(id));
        EXPECT_EQ(nullptr, machine.GetTop()->GosubState(id));
    }
    machine.ProcessStateChanges();
    EXPECT_EQ(2u, machine.GetDepth());
    EXPECT_EQ(2u, machine.GetTop()->m_id);
    // The m_pBelow link shows that 2 was pushed over 1 and did not replace it.
    EXPECT_EQ(1u, machine.GetTop()->m_pBelow->m_id);
}
}  // namespace
