/*
 * Asks sysconf for the online processors and turns its failure value, -1, into 1.
 */
#include "engine/render/linux/KeRenderTextureCompressETC1_Platform.h"

#include <unistd.h>

unsigned int KeRenderTextureCompressETC1_Platform::GetOnlineProcessorCount()
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? unsigned(online) : 1u;
}
