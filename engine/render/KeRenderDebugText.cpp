/*
 * Turns strings into textured glyph quads in a shared vertex and index buffer that is drawn once
 * per render call. RenderThreadCreate must have run first, since it fills the glyph tables and
 * materials that the layout code reads. Text placed by cell or by screen ratio goes straight into
 * the buffer through RenderTextRatio. World-anchored text waits in one of two lists until
 * FlipAllBuffers makes that list readable; RenderThreadRender then projects its entries and feeds
 * them through the same RenderTextRatio before drawing.
 */
#include "engine/render/KeRenderDebugText.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeMatrix4.h"
#include "engine/render/KeRenderDebugTextData.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/render/KeRenderSamplerState.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/resource/KeResourceManager.h"

#include <cmath>
#include <cstring>

// Holds each instance from constructor to destructor, so that FlipAllBuffers can reach them all
// through one static call.
KeCoreLinkedList<KeRenderDebugText> KeRenderDebugText::ms_linkedList;

namespace
{
// The six indices of a glyph quad: top-left, bottom-left, top-right, bottom-right.
constexpr uint16_t k_MAP[6] = {0, 1, 2, 2, 1, 3};
// A 3-D entry nearer than this to the eye (in clip w-less depth) is skipped.
constexpr float k_nearDepth = 0.1f;
// Projected positions beyond this (in normalised units) are off screen.
constexpr float k_screenReach = 2.0f;

// Also guards the glyph tables: a character that passes lies in 32 to 126, so it is a valid,
// non-negative index. Newline fails the test and is handled separately by the layout loop.
bool IsPrintable(char c)
{
    // Read as signed: bytes 128 and above never print.
    return c >= 32 && c <= 126;
}
} // namespace

KeRenderDebugText::KeRenderDebugText()
    : m_created(0), m_readBuffer(0), m_glyphU{}, m_glyphV{}, m_glyphWidth(0.0f), m_glyphHeight(0.0f),
      m_inverseWidth(0.0f), m_inverseHeight(0.0f), m_pPrimitive(nullptr), m_used3D{0, 0}
{
    ReadScreenSize();
    ms_linkedList.Add(this);
}

KeRenderDebugText::~KeRenderDebugText()
{
    // The materials and texture are counted references, so clearing them gives up only this
    // object's share.
    m_shader = nullptr;
    m_fontTexture = nullptr;
    m_pointMaterial = nullptr;
    m_smoothMaterial = nullptr;
    // A draw task may still be queued for the glyph buffer: it goes after them.
    if (m_pPrimitive)
        KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(m_pPrimitive);
    m_pPrimitive = nullptr;
    ms_linkedList.Remove(this);
}

void KeRenderDebugText::ReadScreenSize()
{
    // Runs at construction and again at each flip, so a changed window size takes effect from the
    // next flip. Zero stays in place when there is no render manager, which selects the fallback
    // of 1 below.
    uint32_t width = 0;
    uint32_t height = 0;
    if (g_pRenderManager)
    {
        width = g_pRenderManager->GetDisplay().GetWindowWidth();
        height = g_pRenderManager->GetDisplay().GetWindowHeight();
    }
    // Before the display has a size, text is laid out for one pixel per unit.
    m_inverseWidth = width ? 1.0f / float(width) : 1.0f;
    m_inverseHeight = height ? 1.0f / float(height) : 1.0f;
}

KeCoreRefPtr<KeRenderMaterial> KeRenderDebugText::MakeMaterial(KeRenderShader* shader, uint32_t sampler)
{
    KeCoreRefPtr<KeRenderMaterial> material(KeCoreAllocator::New<KeRenderMaterial>(shader));
    if (!material)
        return material;
    if (material->GetPassCount() > 0)
        material->SetPassState(0, KeRenderBlendState(k_stateWord));
    material->SetTexture(0, m_fontTexture.Get());
    KeRenderSamplerState state;
    state.m_packed = sampler;
    state.m_colour = KeRenderSamplerState::k_white;
    material->SetSamplerState(0, state);
    return material;
}

