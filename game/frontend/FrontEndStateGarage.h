#pragma once

#include "engine/core/KeStringT.h"
#include "game/frontend/FrontEndStateBase.h"
#include "game/frontend/FrontEndUITuning.h"

class KeUIControlButton;
class Vehicle;
struct VehicleSetup;

// The garage (menu state 31): the player steps through every car of the car
// table in the large car preview, reads the shown car's figures, tunes it in
// the tuning panel and, when the car is available, makes it the current car
// with next. A car asked for with the car buttons becomes the shown car only
// once the preview has loaded it. The championship's car choice derives from
// it through the virtual operations below.
//
// Created by the state factory, owned by the menu machine; game thread. Every
// control of the layout is optional.
class FrontEndStateGarage : public FrontEndStateBase, public FrontEndUITuning::Listener
{
public:
    // Slide offsets of the two panels (canvas units).
    static constexpr float k_LEFT_OFF = -1300.0f;
    static constexpr float k_RIGHT_OFF = 1300.0f;
    // The progress flag of the one-time garage tip.
    static constexpr unsigned int k_TIP_SHOWN_FLAG = 0x10000000u;

    FrontEndStateGarage();

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    void OnReturn() override;
    void OnGosub() override;
    void AnimateOut(eStateEvent event) override;
    void OnUpdateCoins() override;
    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash) override;
    unsigned int GetTitleIconHash() const override;

    // Work shared by entering and returning.
    virtual void CommonInit();
    // Work shared by leaving and being covered: preview off, a save asked for.
    virtual void CommonExit();
    void OnTuningValueChanged(FrontEndUITuning* panel, const VehicleSetup& setup) override;
    void GetVehicleInfo(float& ioTopSpeedMph, float& ioFrontRestHeight, float& ioRearRestHeight) const override;
    // 1: the default exits push their screen over this one instead of replacing it.
    virtual unsigned int GetIsFlowState() const { return 0; }
    // The screen next pushes; 0 returns instead.
    virtual StateID GetNextState() { return 0; }
    virtual unsigned int GetTitleHash() const;
    // 0 while the championship standings are on the stack.
    virtual unsigned int GetCanSelectVehicle() const;

    // Shows a setup for the shown car: preview, tuning panel, name, lock, texts.
    void InitFromSetup(const VehicleSetup& setup);
    // Asks the preview for the previous (below 0) or next (above 0) car of
    // the table, wrapping round; 0 or a one-car table does nothing.
    void ChangeCar(int direction);
    void EnableSelectCarButtons(unsigned int enable);

    // The shown car's texts from the car preview (every frame).
    static void UpdateCarInfo();
    // The combined figures text into stats and, when given, the single lines;
    // CAR_STATS, CAR_DISTANCE, CAR_POWER and CAR_WEIGHT follow.
    static void GetStatsString(const Vehicle* vehicle, KeStringT<unsigned short>& stats,
                               KeStringT<unsigned short>* power, KeStringT<unsigned short>* distance,
                               KeStringT<unsigned short>* weight);
    // Power to the nearest 10 (halves up) and mass down to a multiple of 10.
    static unsigned int RoundPower(float power);
    static unsigned int RoundWeight(float mass);

    unsigned int GetShownCar() const { return m_uShownCar; }
    unsigned int GetLocked() const { return m_bLocked; }
    FrontEndUITuning* GetTuning() const { return m_pTuning; }
    KeUIControlBase* GetLockedMarker() const { return m_pLocked; }
    KeUIControlBase* GetPrevCarButton() const { return m_pPrevCar; }
    KeUIControlBase* GetNextCarButton() const { return m_pNextCar; }
    KeUIControlButton* GetDefaultsButton() const { return m_pDefaults; }

protected:
    AnimState m_leftSlide;
    AnimState m_rightSlide;
    KeUIControlBase* m_pPrevCar;
    KeUIControlBase* m_pNextCar;
    KeUIControlBase* m_pCarImage;
    KeUIControlBase* m_pLocked;
    KeUIControlButton* m_pDefaults;
    FrontEndUITuning* m_pTuning;
    unsigned int m_uShownCar;
    unsigned int m_bRefreshPending;
    unsigned int m_bLocked;
};
