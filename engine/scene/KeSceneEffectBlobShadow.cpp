/*
 * Lays textured or coloured shadows on collision geometry. A shadow moves an upright query box
 * under its object, collects the ground triangles it meets through OnAddResult, projects texture
 * coordinates onto them, optionally clips them to the box's footprint and writes the result into a
 * shared vertex buffer. That buffer lives twice: the game thread works on m_pDecals, the render
 * thread on m_pRtDecals, and queued tasks keep the two in step. A frame resets the buffer, updates
 * its shadows, submits the vertices and then draws them.
 */
#include "engine/scene/KeSceneEffectBlobShadow.h"

#include "engine/collision/KeCollisionRayCastTriangle.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeTriangle.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeLineSegment.h"
#include "engine/render/KeRenderCullPlanes.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShader.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeCamera.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace
{
const KeVector4 k_UP_AXIS(0.0f, 1.0f, 0.0f, 0.0f);
// Stored by SetUpdateRenderBuffers and read inside a render thread task, hence atomic.
std::atomic<unsigned int> g_updateRenderBuffers{1};

// Blend words: alpha blending, or multiplying the frame by the shadow colour;
// depth test less-or-equal without depth writes, back faces culled.
constexpr uint32_t k_alphaLow = 0x3E674Cu, k_alphaHigh = 0x2A054u;
constexpr uint32_t k_multiplyLow = 0x3E6744u, k_multiplyHigh = 0x2A020u;

// A point of a clipped ground polygon together with its sort key, so that the points can be put in
// order around the first one before the fan is emitted.
struct WindingVertex
{
    // Angle to the reference direction, 0 to pi. The first point takes -1 and the reference point
    // -0.5, below any real angle, so the sort leaves these two in front.
    float m_angle;
    uint32_t m_flip;
    KeVector4 m_position;
    KeVector4 m_normal;
    float m_u, m_v;
};

// Scratch of the clipping, one set per thread: shadows laid on several
// threads side by side (a stage's decals) each clip with their own instead
// of taking turns at one shared set.
struct OptimiseDataPool
{
    static KeCoreArray<KeSceneEffectBlobShadow::Vertex>& OutPoints()
    {
        thread_local KeCoreArray<KeSceneEffectBlobShadow::Vertex> a;
        return a;
    }
    static KeCoreArray<WindingVertex>& WindVerts()
    {
        thread_local KeCoreArray<WindingVertex> a;
        return a;
    }
    static KeCoreArray<KeSceneEffectBlobShadow::Vertex>& FinalVerts()
    {
        thread_local KeCoreArray<KeSceneEffectBlobShadow::Vertex> a;
        return a;
    }
};

// Taken by a shadow laid on a ground whose broad phase cannot be read
// without joining it.
std::mutex& JoiningMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}

// Rises linearly from 0 at a to 1 at b: Ramp(75, 50, 150) is 25 / 100 = 0.25. With a equal to b it
// becomes a step, 1 above b and 0 up to it, and the division is not reached.
float Ramp(float x, float a, float b)
{
    if (x > b)
        return 1.0f;
    if (a < b && a < x)
        return (x - a) / (b - a);
    return 0.0f;
}

// Horizontal part of v, normalised; zero when v is (nearly) vertical.
KeVector4 Horizontal(const KeVector4& v, float& outLength)
{
    KeVector4 h = (v - k_UP_AXIS * v.Dot3(k_UP_AXIS)).Xyz0();
    // Measured before normalising, so that callers can recognise a near-vertical axis and choose
    // another one.
    outLength = h.Length3();
    return h.Normalised3();
}

void ProjectUV(const KeMatrix4& m, const KeVector4& p, float& u, float& v)
{
    const KeVector4 q = m.TransformPoint(p.Xyz1());
    u = q.x;
    v = q.y;
}
} // namespace

// ---- buffer ----

void KeSceneEffectBlobShadowBuffer::SetUpdateRenderBuffers(unsigned int on)
{
    g_updateRenderBuffers.store(on ? 1u : 0u);
}

unsigned int KeSceneEffectBlobShadowBuffer::GetUpdateRenderBuffers()
{
    return g_updateRenderBuffers.load();
}

KeSceneEffectBlobShadowBuffer::~KeSceneEffectBlobShadowBuffer()
{
    // Reached when the owner already destroyed the decal buffer (Destroy) or the
    // last queued task let go; in the latter case no task is left on it either.
    if (m_pDecals)
        Decals::DestroyAfterQueuedTasks(m_pDecals);
}

// Clearing the pointer keeps the destructor from handing over the same decal buffer a second time,
// and lets later game thread calls such as OpenUpdate find no buffer and do nothing.
void KeSceneEffectBlobShadowBuffer::Destroy()
{
    Decals::DestroyAfterQueuedTasks(m_pDecals);
    m_pDecals = nullptr;
}

