/*
 * Turns "sound" and "speech" manifest lines into WAV chunks. AddEntry picks the kind from the
 * first word: a sound's options are checked into a Recipe and rendered sample by sample, while a
 * spoken line is rendered by running espeak-ng and reading back the file it wrote. Either way the
 * WAV image is built whole in memory before the chunk is written, so a refused option or failed
 * speaker writes nothing. The helpers' messages carry no position; AddEntry puts the caller's
 * prefix in front. No state is kept between calls.
 */
#include "tools/kepack/KePackSound.h"

#include "engine/resource/KeResourceBinary.h"
#include "tools/kepack/KePackWav.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace
{
const double k_PI = 3.14159265358979323846;

// Takes the text only if strtod consumes it to the end, so "12x" and an empty string are refused,
// as are infinities, NaN and values outside lo to hi (both ends allowed). On failure out keeps its
// old value.
bool ParseFloat(const std::string& text, float lo, float hi, float& out)
{
    // strtod reports a range error only through errno and does not clear it, so an earlier error
    // would otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || errno || !std::isfinite(v) || v < lo || v > hi)
        return false;
    out = float(v);
    return true;
}

// The nearest frequency that fits a whole number of cycles (at least one) in length.
double WholeCycles(double freq, double length)
{
    if (freq <= 0.0)
        return freq;
    const double cycles = std::max(1.0, std::round(freq * length));
    return cycles / length;
}
}  // namespace

uint32_t KePackSound::ReadRecipe(const std::map<std::string, std::string>& options, Recipe& r, std::string& outError)
{
    // One row per plain number option: the value goes straight into the recipe member it points
    // at, so after a failure r may already hold the options read before it.
    struct Field
    {
        const char* m_name;
        float* m_value;
        float m_lo, m_hi;
    };
    const Field fields[] = {
        {"length", &r.m_length, 0.01f, 10.0f}, {"freq", &r.m_freq, 0.0f, 11000.0f},  {"sweep", &r.m_sweep, 0.01f, 100.0f},
        {"noise", &r.m_noise, 0.0f, 1.0f},     {"smooth", &r.m_smooth, 0.0f, 0.999f}, {"pulse", &r.m_pulse, 0.0f, 2000.0f},
        {"pulsedepth", &r.m_pulseDepth, 0.0f, 1.0f}, {"attack", &r.m_attack, 0.0f, 10.0f},
        {"decay", &r.m_decay, 0.0f, 1000.0f},  {"release", &r.m_release, 0.0f, 10.0f}, {"gain", &r.m_gain, 0.0f, 1.0f},
    };
    for (const auto& option : options)
    {
        const std::string& key = option.first;
        const std::string& value = option.second;
        bool known = false;
        for (const Field& f : fields)
        {
            if (key != f.m_name)
                continue;
            known = true;
            if (!ParseFloat(value, f.m_lo, f.m_hi, *f.m_value))
            {
                std::ostringstream s;
                s << key << "= takes a number from " << f.m_lo << " to " << f.m_hi;
                outError = s.str();
                return 0;
            }
        }
        if (known)
            continue;
        // These options need more than a range check. A known key with a refused value fails its
        // branch and falls through to the final message, which quotes the key and value.
        float v = 0.0f;
        if (key == "rate" && ParseFloat(value, 8000.0f, 48000.0f, v))
            r.m_rate = uint32_t(v);
        else if (key == "loop" && (value == "0" || value == "1"))
            r.m_loop = value == "1" ? 1u : 0u;
        else if (key == "seed" && ParseFloat(value, 0.0f, 1e9f, v))
            r.m_seed = uint32_t(v);
        else if (key == "harmonics")
        {
            // The list replaces whatever the recipe held. Item 1 is the amplitude at freq, item 2
            // at twice freq and so on; an empty item, as in "1,,0.5", is refused by ParseFloat.
            r.m_harmonics.clear();
            std::istringstream list(value);
            std::string item;
            while (std::getline(list, item, ','))
            {
                if (!ParseFloat(item, 0.0f, 1.0f, v) || r.m_harmonics.size() >= 32)
                {
                    outError = "harmonics= takes up to 32 amplitudes from 0 to 1, separated by commas";
                    return 0;
                }
                r.m_harmonics.push_back(v);
            }
        }
        else
        {
            outError = "sound does not know " + key + "=" + value +
                       " (length, rate, freq, harmonics, sweep, noise, smooth, pulse, pulsedepth, attack, decay, "
                       "release, gain, loop, seed)";
            return 0;
        }
    }
    // A freq without harmonics means a plain sine. With freq 0 the list stays empty and only the
    // noise is heard.
    if (r.m_harmonics.empty() && r.m_freq > 0.0f)
        r.m_harmonics.push_back(1.0f);
    return 1;
}

