/*
 * Draws a framed panel in layers: background quad, optional title bar with text and icon, then
 * four bevelled border strips on top. OnCreate resets the settings, lets the base read the layout
 * node, then applies the node's own properties; OnRender only reads the results. Two alphas are at
 * work: the background and the bar's shading follow the form's final colour times
 * m_backgroundAlpha, while the title text and border follow GetFrameColour.
 */
#include "game/frontend/FrontEndUIForm.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"
#include "engine/ui/KeUIResourceFont.h"
#include "game/frontend/FrontEndUIParentColour.h"

#include <cstdio>

FrontEndUIForm::FrontEndUIForm()
    : m_borderSize(2.0f), m_titleSize(80.0f), m_forceTitle(0), m_titleIconHash(0), m_tile(0.0f),
      m_backgroundAlpha(1.0f), m_expandBorder(0)
{
}

void FrontEndUIForm::OnCreate(const KeUIResourceControlSetup& setup)
{
    // Repeats the constructor's values because the properties below only overwrite what the node
    // names; a second OnCreate on the same object would otherwise keep settings from the first.
    m_borderSize = 2.0f;
    m_titleSize = 80.0f;
    m_forceTitle = 0;
    m_titleIconHash = 0;
    m_tile = 0.0f;
    m_backgroundAlpha = 1.0f;
    m_expandBorder = 0;
    KeUIControlBase::OnCreate(setup);
    // Every form looks the same whatever texture or font the node names.
    m_uTextureHash = k_backgroundTexture;
    // Only a default: a "fontoverride" property in the loop replaces it, while no property there
    // replaces the texture.
    m_uFontHash = k_defaultFont;
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        const char* value = property.m_pValue;
        int n = 0;
        // Numbers are parsed into these temporaries, so a value that fails to parse leaves the
        // field at its default. For "bga" the scale is 0 to 255: 51 gives 0.2, -5 gives 0 and 300
        // gives 1.
        float f = 0.0f;
        // A non-zero Compare means the names match. The two hash properties come before the null
        // check, so HashValue is also called with a null value.
        if (property.m_key.Compare("iconid"))
            m_titleIconHash = HashValue(value);
        else if (property.m_key.Compare("fontoverride"))
            m_uFontHash = HashValue(value);
        else if (!value)
            continue;
        else if (property.m_key.Compare("bordersize") && std::sscanf(value, "%f", &f) == 1)
            m_borderSize = f;
        else if (property.m_key.Compare("titlesize") && std::sscanf(value, "%f", &f) == 1)
            m_titleSize = f;
        else if (property.m_key.Compare("forcetitle") && std::sscanf(value, "%i", &n) == 1)
            m_forceTitle = unsigned(n);
        else if (property.m_key.Compare("tile") && std::sscanf(value, "%f", &f) == 1)
            m_tile = f;
        else if (property.m_key.Compare("bga") && std::sscanf(value, "%i", &n) == 1)
            m_backgroundAlpha = n <= 0 ? 0.0f : (n >= 255 ? 1.0f : float(n) / 255.0f);
        else if (property.m_key.Compare("expandborder") && std::sscanf(value, "%i", &n) == 1)
            m_expandBorder = unsigned(n);
    }
    // Added after the loop with |= so that the alignment bits already in m_uTextAlign stay.
    m_uTextAlign |= KeUIFontString::eFlag_ShrinkToFit | KeUIFontString::eFlag_NoWrap | KeUIFontString::eFlag_NoShorten;
}

// For a 400x200 control, tile 1 and a 256x128 texture, u is 400 / 256 = 1.5625 and v is 2 * 0.5 *
// 1.5625 = 1.5625, so the texels keep their shape. Tile 2 doubles both.
KeUIRect FrontEndUIForm::TiledUV(const KeUIRect& rect, float tile, unsigned int textureWidth,
                                 unsigned int textureHeight)
{
    // Guards the two divisions below; the whole texture is then shown once.
    if (textureWidth == 0 || rect.width == 0.0f)
        return KeUIRect(0.0f, 0.0f, 1.0f, 1.0f);
    // Integer division: 512x256 gives 2 and 300x200 gives 1.
    const unsigned int k = textureHeight ? textureWidth / textureHeight : 0u;
    const float u = rect.width * tile / float(textureWidth);
    return KeUIRect(0.0f, 0.0f, u, float(k) * (rect.height / rect.width) * u);
}

const KeUIControlBase::Colour& FrontEndUIForm::GetFrameColour() const
{
    return FrontEndUIParentColour::Get(*this);
}

