#include "tools/kescene/KesceneEntitiesDemo.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/scene/KeSceneFile.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "tools/kescene/KesceneFrame.h"
#include "tools/kescene/KescenePacks.h"

#include <iterator>

namespace
{
// The eye above and to the right of the yard, looking down at its middle.
const KeVector4 k_eye(12.0f, 5.0f, 4.0f, 1.0f);
const KeVector4 k_lookAt(-1.0f, -1.5f, -12.0f, 1.0f);
constexpr float k_exposureKey = 0.9f;
// Posts of the row stand this far apart along -z.
constexpr float k_postSpacing = 1.5f;
// The demo's reference on the physics manager, from LoadPacks to UnloadPacks.
uint32_t s_uPhysicsOpen = 0;
const char* const k_packs[] = {"data/shaders/shaders.res", "data/models/models.res", "data/entities/entities.res"};

KeMatrix4 LookingAlong(const KeVector4& direction, const KeVector4& at)
{
    KeMatrix4 m;
    m.r[2] = direction.Normalised3();
    m.r[0] = KeVector4(0, 1, 0, 0).Cross3(m.r[2]).Normalised3();
    m.r[1] = m.r[2].Cross3(m.r[0]);
    m.r[3] = at;
    return m;
}
} // namespace

KesceneEntitiesDemo::KesceneEntitiesDemo() {}

uint32_t KesceneEntitiesDemo::LoadPacks(std::string& outError)
{
    if (!g_pKeResourceManager || !g_pRenderManager)
    {
        outError = "the resource and render managers are not open";
        return 0;
    }
    // The physics manager's collision manager registers collision resources, so
    // it opens before the packs that hold them; the crate's body and the
    // ground's box enter its world as the entities are placed in a scene.
    if (!s_uPhysicsOpen)
        s_uPhysicsOpen = KePhysicsManager::Open();
    // UnloadPacks unloads them all, so the count asked for is not needed.
    size_t requested = 0;
    return KescenePacks::Load(k_packs, std::size(k_packs), requested, outError);
}

void KesceneEntitiesDemo::UnloadPacks()
{
    if (!g_pKeResourceManager)
        return;
    KescenePacks::Unload(k_packs, std::size(k_packs));
    if (s_uPhysicsOpen)
        KePhysicsManager::Close();
    s_uPhysicsOpen = 0;
}

void KesceneEntitiesDemo::RunFrame()
{
    if (!g_pKeSceneManager || !g_pRenderManager)
        return;
    // Physics first, as the game's frame does: the crate's body moves, then the
    // scene update carries its entity along.
    if (g_pPhysicsManager)
        g_pPhysicsManager->Update(1.0f / 60.0f);
    KesceneFrame::Run();
}

KesceneEntitiesDemo::~KesceneEntitiesDemo()
{
    Destroy();
}