std::vector<uint8_t> KePackSound::Synthesise(const Recipe& r)
{
    const uint32_t samples = std::max(1u, uint32_t(r.m_length * float(r.m_rate)));
    // Recomputed from the whole sample count, because cycles must fit the samples really written:
    // 0.01 s at 22050 Hz is cut to 220 samples, about 0.00998 s.
    const double length = double(samples) / r.m_rate;
    // A loop keeps whole cycles and a steady pitch so its end meets its start.
    const double freq = r.m_loop ? WholeCycles(r.m_freq, length) : r.m_freq;
    const double pulse = r.m_loop ? WholeCycles(r.m_pulse, length) : r.m_pulse;
    const double sweep = r.m_loop ? 1.0 : r.m_sweep;

    std::vector<uint8_t> wav;
    KePackWav::AppendHeader(wav, r.m_rate, samples);

    // The noise depends on the seed alone, so the same recipe gives the same samples in every
    // build. Unsigned wrap-around is intended here and in the generator step below.
    uint32_t noiseState = r.m_seed * 2654435761u + 12345u;
    double filtered = 0.0;
    double phase = 0.0;
    for (uint32_t i = 0; i < samples; ++i)
    {
        const double t = double(i) / r.m_rate;
        // The pitch glides linearly from freq to freq x sweep; the phase is
        // its running integral so the glide has no jumps.
        const double f = freq * (1.0 + (sweep - 1.0) * t / length);
        double tone = 0.0;
        for (size_t h = 0; h < r.m_harmonics.size(); ++h)
            tone += r.m_harmonics[h] * std::sin(2.0 * k_PI * double(h + 1) * phase);
        phase += f / r.m_rate;
        // Dropping whole cycles keeps the phase in 0 to 1 without changing the tone, since the
        // harmonics are whole multiples of it.
        phase -= std::floor(phase);
        noiseState = noiseState * 1664525u + 1013904223u;
        // Uses the upper 24 bits of the state, mapped to -1 up to just below 1.
        const double white = double(noiseState >> 8) / double(1u << 24) * 2.0 - 1.0;
        filtered = filtered * r.m_smooth + white * (1.0 - r.m_smooth);
        // The low-pass makes the noise quieter, so it is raised again by 1 / sqrt(1 - smooth): at
        // 0.75 the filter leaves about 0.38 of the white noise's RMS level, and dividing by 0.5
        // brings it to about 0.76. ReadRecipe's limit of 0.999 keeps the divisor above zero.
        double value = tone + r.m_noise * (r.m_smooth > 0.0f ? filtered / std::sqrt(1.0 - r.m_smooth) : white);
        // With a depth of 0.4 the factor swings between 0.6 and 1, starting at the low point and
        // peaking pulse times a second.
        if (pulse > 0.0)
            value *= 1.0 - r.m_pulseDepth + r.m_pulseDepth * std::fabs(std::sin(k_PI * pulse * t));
        if (!r.m_loop)
        {
            // The three parts multiply, so attack and release may overlap in a short sound. Decay
            // is a rate per second: 5 leaves about 0.37 of the level after 0.2 s.
            double envelope = 1.0;
            if (r.m_attack > 0.0f && t < r.m_attack)
                envelope *= t / r.m_attack;
            envelope *= std::exp(-r.m_decay * t);
            const double left = length - t;
            if (r.m_release > 0.0f && left < r.m_release)
                envelope *= left / r.m_release;
            value *= envelope;
        }
        // Harmonics and noise can add up to more than 1, so the sum is clamped before scaling;
        // otherwise the 16-bit conversion would overflow.
        value = std::max(-1.0, std::min(1.0, value * r.m_gain));
        KePackWav::AppendSample(wav, int16_t(std::lround(value * 32767.0)));
    }
    return wav;
}

