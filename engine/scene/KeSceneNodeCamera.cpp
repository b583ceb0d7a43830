/*
 * Turns a node's world matrix and a set of projection parameters into projection, eye and view
 * matrices, and answers queries about them: clip-space points, rays through the screen and frustum
 * corners. An update is one chain, since the eye basis comes from the world matrix and the view is
 * the inverse of that basis. The results sit in a game-thread record that the queries read, and
 * are then handed to a second record that RenderThreadSet reads. Vectors are rows, so a point is
 * multiplied by the view first and the projection second.
 */
#include "engine/scene/KeSceneNodeCamera.h"

#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"

#include <cmath>

KeSceneRTTI KeSceneNodeCamera::ms_RTTI("KeSceneNodeCamera", &KeSceneNodeTransform::ms_RTTI, &new_KeSceneNodeCamera);

void* new_KeSceneNodeCamera()
{
    // The cast fixes the address as that of the KeSceneNodeBase part before the type is lost to
    // void*, so the receiver must cast back to KeSceneNodeBase and not to the camera class.
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeCamera>(KeSceneRTTIInit()));
}

namespace
{
// Normalises xyz; a zero vector stays zero (the reciprocal is masked, not inf).
KeVector4 SafeNormalise(const KeVector4& v)
{
    const float lengthSquared = v.LengthSquared3();
    // Written as a negated comparison so that a NaN length also takes the zero path.
    if (!(lengthSquared > 0.0f))
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const float scale = 1.0f / std::sqrt(lengthSquared);
    return {v.x * scale, v.y * scale, v.z * scale, 0.0f};
}

// Row vector times matrix, all four components.
KeVector4 Mul(const KeVector4& v, const KeMatrix4& m)
{
    return m.r[0] * v.x + m.r[1] * v.y + m.r[2] * v.z + m.r[3] * v.w;
}
} // namespace

KeSceneNodeCamera::KeSceneNodeCamera()
{
    Defaults();
    // Classification words of the base node's visibility part.
    m_uVisClassA = 4;
    m_uVisClassB = 3;
}

KeSceneNodeCamera::KeSceneNodeCamera(const KeSceneRTTIInit& init) : KeSceneNodeTransform(init)
{
    Defaults();
}

void KeSceneNodeCamera::Defaults()
{
    // Fresh records bring back the default member values, among them m_uReset = 1, so the first
    // update fills the last-frame matrices from the current ones.
    m_data = Data();
    m_lastData = LastData();
    m_renderData = Data();
    m_renderLastData = LastData();
}

KeMatrix4 KeSceneNodeCamera::BuildProjection(const Data& data)
{
    const float n = data.m_fNear;
    const float f = data.m_fFar;
    const float a = data.m_fAspect;
    KeMatrix4 p;
    if (data.m_uPerspective)
    {
        // Vertical field of view, depth mapped to 0..1.
        const float h = n * std::tan(data.m_fFov * 0.5f);
        // h and w are half the height and width of the near plane. With n = 1, a field of view of
        // 1.5707963 and an aspect of 2, h is 1 and w is 2, so the scales are 0.5 across and 1 up.
        const float w = a * h;
        p.r[0] = {n / w, 0.0f, 0.0f, 0.0f};
        p.r[1] = {0.0f, n / h, 0.0f, 0.0f};
        if (!data.m_uLeftHanded)
        {
            // Points in view have negative z here, so the -1 makes w their positive distance. With
            // n = 1 and f = 3 both terms are -1.5: z = -1 gives 0 / 1 = 0 and z = -3 gives 3 / 3 =
            // 1.
            p.r[2] = {0.0f, 0.0f, f / (n - f), -1.0f};
            p.r[3] = {0.0f, 0.0f, n * f / (n - f), 0.0f};
        }
        else
        {
            p.r[2] = {0.0f, 0.0f, f / (f - n), 1.0f};
            p.r[3] = {0.0f, 0.0f, -n * f / (f - n), 0.0f};
        }
        return p;
    }
    // Orthographic: the vertical axis is flipped (top is -s, bottom +s).
    const float s = data.m_fFov;
    p.r[0] = {1.0f / (a * s), 0.0f, 0.0f, 0.0f};
    p.r[1] = {0.0f, -1.0f / s, 0.0f, 0.0f};
    // w stays 1, so depth is linear. Left-handed with n = 1 and f = 3, z = 1 gives 0.5 - 0.5 = 0
    // and z = 3 gives 1.5 - 0.5 = 1.
    p.r[2] = {0.0f, 0.0f, data.m_uLeftHanded ? 1.0f / (f - n) : 1.0f / (n - f), 0.0f};
    p.r[3] = {0.0f, 0.0f, n / (n - f), 1.0f};
    return p;
}

