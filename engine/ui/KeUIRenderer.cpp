/*
 * Turns quads, triangles and glyphs given in canvas units into clip-space vertices inside one
 * runtime primitive, which RenderThreadRender later draws. CreateVerts has to run first, because
 * without the primitive Reserve refuses every draw; SetMapping sets the scales and offsets that
 * ToClipX and ToClipY apply. The RenderQuad overloads funnel into RenderQuadTex and RenderTriangle
 * goes through RenderTriTex, while RenderFont writes its glyphs itself. Each of the three writers
 * follows the same path: drop what cannot be seen, pick a material, reserve room, then fill
 * vertices and indices. A draw that fails a step is dropped silently.
 */
#include "engine/ui/KeUIRenderer.h"

#include "engine/app/KeApp.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/ui/KeUIFontString.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIRendererMaterial.h"

namespace
{
typedef KeRenderRuntimePrimitive::Packet Window;
constexpr unsigned int k_triangleList = 2;

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Splits the packed word into bytes with alpha in the top one, the same byte PacksToNoAlpha tests,
// so the early-outs agree with what is written to the vertices.
KeCoreColourU8 Pack(const KeUIRenderer::Colour& colour)
{
    const unsigned int all = colour.GetAll();
    return KeCoreColourU8((unsigned char)(all & 255u), (unsigned char)((all >> 8) & 255u),
                          (unsigned char)((all >> 16) & 255u), (unsigned char)(all >> 24));
}

// What the GPU is given is the packed byte, so an alpha below 1/255 is an
// alpha of 0 there: every UI shader multiplies by it and blends source alpha
// over one minus source alpha, so such a draw leaves every pixel as it was.
// Panels fading in from a hair above 0 would otherwise be shaded in full.
bool PacksToNoAlpha(const KeUIRenderer::Colour& colour)
{
    return (colour.GetAll() >> 24) == 0u;
}

// A device that samples at pixel centres (its 2-D quads go unshifted) would
// see a canvas moved by half a unit lose its rightmost column: a full-screen
// cover would leave a strip of what lies under it.
float HalfUnit()
{
    // Without a render manager the answer is 0.5. SetMapping asks again, so a renderer built
    // before the manager existed gets the device's value at its next mapping.
    return g_pRenderManager && !g_pRenderManager->m_2dQuadWord ? 0.0f : 0.5f;
}
}  // namespace

// The starting values equal a stretched mapping of a 1280 by 720 canvas: with no half unit, x = 0
// gives -1 and x = 1280 gives 1280 * 2 / 1280 - 1 = 1. The primitive and the default material stay
// null until CreateVerts.
KeUIRenderer::KeUIRenderer()
    : m_pPrimitive(nullptr), m_pDefaultMaterial(nullptr), m_fCanvasWidth(1280.0f), m_fCanvasHeight(720.0f),
      m_fInvWidth(1.0f / 1280.0f), m_fInvHeight(1.0f / 720.0f), m_fInvWidth2(2.0f / 1280.0f),
      m_fInvHeight2(2.0f / 720.0f), m_fWindowWidth(0.0f), m_fWindowHeight(0.0f), m_fClipScaleX(2.0f / 1280.0f),
      m_fClipScaleY(-2.0f / 720.0f), m_fClipOffsetX(-1.0f), m_fClipOffsetY(1.0f), m_fAspectRatioX(1.0f),
      m_fAspectRatioY(1.0f), m_fPixelOffsetX(0.0f), m_fPixelOffsetY(0.0f), m_fHalfUnit(HalfUnit()), m_uCapacity(0),
      m_uDrawCount(0), m_pLastRenderMaterial(nullptr), m_pRecorder(nullptr)
{
    GetApplicationWindowSize(m_fWindowWidth, m_fWindowHeight);
}

KeUIRenderer::~KeUIRenderer()
{
    // The creation task queued by CreateVerts carries this raw pointer to the render thread, so
    // the primitive is handed over for later destruction and not deleted here.
    KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(m_pPrimitive);
    m_pPrimitive = nullptr;
    // Gives back the reference taken in CreateVerts.
    if (m_pDefaultMaterial)
        m_pDefaultMaterial->DecRef();
}