void FrontEndUIForm::OnRender()
{
    KeUIControlBase::OnRender();
    if (!m_pCanvas || !g_pKeUIManager)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    const float x = m_rect.x;
    const float y = m_rect.y;
    const float w = m_rect.width;
    const float h = m_rect.height;
    const float b = m_borderSize;
    const float T = m_titleSize;
    Colour background = m_finalColour;
    // Scales a copy, so m_finalColour stays intact. The title bar's shading is derived from this
    // alpha too: with a final alpha of 1 and m_backgroundAlpha 0.5 the bar is drawn at 0.15.
    background.c[3] *= m_backgroundAlpha;

    // Held until the method returns, because the texture entries and the font found below are used
    // through pointers into the manager's resources.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(m_uTextureHash);
    // Without an entry neither branch draws a background, but the title and border still follow.
    if (entry && m_tile <= 0.0f)
        renderer.RenderQuad(matrix, m_rect, background, m_uTextureHash, nullptr, nullptr);
    else if (entry)
    {
        // Tiling repeats the whole texture, not the entry's rectangle within it.
        const unsigned int tw = entry->m_texture ? entry->m_texture->GetWidth() : entry->m_uWidth;
        const unsigned int th = entry->m_texture ? entry->m_texture->GetHeight() : entry->m_uHeight;
        const KeUIRect uv = TiledUV(m_rect, m_tile, tw, th);
        renderer.RenderQuad(matrix, m_rect, background, m_uTextureHash, &uv, nullptr);
    }

    // Only the alpha of this colour is used below; the text is white and the border black to white
    // whatever the form's tint.
    const Colour& frame = GetFrameColour();
    const KeStringT<unsigned short> title(g_pKeUIManager->GetString(m_uTextId));
    if (title.GetLength() || m_forceTitle)
    {
        KeUIRect bar(x, y, w, T);
        // With the border inside the control the bar is inset to clear it: width 300 and border 2
        // give a bar 296 wide. An expanded border lies outside, so the bar keeps the full width.
        if (!m_expandBorder)
            bar = KeUIRect(x + b, y + b, w - 2.0f * b, T);
        renderer.RenderQuad(matrix, bar, Colour(0.0f, 0.0f, 0.0f, 0.3f * background.c[3]), nullptr);
        // A darker line one unit high closes the bar at its bottom edge, inside its height.
        renderer.RenderQuad(matrix, KeUIRect(bar.x, bar.y + T - 1.0f, bar.width, 1.0f),
                            Colour(0.0f, 0.0f, 0.0f, 0.45f * background.c[3]), nullptr);
        const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash);
        if (title.GetLength() && font)
        {
            m_titleString.Update(font, matrix, title, float(font->m_uEmSize), bar, m_uTextAlign, 0.0f, 1, nullptr);
            renderer.RenderFont(m_titleString, Colour(1.0f, 1.0f, 1.0f, frame.c[3]), 0);
        }
        if (m_titleIconHash)
        {
            const KeUIManager::TextureEntry* icon = g_pKeUIManager->GetTexture(m_titleIconHash);
            // The icon keeps its shape at the bar's height: 128x64 with a title size of 80 is
            // drawn 160 wide. A missing entry or a zero height counts as square.
            const float aspect = icon && icon->m_uHeight ? float(icon->m_uWidth) / float(icon->m_uHeight) : 1.0f;
            // The icon fades out to the right whatever the form's colour.
            const Colour opaque(1.0f, 1.0f, 1.0f, 1.0f);
            const Colour clear(1.0f, 1.0f, 1.0f, 0.0f);
            // Corners 0 and 2 are the left pair, 1 and 3 the right pair; the border strips below
            // use the same order.
            const Colour corners[4] = {opaque, clear, opaque, clear};
            renderer.RenderQuad(matrix, KeUIRect(bar.x + 1.0f, bar.y + 1.0f, aspect * T, T - 1.0f), corners,
                                m_titleIconHash, nullptr, nullptr);
        }
    }

    const Colour D(0.0f, 0.0f, 0.0f, frame.c[3]);
    const Colour L(1.0f, 1.0f, 1.0f, frame.c[3]);
    struct Strip
    {
        KeUIRect inside;
        KeUIRect outside;
        Colour corners[4];
    };
    // For a rect (10, 10, 100, 50) and border 2, the left strip is (10, 10, 2, 50) inside or (8,
    // 8, 2, 54) outside. Outside, the vertical strips are lengthened to fill the corners; inside,
    // the horizontal strips are drawn later and cover the overlap. Opposite sides have reversed
    // gradients, which makes the bevel.
    const Strip strips[4] = {
        {KeUIRect(x, y, b, h), KeUIRect(x - b, y - b, b, h + 2.0f * b), {D, D, L, L}},
        {KeUIRect(x + w - b, y, b, h), KeUIRect(x + w, y - b, b, h + 2.0f * b), {L, L, D, D}},
        {KeUIRect(x, y, w, b), KeUIRect(x, y - b, w, b), {D, L, D, L}},
        {KeUIRect(x, y + h - b, w, b), KeUIRect(x, y + h, w, b), {L, D, L, D}},
    };
    for (const Strip& strip : strips)
        renderer.RenderQuad(matrix, m_expandBorder ? strip.outside : strip.inside, strip.corners, nullptr);
}
