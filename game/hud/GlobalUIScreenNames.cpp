/*
 * Holds the front end's animation time as an exposed variable and returns its current value.
 */
#include "game/hud/GlobalUIScreenNames.h"

#include "engine/app/KeExposedVarsF32Variable.h"

namespace
{
KeExposedVarsF32Variable s_animateTime("Game/FrontEnd/Global/AnimateTime", 0.2f, 0.0f, 10.0f, 0.01f);
}

float GlobalUIScreenNames::GetAnimateTime()
{
    return s_animateTime.m_value;
}
