/*
 * Turns one split manifest line into chunks on the shared writer, picking the handler by its first
 * word. Each handler reads or builds its source into memory, then passes it to the matching
 * resource class's WriteChunk. Nothing is kept between calls, so the writer carries all the
 * output. Results are 1 or 0, with the message in outError, and outHandled tells the caller
 * whether the kind belongs here at all.
 */
#include "tools/kepack/KePackUI.h"

#include "engine/resource/KeResourceBinary.h"
#include "engine/ui/KeUIResourceAudio.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "engine/ui/KeUIResourceStringTable.h"
#include "engine/ui/KeUIResourceTextureTable.h"
#include "tools/kepack/KePackFont.h"
#include "tools/kepack/KePackLayout.h"
#include "tools/kepack/KePackStringTable.h"
#include "tools/kepack/KePackWav.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace KePackUI
{
namespace
{
// A texture named without a pack is one of this pack's textures.
std::string TextureName(const std::string& pack, const std::string& text)
{
    // The dot alone decides: with pack "ui", "icons" becomes "ui.texture.icons", while
    // "hud.texture.icons" passes through unchanged.
    return text.find('.') == std::string::npos ? pack + ".texture." + text : text;
}

// Lines "ENTRY TEXTURE TEXW TEXH [X Y W H] [alpha=TEXTURE]": an entry names a
// rectangle of a texture in pixels (the whole texture without one).
uint32_t AddTextureTable(KeResourceChunkWriter& writer, const std::string& packDir, const std::string& pack,
                         const std::vector<std::string>& words, const std::string& name, std::string& outError)
{
    const std::string path = packDir + "/" + words[2];
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        outError = path + ":0: cannot read";
        return 0;
    }
    std::vector<KeUIResourceTextureTable::SourceEntry> entries;
    std::string line;
    unsigned int lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        const size_t hash = line.find('#');
        // A '#' cuts the rest of the line wherever it stands, so entry and texture names cannot
        // contain one.
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream tokens(line);
        std::vector<std::string> fields;
        std::string alpha;
        std::string word;
        while (tokens >> word)
        {
            // alpha= is taken out wherever it appears, so the remaining fields keep their
            // positions and their count must be exactly 4 or 8.
            if (word.rfind("alpha=", 0) == 0)
                alpha = word.substr(6);
            else
                fields.push_back(word);
        }
        if (fields.empty())
            continue;
        if (fields.size() != 4 && fields.size() != 8)
        {
            outError = where + "expected: ENTRY TEXTURE TEXW TEXH [X Y W H] [alpha=TEXTURE]";
            return 0;
        }
        // Slots follow the line's order: TEXW, TEXH, X, Y, W, H. The last four are read only when
        // all eight fields are present.
        unsigned int numbers[6] = {0, 0, 0, 0, 0, 0};
        for (size_t i = 2; i < fields.size(); ++i)
        {
            char* end = nullptr;
            const unsigned long value = std::strtoul(fields[i].c_str(), &end, 10);
            // The cap also keeps the later sums x + w and y + h at 32768 or less, so they cannot
            // wrap around and slip past the bounds test.
            if (fields[i].empty() || *end || value > 16384)
            {
                outError = where + """ + fields[i] + "" is not a pixel count up to 16384";
                return 0;
            }
            numbers[i - 2] = unsigned(value);
        }
        const unsigned int texW = numbers[0];
        const unsigned int texH = numbers[1];
        const unsigned int x = fields.size() == 8 ? numbers[2] : 0;
        const unsigned int y = fields.size() == 8 ? numbers[3] : 0;
        const unsigned int w = fields.size() == 8 ? numbers[4] : texW;
        const unsigned int h = fields.size() == 8 ? numbers[5] : texH;
        // Rejecting zero texture sizes here also protects the divisions that turn pixels into
        // fractions below.
        if (texW == 0 || texH == 0 || x + w > texW || y + h > texH)
        {
            outError = where + "the rectangle lies outside the texture";
            return 0;
        }
        KeUIResourceTextureTable::SourceEntry entry;
        entry.m_name = fields[0];
        entry.m_texture = TextureName(pack, fields[1]);
        // An empty alpha must stay empty, as TextureName would turn it into the bare prefix
        // "<pack>.texture.".
        entry.m_alphaTexture = alpha.empty() ? alpha : TextureName(pack, alpha);
        entry.m_uWidth = w;
        entry.m_uHeight = h;
        // Edges are stored as fractions of the texture, while the size above stays in pixels. For
        // a 256x128 texture and the rectangle 64 32 16 16, left is 0.25, top 0.25, right 80/256 =
        // 0.3125 and bottom 48/128 = 0.375.
        entry.m_fLeft = float(x) / float(texW);
        entry.m_fTop = float(y) / float(texH);
        entry.m_fRight = float(x + w) / float(texW);
        entry.m_fBottom = float(y + h) / float(texH);
        entries.push_back(entry);
    }
    std::string error;
    if (!KeUIResourceTextureTable::WriteChunk(writer, name.c_str(), entries, error))
    {
        outError = path + ":0: " + error;
        return 0;
    }
    return 1;
}

// A short percussive click: a decaying 2 kHz tone over a little noise, 40 ms
// of 16-bit mono at 22050 Hz, written as a WAV image.
std::vector<uint8_t> SynthesiseClick()
{
    const uint32_t rate = 22050;
    // 22050 / 25 gives 882 samples. The header records this count before any sample exists, so the
    // loop must append exactly that many.
    const uint32_t samples = rate / 25;
    std::vector<uint8_t> wav;
    KePackWav::AppendHeader(wav, rate, samples);
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < samples; ++i)
    {
        const double t = double(i) / rate;
        // A linear congruential step that relies on unsigned wrap-around. With its fixed start
        // value the click has the same noise in every build; the next line uses the higher bits
        // because the low bits of such a generator repeat quickly.
        noise = noise * 1103515245u + 12345u;
        const double n = double((noise >> 16) & 0x7FFF) / 16384.0 - 1.0;
        // By the end, at 40 ms, this has fallen to exp(-6), about 0.0025, so the sound stops
        // without an audible step.
        const double envelope = std::exp(-t * 150.0);
        const double value = envelope * (0.7 * std::sin(2.0 * 3.14159265358979 * 2000.0 * t) + 0.3 * n);
        // The tone and noise weights add up to 1, so the value stays within 20000 either way and
        // fits 16 bits without clamping.
        KePackWav::AppendSample(wav, int16_t(value * 20000.0));
    }
    return wav;
}

// "uisound NAME SOUND wav=RESOURCE|generate=click voices=N": one sound record,
// SOUND a name or a hash; generate writes "<pack>.binary.NAME.wav" first.
uint32_t AddUISound(KeResourceChunkWriter& writer, const std::string& where, const std::string& pack,
                    const std::vector<std::string>& words, const std::map<std::string, std::string>& options,
                    const std::string& name, std::string& outError)
{
    KeUIResourceAudio::SourceSound sound;
    sound.m_name = words[2];
    // Without voices= the count keeps the default set by SourceSound.
    if (options.count("voices"))
    {
        char* end = nullptr;
        const unsigned long voices = std::strtoul(options.at("voices").c_str(), &end, 10);
        if (options.at("voices").empty() || *end || voices == 0 || voices > 16)
        {
            outError = where + "voices= takes 1 to 16";
            return 0;
        }
        sound.m_uVoiceCount = unsigned(voices);
    }
    // generate= is looked at first, so a wav= given beside it is ignored.
    if (options.count("generate"))
    {
        if (options.at("generate") != "click")
        {
            outError = where + "generate= knows only click";
            return 0;
        }
        const std::vector<uint8_t> wav = SynthesiseClick();
        // The sound record refers to the generated WAV by this name, so the binary chunk and
        // m_file must use the same string.
        sound.m_file = pack + ".binary." + words[1] + ".wav";
        if (!KeResourceBinary::WriteChunk(writer, sound.m_file.c_str(), wav.data(), uint32_t(wav.size())))
        {
            outError = where + writer.GetError();
            return 0;
        }
    }
    else if (options.count("wav"))
        sound.m_file = options.at("wav");
    else
    {
        outError = where + "a UI sound needs wav=RESOURCE or generate=click";
        return 0;
    }
    std::string error;
    if (!KeUIResourceAudio::WriteChunk(writer, name.c_str(), {sound}, error))
    {
        outError = where + error;
        return 0;
    }
    return 1;
}
uint32_t AddStringTable(KeResourceChunkWriter& writer, const std::string& where, const std::string& packDir,
                        const std::vector<std::string>& words, const std::string& name, std::string& outError)
{
    std::vector<KeUIResourceStringTable::SourceEntry> entries;
    // The reader fills outError itself and its text is returned untouched; only a failure to write
    // the chunk gets the manifest position in front.
    if (!KePackStringTable::Read(packDir + "/" + words[2], entries, outError))
        return 0;
    std::string error;
    if (!KeUIResourceStringTable::WriteChunk(writer, name.c_str(), entries, error))
    {
        outError = where + error;
        return 0;
    }
    return 1;
}
} // namespace

// Expects words to hold the kind, the entry's name and the source in that order; the indexes are
// not checked here, so the caller must have ensured they exist. The name argument is the resource
// name for the finished chunk. outHandled is set before the work starts, so a bad entry of a known
// kind gives 0 with outHandled 1.
uint32_t AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& packDir,
                  const std::string& pack, const std::vector<std::string>& words,
                  const std::map<std::string, std::string>& options, const std::string& name, uint32_t& outHandled,
                  std::string& outError)
{
    outHandled = 0;
    const std::string& kind = words[0];
    if (kind == "layout")
    {
        outHandled = 1;
        KeUIResourceLayout::SourceNode root;
        if (!KePackLayout::Read(packDir + "/" + words[2], root, outError))
            return 0;
        std::string error;
        if (!KeUIResourceLayout::WriteChunk(writer, name.c_str(), root, error))
        {
            outError = where + error;
            return 0;
        }
        return 1;
    }
    if (kind == "texturetable")
    {
        outHandled = 1;
        return AddTextureTable(writer, packDir, pack, words, name, outError);
    }
    if (kind == "uisound")
    {
        outHandled = 1;
        return AddUISound(writer, where, pack, words, options, name, outError);
    }
    if (kind == "font")
    {
        outHandled = 1;
        return KePackFont::WriteEntry(writer, where, packDir, pack, words, options, name, outError);
    }
    if (kind == "stringtable")
    {
        outHandled = 1;
        return AddStringTable(writer, where, packDir, words, name, outError);
    }
    // No kind matched and the writer is untouched. Success alone therefore doesn't mean a chunk
    // was written; the caller has to look at outHandled too.
    return 1;
}
} // namespace KePackUI
