/*
 * Shows one pack without any game code. LoadFile requests the packs and builds an empty scene,
 * window and camera at once, Update then polls until the loads end, and FinishLoad fills the scene
 * a single time. After that each Update turns input into camera rates through ApplyControls and
 * copies the debug camera onto the scene's camera node in PlaceCamera. Two flags steer this:
 * m_uStarted says a view exists and m_uLoading says its content is still awaited. Close undoes it
 * from whatever point was reached.
 */
#include "engine/app/KeFullAppViewer.h"

#include "engine/app/KeInputManager.h"
#include "engine/app/KeKeyboard.h"
#include "engine/app/KeMouse.h"
#include "engine/camera/KeCameraDebug.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneFile.h"
#include "engine/scene/KeSceneDebugRenderer.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// Keyboard usage ids the viewer reads.
constexpr unsigned int k_keyRight = 79;
constexpr unsigned int k_keyLeft = 80;
constexpr unsigned int k_keyDown = 81;
constexpr unsigned int k_keyUp = 82;
constexpr unsigned int k_keyPageUp = 75;
constexpr unsigned int k_keyPageDown = 78;
constexpr unsigned int k_keyLeftBracket = 47;
constexpr unsigned int k_keyRightBracket = 48;
constexpr unsigned int k_keyLeftShift = 225;
constexpr unsigned int k_keyRightControl = 228;
constexpr unsigned int k_keyRightShift = 229;

// Held: down this frame and the previous one.
float Held(const KeKeyboard& keyboard, unsigned int key)
{
    // Yields 1 or 0 as a float so that opposite keys can be subtracted and cancel out. A key
    // counts from its second frame down.
    return (keyboard.m_uKeys[key] && keyboard.m_uKeysPrev[key]) ? 1.0f : 0.0f;
}

// Packs that scene packs build on (their entities name these models, whose
// materials name these shaders): loaded first, in this order.
const char* const k_sharedPacks[] = {"data/shaders/shaders.res", "data/models/models.res"};

// "data/yard/yard.res" -> "yard.File".
std::string SceneFileName(const char* path)
{
    // Drops the folder and then the last extension only, so "data/a.b.res" gives "a.b.File". Both
    // slash styles are accepted, and a null path gives just ".File".
    std::string name = path ? path : "";
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name = name.substr(0, dot);
    return name + ".File";
}
} // namespace

KeFullAppViewer::KeFullAppViewer()
    : m_uStarted(0), m_uLoading(0), m_pDebugCamera(nullptr), m_pDebugRenderer(nullptr), m_uFailureReports(0)
{
}

KeFullAppViewer::~KeFullAppViewer()
{
    // Close may already have run. It leaves the pointers null, so a second call finds nothing to
    // do.
    Close();
}