namespace
{
// Speaks text (letters, digits, spaces written as '_') with espeak-ng into a
// WAV image. 0 with a message when the text is refused or the speaker fails.
uint32_t Speak(const std::string& text, const std::string& voice, const std::string& speed,
               std::vector<uint8_t>& outWav, std::string& outError)
{
    std::string spoken;
    for (char c : text)
    {
        if (c == '_')
            spoken += ' ';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!')
            spoken += c;
        else
        {
            outError = "text= takes letters, digits, '!' and '_' for a space";
            return 0;
        }
    }
    for (const std::string* word : {&voice, &speed})
    {
        for (char c : *word)
        {
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            {
                outError = "voice= and speed= take lower-case letters, digits and '-'";
                return 0;
            }
        }
    }
    // Must be a writable array, as mkstemp replaces the X's in place. It also creates the file,
    // and only the name is needed afterwards, so the descriptor is closed at once.
    char path[] = "/tmp/kepack_speechXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
    {
        outError = "cannot make a temporary file for espeak-ng";
        return 0;
    }
    close(fd);
    // No shell is involved: each entry reaches the program as one argument, so the spaces in
    // spoken need no quoting. The pointers borrow from the strings, which outlive the wait below.
    const char* argv[] = {"espeak-ng", "-v", voice.c_str(), "-s", speed.c_str(), "-w", path, spoken.c_str(), nullptr};
    pid_t pid = 0;
    // Stays -1 if waitpid fails, which WIFEXITED does not count as a normal exit, so that case is
    // reported as a failure too.
    int status = -1;
    const int spawned = posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    // The child must have ended before the file is read, or the image could be incomplete.
    if (spawned == 0)
        waitpid(pid, &status, 0);
    std::ifstream in(path, std::ios::binary);
    outWav.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Removed before the result is checked, so the failure path leaves no file behind either.
    std::remove(path);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || outWav.size() < 44)
    {
        outError = "espeak-ng could not speak \"" + spoken + "\" (is the espeak-ng package installed?)";
        return 0;
    }
    return 1;
}
}  // namespace

uint32_t KePackSound::AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& pack,
                               const std::vector<std::string>& words, const std::map<std::string, std::string>& options,
                               uint32_t& outHandled, std::string& outError)
{
    outHandled = 0;
    if (words.empty() || (words[0] != "sound" && words[0] != "speech"))
        return 1;
    // Set before the line is checked, so a malformed sound or speech line still counts as handled
    // when 0 is returned.
    outHandled = 1;
    if (words[0] == "speech")
    {
        if (words.size() != 3 || words[2] != "espeak-ng" || !options.count("text"))
        {
            outError = where + "expected: speech NAME.wav espeak-ng text=WORDS_WITH_UNDERSCORES [voice=V] [speed=WPM]";
            return 0;
        }
        std::vector<uint8_t> wav;
        std::string error;
        if (!Speak(options.at("text"), options.count("voice") ? options.at("voice") : "en",
                   options.count("speed") ? options.at("speed") : "175", wav, error))
        {
            outError = where + error;
            return 0;
        }
        const std::string name = pack + ".binary." + words[1];
        if (!KeResourceBinary::WriteChunk(writer, name.c_str(), wav.data(), uint32_t(wav.size())))
        {
            outError = where + writer.GetError();
            return 0;
        }
        return 1;
    }
    if (words.size() != 3 || words[2] != "synth")
    {
        outError = where + "expected: sound NAME.wav synth [options]";
        return 0;
    }
    // bare=1 stores the sound under its name as written, for sounds that are
    // looked up by the hash of a bare file name (the surfaces' skid and
    // rolling sounds).
    std::map<std::string, std::string> recipeOptions = options;
    const bool bare = recipeOptions.count("bare") && recipeOptions["bare"] == "1";
    recipeOptions.erase("bare");
    Recipe recipe;
    std::string error;
    if (!ReadRecipe(recipeOptions, recipe, error))
    {
        outError = where + error;
        return 0;
    }
    const std::vector<uint8_t> wav = Synthesise(recipe);
    // In pack "cars", "hit.wav" becomes "cars.binary.hit.wav", or just "hit.wav" with bare=1.
    const std::string name = bare ? words[1] : pack + ".binary." + words[1];
    if (!KeResourceBinary::WriteChunk(writer, name.c_str(), wav.data(), uint32_t(wav.size())))
    {
        outError = where + writer.GetError();
        return 0;
    }
    return 1;
}
