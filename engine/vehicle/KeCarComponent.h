#pragma once

#include "engine/core/KeStringT.h"

// Named part of a car (wheel, suspension, driveline and its components,
// aerodynamics). UpdateSetup re-reads the part's setup record, Reset returns it to
// its starting state. Owned by the car or trailer; game thread only.
class KeCarComponent
{
public:
    explicit KeCarComponent(const char* name) : m_name(name) {}
    virtual ~KeCarComponent() = default;
    virtual void UpdateSetup() {}
    virtual void Reset() {}
    virtual void OnRenderDebug() const {}

    const char* GetName() const { return m_name.GetText(); }

    KeStringT<char> m_name;
};