void KeUIRenderer::GetApplicationWindowSize(float& outWidth, float& outHeight)
{
    // Only the width decides whether the display knows its window; the height is then taken from
    // the same source, so the two never come from different places.
    if (g_pRenderManager && g_pRenderManager->GetDisplay().GetWindowWidth())
    {
        outWidth = float(g_pRenderManager->GetDisplay().GetWindowWidth());
        outHeight = float(g_pRenderManager->GetDisplay().GetWindowHeight());
        return;
    }
    if (g_pApp)
    {
        outWidth = float(g_pApp->m_params.m_uWidth);
        outHeight = float(g_pApp->m_params.m_uHeight);
        return;
    }
    outWidth = 1280.0f;
    outHeight = 720.0f;
}

void KeUIRenderer::CreateVerts(unsigned int vertexCount)
{
    if (!m_pPrimitive)
    {
        m_pPrimitive = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
        m_uCapacity = vertexCount;
        KeRenderRuntimePrimitiveCreationParams params;
        params.m_capacity = vertexCount;
        // The capacity is fixed, so a frame that asks for more has its extra draws refused in
        // Reserve.
        params.m_grow = 0;
        if (m_pPrimitive && g_pRenderManager)
            g_pRenderManager->AddTaskCopy(m_pPrimitive, &KeRenderRuntimePrimitive::RenderThreadCreate, &params,
                                          sizeof(params));
    }
    if (!m_pDefaultMaterial)
    {
        m_pDefaultMaterial = KeCoreAllocator::New<KeUIRendererMaterial>();
        if (m_pDefaultMaterial)
        {
            // Untextured quads sampled the render manager's white texture: the
            // vertex colour alone draws the same.
            m_pDefaultMaterial->IncRef();
            m_pDefaultMaterial->CreateWithVertexColourOnly();
        }
    }
}

// Horizontally the canvas always fills the window; only the vertical scale and offset depend on
// the alignment. Changing any of these sizes means calling this again, as the clip scales and
// offsets are derived here and drawing reads only the results.
void KeUIRenderer::SetMapping(float canvasWidth, float canvasHeight, float windowWidth, float windowHeight,
                              unsigned int aspectAlign)
{
    m_fCanvasWidth = canvasWidth;
    m_fCanvasHeight = canvasHeight;
    m_fHalfUnit = HalfUnit();
    // A canvas side of 0 gives an inverse of 0 in place of a division by zero, so every point then
    // lands on one clip coordinate along that axis.
    m_fInvWidth = canvasWidth != 0.0f ? 1.0f / canvasWidth : 0.0f;
    m_fInvHeight = canvasHeight != 0.0f ? 1.0f / canvasHeight : 0.0f;
    m_fInvWidth2 = 2.0f * m_fInvWidth;
    m_fInvHeight2 = 2.0f * m_fInvHeight;
    m_fWindowWidth = windowWidth;
    m_fWindowHeight = windowHeight;
    m_fClipScaleX = m_fInvWidth2;
    m_fClipOffsetX = -1.0f;
    m_fAspectRatioX = 1.0f;
    m_fPixelOffsetX = 0.0f;
    // An unknown alignment value, or a size that would divide by zero below, falls back to
    // stretching over the whole window.
    if (aspectAlign == eAspect_Stretch || aspectAlign > eAspect_Bottom || windowHeight == 0.0f ||
        canvasHeight == 0.0f || canvasWidth == 0.0f)
    {
        m_fClipScaleY = -m_fInvHeight2;
        m_fClipOffsetY = 1.0f;
        m_fAspectRatioY = 1.0f;
        m_fPixelOffsetY = 0.0f;
        return;
    }
    // The canvas spans the window's width with its proportions kept: r is the
    // share of the window's height it covers (below 1 on narrower screens).
    const float r = (windowWidth / windowHeight) / (canvasWidth / canvasHeight);
    m_fClipScaleY = -m_fInvHeight2 * r;
    m_fAspectRatioY = r;
    // The offset is the canvas top in window pixels. In the 1024 by 768 case 192 pixels are left
    // over: 0 for top, 96 for centre, 192 for bottom. With r above 1 the centre and bottom offsets
    // are negative.
    if (aspectAlign == eAspect_Top)
        m_fPixelOffsetY = 0.0f;
    else if (aspectAlign == eAspect_Centre)
        m_fPixelOffsetY = (windowHeight - windowHeight * r) * 0.5f;
    else
        m_fPixelOffsetY = windowHeight - windowHeight * r;
    // The window is 2 clip units high with 1 at the top, so 96 pixels of 768 give 1 - 0.25 = 0.75.
    // The canvas then spans 0.75 down to 0.75 - 2 * 0.75 = -0.75.
    m_fClipOffsetY = 1.0f - 2.0f * m_fPixelOffsetY / windowHeight;
}

