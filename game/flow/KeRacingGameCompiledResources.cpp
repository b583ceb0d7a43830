#include "game/flow/KeRacingGameCompiledResources.h"

#include "engine/render/KeRenderCompiledBlobSet.h"
#include "engine/resource/KeResourceManager.h"
#include "game/flow/KeRacingGameCompiledShaders.h"

namespace
{
#define KE_BLOB(name) {#name, __##name##_shader_cpu_ptr, &__##name##_shader_cpu_size}
// The linked-in containers, in registration order.
const KeRenderCompiledBlob k_blobs[] = {
    KE_BLOB(globaluitracktextureshader), KE_BLOB(racinglineshader), KE_BLOB(minimapshader),
    KE_BLOB(weathercone1), KE_BLOB(weathercone2), KE_BLOB(weathercone3), KE_BLOB(weathercone4), KE_BLOB(worldoverlayshader),
};
#undef KE_BLOB
constexpr unsigned int k_blobCount = sizeof(k_blobs) / sizeof(k_blobs[0]);

// Registration relocates in place and linked-in bytes are read-only, so the
// set registers heap copies; an unregistered copy lives on until the render
// thread has run the unregister tasks that still read it.
KeRenderCompiledBlobSet& Instance()
{
    static KeRenderCompiledBlobSet s_instance("keracinggame", k_blobs, k_blobCount);
    return s_instance;
}

bool g_registered = false;
}  // namespace

void keracinggame_RegisterCompiledResources()
{
    if (!g_pKeResourceManager || g_registered)
        return;
    g_registered = true;
    Instance().Register();
}

void keracinggame_UnRegisterCompiledResources()
{
    if (!g_registered)
        return;
    g_registered = false;
    Instance().Unregister();
}

unsigned int keracinggame_GetRegisteredCompiledResourceCount()
{
    return g_registered ? k_blobCount : 0u;
}