unsigned int KeSceneEffectBlobShadowBuffer::Create(KeRenderTexture* texture, unsigned int capacityTris,
                                                   unsigned int dynamic, unsigned int multiply)
{
    // Growth alone leads to a build. With 256 triangles in place, a request for 128 or 256 keeps
    // the buffer with its texture and blend word, and just reports whether there is one.
    if (capacityTris <= m_capacityTris)
        return m_pDecals != nullptr;
    m_texture = texture;
    m_dynamic = dynamic;
    KeCoreRefPtr<KeRenderShader> shader;
    if (g_pKeResourceManager)
        shader = g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>(
            texture ? "shaderposcoluv.shader" : "shaderposcol.shader");
    // Leaving here keeps m_capacityTris and m_pDecals unchanged, so the same call can be repeated
    // once the shader has been registered.
    if (!shader)
        return 0;
    KeRenderShader* shaders[1] = {shader.Get()};
    KeCoreRefPtr<KeRenderMaterial> material(KeCoreAllocator::New<KeRenderMaterial>(shaders, 1u));
    Decals* decals = KeCoreAllocator::New<Decals>();
    if (!material || !decals)
    {
        KeCoreAllocator::Delete(decals);
        return 0;
    }
    // The declaration is made once and shared by later builds. The queued task holds a reference
    // to this object, so the object outlives it.
    if (!m_declaration)
    {
        m_declaration = KeCoreAllocator::New<KeRenderVertexDeclaration>();
        if (!m_declaration)
        {
            KeCoreAllocator::Delete(decals);
            return 0;
        }
        if (g_pRenderManager)
            g_pRenderManager->AddTaskRefPtr(this, &KeSceneEffectBlobShadowBuffer::RenderThreadCreateDeclaration);
    }
    const KeRenderBlendState blend(multiply ? (uint64_t(k_multiplyHigh) << 32) | k_multiplyLow
                                            : (uint64_t(k_alphaHigh) << 32) | k_alphaLow);
    decals->Create(texture, m_declaration.Get(), material.Get(), capacityTris, blend, dynamic);
    m_capacityTris = capacityTris;
    // The order matters: the render thread has to switch m_pRtDecals to the new buffer before the
    // old one goes. Queuing the switch ahead of DestroyAfterQueuedTasks ensures that no draw in
    // between uses a deleted buffer.
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<KeSceneEffectBlobShadowBuffer, Decals*>(
            this, &KeSceneEffectBlobShadowBuffer::RenderThreadSetDecals, &decals, sizeof(decals));
    Decals::DestroyAfterQueuedTasks(m_pDecals);
    m_pDecals = decals;
    return 1;
}

void KeSceneEffectBlobShadowBuffer::RenderThreadCreateDeclaration(KeRenderContext& context)
{
    KeRenderVertexDeclarationPacket packet;
    if (!packet.Create(3) || !m_declaration)
        return;
    // The three elements describe the vertex that SendVertices fills in: position, packed colour,
    // texture coordinates. A change to that vertex has to be repeated here.
    packet.m_elements.Get()[0].Create(0, 0, 5, 4, 1, 0);
    packet.m_elements.Get()[1].Create(0, 16, 2, 4, 3, 0);
    packet.m_elements.Get()[2].Create(0, 20, 5, 2, 4, 0);
    m_declaration->RenderThreadCreate(context, &packet);
}

void KeSceneEffectBlobShadowBuffer::RenderThreadSetDecals(KeRenderContext&, Decals** decals)
{
    // Assigned in task order, so draws queued before a rebuild still use the old buffer and draws
    // queued after it use the new one.
    if (decals)
        m_pRtDecals = *decals;
}

void KeSceneEffectBlobShadowBuffer::ResetTris()
{
    if (g_pRenderManager && m_pDecals)
        g_pRenderManager->AddTaskRefPtr(this, &KeSceneEffectBlobShadowBuffer::RenderThreadResetTris);
}

void KeSceneEffectBlobShadowBuffer::RenderThreadResetTris(KeRenderContext& context)
{
    if (!m_pRtDecals)
        return;
    // A buffer left open (switch turned off meanwhile) is closed with nothing in it.
    m_pRtDecals->RenderThreadResetTris(context);
    // The switch is read when the task runs, not when ResetTris queued it, so a change made in
    // between already counts for this reset.
    if (!g_updateRenderBuffers.load())
        m_pRtDecals->RenderThreadSubmitTris(context);
}

void KeSceneEffectBlobShadowBuffer::SubmitVerts()
{
    if (m_pDecals)
        m_pDecals->QueueSubmit();
}

// The count is in vertices, three to a triangle. A non-null result has to be given back to
// CloseUpdate with the number of vertices really written.
KeSceneEffectBlobShadowBuffer::Vertex* KeSceneEffectBlobShadowBuffer::OpenUpdate(unsigned int count)
{
    return m_pDecals ? m_pDecals->OpenUpdate(count) : nullptr;
}