// Undoes the placement made by SetMapping: to pixels, minus the offset, over the ratio, back to a
// fraction. With a ratio of 0.75 and an offset of 96 in a 768 pixel window, y = 0.125 becomes 0, y
// = 0.5 stays 0.5 and y = 0 becomes about -0.167, inside the top bar.
void KeUIRenderer::ConvertToAspectSpace(float& x, float& y) const
{
    // A window width of 0 also makes the vertical ratio 0, so this test guards that division as
    // well.
    if (m_fWindowWidth == 0.0f || m_fWindowHeight == 0.0f)
        return;
    x = ((x * m_fWindowWidth - m_fPixelOffsetX) / m_fAspectRatioX) / m_fWindowWidth;
    y = ((y * m_fWindowHeight - m_fPixelOffsetY) / m_fAspectRatioY) / m_fWindowHeight;
}

// The corner order is top left, top right, bottom left, bottom right. Per-corner colours, texture
// coordinates and the triangle index order all rely on it.
void KeUIRenderer::TransformRect(KeVector4* corners, const KeMatrix4& matrix, const KeUIRect& rect)
{
    corners[0] = matrix.Transform4(KeVector4(rect.x, rect.y, 0.0f, 1.0f));
    corners[1] = matrix.Transform4(KeVector4(rect.x + rect.width, rect.y, 0.0f, 1.0f));
    corners[2] = matrix.Transform4(KeVector4(rect.x, rect.y + rect.height, 0.0f, 1.0f));
    corners[3] = matrix.Transform4(KeVector4(rect.x + rect.width, rect.y + rect.height, 0.0f, 1.0f));
}

// Trims rect to clip and cuts the same fraction off uvRect, so the picture is cropped and not
// squeezed. Both rectangles are in the space before the matrix. A rectangle wholly outside ends
// with a width or height of 0; one with a negative size is not clipped along that axis.
void KeUIRenderer::ClipAgainstRect(KeUIRect& rect, KeUIRect& uvRect, const KeUIRect& clip)
{
    if (rect.height > 0.0f)
    {
        if (rect.y < clip.y)
        {
            // t is the share that remains. With y = 10, height = 100 and a clip starting at 35, t
            // = 75 / 100 = 0.75: the top moves down by 25 to 35, the height becomes 75 and the
            // texture loses its first quarter. The clamp turns a rectangle wholly above the clip
            // into height 0.
            const float t = Clamp01((rect.y + rect.height - clip.y) / rect.height);
            uvRect.y += (1.0f - t) * uvRect.height;
            uvRect.height *= t;
            rect.y += (1.0f - t) * rect.height;
            rect.height *= t;
        }
        // The height is tested again because the top cut may have left 0, which the next line
        // would divide by. Going on from 35 to 110 with a clip ending at 85, k = 1 - 25 / 75, so
        // the height becomes 50 and the top stays put.
        if (rect.y + rect.height > clip.y + clip.height && rect.height > 0.0f)
        {
            const float k = 1.0f - Clamp01((rect.y + rect.height - clip.y - clip.height) / rect.height);
            uvRect.height *= k;
            rect.height *= k;
        }
    }
    if (rect.width > 0.0f)
    {
        if (rect.x < clip.x)
        {
            const float t = Clamp01((rect.x + rect.width - clip.x) / rect.width);
            uvRect.x += (1.0f - t) * uvRect.width;
            uvRect.width *= t;
            rect.x += (1.0f - t) * rect.width;
            rect.width *= t;
        }
        if (rect.x + rect.width > clip.x + clip.width && rect.width > 0.0f)
        {
            const float k = 1.0f - Clamp01((rect.x + rect.width - clip.x - clip.width) / rect.width);
            uvRect.width *= k;
            rect.width *= k;
        }
    }
}

// Returns the address of a reference held by the chosen material, so it is valid only while that
// material lives. Null means neither a material nor the default one exists. An unblended draw
// still gets the blending material when no opaque one is there.
const KeCoreRefPtr<KeRenderMaterial>* KeUIRenderer::ChooseMaterial(const KeUIRendererMaterial* material,
                                                                     bool blended) const
{
    const KeUIRendererMaterial* chosen = material ? material : m_pDefaultMaterial;
    if (!chosen)
        return nullptr;
    if (!blended && chosen->GetOpaqueMaterial())
        return &chosen->GetOpaqueMaterial();
    return &chosen->GetMaterial();
}

