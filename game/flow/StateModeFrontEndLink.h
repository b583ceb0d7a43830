#pragma once

// What a race mode hands the front end's host state (state 1) when it quits:
// why the front end starts again (1 back to the stage choice, 2 straight on
// to the next stage, 3 the main menu, 4 graphics detection done, 5 tutorial
// done). The host state lives in a library above the race flow, so the mode
// reaches it through this interface.
class StateModeFrontEndLink
{
public:
    virtual ~StateModeFrontEndLink() = default;
    virtual void SetStartReason(unsigned int reason) = 0;
};
