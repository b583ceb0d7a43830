/*
 * Lists the scene's compiled shader blobs by name and registers or unregisters them as one set.
 */
#include "engine/scene/KeSceneCompiledResources.h"

#include "engine/render/KeRenderCompiledBlobSet.h"
#include "engine/scene/KeSceneCompiledShaders.h"

namespace
{
// KE_BLOB(shaderblit) gives the name "shaderblit", __shaderblit_shader_cpu_ptr and the address of
// __shaderblit_shader_cpu_size, so an entry must match its symbols' spelling.
#define KE_BLOB(name) {#name, __##name##_shader_cpu_ptr, &__##name##_shader_cpu_size}
const KeRenderCompiledBlob k_blobs[] = {
    KE_BLOB(shaderadaptluminance),
    KE_BLOB(shaderblit),
    KE_BLOB(shaderbloom),
    KE_BLOB(shaderbrightpass),
    KE_BLOB(shaderbrightpasscombine),
    KE_BLOB(shadercombine),
    KE_BLOB(shaderdownsample4x4),
    KE_BLOB(shaderfinalluminance),
    KE_BLOB(shaderfxaa),
    KE_BLOB(shadergaussblur),
    KE_BLOB(shaderinitialluminance),
    KE_BLOB(shaderlineardepth),
    KE_BLOB(shaderskydome),
    KE_BLOB(shaderskydomebloom),
    KE_BLOB(shadervelocity),
};
#undef KE_BLOB

KeRenderCompiledBlobSet& Instance()
{
    // Built on the first call, so both functions below work on the same set.
    static KeRenderCompiledBlobSet s_instance("kescene", k_blobs, sizeof(k_blobs) / sizeof(k_blobs[0]));
    return s_instance;
}
} // namespace

void kescene_RegisterCompiledResources()
{
    Instance().Register();
}

void kescene_UnRegisterCompiledResources()
{
    Instance().Unregister();
}
