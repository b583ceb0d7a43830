/*
 * Reads a canvas's vertex count and alignment from its layout, gives the renderer its mapping, and
 * turns incoming touches into canvas positions. OnCreate makes the vertices once the properties
 * are read; OnUpdate then passes on the rectangle, window size and alignment. SetTouchEvents
 * converts through the same renderer, so setup, update and touch input all meet there.
 */
#include "engine/ui/KeUIControlCanvas.h"

#include "engine/ui/KeUIResourceControlSetup.h"

#include <cstdio>

KeUIControlCanvas::KeUIControlCanvas()
    : m_pListener(nullptr), m_uAspectAlign(0), m_uVertexCount(KeUIRenderer::k_defaultVertexCount)
{
    m_pCanvas = this;
}

KeUIControlCanvas::~KeUIControlCanvas()
{
    // The base destructor detaches the children, whose canvas pointer still
    // names this canvas; clear it while the object is whole.
    RemoveFromParentInternal(1);
}

void KeUIControlCanvas::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    float windowWidth = 0.0f;
    float windowHeight = 0.0f;
    KeUIRenderer::GetApplicationWindowSize(windowWidth, windowHeight);
    // Sent on every update, so a resized window or a SetAspectAlign call takes effect at the next
    // one.
    m_renderer.SetMapping(m_rect.width, m_rect.height, windowWidth, windowHeight, m_uAspectAlign);
}

void KeUIControlCanvas::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    m_uAspectAlign = 0;
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        if (!property.m_pValue)
            continue;
        if (property.m_key.Compare("num_verts"))
        {
            // %i also takes hexadecimal, so "0x100" gives 256. Text without a number, or a
            // negative number, keeps the earlier count.
            int count = 0;
            if (std::sscanf(property.m_pValue, "%i", &count) == 1 && count >= 0)
                m_uVertexCount = unsigned(count);
        }
        else if (property.m_key.Compare("aspect_align"))
        {
            KeStringT<char> value(property.m_pValue);
            if (value.CompareCaseInsensitive("center") || value.CompareCaseInsensitive("centre"))
                m_uAspectAlign = KeUIRenderer::eAspect_Centre;
            else if (value.CompareCaseInsensitive("top"))
                m_uAspectAlign = KeUIRenderer::eAspect_Top;
            else if (value.CompareCaseInsensitive("bottom"))
                m_uAspectAlign = KeUIRenderer::eAspect_Bottom;
        }
    }
    m_renderer.CreateVerts(m_uVertexCount);
}

void KeUIControlCanvas::SetTouchEvents(const KeCoreArray<KeUITouch>& touches)
{
    // Emptied first, so the list holds the latest call's touches only. The caller's array is
    // const, hence the converted copies.
    m_touches.SetCount(0);
    if (m_touches.GetCapacity() < touches.GetCount())
        m_touches.GrowTo(touches.GetCount());
    for (const KeUITouch& touch : touches)
    {
        KeUITouch copy = touch;
        m_renderer.ConvertToAspectSpace(copy.m_fX, copy.m_fY);
        m_touches.Add(copy);
    }
}