uint32_t KesceneEntitiesDemo::Create(KeResourceDatabase& database, std::string& outError)
{
    KeSceneFile* file = database.FindResourceByName<KeSceneFile>("entities.File").Get();
    KeCoreRefPtr<KeSceneNodeBase> posts = KeSceneNodeImage::FindDefinition(database, "entities.entity.posts");
    KeCoreRefPtr<KeSceneNodeBase> crate = KeSceneNodeImage::FindDefinition(database, "entities.entity.crate");
    if (!file || !posts || !crate)
    {
        outError = "the entities pack (its scene file, the posts and the crate) is not registered";
        return 0;
    }

    m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
    m_camera = KeCoreAllocator::New<KeSceneNodeCamera>();
    m_window = KeCoreAllocator::New<KeSceneNodeWindow>();
    if (!m_scene || !m_camera || !m_window)
    {
        outError = "out of memory";
        Destroy();
        return 0;
    }
    m_camera->SetLocalTransform(LookingAlong(k_lookAt - k_eye, k_eye));
    m_scene->AddChildTail(m_camera);
    for (uint32_t i = 0; i < file->GetNodeCount(); ++i)
    {
        KeSceneNodeBase* definition = file->GetNode(i);
        if (!definition || definition->GetParent())
            continue;
        KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(nullptr, m_scene.Get());
        if (definition == posts.Get() && node)
            m_posts = static_cast<KeSceneNodeEntity*>(node.Get());
        if (definition == crate.Get() && node)
            m_crate = static_cast<KeSceneNodeEntity*>(node.Get());
    }
    // Bodies come asleep; the crate is woken to fall onto the ground, where it
    // comes to rest and sleeps again.
    if (KePhysicsBody* body = GetCrateBody())
        body->ChangeSleepState(KE_PHYSICS_BODY_AWAKE);
    // The row: one entity, each further placement one spacing farther along -z.
    if (m_posts)
    {
        for (uint32_t p = 1; p < k_postPlacements; ++p)
        {
            const uint32_t index = m_posts->AddInstance();
            KeSceneNodeEntity::MainThreadNode& node = m_posts->GetNode(m_posts->GetInstance(index).m_uFirstNode);
            node.m_local.r[3].z -= k_postSpacing * float(p);
            m_posts->GetInstance(index).m_uDirty = 1;
        }
        m_posts->SetWorldDirty(1);
    }

    m_window->QueueRenderField(&m_window->m_uClearColourEnabled, 1u);
    m_window->QueueRenderField(&m_window->m_uClearDepthEnabled, 1u);
    KeSceneNodeWindowCreationParams params;
    params.m_uAllowShadow = 1;
    params.m_uAllowHDR = 1;
    params.m_uAllowBloom = 1;
    m_window->OnCreate(params);
    m_window->QueueRenderField(&m_window->m_clearColour, KeSceneNodeWindow::Colour(0.5f, 0.62f, 0.8f, 1.0f));
    m_window->QueueRenderField(&m_window->m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
    m_window->SetCamera(m_camera);
    m_window->SetScene(m_scene);
    KeSceneTaskParams& view = m_window->GetParams();
    view.SetShadowDimension(1024);
    view.SetShadowCascades(2);
    view.SetShadowSplit(25.0f, 0);
    view.SetShadowSplit(100.0f, 1);
    // Half a texel of the near cascade and more: the boxes' sides, lit at a
    // grazing angle, would otherwise shadow themselves in stripes.
    view.SetShadowBias(0.08f);
    // A mild warm grade when toning is on, and a key that exposes the sunlit
    // yard around the middle of the tone curve (the frame has no gamma step).
    view.SetColourTintBlend(0.35f);
    m_window->QueueRenderField(&view.m_fExposureKey, k_exposureKey);
    SetEffects(k_effectAll);
    if (g_pKeSceneManager)
        g_pKeSceneManager->AddWindow(1, m_window);
    return 1;
}

void KesceneEntitiesDemo::SetEffects(uint32_t effects)
{
    if (!m_window)
        return;
    KeSceneTaskParams& view = m_window->GetParams();
    view.SetAllowShadow(effects & k_effectShadows ? 1u : 0u);
    view.SetAllowHDR(effects & k_effectHDR ? 1u : 0u);
    view.SetAllowBloom(effects & k_effectBloom ? 1u : 0u);
    view.SetAllowColourTint(effects & k_effectToning ? 1u : 0u);
    view.SetAllowMotionBlur(effects & k_effectMotionBlur ? 1u : 0u);
}

void KesceneEntitiesDemo::SetCameraTravel(float secondsLeft)
{
    if (!m_camera)
        return;
    const KeVector4 forward = (k_lookAt - k_eye).Normalised3();
    m_camera->SetLocalTransform(LookingAlong(forward, k_eye - forward * (k_travelSpeed * secondsLeft)));
}

void KesceneEntitiesDemo::Destroy()
{
    if (m_window && g_pKeSceneManager)
        g_pKeSceneManager->RemoveWindow(m_window.Get());
    if (m_scene)
        m_scene->RemoveFromParent(1);
    m_posts = nullptr;
    m_crate = nullptr;
    m_window = nullptr;
    m_camera = nullptr;
    m_scene = nullptr;
}

KePhysicsBody* KesceneEntitiesDemo::GetCrateBody() const
{
    if (!m_crate)
        return nullptr;
    for (uint32_t i = 0; i < m_crate->GetNodeCount(); ++i)
    {
        KeCollisionObject* object = m_crate->GetNode(i).m_pCollision;
        if (object && m_crate->m_uRigidBodyRecord == i)
            return static_cast<KePhysicsBody*>(object);
    }
    return nullptr;
}
