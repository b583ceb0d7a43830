#pragma once

#include "engine/resource/KeResourceChunkWriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The "sound" manifest kind: a 16-bit mono WAV synthesised from a short
// recipe, stored as "<pack>.binary.NAME" so the tree keeps no audio:
//   sound NAME.wav synth [length=S] [rate=HZ] [freq=HZ] [harmonics=A1,A2,..]
//         [sweep=M] [noise=A] [smooth=K] [pulse=HZ] [pulsedepth=D] [attack=S]
//         [decay=PER_S] [release=S] [gain=G] [loop=1] [seed=N] [bare=1]
// Tones: the harmonics' amplitudes at freq, 2 freq, ..., the pitch moving
// linearly to freq x sweep over the length. Noise: white noise of amplitude
// noise through a one-pole low-pass of coefficient smooth (0 leaves it white,
// towards 1 darker). pulse modulates the amplitude by (1 - D + D |sin|) for
// engine firing. Envelope: linear attack, exponential decay, linear release.
// A loop keeps whole cycles of freq and pulse in its length and has no
// envelope, so it repeats without a click. bare=1 stores it as "NAME".
//
// The "speech" kind: a spoken line rendered by espeak-ng (a Debian package)
// at build time, stored as "<pack>.binary.NAME":
//   speech NAME.wav espeak-ng text=Easy_left [voice=en] [speed=175]
namespace KePackSound
{
struct Recipe
{
    float m_length = 0.5f;
    uint32_t m_rate = 22050;
    float m_freq = 0.0f;
    std::vector<float> m_harmonics;
    float m_sweep = 1.0f;
    float m_noise = 0.0f;
    float m_smooth = 0.0f;
    float m_pulse = 0.0f;
    float m_pulseDepth = 0.0f;
    float m_attack = 0.0f;
    float m_decay = 0.0f;
    float m_release = 0.0f;
    float m_gain = 0.5f;
    uint32_t m_loop = 0;
    uint32_t m_seed = 1;
};

// 1 with the recipe read from the options; 0 with a message naming the option.
uint32_t ReadRecipe(const std::map<std::string, std::string>& options, Recipe& outRecipe, std::string& outError);
// The WAV image (RIFF, "fmt ", "data") of the recipe.
std::vector<uint8_t> Synthesise(const Recipe& recipe);

// Returns 1 with outHandled 1 when kind is "sound" or "speech", having written the chunk;
// 0 with "file:line: message" in outError when the recipe is bad. 1 with
// outHandled 0 for any other kind.
uint32_t AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& pack,
                  const std::vector<std::string>& words, const std::map<std::string, std::string>& options,
                  uint32_t& outHandled, std::string& outError);
} // namespace KePackSound