// The window is passed as void because its type is a typedef local to this source. The draw count
// and last material change only on success, so refused draws are not counted.
bool KeUIRenderer::Reserve(const KeCoreRefPtr<KeRenderMaterial>& material, unsigned int indexCount,
                           unsigned int vertexCount, void* outWindow)
{
    Window& window = *static_cast<Window*>(outWindow);
    window = Window();
    if (!m_pPrimitive || !material)
        return false;
    if (!m_pPrimitive->GetBuffer(material, eKeRenderPrimitiveType(k_triangleList), indexCount, vertexCount, window) ||
        !window.m_pVertices || !window.m_pIndices)
        return false;
    ++m_uDrawCount;
    m_pLastRenderMaterial = material.Get();
    return true;
}

void KeUIRenderer::RenderQuadTex(const KeMatrix4& matrix, const KeUIRect& rectIn, const Colour* colours,
                                 const KeUIRendererMaterial* material, const KeUIRect* uvRect, const KeUIRect* clip)
{
    // 1. Nothing to see.
    if (rectIn.width * rectIn.height == 0.0f)
        return;
    // One corner with visible alpha is enough to draw, since the colour is blended across the
    // quad.
    if (PacksToNoAlpha(colours[0]) && PacksToNoAlpha(colours[1]) && PacksToNoAlpha(colours[2]) &&
        PacksToNoAlpha(colours[3]))
        return;
    // 2. The clip trims the rectangle only.
    KeUIRect rect = rectIn;
    if (clip)
    {
        // This zero-sized rectangle absorbs the texture cut, so uvRect keeps its full range here.
        // RenderQuad by texture hash therefore clips beforehand and passes no clip.
        KeUIRect ignored;
        ClipAgainstRect(rect, ignored, *clip);
    }
    // 3. Canvas-space rejection.
    KeVector4 corners[4];
    TransformRect(corners, matrix, rect);
    // All four corners must lie beyond the same edge; a large or rotated quad can have every
    // corner outside and still cross the canvas.
    auto all = [&](auto test) { return test(corners[0]) && test(corners[1]) && test(corners[2]) && test(corners[3]); };
    if (all([](const KeVector4& p) { return p.x < 0.0f; }) || all([](const KeVector4& p) { return p.y < 0.0f; }) ||
        all([&](const KeVector4& p) { return p.x > m_fCanvasWidth; }) ||
        all([&](const KeVector4& p) { return p.y > m_fCanvasHeight; }))
        return;
    // 4. Clip-space rejection.
    float cx[4];
    float cy[4];
    for (unsigned int k = 0; k < 4; ++k)
    {
        cx[k] = ToClipX(corners[k].x);
        cy[k] = ToClipY(corners[k].y);
    }
    if ((cx[0] < -1.0f && cx[1] < -1.0f && cx[2] < -1.0f && cx[3] < -1.0f) ||
        (cy[0] < -1.0f && cy[1] < -1.0f && cy[2] < -1.0f && cy[3] < -1.0f) ||
        (cx[0] > 1.0f && cx[1] > 1.0f && cx[2] > 1.0f && cx[3] > 1.0f) ||
        (cy[0] > 1.0f && cy[1] > 1.0f && cy[2] > 1.0f && cy[3] > 1.0f))
        return;
    // 5. Fully opaque quads may skip blending.
    const float product = colours[0].Alpha() * colours[1].Alpha() * colours[2].Alpha() * colours[3].Alpha();
    const KeCoreRefPtr<KeRenderMaterial>* chosen = ChooseMaterial(material, product < 1.0f);
    if (!chosen)
        return;
    // 6, 7. Two independent triangles.
    Window window;
    if (!Reserve(*chosen, 6, 6, &window))
        return;
    // Without a rectangle the quad shows the whole texture, 0 to 1 both ways.
    const float u0 = uvRect ? uvRect->x : 0.0f;
    const float v0 = uvRect ? uvRect->y : 0.0f;
    const float u1 = uvRect ? uvRect->x + uvRect->width : 1.0f;
    const float v1 = uvRect ? uvRect->y + uvRect->height : 1.0f;
    const float us[4] = {u0, u1, u0, u1};
    const float vs[4] = {v0, v0, v1, v1};
    // Corners 1 and 2 form the shared diagonal and are written twice, hence six vertices.
    static const unsigned int k_order[6] = {0, 1, 2, 2, 1, 3};
    for (unsigned int k = 0; k < 6; ++k)
    {
        const unsigned int c = k_order[k];
        window.m_pVertices[k].Set(cx[c], cy[c], corners[c].z, 1.0f, Pack(colours[c]), us[c], vs[c]);
        // The base vertex places this draw's vertices within the shared buffer; k and not c is
        // added because each index has its own vertex.
        window.m_pIndices[k] = uint16_t(window.m_baseVertex + k);
    }
}