void KeSceneEffectBlobShadowBuffer::CloseUpdate(Vertex* vertices, unsigned int written)
{
    if (m_pDecals)
        m_pDecals->CloseUpdate(vertices, written);
}

void KeSceneEffectBlobShadowBuffer::SetTexture(KeRenderTexture* texture)
{
    m_texture = texture;
    // The material's texture slot is set when the decal buffer builds; a later
    // texture takes a new build at the same capacity.
    const unsigned int capacity = m_capacityTris;
    // Create returns early unless the capacity grows, so the stored one is cleared first; asking
    // for 256 over 256 would otherwise keep the old texture. A capacity of 0 means nothing has
    // been built yet, and the texture is just remembered.
    m_capacityTris = 0;
    if (capacity)
        Create(texture, capacity, m_dynamic, 0);
}

void KeSceneEffectBlobShadowBuffer::RenderThreadRender(KeRenderContext& context) const
{
    if (m_pRtDecals && m_pRtDecals->GetVerticesWritten())
        m_pRtDecals->RenderThreadRender(context, 0, nullptr);
}

// ---- one shadow ----

void KeSceneEffectBlobShadow::Tri::Clear()
{
    // The corners keep their old values; what goes is the link to the surface the triangle came
    // from.
    m_pUser = nullptr;
    m_surface = KeCollisionMaterial();
}

KeSceneEffectBlobShadow::KeSceneEffectBlobShadow(KeSceneEffectBlobShadowBuffer* buffer) : m_pBuffer(buffer)
{
    m_query.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    // Makes this object the receiver of the pairs the query finds: they arrive in OnAddResult
    // while QueryGround is running.
    m_query.SetCollisionListener(this);
    // A stand-by box with half extents of 1, used until SetSize replaces it. Its type and flags
    // stay 0 until SetCollisionData sets them.
    m_pBoxShape = KeCollisionShapeBox::Create(KeVector4(1.0f, 1.0f, 1.0f, 0.0f));
    if (m_pBoxShape)
    {
        m_pBoxShape->SetAllShapesCollisionType(0);
        m_pBoxShape->SetAllShapesCollisionFlags(0);
    }
    m_query.SetShape(m_pBoxShape);
}

KeSceneEffectBlobShadow::~KeSceneEffectBlobShadow()
{
    // The query is a member of this object, so the world has to let go of it before it is
    // destroyed.
    AddToWorld(nullptr);
}

void KeSceneEffectBlobShadow::AddToWorld(KeCollisionWorld* world)
{
    // Leaving the current world comes first, so the query is in one world at most through this
    // call. m_pWorld is set below only when Add succeeds, and so Remove is not called on a world
    // that refused the query.
    if (m_pWorld)
        m_pWorld->Remove(&m_query);
    m_pWorld = nullptr;
    if (!world)
        return;
    if (world->Add(&m_query))
        m_pWorld = world;
    m_normals.RemoveAll();
    m_vertices.RemoveAll();
    m_vertices.GrowTo(128);
    m_triangles.RemoveAll();
    m_triangles.GrowTo(128);
}

void KeSceneEffectBlobShadow::Destroy()
{
    // Without a buffer a later Update can still run its geometry, but SendVertices returns before
    // writing anything.
    m_pBuffer = nullptr;
    AddToWorld(nullptr);
}

void KeSceneEffectBlobShadow::Reset()
{
    m_triangles.RemoveAll();
    m_normals.RemoveAll();
    m_vertices.RemoveAll();
    m_worldTransform = KeMatrix4Identity;
}

void KeSceneEffectBlobShadow::SetTexture(KeRenderTexture* texture)
{
    if (m_pBuffer)
        m_pBuffer->SetTexture(texture);
}

void KeSceneEffectBlobShadow::SetMaxAngleWithUp(float degrees)
{
    // Stored as a cosine, to be compared directly with the object's up axis in Update: 60 degrees
    // gives 0.5, 0 degrees gives 1. An argument of -1 or less stores -1, which Update takes as no
    // limit.
    m_fCosMaxAngle = degrees > -1.0f ? std::cos(degrees * 0.017453292f) : -1.0f;
}

void KeSceneEffectBlobShadow::SetCollisionData(unsigned int type, unsigned int flags, unsigned int categoryMask)
{
    // Triangles gathered under the previous filter no longer apply, so the next Update has to
    // query again. The category mask is tested for each triangle in OnAddResult, and a mask of 0
    // makes Update return at once.
    m_uNeedsUpdate = 1;
    m_query.SetOwnCollisionType(type);
    m_query.SetOwnCollisionFlags(flags);
    if (m_pBoxShape)
    {
        m_pBoxShape->SetAllShapesCollisionType(type);
        m_pBoxShape->SetAllShapesCollisionFlags(flags);
    }
    m_uCategoryMask = categoryMask;
}

