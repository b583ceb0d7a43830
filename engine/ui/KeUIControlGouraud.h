#pragma once

#include "engine/ui/KeUIControlBase.h"

// One untextured quad with four corner colours. Layout type "gouraud". Game thread.
class KeUIControlGouraud : public KeUIControlBase
{
public:
    KeUIControlGouraud();

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;

    Colour m_corners[4];        // top-left, top-right, bottom-left, bottom-right
    Colour m_finalCorners[4];
};
