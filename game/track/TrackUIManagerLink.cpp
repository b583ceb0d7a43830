#include "game/track/TrackUIManagerLink.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/ui/KeUIManager.h"

void TrackUIManagerLink::GetStringTableText(unsigned int id, KeStringT<unsigned short>& outText)
{
    GetString(id, outText);
}

void TrackUIManagerLink::GetString(unsigned int id, KeStringT<unsigned short>& outText)
{
    KeCoreMutexLock safe(KeUIManager::ms_safeMutex);
    if (!g_pKeUIManager)
    {
        outText.IntDeleteAll();
        return;
    }
    // The copy is taken under the registry lock: the text lives in a string
    // table that could be unregistered as soon as the lock is let go.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    outText = g_pKeUIManager->GetString(id);
}

void TrackUIManagerLink::AddDynamicString(unsigned int id, const KeStringT<unsigned short>& text)
{
    KeCoreMutexLock safe(KeUIManager::ms_safeMutex);
    if (g_pKeUIManager)
        g_pKeUIManager->AddDynamicString(id, text.GetText());
}

void TrackUIManagerLink::RemoveDynamicString(unsigned int)
{
}

void TrackUIManagerLink::AddDynamicTexture(unsigned int id, KeRenderTexture* texture)
{
    KeCoreMutexLock safe(KeUIManager::ms_safeMutex);
    if (g_pKeUIManager)
        g_pKeUIManager->AddDynamicTexture(id, KeCoreRefPtr<KeRenderTexture>(texture));
}

void TrackUIManagerLink::RemoveDynamicTexture(unsigned int id)
{
    KeCoreMutexLock safe(KeUIManager::ms_safeMutex);
    if (g_pKeUIManager)
        g_pKeUIManager->RemoveDynamicTexture(id);
}