KeMatrix4 KeSceneNodeCamera::BuildCameraMatrix(const KeMatrix4& world, unsigned int leftHanded)
{
    KeMatrix4 camera;
    // The node looks along its +z row but a right-handed view looks down -z, so the axis is
    // negated there to keep the same line of sight.
    KeVector4 z = SafeNormalise(leftHanded ? world.r[2] : -world.r[2]);
    // The up row must not be parallel to z, or the cross product is zero and the basis has no
    // inverse. The second cross product drops any part of up that lay along z, so y can differ
    // from the node's own row.
    KeVector4 x = SafeNormalise(world.r[1].Cross3(z));
    KeVector4 y = SafeNormalise(z.Cross3(x));
    camera.r[0] = x;
    camera.r[1] = y;
    camera.r[2] = z;
    camera.r[3] = {world.r[3].x, world.r[3].y, world.r[3].z, 1.0f};
    return camera;
}

KeMatrix4 KeSceneNodeCamera::BuildViewMatrix(const KeMatrix4& c)
{
    // Cofactors over the determinant: the basis is orthonormal in practice, but a
    // general inverse keeps a scaled or sheared basis honest.
    const float a = c.r[0].x, b = c.r[0].y, cc = c.r[0].z;
    const float d = c.r[1].x, e = c.r[1].y, f = c.r[1].z;
    const float g = c.r[2].x, h = c.r[2].y, i = c.r[2].z;
    // A, B and C serve twice: they give the determinant and, once scaled, the first column of the
    // inverse.
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float det = a * A + b * B + cc * C;
    const float inv = 1.0f / det;
    KeMatrix4 v;
    v.r[0] = {A * inv, -(b * i - cc * h) * inv, (b * f - cc * e) * inv, 0.0f};
    v.r[1] = {B * inv, (a * i - cc * g) * inv, -(a * f - cc * d) * inv, 0.0f};
    v.r[2] = {C * inv, -(a * h - b * g) * inv, (a * e - b * d) * inv, 0.0f};
    const KeVector4 p = c.r[3];
    // The eye position goes through the inverted basis and is negated, so the eye lands on the
    // origin. With identity axes and the eye at (5, 0, 0), row 3 becomes (-5, 0, 0).
    const KeVector4 t = v.r[0] * p.x + v.r[1] * p.y + v.r[2] * p.z;
    v.r[3] = {-t.x, -t.y, -t.z, 1.0f};
    return v;
}

void KeSceneNodeCamera::OnUpdateWorldTransform()
{
    // Has to run before the rebuild below overwrites m_data, as it saves the matrices of the
    // preceding update.
    if (m_uWorldDirty || m_uTransformChanged)
    {
        m_lastData.m_lastProjection = m_data.m_projection;
        m_lastData.m_lastCamera = m_data.m_camera;
        m_lastData.m_fTimeStep = KeSceneNodeBase::ms_TimeStep;
    }
    KeSceneNodeTransform::OnUpdateWorldTransform();
    m_data.m_projection = BuildProjection(m_data);
    m_data.m_camera = BuildCameraMatrix(m_world, m_data.m_uLeftHanded);
    m_data.m_view = BuildViewMatrix(m_data.m_camera);
    // Copying the current matrices over the saved ones makes the two frames equal, so a reset
    // shows no motion. The flag is cleared here and so acts for a single update.
    if (m_lastData.m_uReset)
    {
        m_lastData.m_lastProjection = m_data.m_projection;
        m_lastData.m_lastCamera = m_data.m_camera;
        m_lastData.m_uReset = 0;
        m_lastData.m_fTimeStep = KeSceneNodeBase::ms_TimeStep;
    }
    // Queued last, once the matrices and the reset flag are final, so both records describe the
    // same update. Without a render manager they are copied directly.
    if (g_pRenderManager)
    {
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeCamera, Data>(this, &KeSceneNodeCamera::RenderThreadCopyCameraData,
                                                                 &m_data, sizeof(Data));
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeCamera, LastData>(
            this, &KeSceneNodeCamera::RenderThreadCopyLastCameraData, &m_lastData, sizeof(LastData));
    }
    else
    {
        m_renderData = m_data;
        m_renderLastData = m_lastData;
    }
}

void KeSceneNodeCamera::RenderThreadCopyCameraData(KeRenderContext&, Data* data)
{
    m_renderData = data ? *data : m_data;
}

void KeSceneNodeCamera::RenderThreadCopyLastCameraData(KeRenderContext&, LastData* data)
{
    m_renderLastData = data ? *data : m_lastData;
}

