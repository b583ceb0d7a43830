#pragma once

#include "engine/core/KeStringT.h"

// One detail of an analytics event.
struct KeEventPair
{
    KeStringT<char> m_key;
    KeStringT<char> m_value;
};
