#pragma once

#include "engine/camera/KeCameraSpring.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "game/track/StyleDatabase.h"

// Falling rain or snow: a spindle-shaped mesh (two cones joined at a wide
// middle) centred on the viewer, whose texture layers scroll down at one
// fall speed and drift sideways at their own, tilted towards the direction
// of travel and sideways with the viewer's lateral speed through critically
// damped springs. Made by the race's world when the stage's weather is not
// sun; the world writes the reset, top-down, update and sample flags and the
// layer count. The game thread runs the update once per frame (through the
// scene) and hands its params to the render thread, which draws the mesh
// with the pass of the layer count. The mesh is rebuilt on the render thread
// when a tunable that shapes it changes.
//
// A scene node held through counted references by the world, which makes
// the race's window its update window (KeSceneNodeBase::SetUpdateWindow) so
// that it follows that window's camera; render-thread work reaches it
// through tasks holding a reference.
class StyleWeatherConeNode : public KeSceneNodeRenderable
{
public:
    // Every pass: no culling, blended by source alpha, no depth write.
    static constexpr uint64_t k_STATE_WORD = 0x0002A054003E664Eull;
    // Texture slots 0 to 3: wrap, linear filtering without mips.
    static constexpr uint32_t k_SAMPLER_WORD = 0x1400;

    // The "Game/Weather/" tunables.
    struct Settings
    {
        float m_fConeHeight = 5.0f;           // half height H, metres (scaled by Cone Scale 1)
        float m_fHeightUVScale = 1.0f;
        float m_fTipUVScale = 4.0f;
        float m_fTipScale = 0.0f;             // tip radius over middle radius
        unsigned int m_radialSegs = 16;
        unsigned int m_heightSegs = 10;
        int m_debugNumLayers = -1;
        float m_fFallSpeed = 3.0f;            // texture repeats per second
        float m_fDrift[4] = {0.1f, 0.2f, 0.3f, -0.05f};
        float m_fConeScale[4] = {5.0f, 10.0f, 15.0f, 30.0f};
        float m_fSideFallMul = 0.1f;          // per m/s
        float m_fFwdFallMul = 0.1f;           // per m/s
        float m_fUpFallMul = 0.85f;
        float m_fUpMaxSpeed = 10.0f;          // m/s
        float m_fRollMaxAngleDeg = 45.0f;
        float m_fSpeedForRollMax = 17.0f;     // m/s
        float m_fPitchMaxAngleDeg = 20.0f;
        float m_fSpeedForPitchMax = 25.0f;    // m/s
        float m_fRollBlendStrength = 7.0f;
        float m_fPitchBlendStrength = 7.0f;
        bool m_atOrigin = false;
        bool m_solidDebug = false;
    };
    static Settings ms_settings;

    // What the render thread draws with: 96 bytes.
    struct Params
    {
        KeMatrix4 m_tilt;
        float m_fScroll = 0.0f;
        float m_fDrift[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        unsigned int m_layerCount = 4;
    };

    // The cone vertex, 28 bytes.
    struct Vertex
    {
        float m_afPosition[4];
        unsigned int m_colour;
        float m_fU, m_fV;
    };

    // The viewer as the update sees it this frame.
    struct View
    {
        const KeMatrix4* m_pCamera = nullptr;  // null: no camera
        float m_fTimeStep = 0.0f;              // the scene's time step, seconds
        unsigned int m_worldPresent = 0;
        unsigned int m_worldPaused = 0;
        unsigned int m_physicsPaused = 0;
        unsigned int m_physicsSteps = 1;       // fixed steps this frame
    };

    StyleWeatherConeNode();
    ~StyleWeatherConeNode() override;

    // Keeps the weather, writes its tunables (rain or snow) and queues the
    // mesh's creation.
    void Create(StyleDatabase::eWeatherType type);
    // The change callback of the tunables that shape the mesh: queues the
    // rebuild of the node that serves it (the last constructed, while it lives).
    static void RebuildCone(void*);
    // The scene's per-frame update from the window's camera (null: no tilt),
    // then the params to the render thread.
    void OnUpdateFromWindow(KeSceneNodeCamera* camera) override;
    void RenderThreadCreate(KeRenderContext& context);
    void RenderThreadUpdateParams(KeRenderContext& context, Params* params);
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int data) const override;
    // The world matrix the draw uses: the tilt, each axis row times Cone Scale
    // 1, placed at centre.
    static KeMatrix4 GetDrawMatrix(const Params& params, const KeVector4& centre);

    const KeRenderMaterial* GetMaterial() const { return m_material.Get(); }
    const KeRenderVertexStream* GetVertexStream() const { return m_vertexStream.Get(); }
    const KeRenderIndexStream* GetIndexStream() const { return m_indexStream.Get(); }
    const KeRenderPrimitive* GetDrawCall() const { return m_drawCall.Get(); }
    const Params& GetRenderParams() const { return m_renderParams; }
    // The mesh of the current settings: (R + 1)(S + 2) vertices and one
    // stitched strip of (2S + 6) R indices.
    static void BuildMesh(const Settings& settings, KeCoreArray<Vertex>& outVertices,
                          KeCoreArray<unsigned short>& outIndices);
    // The per-frame update of the springs, tilt, scroll and drifts.
    void Update(const View& view);
    // Texture names of a layer (1 to 4) for the weather.
    static void GetLayerTextureName(StyleDatabase::eWeatherType type, unsigned int layer, char (&outName)[64]);

    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderVertexStream> m_vertexStream;
    KeCoreRefPtr<KeRenderIndexStream> m_indexStream;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderPrimitive> m_drawCall;
    StyleDatabase::eWeatherType m_type;
    Params m_params;
    Params m_renderParams;
    KeCameraSpring m_pitchSpring;
    KeCameraSpring m_rollSpring;
    KeVector4 m_vVelocity;
    KeVector4 m_vLastPosition;
    unsigned int m_reset;
    unsigned int m_topDown;
    unsigned int m_update;
    unsigned int m_sample;
    float m_fPitchTarget;
    float m_fRollTarget;
};
