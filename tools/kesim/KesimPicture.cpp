/*
 * Draws a small lit scene through the engine's renderer and saves the picture as a PNG. Open
 * starts the managers, loads the packs and builds the scene; LookAt aims the camera, Frame
 * advances the particles and runs one frame, Write saves the framebuffer's pixels, and Close takes
 * everything down. The engine's global managers are the shared state: the resource manager must be
 * open before Open and stay open until after Close, since this code uses it but neither opens nor
 * closes it.
 */
#include "tools/kesim/KesimPicture.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/particle/KeSceneNodeParticles.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "tools/kescene/KescenePng.h"
#include "tools/kescene/KesceneSession.h"

#include <GLES2/gl2.h>

#include <cstdio>

namespace
{
// 1 once a picture opened the GL driver.
int g_openedGL = 0;
}  // namespace

// The Mesa GL driver keeps process-lifetime allocations and is unloaded before
// LeakSanitizer runs, so they can be neither attributed nor suppressed by
// module: a run that drew a picture skips leak checking (the scene's and the
// vehicles' own allocations are checked by their tests); every other kesim
// run keeps it.
extern "C" int __lsan_is_turned_off()
{
    return g_openedGL;
}

namespace
{
// Builds a basis with row 2 along direction and the position in row 3, for the lights and the
// camera alike. Row 1 needs no normalising, being the cross product of two perpendicular unit
// vectors. Direction (0, 0, 1) gives the rows x, y and z unchanged; a zero direction defines no
// basis and must not be passed.
KeMatrix4 Facing(const KeVector4& direction, const KeVector4& at)
{
    KeMatrix4 m;
    m.r[2] = direction.Normalised3();
    // World up serves until the direction is nearly vertical, where the cross product would shrink
    // towards zero; then the x axis takes its place. The directional light below has a normalised
    // y of about -0.81, so it still uses world up.
    const KeVector4 up = m.r[2].y > 0.9f || m.r[2].y < -0.9f ? KeVector4(1, 0, 0, 0) : KeVector4(0, 1, 0, 0);
    m.r[0] = up.Cross3(m.r[2]).Normalised3();
    m.r[1] = m.r[2].Cross3(m.r[0]);
    m.r[3] = at;
    return m;
}

void AddLights(KeSceneNodeScene& scene)
{
    struct Light
    {
        eKeLightType m_type;
        KeVector4 m_colour;
        float m_intensity;
        KeVector4 m_direction;
    };
    // Ambient light has no direction of its own; the vector in its row gives Facing something it
    // can normalise.
    const Light lights[] = {
        {eKeLightType_Directional, {1, 0.95f, 0.85f, 0}, 0.6f, {-0.3f, -0.8f, 0.5f, 0}},
        {eKeLightType_Ambient, {0.35f, 0.37f, 0.42f, 0}, 1.0f, {0, 0, 1, 0}},
    };
    for (const Light& l : lights)
    {
        KeCoreRefPtr<KeSceneNodeDefLight> definition(KeCoreAllocator::New<KeSceneNodeDefLight>());
        KeModelResourceLight* resource = definition->GetLightResource();
        resource->SetTypeValue(l.m_type);
        resource->SetColour(l.m_colour);
        resource->SetIntensity(l.m_intensity);
        resource->SetParameters({1, 1, 1, 1});
        resource->UpdateAABB();
        KeCoreRefPtr<KeSceneNodeBase> light = definition->Instance(nullptr, &scene);
        static_cast<KeSceneNodeTransform*>(light.Get())->SetLocalTransform(Facing(l.m_direction, {0, 0, 0, 1}));
    }
}
}  // namespace

KesimPicture::~KesimPicture()
{
    Close();
}

