/*
 * Captures the surroundings of a node into a cube texture, using one camera and one window per
 * face that share a colour and a depth target. An update fixes the capture position when a new
 * capture starts, then puts the next few windows on the scene's list, so a capture may span
 * several updates. When the last face has been drawn, the render thread switches the colour
 * texture to its other buffer. The order of the faces therefore matters: the last index marks the
 * end of a capture for both the update and the callbacks.
 */
#include "engine/scene/KeSceneNodeCubemap.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeScene.h"

KeSceneRTTI KeSceneNodeCubemap::ms_RTTI("KeSceneNodeCubemap", &KeSceneNodeTransform::ms_RTTI, &new_KeSceneNodeCubemap);

void* new_KeSceneNodeCubemap()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeCubemap>(KeSceneRTTIInit()));
}

namespace
{
struct Face
{
    KeVector4 m_direction;
    KeVector4 m_up;
    const char* m_name;
};

// The up vector must not be parallel to the direction, or CreateRotationForFace would get a zero
// cross product. That is why the two Y faces use the Z axis as up.
const Face k_faces[KeSceneNodeCubemap::k_faceCount] = {
    {{1, 0, 0, 0}, {0, 1, 0, 0}, "CubePositiveX"},  {{-1, 0, 0, 0}, {0, 1, 0, 0}, "CubeNegativeX"},
    {{0, 1, 0, 0}, {0, 0, -1, 0}, "CubePositiveY"}, {{0, -1, 0, 0}, {0, 0, 1, 0}, "CubeNegativeY"},
    {{0, 0, 1, 0}, {0, 1, 0, 0}, "CubePositiveZ"},  {{0, 0, -1, 0}, {0, 1, 0, 0}, "CubeNegativeZ"},
};

// One mip level, render target, cube map, double-buffered; the colour code is the display's.
constexpr uint32_t k_colourWord = 0x1A20u;
// One mip level, render target.
constexpr uint32_t k_depthWord = 0x0220u;
} // namespace

unsigned int KeSceneNodeCubemap::RoundFaceSize(unsigned int faceSize)
{
    if (faceSize == 0)
        return 0;
    unsigned int size = 1;
    // The second test stops the shift at the top bit. Without it a larger request would shift size
    // to 0 and the loop would not end. A request of 100 gives 128, and 128 stays 128.
    while (size < faceSize && size < 0x80000000u)
        size <<= 1;
    return size;
}

void KeSceneNodeCubemap::CreateRotationForFace(KeMatrix4& out, unsigned int face, unsigned int leftHanded)
{
    // An index out of range leaves the output matrix untouched.
    if (face >= k_faceCount)
        return;
    const Face& f = k_faces[face];
    const KeVector4 z = leftHanded ? f.m_direction : KeVector4(-f.m_direction.x, -f.m_direction.y, -f.m_direction.z, 0);
    // For face 0, left-handed, z is (1, 0, 0) and up is (0, 1, 0), which gives x = (0, 0, -1) and
    // y = (0, 1, 0).
    const KeVector4 x = f.m_up.Cross3(z).Normalised3();
    const KeVector4 y = z.Cross3(x).Normalised3();
    out.r[0] = KeVector4(x.x, x.y, x.z, 0);
    out.r[1] = KeVector4(y.x, y.y, y.z, 0);
    out.r[2] = KeVector4(z.x, z.y, z.z, 0);
    out.r[3] = KeVector4(0, 0, 0, 1);
}

// Creates no cameras, windows or targets, which is why the other methods test these pointers
// before use.
KeSceneNodeCubemap::KeSceneNodeCubemap(const KeSceneRTTIInit& init)
    : KeSceneNodeTransform(init), m_uCapturedOnce(0), m_uFaceSize(0), m_uCapturing(0), m_uNextFace(0),
      m_uFacesPerUpdate(0), m_uRegistered(0)
{
}

