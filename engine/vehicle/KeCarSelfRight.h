#pragma once

#include "engine/vehicle/KeCarCustomComponent.h"

class KeCar;

struct KeCarSelfRightSetup
{
    unsigned int m_bEnabled;
};

// Turns a car lying still on its side, roof or nose back towards its wheels by
// driving its roll or pitch rate. Built with its car by the game's vehicle layer;
// game thread only. Every new component copies ms_defaultSetup.
class KeCarSelfRight final : public KeCarCustomComponent
{
public:
    typedef KeCarSelfRightSetup Setup;

    explicit KeCarSelfRight(KeCar& car);
    ~KeCarSelfRight();
    KeCarSelfRight(const KeCarSelfRight&) = delete;
    KeCarSelfRight& operator=(const KeCarSelfRight&) = delete;

    void ExposeSetup(const char* prefix, unsigned int remove, void (*callback)(void*), void* context) override;
    void UpdateVelocity(const KePhysicsTimeStep& step) override;

    static KeCarSelfRightSetup ms_defaultSetup;

    KeCarSelfRightSetup m_setup;
    KeCar& m_car;
};
