#pragma once

#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionMaterial.h"
#include "engine/collision/KeCollisionPhantom.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/scene/KeSceneEffectDecalBuffer.h"

#include <cstdint>

class KeCollisionShapeBox;
class KeCollisionWorld;
class KeRenderContext;
class KeRenderTexture;
class KeSceneNodeCamera;

// The vertex buffer all blob shadows with one texture share. It draws through a
// decal buffer that is made once per capacity asked for: a larger request makes a
// new one, which the render thread takes over in queue order while the old one is
// freed after the tasks already queued on it.
//
// Counted; the shadow node holds it. Game thread apart from RenderThread...; the
// tasks it queues on itself hold a reference on it.
class KeSceneEffectBlobShadowBuffer : public KeCoreRefCounted<KeSceneEffectBlobShadowBuffer>
{
public:
    struct Vertex
    {
        float m_position[4];
        uint32_t m_colour; // red in the lowest byte
        float m_u;
        float m_v;
    };
    static_assert(sizeof(Vertex) == 28, "the stream stride is 28 bytes");
    using Decals = KeSceneEffectDecalBuffer<Vertex>;

    KeSceneEffectBlobShadowBuffer() = default;
    virtual ~KeSceneEffectBlobShadowBuffer();

    // Grows to capacityTris when that is more than it holds (never shrinks).
    // Returns 0 when the material or the buffer could not be made.
    unsigned int Create(KeRenderTexture* texture, unsigned int capacityTris, unsigned int dynamic,
                        unsigned int multiply);
    void ResetTris();
    void SubmitVerts();
    // Opens a batch of count vertices (see KeSceneEffectDecalBuffer::OpenUpdate).
    Vertex* OpenUpdate(unsigned int count);
    void CloseUpdate(Vertex* vertices, unsigned int written);
    void SetTexture(KeRenderTexture* texture);
    // Frees the decal buffer after the tasks queued on it; the owner calls it
    // before letting go.
    void Destroy();

    void RenderThreadRender(KeRenderContext& context) const;

    unsigned int GetCapacityTris() const { return m_capacityTris; }
    KeRenderTexture* GetTexture() const { return m_texture.Get(); }
    // Render thread: the buffer that draws.
    const Decals* RenderThreadGetDecals() const { return m_pRtDecals; }

    // When off, the buffers are never opened for filling, so no blob shadow draws.
    static void SetUpdateRenderBuffers(unsigned int on);
    static unsigned int GetUpdateRenderBuffers();

private:
    void RenderThreadCreateDeclaration(KeRenderContext& context);
    void RenderThreadSetDecals(KeRenderContext& context, Decals** decals);
    void RenderThreadResetTris(KeRenderContext& context);

    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderTexture> m_texture;
    Decals* m_pDecals = nullptr;   // game thread
    Decals* m_pRtDecals = nullptr; // render thread
    uint32_t m_capacityTris = 0;
    uint32_t m_dynamic = 0;
};

// One soft shadow laid on the ground under an object: a box-shaped collision
// query under it collects the ground triangles, which are mapped into a square
// texture seen from above, clipped to the box footprint, lifted along the ground
// normal and sent to the shared buffer.
//
// Owned by the shadow node (or by whoever made it). Game thread only.
class KeSceneEffectBlobShadow : public KeCollisionListener
{
public:
    struct Tri
    {
        KeVector4 m_corners[3];
        void* m_pUser = nullptr;
        KeCollisionMaterial m_surface; // m_flags holds the category bits
        void Clear();
    };
    struct Normal
    {
        KeVector4 m_normals[3];
    };
    struct Vertex
    {
        KeVector4 m_position;
        KeVector4 m_normal;
        float m_u = 0.0f;
        float m_v = 0.0f;
    };

    explicit KeSceneEffectBlobShadow(KeSceneEffectBlobShadowBuffer* buffer);
    ~KeSceneEffectBlobShadow() override;
    KeSceneEffectBlobShadow(const KeSceneEffectBlobShadow&) = delete;
    KeSceneEffectBlobShadow& operator=(const KeSceneEffectBlobShadow&) = delete;

