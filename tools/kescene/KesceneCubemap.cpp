/*
 * Renders a small scene into a cube map and lays the faces out as one cross-shaped picture. The
 * entry point opens a session, loads the packs, has Capture build and draw the scene, closes the
 * session and writes the PNG. Capture runs several frames to let things settle, forces one more
 * capture, then hands the node's colour target to RenderThreadReadCross, which copies it back
 * through a temporary framebuffer. The marker table, the cell table and the GL face targets share
 * one face index, so their orders must stay in step.
 */
#include "tools/kescene/KesceneCubemap.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCubemap.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "tools/kescene/KescenePng.h"
#include "tools/kescene/KesceneSession.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <vector>

namespace
{
constexpr unsigned int k_faceSize = 256;

struct Marker
{
    // A direction with w = 0, so it can be scaled freely; adding (0, 0, 0, 1) afterwards turns it
    // into a point.
    KeVector4 m_axis;
    KeVector4 m_colour;
};

// In face order.
const Marker k_markers[KeSceneNodeCubemap::k_faceCount] = {
    {{1, 0, 0, 0}, {1, 0.1f, 0.1f, 0}}, {{-1, 0, 0, 0}, {0.1f, 1, 0.1f, 0}}, {{0, 1, 0, 0}, {0.2f, 0.3f, 1, 0}},
    {{0, -1, 0, 0}, {1, 1, 0.1f, 0}},   {{0, 0, 1, 0}, {1, 0.1f, 1, 0}},     {{0, 0, -1, 0}, {0.1f, 1, 1, 0}},
};

// Where each face goes in the cross, in face-sized cells counted from the
// bottom-left corner (the picture is assembled bottom row first, as GL reads).
const unsigned int k_cells[KeSceneNodeCubemap::k_faceCount][2] = {{2, 1}, {0, 1}, {1, 2}, {1, 0}, {1, 1}, {3, 1}};

void RunFrame(KeSceneNodeScene& scene)
{
    // No window shows the scene: it asks to be traversed.
    scene.m_uUpdateRequested = 1;
    KesceneSession::RunFrame();
}

// Fills in the definition's light resource first, then instances it with the scene and moves the
// resulting node to the given point.
void AddLight(KeSceneNodeScene& scene, eKeLightType type, const KeVector4& colour, float intensity,
              const KeVector4& parameters, const KeVector4& at)
{
    KeCoreRefPtr<KeSceneNodeDefLight> definition(KeCoreAllocator::New<KeSceneNodeDefLight>());
    KeModelResourceLight* resource = definition->GetLightResource();
    resource->SetTypeValue(type);
    resource->SetColour(colour);
    resource->SetIntensity(intensity);
    resource->SetParameters(parameters);
    resource->UpdateAABB();
    KeCoreRefPtr<KeSceneNodeBase> light = definition->Instance(nullptr, KeCoreRefPtr<KeSceneNodeBase>(&scene));
    static_cast<KeSceneNodeTransform*>(light.Get())->SetLocalTransform(KeMatrix4::Translation(at));
}

// The sampled buffer's six faces in the cross, bottom row first.
std::vector<uint8_t> RenderThreadReadCross(KeRenderContext& context, const KeRenderTexture& cube)
{
    const unsigned int width = 4 * k_faceSize, height = 3 * k_faceSize;
    // Starts zeroed because the six faces fill only half of the twelve cells; the corner cells
    // stay transparent black.
    std::vector<uint8_t> cross(size_t(width) * height * 4u, 0);
    std::vector<uint8_t> face(size_t(k_faceSize) * k_faceSize * 4u);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (unsigned int f = 0; f < KeSceneNodeCubemap::k_faceCount; ++f)
    {
        // GL numbers the six face targets consecutively from +X as +X, -X, +Y, -Y, +Z, -Z, so
        // adding f selects the face.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f,
                               cube.m_platform.m_names[cube.GetCurrentBuffer()], 0);
        // A face that cannot be attached is skipped and its cell stays zero.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            continue;
        glReadPixels(0, 0, k_faceSize, k_faceSize, GL_RGBA, GL_UNSIGNED_BYTE, face.data());
        for (unsigned int y = 0; y < k_faceSize; ++y)
        {
            // Byte offset of row y of this face in the cross. For face 0 in cell (2, 1), row 0
            // starts at pixel (256 * 1024 + 512), which is byte 1050624.
            const size_t to = ((size_t(k_cells[f][1]) * k_faceSize + y) * width + k_cells[f][0] * k_faceSize) * 4u;
            std::copy(face.begin() + ptrdiff_t(size_t(y) * k_faceSize * 4u),
                      face.begin() + ptrdiff_t(size_t(y + 1) * k_faceSize * 4u), cross.begin() + ptrdiff_t(to));
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    // The raw GL calls above changed the binding behind the context's back, so its record of the
    // bound framebuffer is reset to none.
    context.m_platform.m_boundFramebuffer = KeRenderContext_Platform::k_none;
    return cross;
}

// Returns an empty vector when the model is missing, which the caller takes as failure.
std::vector<uint8_t> Capture()
{
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeModelResourceModel* model =
        g_pKeResourceManager->GetDatabase().FindResourceByName<KeModelResourceModel>("models.model.cube").Get();
    if (!model)
    {
        std::fprintf(stderr, "kescene: the models pack holds no models.model.cube\n");
        return {};
    }
    // A dim sky so every marker shows; a lamp of the marker's colour between it
    // and the node lights the side the node sees.
    AddLight(*scene, eKeLightType_Ambient, KeVector4(1, 1, 1, 0), 0.15f, KeVector4(1, 1, 1, 1), KeVector4(0, 0, 0, 1));
    for (const Marker& m : k_markers)
    {
        KeCoreRefPtr<KesceneModelNode> node(KeCoreAllocator::New<KesceneModelNode>(model));
        // The +X marker lands at (4, 0, 0, 1) and its lamp at (2.5, 0, 0, 1), one unit short of
        // the box side at x = 3.5.
        const KeVector4 at = m.m_axis * 4.0f + KeVector4(0, 0, 0, 1);
        node->SetLocalTransform(KeMatrix4::Translation(at));
        // Lights are chosen by the bounds: without them every lamp is as near.
        KeAABB_MinMax box;
        box.min = at - KeVector4(0.5f, 0.5f, 0.5f, 0);
        box.max = at + KeVector4(0.5f, 0.5f, 0.5f, 0);
        node->UpdateWorldBoundingSphere(box);
        scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node.Get()));
        AddLight(*scene, eKeLightType_Point, m.m_colour, 1.5f, KeVector4(1.5f, 0.5f, -2.0f, 1.0f),
                 m.m_axis * 2.5f + KeVector4(0, 0, 0, 1));
    }
    KeCoreRefPtr<KeSceneNodeCubemap> cube(KeCoreAllocator::New<KeSceneNodeCubemap>(k_faceSize));
    scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(cube.Get()));
    // Shaders compile at the hand-shakes and lights reach the render thread a
    // frame late: capture again once everything is in place.
    for (unsigned int i = 0; i < 4; ++i)
        RunFrame(*scene);
    cube->m_uCapturedOnce = 0;
    cube->SetWorldDirty(1);
    RunFrame(*scene);
    // Read while the cube node is still alive, since the texture is reached through it.
    std::vector<uint8_t> cross = RenderThreadReadCross(g_pRenderManager->GetContext(), *cube->GetColourTarget());
    cube->RemoveFromParent(1);
    scene->RemoveFromParent(1);
    // Flushed while the local references still hold the scene and the cube node.
    g_pRenderManager->Flush();
    return cross;
}
} // namespace

int KesceneCubemap(const std::string& outPath, const std::string& buildDir)
{
    KesceneSession session;
    KesceneSession::Params params;
    params.m_width = 320;
    params.m_height = 240;
    params.m_dataDir = buildDir;
    if (!session.Open(params))
        return 1;
    // A failed load skips the capture but still goes through Close.
    const unsigned int loaded = session.LoadPacks({"data/shaders/shaders.res", "data/models/models.res"});
    std::vector<uint8_t> cross;
    if (loaded)
        cross = Capture();
    session.Close();
    if (!loaded || cross.empty())
        return 1;
    std::string error;
    // The pixels are already in ordinary memory, so the file can be written after the session has
    // closed. The size, 1024 by 768, must match the cross built above.
    if (!KescenePngWriteBottomUp(outPath, cross, 4 * k_faceSize, 3 * k_faceSize, error))
    {
        std::fprintf(stderr, "kescene: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
