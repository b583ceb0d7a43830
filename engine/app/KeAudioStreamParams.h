#pragma once

// What a stream applies to its source: gain and pitch factors and the loop flag.
struct KeAudioStreamParams
{
    float m_fGain = 1.0f;
    float m_fPitch = 1.0f;
    unsigned int m_uLoop = 0;
};
