/*
 * Blends four corner colours over the control's rectangle. OnCreate reads them from the layout,
 * OnUpdate tints them into m_finalCorners, and OnRender draws those, leaving m_corners unchanged
 * from frame to frame.
 */
#include "engine/ui/KeUIControlGouraud.h"

#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIResourceControlSetup.h"

KeUIControlGouraud::KeUIControlGouraud()
{
    for (unsigned int i = 0; i < 4; ++i)
        m_corners[i] = m_finalCorners[i] = Colour(1.0f, 1.0f, 1.0f, 1.0f);
}

void KeUIControlGouraud::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    static const char* const k_corners[4] = {"tl", "tr", "bl", "br"};
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        // Sets all four corners. Properties apply in layout order, so a "c" placed after "tl"
        // replaces it.
        if (property.m_key.Compare("c"))
        {
            for (Colour& corner : m_corners)
                ConvertColour(corner, property.m_pValue);
        }
        for (unsigned int k = 0; k < 4; ++k)
        {
            if (property.m_key.Compare(k_corners[k]))
                ConvertColour(m_corners[k], property.m_pValue);
        }
    }
}

void KeUIControlGouraud::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    for (unsigned int k = 0; k < 4; ++k)
    {
        m_finalCorners[k] = m_corners[k];
        if (!m_pParent)
            continue;
        // A corner value of 1 under a parent at 0.5 and an own final colour of 0.5 becomes 0.25.
        // Without a parent the corners go out untinted.
        for (unsigned int c = 0; c < 4; ++c)
            m_finalCorners[k].c[c] *= m_pParent->m_finalColour.c[c] * m_finalColour.c[c];
    }
}

void KeUIControlGouraud::OnRender()
{
    KeUIControlBase::OnRender();
    if (m_pCanvas)
        m_pCanvas->GetRenderer().RenderQuad(GetWorldMatrix(), m_rect, m_finalCorners, nullptr);
}
