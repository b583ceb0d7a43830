#pragma once

#include "engine/ui/KeUIControlBase.h"

// Builds the children of other registered layouts' root nodes as its own
// children, once, when it is created. Templates nest at most eight deep, so a
// layout that includes itself ends. Layout type "template". Game thread.
class KeUIControlTemplate : public KeUIControlBase
{
public:
    void OnCreate(const KeUIResourceControlSetup& setup) override;
};
