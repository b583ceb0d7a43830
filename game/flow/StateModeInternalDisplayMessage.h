#pragma once

#include "game/flow/StateBase.h"

class StateModeBase;

// Race-flow state 25: a one-time modal message before the countdown; goes
// on to the countdown once the player has dismissed it.
class StateModeInternalDisplayMessage : public StateBase
{
public:
    void OnEnter() override;
    void OnUpdate() override;

    StateModeBase* m_pMode = nullptr;
    unsigned int m_uTitleId = 0x23851F13u;
    unsigned int m_uTextId = 0xBBE16204u;
    unsigned int m_uIconId = 0xF913C3B9u;
};
