#pragma once

#include "engine/core/KeStringT.h"
#include "game/frontend/FrontEndStateBase.h"

// The common base of the championship's screens (the new championship and the
// standings): two sliding panels, a restart button that abandons the
// championship under way once confirmed, and the animated exit split into a
// next and a back handler. The header's screens are pushed over it.
//
// Created by the state factory, owned by the menu machine; game thread.
class FrontEndStateChampBase : public FrontEndStateBase
{
public:
    static constexpr float k_LEFT_OFF = -740.0f;
    static constexpr float k_RIGHT_OFF = 1380.0f;

    explicit FrontEndStateChampBase(const char* layout);

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    void OnReturn() override;
    void OnGosub() override;
    void AnimateOut(eStateEvent event) override;
    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash) override;

    // The exit after next.
    virtual void OnAnimatedOut() = 0;
    // The exit after back: returns.
    virtual void OnBackAnimatedOut() { ReturnState(); }
    virtual void CommonInit() {}
    virtual void CommonExit() {}

    // Both panels slide in again; CommonInit follows.
    void Init();
    void AnimateInChannel(unsigned int channel);
    void AnimateOutChannel(unsigned int channel);
    // The restart confirmation's answer (context: the state).
    static void OnRestart(void* context, int button);

    // A championship is under way: started, a stage posted, not finished.
    static unsigned int GetChampionshipUnderWay();
    unsigned int GetRestart() const { return m_bRestart; }

protected:
    AnimState m_channels[2];
    KeStringT<char> m_layout;
    unsigned int m_bRestart;
};