void KeSceneEffectBlobShadow::SetSize(const KeVector4& max, const KeVector4& min, float depth)
{
    // For min (-1, 0, -2), max (1, 1, 2) and depth 3 the size is (2, 1, 4), the centre (0, 0.5, 0)
    // and the half extents (1, 3.5, 2). Depth lengthens the query box vertically, while the
    // footprint in x and z stays that of the object.
    m_size = (max - min).Xyz0();
    m_boxCentre = (min + m_size * 0.5f).Xyz0();
    m_boundingSphere = KeVector4(m_boxCentre.x, m_boxCentre.y, m_boxCentre.z, m_size.Length3());
    m_boxHalfExtent = m_size * 0.5f;
    m_boxHalfExtent.y += depth;
    m_fDepth = depth;
    // The box shape keeps its extents from creation: a new one takes its place.
    KeCollisionShapeBox* box = KeCollisionShapeBox::Create(m_boxHalfExtent);
    if (box)
    {
        // Type and flags are carried over from the old box, or a resize would undo
        // SetCollisionData. The transform is passed on as well, so the new box stands where the
        // query is.
        box->SetAllShapesCollisionType(m_pBoxShape ? m_pBoxShape->GetCollisionType() : 0u);
        box->SetAllShapesCollisionFlags(m_pBoxShape ? m_pBoxShape->GetCollisionFlags() : 0u);
        box->UpdateWorldTransform(m_query.GetWorldTransform());
        m_pBoxShape = box;
        m_query.SetShape(box);
    }
    m_uNeedsUpdate = 1;
}

// Collects one ground triangle per matching pair. Either side of the pair may be the triangle, A
// being looked at first; pairs without one are ignored, as are triangles whose material flags
// share no bit with the category mask.
void KeSceneEffectBlobShadow::OnAddResult(const KeCollisionResultInfo& info)
{
    const KeCollisionShape* shape = nullptr;
    if (info.m_pShapeA && info.m_pShapeA->GetType() == KeCollisionShape::TYPE_TRIANGLE)
        shape = info.m_pShapeA;
    else if (info.m_pShapeB && info.m_pShapeB->GetType() == KeCollisionShape::TYPE_TRIANGLE)
        shape = info.m_pShapeB;
    if (!shape)
        return;
    const KeCollisionShapeTriangle* triangle = static_cast<const KeCollisionShapeTriangle*>(shape);
    const KeVector4* corners = triangle->GetVertices();
    if (!corners || (m_uCategoryMask & triangle->GetMaterial().m_flags) == 0)
        return;
    const KeMatrix4& world = triangle->GetWorldTransform();
    Tri tri;
    for (unsigned int j = 0; j < 3; ++j)
        tri.m_corners[j] = world.TransformPoint(corners[j].Xyz1());
    tri.m_pUser = triangle->GetMaterial().m_pUser;
    tri.m_surface = triangle->GetMaterial();
    // An index of all ones means the triangle could not be stored. Returning here leaves no normal
    // behind for it, which matters because BuildConvertedVertices matches normals to triangles by
    // index.
    if (m_triangles.Add(tri) == 0xFFFFFFFFu)
        return;
    const KeVector4* normals = triangle->GetNormals();
    if (m_uKeepNormals && normals)
    {
        Normal normal;
        for (unsigned int j = 0; j < 3; ++j)
            normal.m_normals[j] = world.TransformDirection(normals[j].Xyz0());
        m_normals.Add(normal);
    }
}

// Corner normals count equally, whatever the area of their triangle. With no normals kept the
// answer is straight up, so the lift in BuildConvertedVertices still has a direction.
KeVector4 KeSceneEffectBlobShadow::GetAverageNormal(const KeCoreArray<Normal>& normals)
{
    if (normals.GetCount() == 0)
        return KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
    KeVector4 sum;
    for (unsigned int i = 0; i < normals.GetCount(); ++i)
        for (unsigned int j = 0; j < 3; ++j)
            sum += normals[i].m_normals[j].Xyz0();
    return (sum / float(normals.GetCount() * 3u)).Normalised3();
}

