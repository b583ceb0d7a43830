/*
 * Binds the renderer's shader containers to one shared blob set and forwards registration and
 * unregistration to it.
 */
#include "engine/render/KeRenderCompiledResources.h"

#include "engine/render/KeRenderCompiledBlobSet.h"
#include "engine/render/KeRenderCompiledShaders.h"

namespace
{
// Builds the message name and both symbols from one token, so they cannot disagree.
#define KE_BLOB(name) {#name, __##name##_shader_cpu_ptr, &__##name##_shader_cpu_size}
const KeRenderCompiledBlob k_blobs[] = {
    KE_BLOB(shadermaskzbias), KE_BLOB(shaderposcol),     KE_BLOB(shaderposcol2d),
    KE_BLOB(shaderposcoluv),  KE_BLOB(shaderposcoluv2d), KE_BLOB(shaderzprepass),
};
#undef KE_BLOB

KeRenderCompiledBlobSet& Instance()
{
    // Constructed on first use, then shared by both functions.
    static KeRenderCompiledBlobSet s_instance("kerender", k_blobs, sizeof(k_blobs) / sizeof(k_blobs[0]));
    return s_instance;
}
} // namespace

void kerender_RegisterCompiledResources()
{
    Instance().Register();
}

void kerender_UnRegisterCompiledResources()
{
    Instance().Unregister();
}
