/*
 * Passes an outside cloud change on to the open file manager.
 */
#include "engine/resource/linux/KeFileManager_Internal.h"

#include "engine/resource/KeFileManager.h"

void KeFileManager_Internal::NotifyExternalChange()
{
    if (g_pFileManager)
    {
        g_pFileManager->OnCloudDataSynced();
    }
}