// An identity frame at the origin with size (2, 1, 4) gives u = 0.5 - x / 2 and v = 0.5 - z / 4,
// so x = 1 maps to u = 0 and x = -1 to u = 1. A size of 0 on an axis gives scale 0, and that
// coordinate is 0.5 everywhere.
void KeSceneEffectBlobShadow::SetupProjection(KeMatrix4& out, const KeMatrix4& frame, const KeVector4& size)
{
    float length = 0.0f;
    KeVector4 f = Horizontal(frame.r[2], length);
    // A forward axis pointing straight up or down has no heading. In an orthogonal frame the up
    // row then lies flat and can supply one.
    if (length < 0.001f)
        f = Horizontal(frame.r[1], length);
    const KeVector4 side = k_UP_AXIS.Cross3(f);
    const KeVector4 o = frame.r[3];
    // u = 0.5 - (p - o).side / size.x, v = 0.5 - (p - o).f / size.z, for p a row vector.
    const float sx = size.x != 0.0f ? 1.0f / size.x : 0.0f;
    const float sz = size.z != 0.0f ? 1.0f / size.z : 0.0f;
    out = KeMatrix4Identity;
    out.r[0] = KeVector4(-side.x * sx, -f.x * sz, 0.0f, 0.0f);
    out.r[1] = KeVector4(-side.y * sx, -f.y * sz, 0.0f, 0.0f);
    out.r[2] = KeVector4(-side.z * sx, -f.z * sz, 0.0f, 0.0f);
    out.r[3] = KeVector4(0.5f + o.Dot3(side) * sx, 0.5f + o.Dot3(f) * sz, 0.0f, 1.0f);
}

// Fade, triangles and projection are worked out again while m_uNeedsUpdate is set; other calls
// reuse them. Vertices are rebuilt and sent each time, so a new lift, clip setting or colour shows
// without another ground query.
void KeSceneEffectBlobShadow::Update(KeSceneNodeCamera* camera)
{
    if (m_uCategoryMask == 0)
        return;
    if (m_uNeedsUpdate)
    {
        m_fFade = 0.0f;
        const KeMatrix4& w = m_worldTransform;
        bool culled = false;
        // No camera means no culling and no distance fade, which is what LayOn relies on.
        if (!camera)
            m_fFade = 1.0f;
        else
        {
            const KeSceneNodeCamera::Data& data = camera->GetData();
            KeRenderCullPlanes planes;
            // Planes taken from world * view * projection are in the object's own space, so the
            // bounding sphere can be tested without transforming it. A culled shadow keeps the
            // fade of 0 set above.
            planes.CalculateCullingPlanes(w * data.m_view * data.m_projection);
            culled = planes.IsCulled(m_boundingSphere) != 0;
            if (!culled)
            {
                // The distances scale with the projection's horizontal factor, so a narrower view
                // keeps shadows farther out. With s = 1 the fade starts at 50 and ends at 150: at
                // distance 75 it is 1 - 0.25 = 0.75. With s = 2 the range is 100 to 300.
                const float s = data.m_projection.r[0].x;
                const float nearD = 50.0f * s;
                const float farD = nearD + 100.0f * s;
                const float d = (w.r[3] - data.m_camera.r[3]).Length3();
                if (d * d < farD * farD && m_uVisible)
                {
                    m_fFade = 1.0f;
                    if (d * d > nearD * nearD)
                        m_fFade = 1.0f - Ramp(d, nearD, farD);
                }
            }
        }
        // Fades with tilt, using the cosine between the object's up axis and the world's. With a
        // limit of 60 degrees, stored as 0.5, a cosine of 0.75 halves the shadow. The absolute
        // value makes an upside-down object count as upright.
        if (!culled && m_fCosMaxAngle > -1.0f)
        {
            // A zero limit leaves no ramp to run: an exactly upright object keeps
            // its shadow, any tilt loses it.
            const float a = std::fabs(w.r[1].Dot3(k_UP_AXIS));
            m_fFade *= m_fCosMaxAngle < 1.0f ? Ramp(a, m_fCosMaxAngle, 1.0f) : (a >= 1.0f ? 1.0f : 0.0f);
        }
        // Emptied even when the fade turns out to be 0, so that a hidden shadow leaves no old
        // triangles for the vertex build below.
        m_triangles.RemoveAll();
        m_normals.RemoveAll();
        if (m_fFade <= 0.0f)
            m_projection = KeMatrix4Identity;
        else
        {
            float length = 0.0f;
            KeVector4 f = Horizontal(w.r[2], length);
            if (length < 0.001f)
                f = Horizontal(w.r[0], length);
            const KeVector4 side = f.Cross3(k_UP_AXIS);
            const KeVector4 centre =
                (w.r[3] + w.r[0] * m_boxCentre.x + w.r[1] * m_boxCentre.y + w.r[2] * m_boxCentre.z).Xyz1();
            // The query box turns with the object's heading but stays upright, so it reaches
            // straight down however the object is tilted.
            KeMatrix4 frame;
            frame.r[0] = side;
            frame.r[1] = k_UP_AXIS;
            frame.r[2] = f;
            frame.r[3] = centre;
            QueryGround(frame);

            float m = 0.0f;
            for (unsigned int i = 0; i < m_triangles.GetCount(); ++i)
            {
                const KeVector4* c = m_triangles[i].m_corners;
                const KeVector4 n = (c[1] - c[0]).Cross3(c[2] - c[0]).Normalised3();
                // Distance from the object's origin to the plane of the triangle, not to the
                // triangle itself; the smallest one counts.
                const float h = std::fabs((w.r[3] - c[0]).Dot3(n));
                m = i == 0 ? h : std::min(m, h);
            }
            // Fades with height over the ground and is gone at three quarters of the depth: with
            // depth 4 that is 3, so a height of 1.5 halves the shadow. Without triangles m stays 0
            // and the fade is unchanged.
            m_fFade *= 1.0f - Ramp(m, 0.0f, 0.75f * m_fDepth);

            KeMatrix4 projectionFrame = w;
            projectionFrame.r[3] = (centre - KeVector4(0.0f, m_fDepth * 0.5f, 0.0f, 0.0f)).Xyz1();
            // Takes m_size rather than the box's half extents, so the texture spans the object's
            // footprint. Moving the origin vertically does not alter u or v, since both projection
            // axes are horizontal.
            SetupProjection(m_projection, projectionFrame, m_size);
        }
        m_uNeedsUpdate = 0;
    }
    m_vertices.RemoveAll();
    BuildConvertedVertices(m_vertices, m_fLift, m_uClip);
    SendVertices();
}

