#pragma once

#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/ui/KeUIRect.h"

class KeRenderContext;
class KeRenderMaterial;
class KeRenderRuntimePrimitive;
class KeUIFontString;
class KeUIRendererMaterial;

// The drawing interface of one canvas: the controls' quads, triangles and
// glyphs become coloured, textured triangles on a virtual canvas (1280 by 720
// units unless the canvas says otherwise), mapped to clip space with an
// optional aspect correction, and written into a double-buffered runtime
// primitive that the render thread draws one frame later. Owned by value by
// its canvas. Drawing calls on the game thread, RenderThreadRender on the
// render thread.
class KeUIRenderer
{
public:
    typedef KeCoreColourF32T<0, 1, 2, 3> Colour;

    enum eAspectAlign : unsigned int
    {
        eAspect_Stretch = 0,
        eAspect_Centre = 1,
        eAspect_Top = 2,
        eAspect_Bottom = 3,
    };
    static constexpr unsigned int k_defaultVertexCount = 1000;

    // Sees each draw request as a control makes it, before clipping and
    // culling: a texture hash of 0 is an untextured quad; a textured request
    // whose hash resolves to nothing is not seen, as it draws nothing; a text
    // is seen even when its font's pages are not loaded. Lets
    // tests and tools check what a control asked for without a GL device.
    class Recorder
    {
    public:
        virtual ~Recorder() {}
        virtual void OnQuad(const KeMatrix4& matrix, const KeUIRect& rect, const Colour* colours,
                            unsigned int textureHash, const KeUIRect* uvRect, const KeUIRect* clip) = 0;
        virtual void OnTriangle(const KeMatrix4& matrix, const KeVector4* points, const float* uvs,
                                const Colour* colours, unsigned int textureHash) = 0;
        virtual void OnFont(const KeUIFontString& text, const Colour& colour) = 0;
    };

    KeUIRenderer();
    ~KeUIRenderer();
    KeUIRenderer(const KeUIRenderer&) = delete;
    KeUIRenderer& operator=(const KeUIRenderer&) = delete;

    // Creates the runtime primitive (vertexCount per half, never growing) and
    // the default white material; later calls do nothing.
    void CreateVerts(unsigned int vertexCount);

    void RenderQuadTex(const KeMatrix4& matrix, const KeUIRect& rect, const Colour* colours,
                       const KeUIRendererMaterial* material, const KeUIRect* uvRect, const KeUIRect* clip);
    // By texture hash (dynamic textures first, then texture tables); nothing
    // when no texture is found or the entry has no texture yet (the recorder
    // still hears the request). The clip also trims the entry's UV rectangle.
    void RenderQuad(const KeMatrix4& matrix, const KeUIRect& rect, const Colour* colours, unsigned int textureHash,
                    const KeUIRect* uvRect, const KeUIRect* clip);
    void RenderQuad(const KeMatrix4& matrix, const KeUIRect& rect, const Colour& colour, unsigned int textureHash,
                    const KeUIRect* uvRect, const KeUIRect* clip);
    // Untextured (the default white material).
    void RenderQuad(const KeMatrix4& matrix, const KeUIRect& rect, const Colour& colour, const KeUIRect* clip);
    void RenderQuad(const KeMatrix4& matrix, const KeUIRect& rect, const Colour* colours, const KeUIRect* clip);
    void RenderTriTex(const KeMatrix4& matrix, const KeVector4* points, const Colour* colours,
                      const KeUIRendererMaterial* material, const float* uvs);
    // White when no texture is found; nothing when the entry has no texture yet.
    void RenderTriangle(const KeMatrix4& matrix, const KeVector4* points, const float* uvs, const Colour* colours,
                        unsigned int textureHash);
    // The finished glyph quads of a laid-out string, from last to first with reverse.
    void RenderFont(const KeUIFontString& text, const Colour& colour, unsigned int reverse);

    static void TransformRect(KeVector4* corners, const KeMatrix4& matrix, const KeUIRect& rect);
    static void ClipAgainstRect(KeUIRect& rect, KeUIRect& uvRect, const KeUIRect& clip);
    // Screen-normalised point to canvas-normalised (letterbox bars fall outside 0..1).
    void ConvertToAspectSpace(float& x, float& y) const;
    // The canvas size and the window size in pixels: recomputes the clip mapping.
    void SetMapping(float canvasWidth, float canvasHeight, float windowWidth, float windowHeight,
                    unsigned int aspectAlign);
    // The application's window in pixels (the display's, else the app's virtual size).
    static void GetApplicationWindowSize(float& outWidth, float& outHeight);

    void RenderThreadRender(KeRenderContext& context);

    // ---- Inspection (tests, statistics) ----------------------------------------
    // Not owned; null stops recording.
    void SetRecorder(Recorder* recorder) { m_pRecorder = recorder; }
    KeRenderRuntimePrimitive* GetRuntimePrimitive() const { return m_pPrimitive; }
    const KeUIRendererMaterial* GetDefaultMaterial() const { return m_pDefaultMaterial; }
    float GetCanvasWidth() const { return m_fCanvasWidth; }
    float GetCanvasHeight() const { return m_fCanvasHeight; }
    float GetClipScaleY() const { return m_fClipScaleY; }
    float GetClipOffsetY() const { return m_fClipOffsetY; }
    float GetAspectRatioY() const { return m_fAspectRatioY; }
    float GetPixelOffsetY() const { return m_fPixelOffsetY; }
    // Canvas point to clip space.
    float ToClipX(float x) const { return (x - m_fHalfUnit) * m_fClipScaleX + m_fClipOffsetX; }
    float ToClipY(float y) const { return (y - m_fHalfUnit) * m_fClipScaleY + m_fClipOffsetY; }
    // Draws handed to the primitive since the renderer was made, a running total
    // that is never reset (a frame's count is the difference across it), and the
    // render material of the last one.
    unsigned int GetDrawCount() const { return m_uDrawCount; }
    const KeRenderMaterial* GetLastRenderMaterial() const { return m_pLastRenderMaterial; }

private:
    const KeCoreRefPtr<KeRenderMaterial>* ChooseMaterial(const KeUIRendererMaterial* material, bool blended) const;
    // Reserves room; null pointers in the window when the frame's capacity is used up.
    bool Reserve(const KeCoreRefPtr<KeRenderMaterial>& material, unsigned int indexCount, unsigned int vertexCount,
                 void* outWindow);

    KeRenderRuntimePrimitive* m_pPrimitive;
    KeUIRendererMaterial* m_pDefaultMaterial;
    float m_fCanvasWidth;
    float m_fCanvasHeight;
    float m_fInvWidth;
    float m_fInvHeight;
    float m_fInvWidth2;
    float m_fInvHeight2;
    float m_fWindowWidth;
    float m_fWindowHeight;
    float m_fClipScaleX;
    float m_fClipScaleY;
    float m_fClipOffsetX;
    float m_fClipOffsetY;
    float m_fAspectRatioX;
    float m_fAspectRatioY;
    float m_fPixelOffsetX;
    float m_fPixelOffsetY;
    // Half a canvas unit where the device takes pixel centres on whole
    // coordinates (its 2-D quads are shifted by half a pixel), else 0.
    float m_fHalfUnit;
    unsigned int m_uCapacity;
    unsigned int m_uDrawCount;
    const KeRenderMaterial* m_pLastRenderMaterial;
    Recorder* m_pRecorder;
};
