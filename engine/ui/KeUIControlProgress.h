/*
 * Declares a control that keeps one bar rectangle, two colours, 32-bit ids for its pieces and a
 * fill ratio as public state, which its create, update and render overrides share.
 */
#pragma once

#include "engine/ui/KeUIControlBase.h"

// A bar filled to a value of the UI manager's value table (0 empty, 1 full).
// Layout type "progress". Game thread.
class KeUIControlProgress : public KeUIControlBase
{
public:
    static constexpr unsigned int k_defaultLeft = 0xdfcec764u;
    static constexpr unsigned int k_defaultRight = 0x1f4f5123u;
    static constexpr unsigned int k_defaultCentre = 0xf96bfb70u;
    static constexpr unsigned int k_defaultFill = 0x3c231c70u;
    static constexpr unsigned int k_defaultLeftFill = 0x8274919cu;
    static constexpr unsigned int k_defaultRightFill = 0xd28e9bf5u;

    // The plain integer and float members have no initialisers in the class, so the constructor
    // must give each a value before an override reads it.
    KeUIControlProgress();

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;

    KeUIRect m_bar;
    Colour m_barColour;
    Colour m_fillColour;
    unsigned int m_uLeftWidth;
    unsigned int m_uRightWidth;
    unsigned int m_uLeft;
    unsigned int m_uRight;
    unsigned int m_uCentre;
    unsigned int m_uFill;
    unsigned int m_uLeftFill;
    unsigned int m_uRightFill;
    unsigned int m_uValueId;
    float m_fRatio;
};