void KeRenderDebugText::RenderThreadCreate(KeRenderContext& context, unsigned int* capacity)
{
    // A repeated creation task must stop here, or it would overwrite the raw primitive pointer and
    // lose the first buffer.
    if (m_created.load())
        return;
    m_pPrimitive = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
    if (m_pPrimitive)
    {
        KeRenderRuntimePrimitiveCreationParams params;
        params.m_capacity = capacity ? *capacity : k_defaultCapacity;
        params.m_grow = 0;
        m_pPrimitive->RenderThreadCreate(context, &params);
    }

    m_fontTexture = KeCoreAllocator::New<KeRenderTexture>();
    if (m_fontTexture)
    {
        KeRenderTextureCreationParams params;
        params.m_width = KeRenderDebugTextFont::k_atlasSize;
        params.m_height = KeRenderDebugTextFont::k_atlasSize;
        params.m_format = 0x21;
        m_fontTexture->RenderThreadCreate(context, &params);
        KeRenderTextureLock lock;
        m_fontTexture->RenderThreadLock(context, 0, 0, lock);
        // Stored blue-green-red-alpha; the texture takes red first.
        const uint32_t rowBytes = KeRenderDebugTextFont::k_atlasSize * 4;
        // Rows are stepped by the lock's own pitch, which may be larger than the 1024 bytes of a
        // source row. A lock without data skips the copy.
        for (uint32_t row = 0; lock.m_pData && row < KeRenderDebugTextFont::k_atlasSize; ++row)
        {
            const uint8_t* in = g_TextTextureData + row * rowBytes;
            uint8_t* out = lock.m_pData + row * lock.m_pitch;
            for (uint32_t i = 0; i < rowBytes; i += 4)
            {
                out[i] = in[i + 2];
                out[i + 1] = in[i + 1];
                out[i + 2] = in[i];
                out[i + 3] = in[i + 3];
            }
        }
        m_fontTexture->RenderThreadUnlock(context, 0, 0, lock);
    }

    // A shader given through UseShader wins; the database is searched only when there is none.
    KeCoreRefPtr<KeRenderShader> shader = m_shader;
    if (!shader && g_pKeResourceManager)
        shader = g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>("shaderposcoluv2d.shader");
    m_pointMaterial = MakeMaterial(shader.Get(), k_pointSampler);
    m_smoothMaterial = MakeMaterial(shader.Get(), k_smoothSampler);

    const float cell = 1.0f / 16.0f;
    m_glyphWidth = cell;
    m_glyphHeight = cell;
    float u = 0.0f;
    float v = 0.0f;
    // Cell 0 belongs to code 32, so 256 cells fill entries 32 to 287, the end of the table. Code
    // 65 ('A') is cell 33, column 1 of row 2, giving u = 0.0625 and v = 0.125. One sixteenth is
    // exact in binary, so the repeated additions do not drift.
    for (uint32_t j = 0; j < 256; ++j)
    {
        m_glyphU[32 + j] = u;
        m_glyphV[32 + j] = v;
        u += cell;
        if ((j & 15u) == 15u)
        {
            u = 0.0f;
            v += cell;
        }
    }
    // Stored after everything else, so a thread that loads 1 also sees the finished tables,
    // materials and primitive pointer.
    m_created.store(1);
}

unsigned int KeRenderDebugText::RenderText(const char* text, float column, float row, const Colour& colour,
                                           float scale)
{
    // Cell positions ignore the scale, which affects only the glyphs. At 1280 x 720, column 10 is
    // 160 pixels, so x = -1 + 0.25 = -0.75; row 9 is 90 pixels, so y = 1 - 0.25 = 0.75.
    const float x = -1.0f + 2.0f * float(KeRenderDebugTextFont::k_cellSize) * column * m_inverseWidth;
    const float y = 1.0f - 2.0f * float(KeRenderDebugTextFont::k_lineHeight) * row * m_inverseHeight;
    return RenderTextRatio(text, x, y, colour, scale);
}

unsigned int KeRenderDebugText::RenderTextRatio(const char* text, float x, float y, const Colour& colour, float scale)
{
    if (!m_created.load())
        return 0;
    if (!text)
        return 1;
    // Text past the buffer is cut, never written beyond it.
    char local[k_maxCharacters];
    // Counting and layout both use this local copy, so the number of quads written matches the
    // number reserved. The copy has no terminator; length marks its end.
    uint32_t length = 0;
    uint32_t printable = 0;
    for (; length < k_maxCharacters && text[length]; ++length)
    {
        local[length] = text[length];
        printable += IsPrintable(local[length]) ? 1u : 0u;
    }
    if (printable == 0)
        return 1;

    // Whole scales such as 2.0 give a difference of 0 and use point sampling; 1.5 gives -0.5 and
    // uses the smooth material.
    const KeCoreRefPtr<KeRenderMaterial>& material = scale - std::ceil(scale) == 0.0f ? m_pointMaterial
                                                                                        : m_smoothMaterial;
    KeRenderRuntimePrimitive::Packet window;
    if (!m_pPrimitive ||
        !m_pPrimitive->GetBuffer(material, eKeRenderPrimitiveType_Triangles, 6 * printable, 4 * printable, window) ||
        !window.m_pIndices || !window.m_pVertices)
        return 0;

    const float sx = 2.0f * m_inverseWidth * scale;
    const float sy = 2.0f * m_inverseHeight * scale;
    const float size = float(KeRenderDebugTextFont::k_cellSize);
    const KeCoreColourU8 vertexColour(colour.Red(), colour.Green(), colour.Blue(), colour.Alpha());
    float px = x;
    float py = y;
    uint32_t k = 0;
    for (uint32_t i = 0; i < length; ++i)
    {
        const char c = local[i];
        if (c == '\n')
        {
            py -= float(KeRenderDebugTextFont::k_lineHeight) * sy;
            px = x;
            continue;
        }
        if (!IsPrintable(c))
            continue;
        const float u = m_glyphU[int(c)];
        const float v = m_glyphV[int(c)];
        // k counts written quads, not characters, so skipped characters leave no holes. With a
        // base vertex of 100, the second quad (k = 1) gets indices 104, 105, 106, 106, 105, 107.
        KeRenderRuntimePrimitive::Vertex* vertices = window.m_pVertices + 4 * k;
        vertices[0].Set(px, py, 0.0f, 1.0f, vertexColour, u, v);
        vertices[1].Set(px, py - size * sy, 0.0f, 1.0f, vertexColour, u, v + m_glyphHeight);
        vertices[2].Set(px + size * sx, py, 0.0f, 1.0f, vertexColour, u + m_glyphWidth, v);
        vertices[3].Set(px + size * sx, py - size * sy, 0.0f, 1.0f, vertexColour, u + m_glyphWidth, v + m_glyphHeight);
        for (uint32_t j = 0; j < 6; ++j)
            window.m_pIndices[6 * k + j] = uint16_t(k_MAP[j] + 4 * k + window.m_baseVertex);
        // The quad is a full 16 pixels wide but the pen moves less, so neighbouring quads overlap
        // in blank columns. 'A' has a gap of 8 and advances 8 pixels; a space has 10 and advances
        // 6, both times the scale.
        px += float(KeRenderDebugTextFont::k_cellSize - KeRenderDebugTextFont::GetGap(c)) * sx;
        ++k;
    }
    return 1;
}