void KeUIRenderer::RenderQuad(const KeMatrix4& matrix, const KeUIRect& rect, const Colour* colours,
                              unsigned int textureHash, const KeUIRect* uvRect, const KeUIRect* clip)
{
    if (!g_pKeUIManager)
        return;
    // Held until the quad is written, because the entry and its material are borrowed from the
    // manager. The mutex is recursive, so a caller may already hold it.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(textureHash);
    if (!entry)
        return;
    if (m_pRecorder)
        m_pRecorder->OnQuad(matrix, rect, colours, textureHash, uvRect, clip);
    // A picture with no texture yet (a dynamic texture not filled, a table
    // row whose texture was never loaded) shows nothing: its material has no
    // texture of its own, and drawing it would sample whatever sheet the last
    // draw left bound, such as the font's.
    if (!entry->m_texture)
        return;
    // The entry stores edges, while the clipping needs an origin and a size.
    KeUIRect entryUv(entry->m_fLeft, entry->m_fTop, entry->m_fRight - entry->m_fLeft, entry->m_fBottom - entry->m_fTop);
    KeUIRect clipped = rect;
    if (clip)
        ClipAgainstRect(clipped, entryUv, *clip);
    // The clip is already applied, so none is passed on. A uvRect from the caller is used as
    // given; only the entry's own rectangle was trimmed.
    RenderQuadTex(matrix, clipped, colours, entry->m_material.Get(), uvRect ? uvRect : &entryUv, nullptr);
}

void KeUIRenderer::RenderQuad(const KeMatrix4& matrix, const KeUIRect& rect, const Colour& colour,
                              unsigned int textureHash, const KeUIRect* uvRect, const KeUIRect* clip)
{
    // Returns before the recorder is reached, so an empty single-colour request by hash is not
    // recorded, unlike one made through the colour-array form.
    if (rect.width * rect.height == 0.0f)
        return;
    const Colour colours[4] = {colour, colour, colour, colour};
    RenderQuad(matrix, rect, colours, textureHash, uvRect, clip);
}

void KeUIRenderer::RenderQuad(const KeMatrix4& matrix, const KeUIRect& rect, const Colour& colour,
                              const KeUIRect* clip)
{
    const Colour colours[4] = {colour, colour, colour, colour};
    RenderQuad(matrix, rect, colours, clip);
}

void KeUIRenderer::RenderQuad(const KeMatrix4& matrix, const KeUIRect& rect, const Colour* colours,
                              const KeUIRect* clip)
{
    if (m_pRecorder)
        m_pRecorder->OnQuad(matrix, rect, colours, 0, nullptr, clip);
    RenderQuadTex(matrix, rect, colours, nullptr, nullptr, clip);
}

// Takes no clip rectangle and tests only against clip space. uvs must hold three u, v pairs and is
// read without a null check.
void KeUIRenderer::RenderTriTex(const KeMatrix4& matrix, const KeVector4* points, const Colour* colours,
                                const KeUIRendererMaterial* material, const float* uvs)
{
    if (PacksToNoAlpha(colours[0]) && PacksToNoAlpha(colours[1]) && PacksToNoAlpha(colours[2]))
        return;
    KeVector4 p[3];
    float cx[3];
    float cy[3];
    for (unsigned int k = 0; k < 3; ++k)
    {
        p[k] = matrix.Transform4(KeVector4(points[k].x, points[k].y, points[k].z, 1.0f));
        cx[k] = ToClipX(p[k].x);
        cy[k] = ToClipY(p[k].y);
    }
    if ((cx[0] < -1.0f && cx[1] < -1.0f && cx[2] < -1.0f) || (cy[0] < -1.0f && cy[1] < -1.0f && cy[2] < -1.0f) ||
        (cx[0] > 1.0f && cx[1] > 1.0f && cx[2] > 1.0f) || (cy[0] > 1.0f && cy[1] > 1.0f && cy[2] > 1.0f))
        return;
    const bool blended = colours[0].Alpha() < 1.0f || colours[1].Alpha() < 1.0f || colours[2].Alpha() < 1.0f;
    const KeCoreRefPtr<KeRenderMaterial>* chosen = ChooseMaterial(material, blended);
    if (!chosen)
        return;
    Window window;
    if (!Reserve(*chosen, 3, 3, &window))
        return;
    for (unsigned int k = 0; k < 3; ++k)
    {
        window.m_pVertices[k].Set(cx[k], cy[k], p[k].z, 1.0f, Pack(colours[k]), uvs[k * 2], uvs[k * 2 + 1]);
        window.m_pIndices[k] = uint16_t(window.m_baseVertex + k);
    }
}