void KeSceneEffectBlobShadow::LayOn(KeCollisionWorld& ground)
{
    // Directs QueryGround to this ground for the length of the call, and is cleared afterwards so
    // that no pointer to the world is kept.
    m_pLayGround = &ground;
    m_uNeedsUpdate = 1;
    Update(nullptr);
    m_pLayGround = nullptr;
}

void KeSceneEffectBlobShadow::QueryGround(const KeMatrix4& frame)
{
    if (!m_pLayGround)
    {
        // Here the query already belongs to the world AddToWorld put it in, so moving it and
        // checking its pairs is enough.
        m_query.SetWorldTransform(frame);
        m_query.InternalCheckPairs(0);
        return;
    }
    // Pose and box are taken before the move: both ways of querying below need to know where the
    // query stood.
    const KeMatrix4 enteredAt = m_query.GetWorldTransform();
    KeAABB_CE entered;
    const uint32_t single = m_query.GetShape() && m_query.GetShape()->GetSingleSAPBox(entered);
    // The query has to be left at this frame, since BuildConvertedVertices later takes its clip
    // rectangle from the query's transform.
    m_query.SetWorldTransform(frame);
    if (single && m_query.CheckPairsWithoutJoining(*m_pLayGround, entered, 0))
        return;
    // Joined where it stood and moved as before, it meets the same pairs;
    // one shadow at a time, as other threads may be laying theirs (a query
    // joined meanwhile is not kept by theirs: neither keeps the other).
    std::lock_guard<std::mutex> joining(JoiningMutex());
    m_query.SetWorldTransform(enteredAt);
    if (!m_pLayGround->Add(&m_query))
    {
        m_query.SetWorldTransform(frame);
        return;
    }
    m_query.SetWorldTransform(frame);
    m_query.InternalCheckPairs(0);
    // The ground does not keep the query. The triangles are already copied into m_triangles in
    // world space, so they remain usable.
    m_pLayGround->Remove(&m_query);
}

void KeSceneEffectBlobShadow::SendVertices()
{
    const float alpha = m_colour[3] * m_fFade * m_fStrength;
    const unsigned int n = m_vertices.GetCount();
    // Written as a negated comparison so that a NaN alpha is turned away along with zero and
    // negative ones.
    if (!(alpha > 0.0f) || n == 0 || !m_pBuffer)
        return;
    // A refused task gives no room: the batch is skipped.
    KeSceneEffectBlobShadowBuffer::Vertex* out = m_pBuffer->OpenUpdate(n);
    if (!out)
        return;
    // Component 0 goes into the lowest byte. Colours scale by 255 but alpha by 128, so (1, 0.5, 0)
    // with alpha 1 packs to 0x80007FFF. Values are masked, not clamped: one that scales past 255
    // wraps round, so inputs have to stay in range.
    auto channel = [](float value) { return uint32_t(int(value)) & 0xFFu; };
    const uint32_t colour = channel(m_colour[0] * 255.0f) | (channel(m_colour[1] * 255.0f) << 8) |
                            (channel(m_colour[2] * 255.0f) << 16) | (channel(alpha * 128.0f) << 24);
    for (unsigned int i = 0; i < n; ++i)
    {
        const Vertex& v = m_vertices[i];
        out[i].m_position[0] = v.m_position.x;
        out[i].m_position[1] = v.m_position.y;
        out[i].m_position[2] = v.m_position.z;
        out[i].m_position[3] = 1.0f;
        out[i].m_colour = colour;
        out[i].m_u = v.m_u;
        out[i].m_v = v.m_v;
    }
    m_pBuffer->CloseUpdate(out, n);
}

