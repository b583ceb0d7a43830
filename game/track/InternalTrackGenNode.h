#pragma once

#include "engine/core/KeAABB.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "game/track/TrackDatabase.h"
#include "game/trackgen/centreline/Spline.h"
#include "game/trackgen/heights/GenericMap.h"

#include <atomic>

// A flat top-down picture of one stage for the stage cards: the road as a
// ribbon coloured by sections between the checkpoints, start, finish and
// checkpoint marks, and on request a colour-coded terrain height map under
// it. It never loads the stage: its own thread, ".KeGenerateTrackTextureThread",
// runs only the spline (and height-map) steps of the generator from the
// node's copy of the stage record and builds all geometry on the CPU.
//
// Owned through a counted reference by the stage-picture owner, which calls
// Generate once on the game thread and polls IsGenerated (acquire); the
// thread publishes everything with a release store of the flag. Destroying
// the node stops the thread at its next step and waits for it, so nothing the
// thread uses is freed under it.
class InternalTrackGenNode : public KeSceneNodeRenderable
{
public:
    // 28 bytes; also the vertex stream's layout.
    struct VertexData
    {
        float m_afPosition[4];
        unsigned char m_colour[4];  // red, green, blue, alpha
        float m_fU, m_fV;
    };

    // One draw: its ranges in the shared streams, its shader and texture.
    struct InternalPrim
    {
        unsigned int m_firstVertex = 0;
        unsigned int m_firstIndex = 0;
        unsigned int m_vertexCount = 0;
        unsigned int m_indexCount = 0;
        const char* m_pShaderName = nullptr;
        KeCoreRefPtr<KeRenderTexture> m_pTexture;
        // Made by RenderThreadCreate.
        KeCoreRefPtr<KeRenderMaterial> m_material;
        KeCoreRefPtr<KeRenderPrimitive> m_primitive;
    };

    enum eFlags : unsigned int
    {
        FLAG_WHOLE_SPLINE = 0x01,
        FLAG_HEIGHT_MAP = 0x08,
        FLAG_BOUNDS_FROM_HEIGHT_MAP = 0x20,
    };
    // The most vertices one draw's 16-bit indices reach.
    static constexpr unsigned int k_MAX_DRAW_VERTICES = 65536;
    static constexpr unsigned int k_HEIGHT_MAP_SIZE = 128;
    // Every draw: no culling, blended by source alpha, no depth test or write.
    static constexpr uint64_t k_STATE_WORD = 0x0002A054003E6646ull;
    // Texture slot 0: wrap in U and V, linear filtering.
    static constexpr uint32_t k_SAMPLER_WORD = 0x5400;

    InternalTrackGenNode();
    ~InternalTrackGenNode() override;

    // Copies the stage, keeps the flags and starts the thread. Returns the
    // thread start result (0 when started); a node whose thread could not
    // start stays ungenerated.
    int Generate(const TrackDatabase::Stage& stage, unsigned int flags);
    // Runs the whole build on the calling thread (tools and tests).
    void GenerateNow(const TrackDatabase::Stage& stage, unsigned int flags);
    unsigned int IsGenerated() const { return m_generated.load(std::memory_order_acquire); }
    // 1 once the build has stopped, whether it made a picture or not (a stage
    // whose centre line cannot be made, a thread that could not start).
    unsigned int IsEnded() const { return m_ended.load(std::memory_order_acquire); }
    // Blocks until the thread has ended (tools that need the card at once).
    void WaitForGenerateThread() { m_thread.Wait(-1); }

    // Packed RGBA (red in the low byte) of a terrain height h between the
    // water-or-lowest height lo and the highest terrain height hi: blue under
    // lo, green at lo through yellow to red at hi, red above.
    static unsigned int GetHeightColour(float h, float lo, float hi);
    // The 128 x 128 picture of the height map, row-major, as the render
    // thread uploads it.
    void FillHeightMapTexels(KeCoreArray<unsigned int>& outTexels) const;
    // Ribbon half-width and mark unit (metres) of a picture whose half
    // extent is R metres.
    static void GetRibbonSizes(float R, float& outHalfWidth, float& outMarkUnit);

    // Render thread, once, after IsGenerated has read 1 (queued by the owner
    // as a task holding a reference): the height-map picture, the shared
    // streams and every draw's material and primitive. A shader that is not
    // loaded leaves its draw out.
    void RenderThreadCreate(KeRenderContext& context);
    void RenderThreadCreateAndFillHeightmapTexture(KeRenderContext& context);
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int data) const override;

    KeCoreArray<InternalPrim> m_prims;
    KeVector4 m_vStartDirection;
    KeVector4 m_vPictureMin;
    KeVector4 m_vPictureMax;
    KeCoreArray<VertexData> m_vertices;
    KeCoreArray<unsigned short> m_indices;
    KeCoreRefPtr<Spline> m_pSpline;
    KeCoreRefPtr<GenericMap<float> > m_pHeightMap;
    KeCoreRefPtr<KeRenderTexture> m_pHeightMapTexture;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderVertexStream> m_vertexStream;
    KeCoreRefPtr<KeRenderIndexStream> m_indexStream;
    float m_fLowestTerrain;
    float m_fHighestTerrain;
    float m_fLowestRoad;
    KeAABB_MinMax m_worldBounds;
    unsigned int m_renderQueued;
    TrackDatabase::Stage m_stage;
    unsigned int m_flags;
    // Mark positions found by the walk (interpolated point indices).
    unsigned int m_startIndex;
    unsigned int m_finishIndex;
    unsigned int m_splitIndices[3];

private:
    static void GenerateSplineThreadEntry(void* node);
    void GenerateSplineThread();
    void AddQuad(const KeVector4* corners, KeRenderTexture* texture, unsigned int screenSpace);
    void AddQuadAtSplineIndex(unsigned int index, float halfSize, const char* textureName, unsigned int align,
                              float angle, KeAABB_MinMax& bounds);
    void AddInternalPrim(unsigned int vertexCount, unsigned int indexCount, const char* shaderName,
                         KeRenderTexture* texture);
    unsigned int Stopping() const { return m_stop.load(std::memory_order_acquire); }

    std::atomic<unsigned int> m_generated;
    std::atomic<unsigned int> m_ended;
    std::atomic<unsigned int> m_stop;
    KeCoreThread_Platform m_thread;
};