void KeUIRenderer::RenderTriangle(const KeMatrix4& matrix, const KeVector4* points, const float* uvs,
                                  const Colour* colours, unsigned int textureHash)
{
    // Recorded before the lookup, so a triangle with an unknown hash is seen too; it still draws,
    // with the default material.
    if (m_pRecorder)
        m_pRecorder->OnTriangle(matrix, points, uvs, colours, textureHash);
    const KeUIRendererMaterial* material = nullptr;
    if (g_pKeUIManager)
    {
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        const KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(textureHash);
        // As for quads: an entry without its texture would draw another sheet.
        if (entry && !entry->m_texture)
            return;
        material = entry ? entry->m_material.Get() : nullptr;
    }
    RenderTriTex(matrix, points, colours, material, uvs);
}

// No matrix is applied: the glyph vertices are already in canvas units and already clipped.
void KeUIRenderer::RenderFont(const KeUIFontString& text, const Colour& colour, unsigned int reverse)
{
    if (m_pRecorder)
        m_pRecorder->OnFont(text, colour);
    if (PacksToNoAlpha(colour) || !text.GetIsDrawable())
        return;
    const KeCoreColourU8 packed = Pack(colour);
    const unsigned int count = text.m_clippedChars.GetCount();
    for (unsigned int n = 0; n < count; ++n)
    {
        // Reversing changes which glyph lies on top where they overlap: of three glyphs, it draws
        // 2, 1, 0.
        const KeUIFontString::ClippedRenderChar& glyph = text.m_clippedChars[reverse ? count - 1 - n : n];
        if (!glyph.m_pMaterial)
            continue;
        float cx[4];
        float cy[4];
        for (unsigned int k = 0; k < 4; ++k)
        {
            cx[k] = ToClipX(glyph.m_vertices[k].x);
            cy[k] = ToClipY(glyph.m_vertices[k].y);
        }
        if ((cx[0] < -1.0f && cx[1] < -1.0f && cx[2] < -1.0f && cx[3] < -1.0f) ||
            (cy[0] < -1.0f && cy[1] < -1.0f && cy[2] < -1.0f && cy[3] < -1.0f) ||
            (cx[0] > 1.0f && cx[1] > 1.0f && cx[2] > 1.0f && cx[3] > 1.0f) ||
            (cy[0] > 1.0f && cy[1] > 1.0f && cy[2] > 1.0f && cy[3] > 1.0f))
            continue;
        Window window;
        // Takes the blending material directly, whatever the alpha. A refused glyph is skipped and
        // the next one still tries.
        if (!Reserve(glyph.m_pMaterial->GetMaterial(), 6, 4, &window))
            continue;
        for (unsigned int k = 0; k < 4; ++k)
            window.m_pVertices[k].Set(cx[k], cy[k], glyph.m_vertices[k].z, 1.0f, packed, glyph.m_vertices[k].u,
                                      glyph.m_vertices[k].v);
        // Glyph corners share their vertices, so four are enough, and they must come in the same
        // order as TransformRect gives.
        static const unsigned int k_order[6] = {0, 1, 2, 2, 1, 3};
        for (unsigned int k = 0; k < 6; ++k)
            window.m_pIndices[k] = uint16_t(window.m_baseVertex + k_order[k]);
    }
}

// Touches nothing but the primitive, since the rest of the renderer's state belongs to the game
// thread.
void KeUIRenderer::RenderThreadRender(KeRenderContext& context)
{
    if (m_pPrimitive)
        m_pPrimitive->RenderThreadRender(context, 0);
}
