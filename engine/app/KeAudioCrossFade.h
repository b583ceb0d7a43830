#pragma once

class KeAudioCrossFadeStream;

// Mixes looping layers whose volumes follow one reference level and whose pitches
// follow one reference frequency: the car engine's sound. The owner sets each
// layer's ramp and base frequency and gives its stream data after CreateStreams.
// Game thread only.
class KeAudioCrossFade
{
public:
    KeAudioCrossFade();
    ~KeAudioCrossFade();

    void CreateStreams(unsigned int count);
    void FreeAll();
    // Sets every layer's flag; commits when any flag changed.
    void SetEnabled(unsigned int on);
    void SetVolRefLevel(float level, float scale);
    void SetFreqRefLevel(float frequency);
    void Update();

    KeAudioCrossFadeStream* GetLayer(unsigned int index) { return index < m_uCount ? m_pLayers[index] : nullptr; }
    unsigned int GetCount() const { return m_uCount; }

private:
    KeAudioCrossFadeStream** m_pLayers;
    unsigned int m_uCount;
};
