#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreMap.h"
#include "engine/core/KeCoreMultiMap.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/scene/KeSceneEffectDecalBuffer.h"
#include "engine/scene/KeSceneNodeBillBoardData.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneRTTI.h"

#include <atomic>
#include <cstdint>

class KeSceneNodeCamera;

// Draws the billboards of any number of data sets for one window (its update
// window). Once per frame that window hands it its camera; it asks every data set
// for each texture's visible billboards sorted by distance and writes
// camera-facing quads straight into render-task messages of three triangle
// buffers per texture: near billboards drawn opaque (pass 0), far ones fading out
// with alpha blending (pass 1), and data sets drawn as one additive or
// non-depth-writing group (pass 2), which draws after everything else of the
// alpha lists.
//
// Owned through counted references. Threads: AddBillBoardData, OnUpdateFromWindow
// and UpdateRenderData on the game thread; the gather and the draw on the render
// thread. Buffers are sized on the game thread with headroom and never grow on the
// render thread; they are freed after the tasks queued on them.
class KeSceneNodeBillBoardRenderable : public KeSceneNodeRenderable
{
public:
    // 36 bytes: the billboard's centre, texture coordinate, colour and this
    // corner's offset in the camera's plane (the vertex shader places it).
    struct Vertex
    {
        float m_position[4];
        float m_uv[2];
        KeCoreColourU8T<0, 1, 2, 3> m_colour;
        float m_offset[2];

        // Position float x 4 at 0, texture coordinate float x 2 at 16, colour
        // normalised bytes at 24, corner offset float x 2 at 28. Fills ioDeclaration
        // (made when null).
        static void RenderThreadCreateVertexDeclaration(KeRenderContext& context,
                                                        KeCoreRefPtr<KeRenderVertexDeclaration>& ioDeclaration);
    };
    static_assert(sizeof(Vertex) == 36, "the billboard vertex");

    struct Corner
    {
        float m_x; // -1 or 1: times the half width
        float m_y; // -1 or 1: times the half height
        float m_u;
        float m_v;
        uint32_t m_sways;
    };
    static const Corner k_corners[6];

    using Buffer = KeSceneEffectDecalBuffer<Vertex>;
    // Near (pass 0), fading (pass 1), single group (pass 2).
    // The game thread fills m_pBuffers; the render thread draws m_pRenderBuffers,
    // which a task sets after the buffer's creation was queued, so a buffer
    // replaced when it must grow is never swapped under a draw.
    struct OpaqueAlphaBillBuffer
    {
        Buffer* m_pBuffers[3] = {nullptr, nullptr, nullptr};
        Buffer* m_pRenderBuffers[3] = {nullptr, nullptr, nullptr};
        void ResetTris();
        void SubmitVerts();
    };
    struct SetBufferMsg
    {
        OpaqueAlphaBillBuffer* m_pTriple;
        Buffer* m_pBuffer;
        uint32_t m_uIndex;
    };

    // Centre UV: every corner samples the texture's centre.
    static std::atomic<bool> ms_centreUV;
    static constexpr uint32_t k_minimumTriangles = 500;

    KeSceneNodeBillBoardRenderable();
    explicit KeSceneNodeBillBoardRenderable(const KeSceneRTTIInit&);
    ~KeSceneNodeBillBoardRenderable() override;

    unsigned int AddBillBoardData(const KeCoreRefPtr<KeSceneNodeBillBoardData>& data);
    void OnUpdateFromWindow(KeSceneNodeCamera* camera) override;
    // Writes one texture's sorted billboards into its buffers.
    void UpdateRenderData(KeRenderTexture* texture, const KeCoreMultiMap<float, KeSceneNodeBillBoardData::Entry>& entries,
                          KeSceneNodeBillBoardData& data);

    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int pass) const override;

    // The buffer triple of a texture; null before its first update.
    const OpaqueAlphaBillBuffer* FindBuffers(KeRenderTexture* texture) const;
    // Sway offset of the swaying corners: amount x cos(2 pi phase), 0 without sway.
    static float SwayOffset(float amount, float phase);

    static KeSceneRTTI ms_RTTI;

    void RenderThreadAddTriple(KeRenderContext& context, OpaqueAlphaBillBuffer** triple);
    void RenderThreadSetBuffer(KeRenderContext& context, SetBufferMsg* message);

private:
    void Init();
    OpaqueAlphaBillBuffer* FindOrMakeBuffers(KeRenderTexture* texture);
    // Makes buffer index of the triple anew with room for needTris, when smaller.
    void EnsureCapacity(OpaqueAlphaBillBuffer& triple, uint32_t index, uint32_t needTris, KeRenderTexture* texture,
                        KeSceneNodeBillBoardData& data);

    KeCoreMap<KeRenderTexture*, OpaqueAlphaBillBuffer*> m_buffers;
    KeCoreMultiMap<float, KeSceneNodeBillBoardData::Entry> m_scratchEntries;
    KeCoreArray<KeCoreRefPtr<KeSceneNodeBillBoardData>> m_dataSets;
    uint32_t m_uMinimumTriangles;
    KeCoreArray<OpaqueAlphaBillBuffer*> m_rtTriples; // render thread
};

void* new_KeSceneNodeBillBoardRenderable();