unsigned int KesimPicture::Open(const char* command, const std::vector<const char*>& packs)
{
    Close();
    if (!g_pKeResourceManager)
        return 0;
    KeRenderManagerInitParams init;
    // Keeps rendering off a separate thread, so Write can call glReadPixels directly.
    init.m_threaded = 0;
    KeRenderDisplayParams display;
    display.m_width = k_width;
    display.m_height = k_height;
    if (!KeRenderManager::Open(init, display))
    {
        std::fprintf(stderr, "%s: no GL ES device for the picture (headless runs need SDL_VIDEODRIVER=offscreen)\n",
                     command);
        return 0;
    }
    // Never cleared, not even by Close, because the driver's allocations last as long as the
    // process.
    g_openedGL = 1;
    KeModelManager::Open();
    KeSceneManager::Open();
    KeParticleManager::Open();
    // Set before the packs load, so that the Close after a failed pack does its work instead of
    // returning early.
    m_uOpen = 1;
    for (const char* pack : packs)
    {
        g_pKeResourceManager->LoadResource(pack);
        // Recorded before the outcome is known, so Close also unloads a pack that failed.
        m_packs.push_back(pack);
        while (g_pKeResourceManager->IsLoading(pack))
        {
            g_pKeResourceManager->Update();
            g_pRenderManager->Synchronise();
        }
        if (g_pKeResourceManager->IsFailed(pack))
        {
            std::fprintf(stderr, "%s: could not load %s: %s\n", command, pack, g_pKeResourceManager->GetLoadError(pack));
            Close();
            return 0;
        }
    }
    g_pRenderManager->Synchronise();

    m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
    m_camera = KeCoreAllocator::New<KeSceneNodeCamera>();
    m_camera->GetData().m_fFar = 2000.0f;
    m_camera->GetData().m_fFov = 0.8f;   // rad, a natural view rather than the default telephoto
    m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_camera.Get()));
    AddLights(*m_scene);
    // The ground: the models pack's unit cube stretched into a slab whose top is y = 0.
    if (KeModelResourceModel* cube =
            g_pKeResourceManager->GetDatabase().FindResourceByName<KeModelResourceModel>("models.model.cube").Get())
    {
        m_ground = KeCoreAllocator::New<KesceneModelNode>(cube);
        KeMatrix4 place = KeMatrix4Identity;
        place.r[0] = place.r[0] * 600.0f;
        // The slab is 0.2 thick and centred at y = -0.1, which puts its top at -0.1 + 0.1 = 0.
        // Without the cube model the picture simply has no ground.
        place.r[1] = place.r[1] * 0.2f;
        place.r[2] = place.r[2] * 600.0f;
        place.r[3] = KeVector4(0.0f, -0.1f, 0.0f, 1.0f);
        m_ground->SetLocalTransform(place);
        m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_ground.Get()));
    }
    m_window = KeCoreAllocator::New<KeSceneNodeWindow>();
    m_window->QueueRenderField(&m_window->m_uClearColourEnabled, 1u);
    m_window->QueueRenderField(&m_window->m_uClearDepthEnabled, 1u);
    KeSceneNodeWindowCreationParams creation;
    creation.m_uAllowBloom = 1;
    m_window->OnCreate(creation);
    m_window->GetParams().SetAllowBloom(1);
    m_window->QueueRenderField(&m_window->m_clearColour, KeSceneNodeWindow::Colour(0.55f, 0.7f, 0.9f, 1.0f));
    m_window->QueueRenderField(&m_window->m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
    m_window->SetCamera(m_camera);
    m_window->SetScene(m_scene);
    m_shadows = KeCoreAllocator::New<KeSceneNodeBlobShadow>();
    m_shadows->SetUpdateWindow(m_window.Get());
    m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_shadows.Get()));
    m_particles = KeCoreAllocator::New<KeSceneNodeParticles>();
    m_particles->SetUpdateWindow(m_window.Get());
    m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_particles.Get()));
    // The window joins the manager last, once it has its camera and scene and the shadow and
    // particle nodes are tied to it.
    g_pKeSceneManager->AddWindow(1, m_window);
    return 1;
}

// The order is the point here: the nodes go before the packs, since the ground uses a model from
// one, and the render manager closes last because the steps before it still flush it. A second
// call does nothing.
void KesimPicture::Close()
{
    if (!m_uOpen)
        return;
    m_uOpen = 0;
    if (m_window && g_pKeSceneManager)
        g_pKeSceneManager->RemoveWindow(m_window.Get());
    if (m_scene)
        m_scene->RemoveFromParent(1);
    m_window = nullptr;
    m_particles = nullptr;
    m_shadows = nullptr;
    m_ground = nullptr;
    m_camera = nullptr;
    m_scene = nullptr;
    g_pRenderManager->Flush();
    KeSceneManager::Close();
    for (const char* pack : m_packs)
        g_pKeResourceManager->UnloadResource(pack);
    m_packs.clear();
    g_pKeResourceManager->Update();
    g_pRenderManager->Flush();
    KeParticleManager::Close();
    KeModelManager::Close();
    KeRenderManager::Close();
}

void KesimPicture::LookAt(const KeVector4& eye, const KeVector4& target)
{
    // Xyz0 makes a direction with w = 0 and Xyz1 a point with w = 1. From eye (0, 2, -10) to
    // target (0, 2, 0) the direction is (0, 0, 10), normalised in Facing; eye and target must
    // differ.
    if (m_camera)
        m_camera->SetLocalTransform(Facing((target - eye).Xyz0(), eye.Xyz1()));
}

void KesimPicture::Frame()
{
    if (!m_uOpen)
        return;
    if (g_pKeParticleManager)
        g_pKeParticleManager->Update(1.0f / 60.0f);
    KesceneSession::RunFrame();
}

std::vector<unsigned char> KesimPicture::RenderThreadReadFrame() const
{
    std::vector<unsigned char> rgba(size_t(k_width) * k_height * 4u);
    // Rows are packed without padding, matching the buffer of width * height * 4 bytes.
    // glReadPixels reads the context current on the calling thread.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(k_width), GLsizei(k_height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

unsigned int KesimPicture::Write(const char* command, const std::string& path) const
{
    if (!m_uOpen)
        return 0;
    std::string error;
    // GL returns the bottom row first, hence the bottom-up writer.
    if (!KescenePngWriteBottomUp(path, RenderThreadReadFrame(), k_width, k_height, error))
    {
        std::fprintf(stderr, "%s: %s\n", command, error.c_str());
        return 0;
    }
    return 1;
}