// Works in three steps: drop triangles outside the projection, clip the rest to the footprint if
// asked, then lift them off the ground. The clip and the lift treat the whole of out, so callers
// pass it empty, as Update does.
void KeSceneEffectBlobShadow::BuildConvertedVertices(KeCoreArray<Vertex>& out, float lift, unsigned int clip) const
{
    const KeVector4 g = GetAverageNormal(m_normals);
    out.GrowTo(out.GetCount() + m_triangles.GetCount() * 3u);
    for (unsigned int i = 0; i < m_triangles.GetCount(); ++i)
    {
        Vertex v[3];
        unsigned int uLow = 0, uHigh = 0, vLow = 0, vHigh = 0;
        for (unsigned int j = 0; j < 3; ++j)
        {
            v[j].m_position = m_triangles[i].m_corners[j].Xyz1();
            v[j].m_normal = i < m_normals.GetCount() ? m_normals[i].m_normals[j] : KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
            v[j].m_normal.w = 1.0f;
            ProjectUV(m_projection, v[j].m_position, v[j].m_u, v[j].m_v);
            uLow += v[j].m_u <= 0.0f;
            uHigh += v[j].m_u >= 1.0f;
            vLow += v[j].m_v <= 0.0f;
            vHigh += v[j].m_v >= 1.0f;
        }
        // A triangle is dropped when all its corners lie beyond the same side of the unit square.
        // One with corners beyond different sides is kept, because it may still cover the middle.
        if (uLow == 3 || uHigh == 3 || vLow == 3 || vHigh == 3)
            continue;
        for (const Vertex& vertex : v)
            out.Add(vertex);
    }

    if (clip && out.GetCount() > 2)
    {
        const KeMatrix4& frame = m_query.GetWorldTransform();
        const KeVector4& h = m_boxHalfExtent;
        // The corners run round the rectangle, which the edge list and the two halves (0, 1, 2)
        // and (0, 2, 3) tested below depend on.
        const KeVector4 q[4] = {frame.TransformPoint(KeVector4(-h.x, 0.0f, -h.z, 1.0f)),
                                frame.TransformPoint(KeVector4(-h.x, 0.0f, h.z, 1.0f)),
                                frame.TransformPoint(KeVector4(h.x, 0.0f, h.z, 1.0f)),
                                frame.TransformPoint(KeVector4(h.x, 0.0f, -h.z, 1.0f))};
        const KeLineSegment rectangle[4] = {{q[0], q[1]}, {q[1], q[2]}, {q[2], q[3]}, {q[3], q[0]}};

        KeCoreArray<Vertex>& points = OptimiseDataPool::OutPoints();
        KeCoreArray<WindingVertex>& wind = OptimiseDataPool::WindVerts();
        KeCoreArray<Vertex>& final = OptimiseDataPool::FinalVerts();
        points.RemoveAll();
        wind.RemoveAll();
        final.RemoveAll();
        final.GrowTo(out.GetCount() * 3u);
        for (unsigned int t = 0; t + 2 < out.GetCount(); t += 3)
        {
            const Vertex* tri = &out[t];
            // Points made by the clipping all take the normal of the triangle's first corner.
            const KeVector4 normal = tri[0].m_normal;
            points.RemoveAll();
            wind.RemoveAll();
            auto addPoint = [&](const KeVector4& p) {
                Vertex v;
                v.m_position = p.Xyz1();
                v.m_normal = normal;
                points.Add(v);
            };
            const KeLineSegment edges[3] = {{tri[0].m_position, tri[1].m_position},
                                            {tri[1].m_position, tri[2].m_position},
                                            {tri[2].m_position, tri[0].m_position}};
            // The overlap of triangle and rectangle has three kinds of corner: rectangle corners
            // over the triangle, crossings of their edges, and triangle corners inside the
            // rectangle. All are gathered here in no useful order and sorted afterwards.
            for (unsigned int k = 0; k < 4; ++k)
            {
                KeVector4 hit;
                if (TestTriangleIntersection(q[k], tri[0].m_position, tri[1].m_position, tri[2].m_position, hit))
                    addPoint(hit);
                for (const KeLineSegment& edge : edges)
                {
                    KeVector4 onEdge;
                    if (edge.Intersects2D(rectangle[k], nullptr, nullptr, &onEdge, nullptr) ==
                        KeLineSegment::k_CROSSING)
                        addPoint(onEdge);
                }
            }
            for (unsigned int j = 0; j < 3; ++j)
            {
                KeVector4 unused;
                if (TestTriangleIntersection(tri[j].m_position, q[0], q[1], q[2], unused) ||
                    TestTriangleIntersection(tri[j].m_position, q[0], q[2], q[3], unused))
                    addPoint(tri[j].m_position);
            }
            const unsigned int n = points.GetCount();
            if (n < 3)
                continue;

            // The overlap of two convex shapes is convex, so a fan from one of its points can fill
            // it once the others are in angular order.
            const KeVector4 p0 = points[0].m_position;
            auto flatDirection = [&](const KeVector4& p) {
                return KeVector4(p.x - p0.x, 0.0f, p.z - p0.z, 0.0f).Normalised3();
            };
            // The reference direction comes from the first point that differs from
            // p0 in x-z: a footprint corner on a ground edge is collected twice.
            unsigned int ref = 1;
            while (ref < n && flatDirection(points[ref].m_position).LengthSquared3() == 0.0f)
                ++ref;
            // When all points coincide in x-z there is no reference: d0 is zero, the loop skips
            // the points after the first, and no triangle comes out.
            const KeVector4 d0 = ref < n ? flatDirection(points[ref].m_position) : KeVector4();
            // At right angles to d0 in the ground plane; the sign of a direction's dot product
            // with it tells on which side of d0 that direction lies.
            const KeVector4 r = k_UP_AXIS.Cross3(d0);
            for (unsigned int k = 0; k < n; ++k)
            {
                WindingVertex wv;
                wv.m_flip = 0;
                if (k == 0)
                    wv.m_angle = -1.0f;
                else if (k == ref)
                    wv.m_angle = -0.5f;
                else
                {
                    // A point on p0 in x-z (a footprint corner on a ground edge is
                    // collected more than once) has no direction: it would only
                    // add flat triangles and split the fan where it sorted.
                    const KeVector4 dk = flatDirection(points[k].m_position);
                    if (dk.LengthSquared3() == 0.0f)
                        continue;
                    // Rounding can push the dot product of two unit vectors just past 1, where
                    // acos returns NaN and the comparisons of the search below would stop working.
                    wv.m_angle = std::acos(std::clamp(d0.Dot3(dk), -1.0f, 1.0f));
                    wv.m_flip = r.Dot3(dk) < 0.0f;
                }
                wv.m_position = points[k].m_position;
                wv.m_normal = normal;
                ProjectUV(m_projection, wv.m_position, wv.m_u, wv.m_v);
                // Binary search for the first entry whose angle is not smaller. With angles -1,
                // -0.5 and 0.8 in place, a new 0.3 gets index 2.
                unsigned int lo = 0, hi = wind.GetCount();
                while (lo < hi)
                {
                    const unsigned int mid = (lo + hi) / 2;
                    if (wind[mid].m_angle < wv.m_angle)
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                // Appending makes room for one more; the entries from lo on then move up by one
                // and the point is written into the gap. If there is no room the point is left
                // out.
                if (wind.Add(wv) == 0xFFFFFFFFu)
                    continue;
                for (unsigned int s = wind.GetCount() - 1; s > lo; --s)
                    wind[s] = wind[s - 1];
                wind[lo] = wv;
            }
            auto emit = [&](const WindingVertex& wv) {
                Vertex v;
                v.m_position = wv.m_position;
                v.m_normal = wv.m_normal;
                v.m_u = wv.m_u;
                v.m_v = wv.m_v;
                final.Add(v);
            };
            // Later points beyond the line p0-p1 on the far side sweep clockwise
            // seen from above: the fan is then emitted the other way round.
            bool flip = false;
            for (unsigned int k = 0; k < wind.GetCount(); ++k)
                flip = flip || wind[k].m_flip != 0;
            // Four points give the triangles (0, 1, 2) and (0, 2, 3), or (0, 2, 1) and (0, 3, 2)
            // when flipped. The winding matters because the blend words cull back faces. Fewer
            // than three points give none.
            for (unsigned int k = 0; k + 2 < wind.GetCount(); ++k)
            {
                emit(wind[0]);
                emit(wind[flip ? k + 2 : k + 1]);
                emit(wind[flip ? k + 1 : k + 2]);
            }
        }
        out = final;
    }
    // Done after the texture coordinates are fixed, so lifting does not slide the image. One
    // offset serves all vertices, which keeps neighbouring triangles joined.
    for (unsigned int i = 0; i < out.GetCount(); ++i)
        out[i].m_position += (g * lift).Xyz0();
}

// Drops the point vertically onto the triangle, ignoring its own height. Corners at heights 0, 2
// and 1 give a segment from 3 down to -1, and a hit at t = 0.5 lies at height 1. The margin of 1
// at both ends keeps the segment from having no length over a level triangle. On a miss out is
// left untouched.
unsigned int TestTriangleIntersection(const KeVector4& point, const KeVector4& a, const KeVector4& b,
                                      const KeVector4& c, KeVector4& out)
{
    const float top = std::max({a.y, b.y, c.y}) + 1.0f;
    const float bottom = std::min({a.y, b.y, c.y}) - 1.0f;
    const KeVector4 start(point.x, top, point.z, point.w);
    const KeVector4 direction(0.0f, bottom - top, 0.0f, 0.0f);
    float t = 0.0f;
    if (!KeCollisionRayCastTriangle::SegmentTriangleIntersection(t, start, direction, b - a, c - a, a))
        return 0;
    out = start + direction * t;
    return 1;
}
