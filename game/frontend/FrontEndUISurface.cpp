/*
 * Draws a stage's picture as a stack of blended layers, from the control's own texture at the back
 * to a darkening at the front. The constructor sets the layer values to zero, and zero leaves a
 * layer out, so an unfilled control shows just its base picture. OnRender reads the values afresh
 * on each call and ties each layer's opacity to the control's final colour, so the stack fades as
 * one.
 */
#include "game/frontend/FrontEndUISurface.h"

#include "engine/ui/KeUIControlCanvas.h"

FrontEndUISurface::FrontEndUISurface()
    : m_bottomTexture(0), m_rightTexture(0), m_leftTexture(0), m_darkness(0.0f), m_weatherOverlay1(0),
      m_weatherOverlay2(0)
{
}

void FrontEndUISurface::OnRender()
{
    KeUIControlBase::OnRender();
    if (!m_pCanvas)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    const Colour& world = m_finalColour;
    // The colour stays the same and the alpha drops to zero, so a blend between the two changes
    // opacity without drifting towards black.
    const Colour clear(world.c[0], world.c[1], world.c[2], 0.0f);

    if (m_uTextureHash)
    {
        // The pictures' edges carry a frame the card does not want.
        const KeUIRect middle(0.1f, 0.1f, 0.8f, 0.8f);
        renderer.RenderQuad(matrix, m_rect, world, m_uTextureHash, &middle, nullptr);
    }
    const KeUIRect whole(0.0f, 0.0f, 1.0f, 1.0f);
    if (m_bottomTexture)
    {
        const Colour corners[4] = {clear, clear, world, world};
        renderer.RenderQuad(matrix, m_rect, corners, m_bottomTexture, &whole, nullptr);
    }
    // The triangles are measured from the control's origin, not its rectangle.
    const float w = m_rect.width;
    const float h = m_rect.height;
    if (m_rightTexture)
    {
        const KeVector4 points[3] = {KeVector4(w, 0.0f, 0.0f, 1.0f), KeVector4(w, h, 0.0f, 1.0f),
                                     KeVector4(w * 0.5f, h, 0.0f, 1.0f)};
        // These are the points divided by w and h, so (w * 0.5, h) samples (0.5, 1) and the
        // texture keeps the scale of a full quad.
        const float uvs[6] = {1.0f, 0.0f, 1.0f, 1.0f, 0.5f, 1.0f};
        const Colour colours[3] = {clear, world, clear};
        renderer.RenderTriangle(matrix, points, uvs, colours, m_rightTexture);
    }
    if (m_leftTexture)
    {
        const KeVector4 points[3] = {KeVector4(0.0f, 0.0f, 0.0f, 1.0f), KeVector4(w * 0.5f, h, 0.0f, 1.0f),
                                     KeVector4(0.0f, h, 0.0f, 1.0f)};
        const float uvs[6] = {0.0f, 0.0f, 0.5f, 1.0f, 0.0f, 1.0f};
        const Colour colours[3] = {clear, clear, world};
        renderer.RenderTriangle(matrix, points, uvs, colours, m_leftTexture);
    }
    if (m_weatherOverlay1)
        renderer.RenderQuad(matrix, m_rect, world, k_weatherOverlay1Texture, nullptr, nullptr);
    if (m_weatherOverlay2)
        renderer.RenderQuad(matrix, m_rect, world, k_weatherOverlay2Texture, nullptr, nullptr);
    if (m_darkness > 0.0f)
    {
        // At a control alpha of 0.5, a darkness of 0.4 gives a black layer of alpha 0.2.
        const Colour dark(0.0f, 0.0f, 0.0f, world.c[3] * m_darkness);
        renderer.RenderQuad(matrix, m_rect, dark, k_darknessTexture, nullptr, nullptr);
    }
}
