#pragma once

class KeAudioStream;

// One looping layer of a cross-fade: its volume follows a reference level (such as
// engine revs) along a ramp of four levels and four volumes, and its pitch follows a
// reference frequency. Owned by KeAudioCrossFade; game thread only.
class KeAudioCrossFadeStream
{
public:
    KeAudioCrossFadeStream();
    ~KeAudioCrossFadeStream();

    // Volume: V0 below L0, linear between neighbouring (L, V) points, V3 from L3 on;
    // times scale.
    void SetVolRefLevel(float level, float scale);
    // Plays the layer at its pitch and volume when enabled and audible, else stops it.
    void Commit();

    KeAudioStream* m_pStream;   // owned, looping
    float m_fLevels[4];
    float m_fVolumes[4];
    float m_fBaseFrequency;     // pitch = reference frequency / this, when above 0
    unsigned int m_uEnabled;
    float m_fVolume;
    float m_fPitch;
};