// Returns 0 for an empty name or when memory runs out. A return of 1 means that loading has begun,
// not that the pack is good: load errors show up later, in FinishLoad.
unsigned int KeFullAppViewer::LoadFile(const char* pFile)
{
    m_file = pFile ? pFile : "";
    if (m_file.IsEmpty())
        return 0;
    if (g_pKeResourceManager)
    {
        for (const char* shared : k_sharedPacks)
        {
            // When the pack being viewed is itself a shared one it is requested once only, by the
            // call after the loop.
            if (m_file != shared)
                g_pKeResourceManager->LoadResource(KeStringT<char>(shared));
        }
        g_pKeResourceManager->LoadResource(m_file);
    }
    m_uStarted = 1;
    m_uLoading = 1;

    m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
    m_window = KeCoreAllocator::New<KeSceneNodeWindow>();
    m_camera = KeCoreAllocator::New<KeSceneNodeCamera>();
    m_pDebugCamera = KeCoreAllocator::New<KeCameraDebug>("DebugCamera");
    // Close copes with a partly built view, since it tests the pointers it works through, so a
    // single path handles whichever allocation failed. It also resets the two flags set above.
    if (!m_scene || !m_window || !m_camera || !m_pDebugCamera)
    {
        std::fprintf(stderr, "viewer: out of memory building the view of %s\n", m_file.GetText());
        ++m_uFailureReports;
        Close();
        return 0;
    }
    // Nodes flagged to keep their name are not renamed.
    if (!(m_camera->GetNodeBaseFlags() & KeSceneNodeBase::k_flagKeepName))
        m_camera->SetNodeName("GameCamera");
    if (!(m_window->GetNodeBaseFlags() & KeSceneNodeBase::k_flagKeepName))
        m_window->SetNodeName("WindowViewer");

    // Window fields used in drawing are set through the render queue and not written directly, so
    // they change in order with the views already queued.
    m_window->QueueRenderField(&m_window->m_uClearColourEnabled, 1u);
    m_window->QueueRenderField(&m_window->m_uClearDepthEnabled, 1u);
    m_window->QueueRenderField(&m_window->m_uClearStencilEnabled, 1u);
    m_window->OnCreate(KeSceneNodeWindowCreationParams());
    // The viewport is given as fractions, so 0 to 1 covers the whole target at any resolution.
    m_window->QueueRenderField(&m_window->m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
    m_window->SetCamera(m_camera);
    m_scene->AddChildTail(m_camera);
    if (g_pKeSceneManager)
        g_pKeSceneManager->AddWindow(k_windowOrder, m_window);
    m_window->SetScene(m_scene);
    // The window draws the debug shapes after its view.
    m_pDebugRenderer = KeCoreAllocator::New<KeSceneDebugRenderer>();
    // The debug shapes are optional. If this allocation fails the viewer still runs and no failure
    // is counted.
    if (m_pDebugRenderer)
    {
        m_pDebugRenderer->Create();
        m_pDebugRenderer->Install();
        m_window->QueueRenderField(&m_window->m_pRtCallback,
                                   static_cast<KeSceneNodeWindow::RenderCallback*>(m_pDebugRenderer));
    }
    return 1;
}

// Does nothing until LoadFile has succeeded, and does no camera work until the load has ended.
void KeFullAppViewer::Update(float dt)
{
    if (!m_uStarted)
        return;
    if (m_uLoading)
    {
        // Waits for the viewed pack and for both shared ones, because instances made earlier could
        // lack the models and shaders they name. Without a resource manager there is nothing to
        // wait for, and FinishLoad runs on the first update.
        if (g_pKeResourceManager && g_pKeResourceManager->IsLoading(m_file))
            return;
        for (const char* shared : k_sharedPacks)
        {
            if (g_pKeResourceManager && g_pKeResourceManager->IsLoading(KeStringT<char>(shared)))
                return;
        }
        // Cleared before the call so that FinishLoad runs once per load, whether it succeeds or
        // fails.
        m_uLoading = 0;
        FinishLoad();
        // Nothing moves on the frame that completes the load.
        return;
    }
    if (g_pInputManager)
    {
        const KeKeyboard* keyboard = g_pInputManager->m_uNumKeyboards ? &g_pInputManager->m_keyboards[0] : nullptr;
        // The keyboard may be null here, but the mouse pointer never is, as it is the address of
        // an array element.
        ApplyControls(keyboard, &g_pInputManager->m_mice[0]);
    }
    PlaceCamera(dt);
}

// Looks up the scene file by the name derived from the pack's path and instances it into m_scene.
// Each failure adds one to the count that becomes the program's exit status, and the viewer goes
// on with an empty scene.
void KeFullAppViewer::FinishLoad()
{
    KeCoreRefPtr<KeSceneFile> file;
    if (g_pKeResourceManager)
    {
        if (g_pKeResourceManager->IsFailed(m_file))
        {
            std::fprintf(stderr, "viewer: could not load %s: %s\n", m_file.GetText(),
                         g_pKeResourceManager->GetLoadError(m_file));
            ++m_uFailureReports;
        }
        else
        {
            const std::string name = SceneFileName(m_file.GetText());
            file = g_pKeResourceManager->GetDatabase().FindResourceByName<KeSceneFile>(name.c_str());
            if (!file)
            {
                std::fprintf(stderr, "viewer: %s holds no scene file \"%s\"\n", m_file.GetText(), name.c_str());
                ++m_uFailureReports;
            }
        }
    }
    if (file && m_scene)
    {
        // The pack's shaders and materials are registered by render tasks that
        // may still be queued: an instance made before they ran would copy a
        // material without its shader (and read it while the render thread
        // writes it).
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        for (uint32_t i = 0; i < file->GetNodeCount(); ++i)
        {
            // Only definitions without a parent are instanced directly under the scene. Null
            // entries and nodes that have a parent are passed over, so a child is not attached to
            // the scene root.
            KeSceneNodeBase* definition = file->GetNode(i);
            if (definition && !definition->GetParent())
                definition->Instance(nullptr, m_scene.Get());
        }
        // A picture of an empty scene looks like a failed draw: say which it is.
        if (!m_scene->FindFirstDecendantThatDervesFrom(KeSceneNodeRenderable::ms_RTTI))
            std::fprintf(stderr, "viewer: the scene of %s has nothing to draw\n", m_file.GetText());
    }
    // Runs after the instancing, so that a light brought by the pack is found first. It also runs
    // when the load failed.
    AddDefaultLight();
}

void KeFullAppViewer::AddDefaultLight()
{
    if (!m_scene || m_scene->FindFirstDecendantThatDervesFrom(KeSceneNodeLight::ms_RTTI))
        return;
    // The definition's own fresh resource: a dim directional light. Its z row,
    // along which it shines, points straight down.
    KeCoreRefPtr<KeSceneNodeDefLight> definition(KeCoreAllocator::New<KeSceneNodeDefLight>());
    // The definition makes its own light resource, so both allocations are checked.
    if (!definition || !definition->GetLightResource())
    {
        std::fprintf(stderr, "viewer: out of memory making the default light\n");
        ++m_uFailureReports;
        return;
    }
    KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(nullptr, m_scene.Get());
    if (!node)
        return;
    // The cast relies on a light instance being a transform node.
    KeSceneNodeTransform* light = static_cast<KeSceneNodeTransform*>(node.Get());
    KeMatrix4 rows;
    // The three axes are perpendicular unit vectors, and the third is the cross product of the
    // first two: (0, 0, -1) x (1, 0, 0) = (0, -1, 0). Keep that relation when turning the light,
    // or the matrix will mirror or skew.
    rows.r[0] = KeVector4(0.0f, 0.0f, -1.0f, 0.0f);
    rows.r[1] = KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
    rows.r[2] = KeVector4(0.0f, -1.0f, 0.0f, 0.0f);
    rows.r[3] = KeVector4(0.0f, 0.0f, 0.0f, 1.0f);
    light->SetLocalTransform(rows);
    light->SetTransformChanged(1);
}

// Collects forward, right, up, yaw, pitch and field-of-view rates in that order and overwrites all
// six on the camera. They start from zero on each call, so motion stops as soon as the input does.
// Only m_fMoveSpeed carries over between frames.
void KeFullAppViewer::ApplyControls(const KeKeyboard* keyboard, const KeMouse* mouse)
{
    if (!m_pDebugCamera)
        return;
    float values[6] = {0, 0, 0, 0, 0, 0};
    // A wheel value of 3 adds 0.3 to the forward rate, against 1 for a held arrow key.
    const float wheel = mouse ? float(mouse->m_iWheel) * 0.1f : 0.0f;
    if (keyboard)
    {
        // Left gives +1 and right -1; with both held the result is 0.
        const float leftRight = Held(*keyboard, k_keyLeft) - Held(*keyboard, k_keyRight);
        const float upDown = Held(*keyboard, k_keyUp) - Held(*keyboard, k_keyDown);
        values[2] = Held(*keyboard, k_keyPageUp) - Held(*keyboard, k_keyPageDown);
        values[5] = Held(*keyboard, k_keyRightBracket) - Held(*keyboard, k_keyLeftBracket);
        // Left shift makes the arrows turn the camera instead of moving it. Holding up gives a
        // forward rate of 1 without shift and a pitch rate of -1 with it. The wheel moves forward
        // either way.
        if (Held(*keyboard, k_keyLeftShift))
        {
            values[0] = wheel;
            values[3] = leftRight;
            values[4] = -upDown;
        }
        else
        {
            values[0] = upDown + wheel;
            values[1] = leftRight;
        }
        // Speed steps on release, doubling up to just past 500 and halving down to
        // just under 1.
        if (keyboard->m_uJustReleased[k_keyRightShift] && m_pDebugCamera->m_fMoveSpeed <= 500.0f)
            m_pDebugCamera->m_fMoveSpeed *= 2.0f;
        // The test is made before the step, so 1.0 still halves to 0.5 and the next release
        // changes nothing.
        if (keyboard->m_uJustReleased[k_keyRightControl] && m_pDebugCamera->m_fMoveSpeed >= 1.0f)
            m_pDebugCamera->m_fMoveSpeed *= 0.5f;
    }
    else
    {
        values[0] = wheel;
    }
    if (mouse)
    {
        // Any mouse button starts a drag. The movement since the last frame is added to the key
        // rates: from x 100 to 110 takes 10 off the yaw rate, the same sign as the right arrow
        // with shift.
        bool held = false;
        for (unsigned int button : mouse->m_uButtons)
            held = held || button != 0;
        if (held)
        {
            values[3] -= mouse->m_fX - mouse->m_fPrevX;
            values[4] += mouse->m_fY - mouse->m_fPrevY;
        }
    }
    m_pDebugCamera->m_fMoveForward = values[0];
    m_pDebugCamera->m_fMoveRight = values[1];
    m_pDebugCamera->m_fMoveUp = values[2];
    m_pDebugCamera->m_fYawRate = values[3];
    m_pDebugCamera->m_fPitchRate = values[4];
    m_pDebugCamera->m_fFovRate = values[5];
}

void KeFullAppViewer::PlaceCamera(float dt)
{
    if (!m_pDebugCamera || !m_camera)
        return;
    // The debug camera moves first, so the node receives this frame's position and not the last
    // one's.
    m_pDebugCamera->Update(dt);
    KeMatrix4 matrix;
    m_pDebugCamera->GetInfo().CreateMatrix(matrix);
    m_camera->SetLocalTransform(matrix);
    KeSceneNodeCamera::Data& data = m_camera->GetData();
    // The node keeps a vertical field of view: the debug camera's is divided by
    // the aspect.
    const float fov = m_pDebugCamera->GetInfo().m_fFovDegs * 0.017453292f;
    // For example, 90 degrees is about 1.571 radians, and an aspect of 2 stores about 0.785. An
    // aspect of 0 skips the division, and the absolute value keeps the result from going negative.
    data.m_fFov = std::fabs(data.m_fAspect != 0.0f ? fov / data.m_fAspect : fov);
    data.m_fNear = m_pDebugCamera->GetInfo().m_fNear;
    data.m_fFar = m_pDebugCamera->GetInfo().m_fFar;
}

// Can be called at any stage and more than once. The file name and the failure count are kept, so
// the count can still be read after closing.
void KeFullAppViewer::Close()
{
    // The window lets go of the debug renderer before it goes, after any view
    // still queued that draws through it.
    if (m_pDebugRenderer)
    {
        if (m_window)
            m_window->QueueRenderField(&m_window->m_pRtCallback, static_cast<KeSceneNodeWindow::RenderCallback*>(nullptr));
        // Destruction waits for the tasks already queued, since a queued view may still call the
        // renderer. The callback is cleared first so that later views do not.
        KeSceneDebugRenderer::DestroyAfterQueuedTasks(m_pDebugRenderer);
    }
    m_pDebugRenderer = nullptr;
    if (m_scene)
        m_scene->RemoveFromParent(1);
    // The window has to leave the scene manager while m_window still refers to it, so the
    // references are dropped only afterwards.
    if (m_window && g_pKeSceneManager)
        g_pKeSceneManager->RemoveWindow(m_window.Get());
    // The debug camera is a plain owned pointer, unlike the counted references below, so it is
    // deleted by hand through the allocator that made it.
    if (m_pDebugCamera)
        KeCoreAllocator::Delete(m_pDebugCamera);
    m_pDebugCamera = nullptr;
    m_camera = nullptr;
    m_window = nullptr;
    m_scene = nullptr;
    m_uStarted = 0;
    m_uLoading = 0;
}
