#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeCoreLinkedList.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderTexture.h"

#include <atomic>
#include <cstdint>

class KeRenderContext;
class KeRenderRuntimePrimitive;

// One queued 3-D text: where it is anchored in the world, a copy of the text,
// its scale and colour. Entries are recycled frame to frame (strings reassigned
// in place).
struct KeRenderDebugText3DInfo
{
    KeVector4 m_position;
    KeStringT<char> m_text;
    float m_scale = 1.0f;
    KeCoreColourU8T<0, 1, 2, 3> m_colour;
};

// Diagnostic text in a built-in bitmap font (KeRenderDebugTextData): 2-D text at
// a screen position, written straight into a private runtime primitive as
// alpha-blended glyph quads, and 3-D text anchored to a world point, queued in a
// double-buffered list and projected on the render thread with the camera of
// the frame being drawn. Lines are 10 pixels apart, glyphs 16 x 16 pixels with
// per-character advances.
//
// Owned by the render manager's debug-text slot or the runtime-primitives scene
// node. Threads: construction, destruction and RenderText3D on the game thread;
// RenderText and RenderTextRatio on any thread (the glyph buffer's lock
// serialises them); RenderThread... on the render thread; FlipAllBuffers by the
// game thread inside the hand-shake while the render thread is parked.
class KeRenderDebugText
{
public:
    typedef KeCoreColourU8T<0, 1, 2, 3> Colour;

    // Characters one call draws at most; longer text is cut there.
    static constexpr uint32_t k_maxCharacters = 1024;
    // Glyph quads the buffer holds when the creation task names no capacity.
    static constexpr uint32_t k_defaultCapacity = 30000;
    // Entries a 3-D list takes room for at first.
    static constexpr uint32_t k_initial3DEntries = 256;
    // Pass state word of both materials: alpha blending, no culling, no depth.
    static constexpr uint64_t k_stateWord = 0x0002A054003E6646ull;
    static constexpr uint32_t k_pointSampler = 0x4A00u;
    static constexpr uint32_t k_smoothSampler = 0x5400u;

    KeRenderDebugText();
    ~KeRenderDebugText();
    KeRenderDebugText(const KeRenderDebugText&) = delete;
    KeRenderDebugText& operator=(const KeRenderDebugText&) = delete;

    // Makes the glyph buffer (capacity vertices, default 30000 when null), the
    // atlas texture and the two materials. Queue it as a copying member task.
    // Without the "shaderposcoluv2d.shader" resource the materials have no
    // passes and nothing is drawn; text is still accepted.
    void RenderThreadCreate(KeRenderContext& context, unsigned int* capacity);

    // Builds the materials from this shader instead of the resource database's
    // "shaderposcoluv2d.shader" (tools that keep their own database). Game
    // thread, before the creation task runs.
    void UseShader(KeRenderShader* shader) { m_shader = shader; }

    // Text at a character cell: column in 16-pixel steps, row in 10-pixel lines
    // from the top-left corner. Same returns as RenderTextRatio.
    unsigned int RenderText(const char* text, float column, float row, const Colour& colour, float scale);
    // Text whose first glyph's top-left corner is (x, y) in normalised device
    // coordinates (y up). Returns 0 when nothing could be queued (not created,
    // or the glyph buffer is full: the text is dropped whole), else 1 (also for
    // null or unprintable text, which draws nothing).
    unsigned int RenderTextRatio(const char* text, float x, float y, const Colour& colour, float scale);
    // Queues text anchored at a world position for the next frame's projection.
    // Game thread.
    void RenderText3D(const char* text, const KeVector4& position, const Colour& colour, float scale);

    // Projects last frame's 3-D entries into the glyph buffer, then draws what the
    // buffer holds with the identity world matrix.
    void RenderThreadRender(KeRenderContext& context);

    // The hand-shake swap of every instance's 3-D lists (and screen size reload).
    static void FlipAllBuffers();

    // ---- Inspection (tests) --------------------------------------------------------
    unsigned int IsCreated() const { return m_created.load(); }
    KeRenderRuntimePrimitive* GetPrimitive() const { return m_pPrimitive; }
    KeRenderMaterial* GetPointMaterial() const { return m_pointMaterial.Get(); }
    KeRenderMaterial* GetSmoothMaterial() const { return m_smoothMaterial.Get(); }
    KeRenderTexture* GetFontTexture() const { return m_fontTexture.Get(); }
    unsigned int Get3DCount(unsigned int list) const { return m_used3D[list & 1u]; }
    // Texture coordinates of the top-left corner of a code's cell.
    float GetGlyphU(unsigned int code) const { return code < k_glyphTableSize ? m_glyphU[code] : 0.0f; }
    float GetGlyphV(unsigned int code) const { return code < k_glyphTableSize ? m_glyphV[code] : 0.0f; }

    static KeCoreLinkedList<KeRenderDebugText> ms_linkedList;
    KeRenderDebugText* m_pLinkedListNext;

private:
    static constexpr uint32_t k_glyphTableSize = 288;

    void ReadScreenSize();
    KeCoreRefPtr<KeRenderMaterial> MakeMaterial(KeRenderShader* shader, uint32_t sampler);

    KeCoreRefPtr<KeRenderShader> m_shader;
    KeCoreRefPtr<KeRenderTexture> m_fontTexture;
    KeCoreRefPtr<KeRenderMaterial> m_pointMaterial;
    KeCoreRefPtr<KeRenderMaterial> m_smoothMaterial;
    std::atomic<uint32_t> m_created; // set last by the creation task; text is refused until then
    KeCoreMutex m_lock;
    uint32_t m_readBuffer;
    float m_glyphU[k_glyphTableSize];
    float m_glyphV[k_glyphTableSize];
    float m_glyphWidth;
    float m_glyphHeight;
    float m_inverseWidth;
    float m_inverseHeight;
    KeRenderRuntimePrimitive* m_pPrimitive;
    KeCoreArray<KeRenderDebugText3DInfo> m_list3D[2];
    uint32_t m_used3D[2];
};
