#pragma once

#include "engine/ui/KeUIControlBase.h"

// Several panels tint their rows, titles and frames with the colour of the
// control they sit in, so that a fading screen fades them too. A panel may be
// the root of its own tree (a screen builds it alone and attaches it later);
// it then uses its own world colour rather than reading a parent it lacks.
class FrontEndUIParentColour
{
public:
    static const KeUIControlBase::Colour& Get(const KeUIControlBase& control)
    {
        return control.m_pParent ? control.m_pParent->m_finalColour : control.m_finalColour;
    }
};
