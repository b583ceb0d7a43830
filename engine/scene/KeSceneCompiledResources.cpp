#include "engine/scene/KeSceneCompiledResources.h"

#include "engine/render/KeRenderCompiledBlobSet.h"
#include "engine/scene/KeSceneCompiledShaders.h"

namespace
{
#define KE_BLOB(name) {#name, __##name##_shader_cpu_ptr, &__##name##_shader_cpu_size}
const KeRenderCompiledBlob k_blobs[] = {
    KE_BLOB(shaderblit), KE_BLOB(shaderfxaa), KE_BLOB(shaderskydome), KE_BLOB(shaderskydomebloom),
};
#undef KE_BLOB

KeRenderCompiledBlobSet& Instance()
{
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