    void OnAddResult(const KeCollisionResultInfo& info) override;
    // Computes fades, queries the ground when needed, rebuilds the vertices and
    // sends them. No camera: the distance fade and culling are skipped.
    virtual void Update(KeSceneNodeCamera* camera);
    virtual void Reset();
    virtual void Destroy();

    // Moves the query into world (null only takes it out).
    void AddToWorld(KeCollisionWorld* world);
    // Update without a camera, the query reading ground without joining it,
    // for a shadow laid once and kept: it finds the triangles it would have
    // found, in the same order, had it joined ground where it stands and
    // then moved under the shadow (KeCollisionPhantom::CheckPairsWithoutJoining).
    // Threads may lay their own shadows on one ground side by side while
    // nothing is added to, moved in or removed from it. The query must be in
    // no world. When the ground's broad phase cannot tell the pairs so, the
    // query joins, looks and leaves again, which no other thread may see.
    void LayOn(KeCollisionWorld& ground);
    void SetTexture(KeRenderTexture* texture);
    void SetMaxAngleWithUp(float degrees);
    void SetCollisionData(unsigned int type, unsigned int flags, unsigned int categoryMask);
    void SetSize(const KeVector4& max, const KeVector4& min, float depth);

    static KeVector4 GetAverageNormal(const KeCoreArray<Normal>& normals);
    static void SetupProjection(KeMatrix4& out, const KeMatrix4& frame, const KeVector4& size);
    void BuildConvertedVertices(KeCoreArray<Vertex>& out, float lift, unsigned int clip) const;

    // Written by the owner.
    KeMatrix4 m_worldTransform = KeMatrix4Identity;
    uint32_t m_uVisible = 1;
    float m_fLift = 0.02f;
    uint32_t m_uNeedsUpdate = 1;
    float m_colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_fStrength = 1.0f;
    uint32_t m_uKeepNormals = 0;
    uint32_t m_uClip = 1;

    float GetFade() const { return m_fFade; }
    const KeMatrix4& GetProjection() const { return m_projection; }
    const KeCoreArray<Tri>& GetTriangles() const { return m_triangles; }
    const KeCoreArray<Vertex>& GetVertices() const { return m_vertices; }
    const KeVector4& GetBoxHalfExtent() const { return m_boxHalfExtent; }
    const KeCollisionPhantom& GetQuery() const { return m_query; }
    KeSceneEffectBlobShadowBuffer* GetBuffer() const { return m_pBuffer; }

private:
    void SendVertices();
    // Moves the query to frame and collects the triangles it meets.
    void QueryGround(const KeMatrix4& frame);

    KeMatrix4 m_projection = KeMatrix4Identity;
    KeVector4 m_boundingSphere;
    KeCollisionPhantom m_query;
    KeCollisionShapeBox* m_pBoxShape = nullptr;
    KeCollisionWorld* m_pWorld = nullptr;
    KeCollisionWorld* m_pLayGround = nullptr;  // set during LayOn only
    KeVector4 m_boxCentre;
    KeVector4 m_boxHalfExtent{1.0f, 1.0f, 1.0f, 0.0f};
    float m_fFade = 0.0f;
    float m_fCosMaxAngle = -1.0f;
    uint32_t m_uCategoryMask = 0;
    float m_fDepth = 0.0f;
    KeVector4 m_size{1.0f, 1.0f, 1.0f, 0.0f};
    KeSceneEffectBlobShadowBuffer* m_pBuffer;
    KeCoreArray<Tri> m_triangles;
    KeCoreArray<Normal> m_normals;
    KeCoreArray<Vertex> m_vertices;
};

// Non-zero when the vertical line through point meets triangle (a, b, c), with
// the meeting point in out.
unsigned int TestTriangleIntersection(const KeVector4& point, const KeVector4& a, const KeVector4& b,
                                      const KeVector4& c, KeVector4& out);
