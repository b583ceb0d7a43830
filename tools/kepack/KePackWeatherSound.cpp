/*
 * Checks the options, synthesises rain or thunder as floats, then converts them to a WAV image.
 * Both generators draw on a seeded noise source whose state advances with each draw, so the number
 * and order of draws shape the result. Samples may leave the -1 to 1 range until WriteWav clamps
 * them.
 */
#include "tools/kepack/KePackWeatherSound.h"
#include "tools/kepack/KePackSource.h"

#include "tools/kepack/KePackWav.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr uint32_t k_RATE = 22050;

// xorshift: a fixed sequence per seed on every platform.
struct Noise
{
    // Must not be zero: xorshift would then stay at zero for good.
    uint32_t m_state;
    float Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        // Maps the low 16 bits, 0 to 65535, onto -1 to 1.
        return float(m_state & 0xFFFFu) / 32767.5f - 1.0f;
    }
};

void WriteWav(const std::vector<float>& samples, std::vector<uint8_t>& out)
{
    out.clear();
    KePackWav::AppendHeader(out, k_RATE, uint32_t(samples.size()));
    for (float s : samples)
    {
        const float c = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
        const int v = int(std::lround(c * 32767.0f));
        KePackWav::AppendSample(out, int16_t(v));
    }
}

// Hiss through a one-pole low-pass, with short decaying drops; the loop is
// cross-faded over its last tenth into its start so it repeats without a click.
void Rain(uint32_t count, uint32_t seed, std::vector<float>& out)
{
    Noise noise{seed * 2654435761u + 1u};
    std::vector<float> raw(count);
    float low = 0.0f;
    float drop = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float n = noise.Next();
        low += (n - low) * 0.35f;
        // True for about one state in 2048, so roughly eleven drops start per second.
        if ((noise.m_state & 2047u) == 0)
            drop = 0.5f;
        // Halves the drop about every 138 samples, or 6 ms.
        drop *= 0.995f;
        raw[i] = 0.3f * low + 0.15f * n + drop * noise.Next() * 0.5f;
    }
    const uint32_t fade = count / 10;
    // The output is a tenth shorter than asked: 3 seconds make 66150 raw samples, of which 59535
    // remain.
    out.assign(raw.begin(), raw.begin() + (count - fade));
    for (uint32_t i = 0; i < fade; ++i)
    {
        const float t = float(i) / float(fade);
        // At i = 0 this is purely raw[count - fade], the sample that follows the output's last
        // one, so the wrap is seamless; it then blends into the true start.
        out[i] = out[i] * t + raw[count - fade + i] * (1.0f - t);
    }
}

// A sharp noisy crack, then a rumble: low-passed noise under a slow swell and
// decay, modulated by a few slow beats.
void Thunder(uint32_t count, uint32_t seed, std::vector<float>& out)
{
    Noise noise{seed * 2246822519u + 7u};
    out.assign(count, 0.0f);
    float low1 = 0.0f, low2 = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float t = float(i) / float(k_RATE);
        const float n = noise.Next();
        low1 += (n - low1) * 0.02f;
        // A second low-pass leaves only a faint deep signal, hence the gain of 9 below.
        low2 += (low1 - low2) * 0.05f;
        const float crack = std::exp(-t * 18.0f) * n * 0.8f;
        // Starts at zero, so the crack is heard alone before the rumble swells.
        const float envelope = (1.0f - std::exp(-t * 4.0f)) * std::exp(-t * 0.9f);
        const float beat = 0.7f + 0.3f * std::sin(t * (2.1f + 0.3f * float(seed % 5)));
        out[i] = crack + 9.0f * low2 * envelope * beat;
    }
}
} // namespace

uint32_t KePackWeatherSound::Synthesise(const std::map<std::string, std::string>& options, std::vector<uint8_t>& outWav,
                                 std::string& outError)
{
    auto option = [&](const char* key, const char* fallback) {
        const auto it = options.find(key);
        return it == options.end() ? std::string(fallback) : it->second;
    };
    const std::string sound = option("sound", "");
    float seconds = 0.0f;
    // Written as a negated range so that NaN is refused too.
    if (!KePackSource::ParseFloat(option("seconds", "3"), seconds) || !(seconds >= 0.5f && seconds <= 20.0f))
    {
        outError = "seconds= takes 0.5 to 20";
        return 0;
    }
    const std::string seedText = option("seed", "1");
    char* end = nullptr;
    const unsigned long seed = std::strtoul(seedText.c_str(), &end, 10);
    // The empty test is needed because strtoul also stops at the terminator when there are no
    // digits.
    if (!end || *end || seedText.empty())
    {
        outError = "seed= takes a number";
        return 0;
    }
    const uint32_t count = uint32_t(seconds * float(k_RATE));
    std::vector<float> samples;
    if (sound == "rain")
        Rain(count, uint32_t(seed), samples);
    else if (sound == "thunder")
        Thunder(count, uint32_t(seed), samples);
    else
    {
        outError = "sound= takes rain or thunder";
        return 0;
    }
    WriteWav(samples, outWav);
    return 1;
}