KeSceneNodeCubemap::KeSceneNodeCubemap(unsigned int faceSize)
    : m_uCapturedOnce(0), m_uFaceSize(0), m_uCapturing(0), m_uNextFace(0), m_uFacesPerUpdate(0), m_uRegistered(0)
{
    if (g_pKeRenderManagedResource)
        m_uRegistered = g_pKeRenderManagedResource->RegisterResource(this, 0);
    m_uFaceSize = RoundFaceSize(faceSize);
    // Only the texture objects are made here, so that the windows can refer to them. Their storage
    // comes from RenderThreadCreate, queued at the end of the constructor.
    m_colourTarget = KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>());
    m_depthTarget = KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>());
    const unsigned int invertY = g_pRenderManager ? g_pRenderManager->m_renderTextureOrientation : 0u;
    const unsigned int named = GetNodeName().GetLength() != 0;
    for (unsigned int f = 0; f < k_faceCount; ++f)
    {
        m_cameras[f] = KeCoreRefPtr<KeSceneNodeCamera>(KeCoreAllocator::New<KeSceneNodeCamera>());
        m_windows[f] = KeCoreRefPtr<KeSceneNodeWindow>(KeCoreAllocator::New<KeSceneNodeWindow>());
        KeSceneNodeCamera* camera = m_cameras[f].Get();
        KeSceneNodeWindow* window = m_windows[f].Get();
        if (!camera || !window)
            continue;
        if (!named)
        {
            camera->SetNodeName(k_faces[f].m_name);
            window->SetNodeName(k_faces[f].m_name);
        }
        window->QueueRenderField(&window->m_uClearColourEnabled, 1u);
        window->QueueRenderField(&window->m_uClearDepthEnabled, 1u);
        window->QueueRenderField(&window->m_uClearStencilEnabled, 1u);

        KeSceneNodeCamera::Data& data = camera->GetData();
        data.m_fAspect = 1.0f;
        // Half pi, a right angle, which with an aspect of 1 makes the six views meet at their
        // edges without overlap. Here tan of the half angle is 1, so both projection scales come
        // out as 1.
        data.m_fFov = 1.5707963f;
        data.m_fNear = 1.0f;
        data.m_fFar = 10000.0f;
        // Has to agree with the handedness passed to CreateRotationForFace below, as the camera
        // uses the z row unnegated only when left-handed.
        data.m_uLeftHanded = 1;
        data.m_uInvertY = invertY;
        KeMatrix4 rotation;
        CreateRotationForFace(rotation, f, 1);
        camera->SetLocalTransform(rotation);

        window->SetCamera(m_cameras[f]);
        KeSceneNodeWindowCreationParams params;
        params.m_uRenderMode = KeSceneNodeRenderContext::PASS_CUBE_MAP_FACE;
        window->OnCreate(params);
        window->QueueRenderField(&window->m_uTargetFace, f);
        window->SetTargetColour(m_colourTarget);
        window->SetTargetDepth(m_depthTarget);
        // The callback is set twice: directly for the game thread, and through the queue for the
        // field the render thread uses.
        window->m_pCallback = this;
        window->QueueRenderField<KeSceneNodeWindow::RenderCallback*>(&window->m_pRtCallback, this);
        window->QueueRenderField<KeSceneNodeBase*>(&window->m_pCubeMap, this);
    }
    m_uFacesPerUpdate = k_faceCount;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeCubemap>(this, &KeSceneNodeCubemap::RenderThreadCreate);
}

