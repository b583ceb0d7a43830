#include "game/hud/GlobalUIGenerateTrackTexture.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "game/track/InternalTrackGenNode.h"

#include <cmath>

namespace
{
constexpr float k_PI = 3.14159265f;
constexpr float k_DEG_TO_RAD = 0.017453292f;
constexpr float k_NEAR = 1.0f;
}  // namespace

GlobalUIGenerateTrackTexture::GlobalUIGenerateTrackTexture(unsigned int width, unsigned int height)
    : m_flags(0), m_generateRequested(0), m_nodeHandedOver(0), m_registered(0)
{
    // The picture is flat and drawn without depth: only its colour is cleared.
    if (!m_view.Create(this, "TrackTexture", 0, 0))
        return;
    m_view.CreateTexture(width, height);
    if (g_pKeRenderManagedResource)
        m_registered = g_pKeRenderManagedResource->RegisterResource(this, k_MANAGED_LEVEL);
}

GlobalUIGenerateTrackTexture::~GlobalUIGenerateTrackTexture()
{
    if (m_pNode)
        m_pNode->RemoveFromParent(1);
    m_pNode = nullptr;
    const unsigned int hadView = m_view.GetWindow() ? 1u : 0u;
    m_view.Destroy();
    if (m_registered && g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(this, k_MANAGED_LEVEL);
    // A drawing queued before the callback was cleared, or a restore, may
    // still name this map: both run before it goes.
    if (hadView && g_pRenderManager)
        g_pRenderManager->Flush();
}

void GlobalUIGenerateTrackTexture::Generate(const TrackDatabase::Stage& stage, unsigned int flags)
{
    m_stage = stage;
    // The copy must not take the stage's display name out of the UI when it goes.
    m_stage.m_stageId = 0;
    m_flags = flags;
    m_generateRequested.store(1, std::memory_order_release);
}

unsigned int GlobalUIGenerateTrackTexture::GetIsGenerating() const
{
    return m_pNode || GetGenerateRequested() ? 1u : 0u;
}

void GlobalUIGenerateTrackTexture::Update()
{
    if (!m_pNode && GetGenerateRequested() && m_view.GetScene())
    {
        m_generateRequested.store(0, std::memory_order_release);
        m_pNode = KeCoreAllocator::New<InternalTrackGenNode>();
        m_nodeHandedOver = 0;
        if (m_pNode)
        {
            m_view.AddToScene(m_pNode.Get());
            // Not drawn until its picture is ready.
            m_pNode->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
            m_pNode->Generate(m_stage, m_flags);
        }
    }
    if (!m_pNode || m_nodeHandedOver || !m_pNode->IsEnded())
        return;
    if (m_pNode->IsGenerated())
    {
        FinishRenderDrawNode(m_pNode);
        return;
    }
    m_pNode->RemoveFromParent(1);
    m_pNode = nullptr;
    ClearPicture();
}

void GlobalUIGenerateTrackTexture::ClearPicture()
{
    m_view.SetEnabled(1);
}

float GlobalUIGenerateTrackTexture::GetMapAngle(const KeVector4& roadDirection, const TrackDatabase::Stage& stage,
                                                unsigned int flags)
{
    const unsigned int fixed = flags & (k_FLAG_GRADIENT_ANGLE | k_FLAG_LIGHT_DIRECTION | k_FLAG_NO_START_ANGLE);
    const KeVector4 d = fixed ? KeVector4(0.0f, 0.0f, 1.0f, 0.0f) : roadDirection;
    // Heading of d's horizontal part: 0 along +Z, positive toward +X.
    const float heading = std::atan2(d.x, d.z);
    float angleDeg = (flags & k_FLAG_NO_START_ANGLE) ? 0.0f : stage.m_fStartAngle;
    if (flags & k_FLAG_GRADIENT_ANGLE)
        angleDeg = stage.m_fGradientAngle - 90.0f;
    if (flags & k_FLAG_LIGHT_DIRECTION)
        angleDeg = stage.m_fLightDirectionDeg + 180.0f;
    return heading - 0.5f * k_PI + angleDeg * k_DEG_TO_RAD;
}

KeMatrix4 GlobalUIGenerateTrackTexture::GetCameraMatrix(float theta, const KeVector4& lo, const KeVector4& hi, float fov,
                                                        float aspect, float& outDistance)
{
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    // Map-up: the X axis turned by theta about +Y.
    const KeVector4 up(c, 0.0f, -s, 0.0f);
    const KeVector4 centre = (lo + hi) * 0.5f;
    const float ex = (hi.x - lo.x) * 0.5f;
    const float ez = (hi.z - lo.z) * 0.5f;
    // The larger half-size of the box turned by theta.
    const float fit = std::fmax(std::fabs(c) * ex + std::fabs(s) * ez, std::fabs(s) * ex + std::fabs(c) * ez);
    // The horizontal field of view from the vertical one and the aspect.
    const float horizontal = 2.0f * std::atan(aspect * std::tan(fov * 0.5f));
    outDistance = fit / std::tan(horizontal * 0.5f);
    const KeVector4 forward(0.0f, -1.0f, 0.0f, 0.0f);
    const KeVector4 side = up.Cross3(forward).Normalised3();
    KeMatrix4 m;
    m.r[0] = side;
    m.r[1] = forward.Cross3(side).Normalised3();
    m.r[2] = forward;
    m.r[3] = KeVector4(centre.x, centre.y + outDistance, centre.z, 1.0f);
    return m;
}

void GlobalUIGenerateTrackTexture::FinishRenderDrawNode(KeCoreRefPtr<InternalTrackGenNode> node)
{
    if (!node || !m_view.GetCamera())
        return;
    m_nodeHandedOver = 1;
    node->m_renderQueued = 1;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(node.Get(), &InternalTrackGenNode::RenderThreadCreate);
    const float theta = GetMapAngle(node->m_vStartDirection, node->m_stage, m_flags);
    KeSceneNodeCamera& camera = *m_view.GetCamera();
    KeSceneNodeCamera::Data& data = camera.GetData();
    float distance = 0.0f;
    camera.SetLocalTransform(GetCameraMatrix(theta, node->m_vPictureMin, node->m_vPictureMax, data.m_fFov,
                                             data.m_fAspect, distance));
    data.m_fNear = k_NEAR;
    // A picture box of no size still gets a far plane past the near one.
    data.m_fFar = std::fmax(2.0f * distance, 2.0f * k_NEAR);
    camera.SetWorldDirty(1);
    camera.SetTransformChanged(1);
    m_view.SetEnabled(1);
    node->ModifyNodeBaseFlags(KeSceneNodeBase::k_flagEnabled, 0);
}

void GlobalUIGenerateTrackTexture::OnRenderComplete(KeSceneNodeWindow&)
{
    m_view.SetEnabled(0);
    if (m_pNode && m_pNode->IsEnabled())
    {
        m_pNode->RemoveFromParent(1);
        m_pNode = nullptr;
    }
}

void GlobalUIGenerateTrackTexture::RenderThreadRestoreManagedResource(KeRenderContext&, void* object)
{
    if (object)
        static_cast<GlobalUIGenerateTrackTexture*>(object)->m_generateRequested.store(1, std::memory_order_release);
}

void GlobalUIGenerateTrackTexture::RenderThreadReleaseManagedResource(KeRenderContext&, void*)
{
}
