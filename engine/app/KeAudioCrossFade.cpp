/*
 * Fans one reference level and one reference frequency out to an owned array of layers. The two
 * setters only store a volume and a pitch in each layer. Nothing reaches the streams until Update
 * commits them, or a SetEnabled that changes a flag does, so Update belongs after the setters.
 */
#include "engine/app/KeAudioCrossFade.h"

#include "engine/app/KeAudioCrossFadeStream.h"

KeAudioCrossFade::KeAudioCrossFade() : m_pLayers(nullptr), m_uCount(0)
{
}

KeAudioCrossFade::~KeAudioCrossFade()
{
    FreeAll();
}

void KeAudioCrossFade::CreateStreams(unsigned int count)
{
    FreeAll();
    if (count == 0)
        return;
    m_pLayers = new KeAudioCrossFadeStream*[count];
    for (unsigned int i = 0; i < count; ++i)
        m_pLayers[i] = new KeAudioCrossFadeStream();
    // Set last, once every slot holds a layer, because the other loops trust this count.
    m_uCount = count;
}

void KeAudioCrossFade::FreeAll()
{
    for (unsigned int i = 0; i < m_uCount; ++i)
        delete m_pLayers[i];
    delete[] m_pLayers;
    m_pLayers = nullptr;
    m_uCount = 0;
}

void KeAudioCrossFade::SetEnabled(unsigned int on)
{
    unsigned int changed = 0;
    for (unsigned int i = 0; i < m_uCount; ++i)
    {
        unsigned int flag = on ? 1u : 0u;
        if (m_pLayers[i]->m_uEnabled != flag)
            changed = 1;
        m_pLayers[i]->m_uEnabled = flag;
    }
    if (changed)
        Update();
}

void KeAudioCrossFade::SetVolRefLevel(float level, float scale)
{
    for (unsigned int i = 0; i < m_uCount; ++i)
        m_pLayers[i]->SetVolRefLevel(level, scale);
}

void KeAudioCrossFade::SetFreqRefLevel(float frequency)
{
    for (unsigned int i = 0; i < m_uCount; ++i)
    {
        // A layer without a base frequency keeps its pitch; 3000 against a base of 2000 gives 1.5.
        if (m_pLayers[i]->m_fBaseFrequency > 0.0f)
            m_pLayers[i]->m_fPitch = frequency / m_pLayers[i]->m_fBaseFrequency;
    }
}

void KeAudioCrossFade::Update()
{
    for (unsigned int i = 0; i < m_uCount; ++i)
        m_pLayers[i]->Commit();
}
