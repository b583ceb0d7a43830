/*
 * Renders one generated stage from above off screen and saves the frame as a PNG. WritePng opens
 * the resource and render managers, builds the debug renderable, measures its mesh and queues
 * RenderThreadShot with a ShotJob. The job hands back its pixels and a success word through
 * pointers to WritePng's locals, so the queue is flushed before either is read. WriteRgbaPng then
 * stores the picture, and teardown runs in the reverse order of opening. Failures end as a 0
 * result with a reason text.
 */
#include "tools/trackgen/TrackGenDebugShot.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/render/KeRenderViewport.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "game/trackgen/debug/TrackDebugRenderable.h"
#include "game/trackgen/TrackGen.h"
#include "game/trackgen/debug/TrackMeshSupportRenderable.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// Goes from 0 to 1 on the first shot that gets as far as opening the managers and is not cleared
// when they close, because the leak check it controls runs at process exit.
unsigned int g_debugShotOpenedGl = 0;
}

// The Mesa GL driver keeps process-lifetime allocations and is unloaded before
// LeakSanitizer runs, so they can be neither attributed nor suppressed: once
// the tool has opened a GL device, leak checking of a sanitizer build is off.
extern "C" int __lsan_is_turned_off()
{
    return g_debugShotOpenedGl ? 1 : 0;
}