KeSceneNodeCubemap::~KeSceneNodeCubemap()
{
    // Unregistering comes first, so the resource manager does not hold a pointer to a node whose
    // members are being released.
    if (m_uRegistered && g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(this, 0);
    m_depthTarget = nullptr;
    m_colourTarget = nullptr;
    for (unsigned int f = k_faceCount; f-- > 0;)
    {
        // A window can outlive this node if something else holds a reference to it, so its pointer
        // back here is cleared before the reference is dropped.
        if (m_windows[f])
            m_windows[f]->m_pCallback = nullptr;
        m_windows[f] = nullptr;
    }
    for (unsigned int f = k_faceCount; f-- > 0;)
        m_cameras[f] = nullptr;
}

void KeSceneNodeCubemap::RenderThreadCreate(KeRenderContext& context, void*)
{
    const KeRenderTargetManager* targets = g_pRenderManager ? &g_pRenderManager->GetTargetManager() : nullptr;
    const KeRenderTexture* displayColour = targets ? targets->GetDisplayColourTexture() : nullptr;
    const KeRenderTexture* displayDepth = targets ? targets->GetDisplayDepthTexture() : nullptr;
    // The display's formats are reused for the targets, with fixed fallbacks when there is no
    // display texture to ask. The mask below takes just the format code, leaving the other bits to
    // the constant words.
    const uint32_t colourCode = displayColour ? displayColour->GetFormat() : uint32_t(KE_RENDER_TEXTURE_FORMAT_RGBA8);
    const uint32_t depthCode = displayDepth ? displayDepth->GetFormat() : uint32_t(KE_RENDER_TEXTURE_FORMAT_DEPTH24);
    KeRenderTextureCreationParams params;
    params.m_width = uint16_t(m_uFaceSize);
    params.m_height = uint16_t(m_uFaceSize);
    if (m_colourTarget)
    {
        params.m_format = k_colourWord | (colourCode & KeRenderTextureCreationParams::k_formatMask);
        m_colourTarget->RenderThreadCreate(context, &params);
    }
    if (m_depthTarget)
    {
        params.m_format = k_depthWord | (depthCode & KeRenderTextureCreationParams::k_formatMask);
        m_depthTarget->RenderThreadCreate(context, &params);
    }
}

void KeSceneNodeCubemap::RenderThreadRestoreManagedResource(KeRenderContext&, void* node)
{
    // Clearing the flag lifts the per-update limit, so the next update queues whatever faces
    // remain in the capture together.
    if (node)
        static_cast<KeSceneNodeCubemap*>(node)->m_uCapturedOnce = 0;
}

void KeSceneNodeCubemap::SetCameraParams(float nearPlane, float farPlane)
{
    for (unsigned int f = 0; f < k_faceCount; ++f)
    {
        if (!m_cameras[f])
            continue;
        m_cameras[f]->GetData().m_fNear = nearPlane;
        m_cameras[f]->GetData().m_fFar = farPlane;
        // The new planes reach the projection only when the camera next updates its world
        // transform, which the dirty flag asks for.
        m_cameras[f]->SetWorldDirty(1);
    }
}

void KeSceneNodeCubemap::OnUpdateWorldTransform()
{
    KeSceneNodeTransform::OnUpdateWorldTransform();
    // The position is taken only at the start of a capture. If it followed the node between
    // updates, faces of one cube would be seen from different points.
    if (!m_uCapturing)
    {
        for (unsigned int f = 0; f < k_faceCount; ++f)
        {
            if (!m_cameras[f])
                continue;
            // The cameras are children of the scene, not of this node, so the node's world
            // position goes into their local transform. Only row 3 is replaced, which keeps the
            // face rotation set by the constructor.
            KeMatrix4 local = m_cameras[f]->GetLocalTransform();
            local.r[3] = KeVector4(m_world.r[3].x, m_world.r[3].y, m_world.r[3].z, 1.0f);
            m_cameras[f]->SetLocalTransform(local);
        }
        m_uNextFace = 0;
        m_uCapturing = 1;
    }
    // The first capture is done in one go so that no face is left undrawn. After that, a limit of
    // 2 queues faces 0 and 1, then 2 and 3, then 4 and 5 over three updates.
    const unsigned int count = m_uCapturedOnce ? m_uFacesPerUpdate : k_faceCount;
    // The face index moves on even without a scene or a window, so a capture still reaches its
    // end.
    for (unsigned int i = 0; i < count && m_uNextFace < k_faceCount; ++i, ++m_uNextFace)
    {
        if (m_pScene && m_windows[m_uNextFace])
            m_pScene->AddToWindowList(m_windows[m_uNextFace].Get());
    }
    // Ending the capture here makes the next update start again at face 0 with a new position.
    if (m_uNextFace >= k_faceCount)
    {
        m_uCapturing = 0;
        m_uNextFace = 0;
        m_uCapturedOnce = 1;
    }
}

void KeSceneNodeCubemap::RenderThreadOnRenderComplete(KeRenderContext&, KeSceneNodeWindow& window)
{
    // Earlier faces are ignored, because switching buffers before the last one would split a
    // capture across both.
    if (&window != m_windows[k_faceCount - 1].Get() || !m_colourTarget)
        return;
    // Materials sample the capture just completed; the next one draws into the other buffer.
    KeRenderTexture& texture = *m_colourTarget;
    const uint32_t doubleBuffered = (texture.m_flags & KeRenderTexture::k_flagDoubleBuffered) != 0;
    const uint32_t current = (texture.m_flags & KeRenderTexture::k_flagCurrentBuffer) != 0;
    // Toggles between the two buffers: 0 becomes 1 and 1 becomes 0. A texture that is not
    // double-buffered stays on buffer 0.
    texture.SetCurrentBuffer(doubleBuffered && !current);
}

void KeSceneNodeCubemap::OnRenderComplete(KeSceneNodeWindow& window)
{
    // The windows' tasks hold the windows, not this node, which their render
    // callbacks reach: a task holding the node follows the last face's work, so
    // a node dropped meanwhile on the game thread lives until that work has run.
    if (&window == m_windows[k_faceCount - 1].Get() && g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeCubemap>(this, &KeSceneNodeCubemap::RenderThreadKeepAlive);
}

void KeSceneNodeCubemap::OnAddToScene(KeSceneNodeScene* scene)
{
    KeSceneNodeTransform::OnAddToScene(scene);
    if (!scene)
        return;
    for (unsigned int f = 0; f < k_faceCount; ++f)
    {
        // The windows need the scene to know what to draw, while the cameras become its children
        // and so take part in its hierarchy. OnRemoveFromScene undoes both.
        if (m_windows[f])
            m_windows[f]->SetScene(KeCoreRefPtr<KeSceneNodeScene>(scene));
        if (m_cameras[f])
            scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_cameras[f].Get()));
    }
}

void KeSceneNodeCubemap::OnRemoveFromScene()
{
    // The windows and cameras are detached before the base call, while the node still has its
    // scene pointer to test.
    if (m_pScene)
    {
        for (unsigned int f = 0; f < k_faceCount; ++f)
        {
            if (m_windows[f])
                m_windows[f]->SetScene(KeCoreRefPtr<KeSceneNodeScene>());
            if (m_cameras[f])
                m_cameras[f]->RemoveFromParent(0);
        }
    }
    KeSceneNodeTransform::OnRemoveFromScene();
}