void KeSceneNodeCamera::RenderThreadSet(KeRenderContext& context) const
{
    if (!g_pRenderManager)
        return;
    g_pRenderManager->RenderThreadSetViewMatrix(context, m_renderData.m_view);
    g_pRenderManager->RenderThreadSetProjectionMatrix(context, m_renderData.m_projection);
    g_pRenderManager->RenderThreadSetInvertY(context, m_renderData.m_uInvertY);
    // A flipped image reverses the winding, and so does a left-handed view.
    g_pRenderManager->m_cullSwap = (m_renderData.m_uInvertY ? 1u : 0u) ^ (m_renderData.m_uLeftHanded ? 1u : 0u);
}

void KeSceneNodeCamera::GetClipSpacePoint(const KeVector4& world, KeVector4& out) const
{
    const KeVector4 p = {world.x, world.y, world.z, 1.0f};
    const KeVector4 c = Mul(Mul(p, m_data.m_view), m_data.m_projection);
    // The clamp avoids a division by zero and a sign flip for points beside or behind the eye. The
    // returned w tells them apart: it is 1 in front, while a clip w of -2 comes out as -2e7.
    const float d = c.w > 1e-7f ? c.w : 1e-7f;
    const float s = m_data.m_uInvertY ? 1.0f : -1.0f;
    out = {c.x / d, s * c.y / d, c.z / d, c.w / d};
}

void KeSceneNodeCamera::GetWorldRay(float x, float y, KeVector4& origin, KeVector4& direction) const
{
    // The square of the aspect, not the aspect: kept as the tools that place
    // things with orthographic views expect it.
    if (!m_data.m_uPerspective)
        x *= m_data.m_fAspect * m_data.m_fAspect;
    KeMatrix4 inverse;
    (m_data.m_view * m_data.m_projection).Inverse(inverse);
    // Device depth 0 is the near plane, so the unprojected point lies on it.
    origin = Mul({x, -y, 0.0f, 1.0f}, inverse);
    if (m_data.m_uPerspective)
    {
        origin = origin / origin.w;
        // Eye to near point, stretched by similar triangles. With near 1 and far 4 the factor is
        // 3, so origin plus direction ends at depth 4.
        direction = (origin - m_data.m_camera.r[3]) * (m_data.m_fFar / m_data.m_fNear - 1.0f);
    }
    else
    {
        direction = m_world.r[2] * (m_data.m_fFar - m_data.m_fNear);
    }
    origin.w = 1.0f;
    direction.w = 0.0f;
}

void KeSceneNodeCamera::GetFrustumCoords(KeVector4 out[8], const KeMatrix4& m, unsigned int divide, float nearZ,
                                         float farZ)
{
    // Both ends of the box use this order through i & 3, so corner i + 4 is the far partner of
    // corner i. The quad table in DebugRenderFrustum depends on it.
    static constexpr float k_xy[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
    KeMatrix4 inverse;
    m.Inverse(inverse);
    for (unsigned int i = 0; i < 8; ++i)
    {
        const float z = i < 4 ? nearZ : farZ;
        KeVector4 c = Mul({k_xy[i & 3][0], k_xy[i & 3][1], z, 1.0f}, inverse);
        if (divide)
            c = c / c.w;
        out[i] = c;
    }
}

void KeSceneNodeCamera::DebugRenderFrustum(const KeCoreColourU8T<0, 1, 2, 3>& colour, const KeMatrix4& m,
                                           unsigned int divide, float nearZ, float farZ)
{
    if (!KeCollisionDebugRenderer::ms_renderer)
        return;
    KeVector4 c[8];
    GetFrustumCoords(c, m, divide, nearZ, farZ);
    KeCoreColourU8T<0, 1, 2, 3> faint = colour;
    // A cap, not a fixed value: an alpha of 30 stays 30.
    if (faint.c[3] > 50)
        faint.c[3] = 50;
    // Strip order: 0, 1, 2 and 1, 3, 2 make each quad's two triangles.
    static constexpr unsigned int k_quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 3, 4, 7},
                                                   {1, 2, 5, 6}, {0, 1, 4, 5}, {2, 3, 6, 7}};
    for (const auto& quad : k_quads)
    {
        // Read again for every quad: a drawing call may take the renderer away.
        KeCollisionDebugRenderer* renderer = KeCollisionDebugRenderer::ms_renderer;
        if (!renderer)
            return;
        const KeVector4 points[4] = {c[quad[0]], c[quad[1]], c[quad[2]], c[quad[3]]};
        renderer->KeCollisionDebugQuad(points, faint);
    }
}

void KeSceneNodeCamera::DebugRenderFrustum(const KeCoreColourU8T<0, 1, 2, 3>& colour) const
{
    DebugRenderFrustum(colour, m_data.m_view * m_data.m_projection, m_data.m_uPerspective, -1.0f, 1.0f);
}