namespace
{
// What one queued shot needs. The pointers are borrowed: the renderable, the pixel vector and the
// success word belong to WritePng and must outlive the task.
struct ShotJob
{
    const TrackDebugRenderable* debug;
    KeMatrix4 projection;
    unsigned int size;
    std::vector<unsigned char>* pixels;
    unsigned int* outRead;
};

// A top view: world x to the right, world z down the picture, higher ground
// nearer the eye. Row-vector form: clip = (x, y, z, 1) * M.
KeMatrix4 TopViewProjection(const KeVector4& minimum, const KeVector4& maximum)
{
    const float centreX = 0.5f * (minimum.x + maximum.x);
    const float centreZ = 0.5f * (minimum.z + maximum.z);
    const float spanX = maximum.x - minimum.x;
    const float spanZ = maximum.z - minimum.z;
    // The larger span serves both axes, so the square picture is not stretched. The 2 percent and
    // the extra unit leave a border, and the unit also keeps the divisor above zero when all
    // points coincide. Spans of 100 and 40 give 0.5 * 100 * 1.02 + 1 = 52.
    const float half = 0.5f * (spanX > spanZ ? spanX : spanZ) * 1.02f + 1.0f;
    const float midY = 0.5f * (minimum.y + maximum.y);
    // The extra unit keeps a completely flat stage from dividing by zero; heights 0 to 20 give 11.
    const float halfY = 0.5f * (maximum.y - minimum.y) + 1.0f;
    // Each row holds what one world axis adds to clip space, and the last row moves the box centre
    // to the origin. With x from 0 to 100 and half 52, x = 100 lands at (100 - 50) / 52 = 0.96.
    // Height is negated: with y from 0 to 20, the top lands at depth -10 / 11 and the bottom at 10
    // / 11.
    KeMatrix4 m(KeVector4(1.0f / half, 0.0f, 0.0f, 0.0f), KeVector4(0.0f, 0.0f, -1.0f / halfY, 0.0f),
                KeVector4(0.0f, -1.0f / half, 0.0f, 0.0f),
                KeVector4(-centreX / half, centreZ / half, midY / halfY, 1.0f));
    return m;
}

// Runs as a render task: sets up viewport, clear and matrices, draws both renderable lists, then
// reads back in the same task, so nothing else can draw between the last mesh and the read.
void RenderThreadShot(KeRenderContext& context, ShotJob* job)
{
    KeRenderManager& manager = *g_pRenderManager;
    KeRenderViewport viewport;
    viewport.m_width = int(job->size);
    viewport.m_height = int(job->size);
    manager.RenderThreadSetViewport(context, viewport);
    KeRenderTargetClear clear;
    clear.m_flags = KeRenderTargetClear::k_colour | KeRenderTargetClear::k_depth;
    clear.m_red = 0.1f;
    clear.m_green = 0.1f;
    clear.m_blue = 0.15f;
    clear.m_alpha = 1.0f;
    manager.RenderThreadClearRenderTarget(context, &clear);
    manager.RenderThreadSetInvertY(context, 0);
    // The projection already takes world positions to clip space, so the view matrix is just a
    // default-constructed one.
    manager.RenderThreadSetViewMatrix(context, KeMatrix4());
    manager.RenderThreadSetProjectionMatrix(context, job->projection);

    KeSceneNodeRenderContext renderContext;
    const KeCoreArray<KeCoreRefPtr<TrackMeshSupportRenderable> >* lists[2] = {
        &job->debug->GetSupportRenderables(), &job->debug->GetWorldMeshRenderables()};
    for (const KeCoreArray<KeCoreRefPtr<TrackMeshSupportRenderable> >* list : lists)
    {
        for (unsigned int i = 0; i < list->GetCount(); ++i)
            (*list)[i]->RenderThreadRender(context, renderContext, 0);
    }
    // Four bytes per pixel. Widening to size_t before multiplying keeps the product from wrapping
    // in unsigned int.
    job->pixels->resize(size_t(job->size) * job->size * 4u);
    *job->outRead = manager.GetDisplay().RenderThreadReadPixels(context, 0, 0, int(job->size), int(job->size),
                                                                job->pixels->data());
}

// Writes size * size RGBA pixels, 8 bits a channel, and returns 1 only if the file also closes
// cleanly.
unsigned int WriteRgbaPng(const char* path, unsigned int size, const std::vector<unsigned char>& bottomUp)
{
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, which then returns non-zero, so a
    // failure in any later png call ends in this cleanup block. The null tests must come first
    // because png_jmpbuf reads through png.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Read-back rows run bottom-up; the file's run top-down.
    for (unsigned int y = 0; y < size; ++y)
        png_write_row(png, const_cast<png_bytep>(&bottomUp[size_t(size - 1 - y) * size * 4u]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at fclose, so its result decides whether the file
    // counts as written.
    return std::fclose(file) == 0 ? 1u : 0u;
}

// Returns 0 so that a caller can store the reason and leave in one statement. Text that is too
// long is cut to fit.
unsigned int Fail(char* outError, unsigned int errorSize, const char* text)
{
    if (outError != nullptr && errorSize > 0)
        std::snprintf(outError, errorSize, "%s", text);
    return 0;
}
}

unsigned int TrackGenDebugShot::WritePng(const TrackGenParameters& params, const char* path, unsigned int size,
                                         char* outError, unsigned int errorSize)
{
    // This function closes both managers at the end, which would pull them from under whoever had
    // opened them.
    if (g_pRenderManager != nullptr || g_pKeResourceManager != nullptr)
        return Fail(outError, errorSize, "render or resource manager already open");

    // Set before the device is opened, so a failed open counts too.
    g_debugShotOpenedGl = 1;
    // The renderer registers its shaders in the resource database when it opens.
    KeResourceManager::Open(KeResourceManagerParams());
    KeRenderManagerInitParams init;
    init.m_threaded = 0;
    KeRenderDisplayParams display;
    display.m_width = size;
    display.m_height = size;
    if (!KeRenderManager::Open(init, display))
    {
        KeResourceManager::Close();
        return Fail(outError, errorSize, "no GL ES device (set SDL_VIDEODRIVER=offscreen when headless)");
    }

    // The stage as the game's load generates it: the LOD words come from the setup.
    TrackGenParameters stage = params;
    stage.m_fSegmentWidthScale = TrackGen::ms_lodSetup.m_fSegmentWidthScale;
    stage.m_fSplineStepsScale = TrackGen::ms_lodSetup.m_fSplineStepsScale;
    stage.m_fBorderSegmentWidthScale = TrackGen::ms_lodSetup.m_fBorderSegmentWidthScale;
    stage.m_uTrackMeshLodFlag = TrackGen::ms_lodSetup.m_uTrackMeshLodFlag;
    stage.m_bNewGeneration = TrackGen::ms_lodSetup.m_bNewGeneration;
    // Follows the new-generation switch instead of a setup value of its own.
    stage.m_bUseTurnAngleCurve = TrackGen::ms_lodSetup.m_bNewGeneration;

    unsigned int ok = 0;
    const char* reason = "";
    KeCoreRefPtr<TrackDebugRenderable> debug(KeCoreAllocator::New<TrackDebugRenderable>());
    if (debug == nullptr || !debug->Create(stage))
        reason = debug != nullptr ? TrackGenParameters::GetResultText(debug->GetGenerateResult()) : "out of memory";
    else
    {
        // Creation queues render work, so the state is looked at only after the flush.
        g_pRenderManager->Flush();
        if (debug->GetRenderState() != TrackDebugRenderable::k_STATE_CREATED)
            reason = "the debug render resources could not be made";
        else
        {
            // The box starts inside out, so the first vertex replaces both corners.
            KeVector4 minimum(3.4e37f, 3.4e37f, 3.4e37f);
            KeVector4 maximum(-3.4e37f, -3.4e37f, -3.4e37f);
            const KeCoreArray<TrackMeshVertex>& vertices = debug->GetMesh()->m_vertices;
            for (unsigned int v = 0; v < vertices.GetCount(); ++v)
            {
                const KeVector4& p = vertices[v].m_vPosition;
                minimum = KeVector4(p.x < minimum.x ? p.x : minimum.x, p.y < minimum.y ? p.y : minimum.y,
                                    p.z < minimum.z ? p.z : minimum.z);
                maximum = KeVector4(p.x > maximum.x ? p.x : maximum.x, p.y > maximum.y ? p.y : maximum.y,
                                    p.z > maximum.z ? p.z : maximum.z);
            }
            std::vector<unsigned char> pixels;
            unsigned int read = 0;
            // The initialisers follow the member order of ShotJob.
            const ShotJob job = {debug.Get(), TopViewProjection(minimum, maximum), size, &pixels, &read};
            if (!g_pRenderManager->AddTaskStatic(&RenderThreadShot, job))
                reason = "the render task did not fit";
            else
            {
                // The task must have run before read and pixels are examined, and before they go
                // out of scope.
                g_pRenderManager->Flush();
                if (!read)
                    reason = "the frame could not be read back";
                else if (!WriteRgbaPng(path, size, pixels))
                    reason = "cannot write the PNG file";
                else
                    ok = 1;
            }
        }
    }
    if (debug != nullptr)
        debug->Reset();
    // The reference goes first and the queue is flushed after it, so work still queued runs while
    // the render manager exists.
    debug = nullptr;
    g_pRenderManager->Flush();
    KeRenderManager::Close();
    KeResourceManager::Close();
    // Each path that leaves ok at 0 has set reason.
    return ok ? 1u : Fail(outError, errorSize, reason);
}
