/*
 * Registers the UI's built-in shader containers as one blob set and unregisters them again, both
 * through a single shared instance.
 */
#include "engine/ui/KeUICompiledResources.h"

#include "engine/render/KeRenderCompiledBlobSet.h"
#include "engine/ui/KeUICompiledShaders.h"

namespace
{
// The name is both the registered string and part of the symbol names, so it must match the
// declarations exactly.
#define KE_BLOB(name) {#name, __##name##_shader_cpu_ptr, &__##name##_shader_cpu_size}
const KeRenderCompiledBlob k_blobs[] = {
    KE_BLOB(default2dshader),
    KE_BLOB(default2dshadersepalpha),
    KE_BLOB(default2dcolourshader),
};
#undef KE_BLOB

KeRenderCompiledBlobSet& Instance()
{
    static KeRenderCompiledBlobSet s_instance("keui", k_blobs, sizeof(k_blobs) / sizeof(k_blobs[0]));
    return s_instance;
}
} // namespace

void keui_RegisterCompiledResources()
{
    Instance().Register();
}

void keui_UnRegisterCompiledResources()
{
    Instance().Unregister();
}