void KeRenderDebugText::RenderText3D(const char* text, const KeVector4& position, const Colour& colour, float scale)
{
    // Writes go to the list that the render thread is not reading.
    KeCoreArray<KeRenderDebugText3DInfo>& list = m_list3D[1u - m_readBuffer];
    uint32_t& used = m_used3D[1u - m_readBuffer];
    if (list.GetCapacity() < k_initial3DEntries && !list.GrowTo(k_initial3DEntries))
        return;
    // The list grows only when this frame needs more entries than it already has; otherwise old
    // ones are overwritten. If adding fails, the text is dropped and the count stays unchanged.
    if (used >= list.GetCount())
    {
        KeRenderDebugText3DInfo empty;
        if (list.Add(empty) == 0xFFFFFFFFu)
            return;
    }
    KeRenderDebugText3DInfo& entry = list[used];
    ++used;
    entry.m_colour = colour;
    entry.m_position = position;
    entry.m_text = text ? text : "";
    entry.m_scale = scale;
}

void KeRenderDebugText::RenderThreadRender(KeRenderContext& context)
{
    if (!g_pRenderManager)
        return;
    // Glyph vertices are already in normalised device coordinates, so no world transform may move
    // them.
    g_pRenderManager->RenderThreadSetWorldMatrix(context, KeMatrix4Identity);
    {
        KeCoreMutexLock lock(m_lock);
        const KeCoreArray<KeRenderDebugText3DInfo>& list = m_list3D[m_readBuffer];
        const KeMatrix4& viewProjection = g_pRenderManager->GetViewProjectionMatrix();
        for (uint32_t i = 0; i < m_used3D[m_readBuffer] && i < list.GetCount(); ++i)
        {
            const KeRenderDebugText3DInfo& entry = list[i];
            KeVector4 point = entry.m_position;
            point.w = 1.0f;
            const KeVector4 c = viewProjection.Transform4(point);
            // Written as a negated comparison so that a NaN depth is skipped too. Past this point
            // the divisor below is greater than 0.2.
            if (!(c.z > k_nearDepth))
                continue;
            const float sx = c.x / (c.z + k_nearDepth);
            const float sy = c.y / (c.z + k_nearDepth);
            // The limit is wider than the visible -1 to 1, so text anchored at x = -1.5 is still
            // laid out and its tail can run onto the screen.
            if (sx <= -k_screenReach || sx >= k_screenReach || sy <= -k_screenReach || sy >= k_screenReach)
                continue;
            // A refusal ends the loop, so later entries are not tried this frame. Empty text
            // returns 1 and does not stop it.
            if (!RenderTextRatio(entry.m_text.GetData(), sx, sy, entry.m_colour, entry.m_scale))
                break;
        }
    }
    if (m_pPrimitive)
        m_pPrimitive->RenderThreadRender(context, 0);
}

void KeRenderDebugText::FlipAllBuffers()
{
    for (KeRenderDebugText* text = ms_linkedList.GetHead(); text; text = text->m_pLinkedListNext)
    {
        // The count must be cleared before the index changes: the list just drawn becomes the
        // empty write list, and the one just filled becomes readable. Its entries stay allocated
        // for reuse.
        text->m_used3D[text->m_readBuffer] = 0;
        text->ReadScreenSize();
        text->m_readBuffer = 1u - text->m_readBuffer;
    }
}
