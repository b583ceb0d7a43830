#pragma once

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "game/track/RacingLinePrim.h"

class RacingLineSubject;

// The suggested driving line: a ribbon on the racing line of the stage's
// main spline from just behind the subject car to a fixed distance ahead,
// coloured where the car would need to brake for a coming corner. The game
// thread rebuilds the point list of its half every frame; the render thread
// turns the other half into vertices (RacingLinePrim).
//
// Owned by the race's world (through counted references, as a scene node),
// which gives it the spline and its car subject and makes the race's window
// its update window (KeSceneNodeBase::SetUpdateWindow), so that the scene
// runs OnUpdateFromWindow once per frame. Game thread except the
// RenderThread functions, which reach it through tasks holding a reference.
class RacingLineNode : public KeSceneNodeRenderable
{
public:
    // Tunables (metres unless said): the exposed "Game/Track/Racing Line/" values.
    struct Settings
    {
        float m_fLookAhead = 125.0f;
        float m_fLookBehind = 2.2f;
        float m_fAlphaDistance = 75.0f;
        float m_fFadeScale = 20.0f;        // braking zone fade
        float m_fColourDistance = 20.0f;   // braking distance of full severity
        float m_fTextureVScale = 0.2f;     // mask repeats per metre
        float m_fWidth = 0.4f;             // half width
        float m_fHeightOffset = 0.04f;
        unsigned int m_baseColour = 0x6400DC1Eu;
        unsigned int m_midColour = 0xBE00FFFFu;
        unsigned int m_slowColour = 0xFF0F0FF0u;
    };
    static Settings ms_settings;

    RacingLineNode();
    ~RacingLineNode() override;

    // Holds the spline, keeps the line out of cube maps and shadows, and
    // queues the GPU half's creation.
    void Create(const KeAITrackSplineResource* spline);
    void SetSubject(RacingLineSubject* subject) { m_pSubject = subject; }
    // 0 hides the line (the node's enabled bit), 1 shows braking zones only,
    // 2 the whole line.
    void SetType(unsigned int type);
    // The scene's per-frame update: Update into the half the game thread
    // fills, then queues RenderThreadUpdate. The camera is not used.
    void OnUpdateFromWindow(KeSceneNodeCamera* camera) override;
    void RenderThreadCreate(KeRenderContext& context);
    void RenderThreadUpdate(KeRenderContext& context);
    // Into every blended colour pass (flags 0x2 and 0x10), keyed by the render layer.
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int data) const override;
    const RacingLinePrim& GetPrim() const { return m_prim; }
    // The per-frame update into half h (1 when the render parity is 0).
    // Returns 1 when the half was rebuilt, 0 when the frame is skipped (no
    // subject, no spline, a zero-length spline, or no segment between the
    // back and front points) and the last geometry stays.
    unsigned int Update(float dt, unsigned int half);

    const KeCoreArray<RacingLinePrim::VertexEntry>& GetEntries(unsigned int half) const { return m_entries[half & 1]; }
    float GetVScale(unsigned int half) const { return m_fVScale[half & 1]; }
    unsigned int GetBrakingOnly(unsigned int half) const { return m_brakingOnly[half & 1]; }

private:
    void ApplyAlpha(KeCoreArray<RacingLinePrim::VertexEntry>& entries) const;
    void ApplyBraking(KeCoreArray<RacingLinePrim::VertexEntry>& entries, unsigned int first) const;

    KeCoreRefPtr<const KeAITrackSplineResource> m_pSpline;
    KeAITrackSplineTracker m_tracker;
    RacingLinePrim m_prim;
    RacingLineSubject* m_pSubject;
    KeCoreArray<RacingLinePrim::VertexEntry> m_entries[2];
    float m_fVScale[2];
    unsigned int m_brakingOnly[2];
    unsigned int m_typeFlag;
};
