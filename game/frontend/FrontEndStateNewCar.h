#pragma once

#include "game/frontend/FrontEndStateBase.h"

// The new-car screen (menu state 32): the cars a race has just made
// available, one after another, in the large car preview with their name,
// class and figures. Every event, back included, first presents the next car
// still marked new; the screen leaves only once every car has been shown.
// Without its layout it toasts each marked car and returns at once.
//
// Created by the state factory, owned by the menu machine; game thread.
class FrontEndStateNewCar : public FrontEndStateBase
{
public:
    FrontEndStateNewCar();
    ~FrontEndStateNewCar() override;

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    void OnReturn() override;
    void OnGosub() override;
    void AnimateOut(eStateEvent event) override;
    unsigned int GetTitleIconHash() const override;

    virtual void CommonInit();
    virtual void CommonExit();
    virtual unsigned int GetTitleHash() const;

    // The first car of the table whose stored distance is below 0; 0 for none.
    static unsigned int GetUnlockedCarHash();
    // Shows that car and clears its new mark.
    void LoadNewCar(unsigned int carHash);
    void UpdateCarInfo();

    unsigned int GetActive() const { return m_bActive; }
    const AnimState& GetCentreFade() const { return m_centreFade; }

private:
    AnimState m_centreFade;
    KeUIControlBase* m_pCarImage;
    unsigned int m_bActive;
    unsigned int m_bLoadingLatch;
};
