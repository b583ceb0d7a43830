/*
 * Compiles a line-based text description of a particle emitter into one definition chunk. The path
 * overload opens the file and hands the stream to the second overload, which does the work: it
 * splits each line into words, looks the first word up in tables of fields, and parses the rest
 * straight into one KeParticleEmitterDef. The checks for missing ranges and colours run after the
 * last line and before the writer is first touched, so a refused source adds nothing to the pack.
 * Display names are kept as raw pointers into a local container, so the definition is complete
 * only while that function runs.
 */
#include "tools/kepack/KePackParticle.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "tools/kepack/KePackSource.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <vector>

namespace
{
// Splits a line into words; a word in double quotes may hold spaces.
uint32_t SplitWords(const std::string& line, std::vector<std::string>& out, std::string& outError)
{
    out.clear();
    size_t i = 0;
    while (i < line.size())
    {
        const char c = line[i];
        // A '#' ends the line here and also cuts an unquoted word short, but inside double quotes
        // it is ordinary text, because the quoted branch jumps straight to the closing quote.
        if (c == '#')
            break;
        if (c == ' ' || c == '\t' || c == '\r')
        {
            ++i;
            continue;
        }
        if (c == '"')
        {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
            {
                outError = "unterminated quoted name";
                return 0;
            }
            // The quotes are dropped and an empty pair still adds an empty word, so the word
            // counts checked by the caller hold for an empty display name too.
            out.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != '#')
            ++end;
        out.push_back(line.substr(i, end - i));
        i = end;
    }
    return 1;
}

uint32_t ParseFloat(const std::string& text, float& out)
{
    return KePackSource::ParseFloat(text, out);
}

uint32_t ParseCells(const std::string& text, uint32_t& out)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // Text after the digits leaves end short of the terminator, so "4x" fails. Text without digits
    // gives 0 and fails the lower limit, while "-1" wraps to a huge value and fails the upper one.
    if (text.empty() || !end || *end != 0 || value < 1 || value > KeParticleEmitterDef::k_maxSheetCells)
        return 0;
    out = uint32_t(value);
    return 1;
}
} // namespace

uint32_t KePackParticle::AddParticle(KeResourceChunkWriter& writer, const std::string& path, const std::string& name,
                                     std::string& outError)
{
    // A path that is refused by the check leaves the stream closed, so it gets the same message as
    // a file that fails to open.
    std::ifstream in;
    if (KePackSource::IsReadableRegularFile(path))
        in.open(path);
    if (!in.is_open())
    {
        outError = path + ":0: cannot open the particle source";
        return 0;
    }
    return AddParticle(writer, in, path, name, outError);
}

uint32_t KePackParticle::AddParticle(KeResourceChunkWriter& writer, std::istream& in, const std::string& path,
                                     const std::string& name, std::string& outError)
{
    KeParticleEmitterDef* values = KeCoreAllocator::New<KeParticleEmitterDef>();
    KeCoreRefPtr<KeParticleEmitterDef> hold(values);
    if (!values)
    {
        outError = path + ":0: out of memory";
        return 0;
    }
    // This table serves both the parser and the final check for missing ranges, so a field added
    // here also becomes mandatory in each source.
    const std::map<std::string, KeParticleRandomFloat*> ranges = {
        {"spawnrate", &values->m_spawnRate}, {"offsetx", &values->m_offsetX},     {"offsety", &values->m_offsetY},
        {"offsetz", &values->m_offsetZ},     {"velocityx", &values->m_velocityX}, {"velocityy", &values->m_velocityY},
        {"velocityz", &values->m_velocityZ}, {"size", &values->m_size},           {"aspect", &values->m_aspect},
        {"rotation", &values->m_rotation},   {"inherit", &values->m_inheritVelocity},
        {"emittime", &values->m_emitTime},   {"life", &values->m_life},           {"growth", &values->m_growth},
        {"spin", &values->m_spin},           {"drag", &values->m_drag},
        {"vacc", &values->m_verticalAcceleration}};
    const std::map<std::string, KeParticleRandomRGBA*> colours = {{"colour", &values->m_colour},
                                                                  {"colourfade", &values->m_colourFade}};
    std::map<std::string, uint32_t> seen;
    // It has to be a deque: push_back leaves existing elements where they are. A vector would move
    // its strings as it grows and could leave the m_pName pointers taken earlier dangling.
    std::deque<std::string> names; // the display names the chunk writer copies from
    std::string material;

    std::string line;
    uint32_t lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        std::vector<std::string> w;
        std::string error;
        if (!SplitWords(line, w, error))
        {
            outError = where + error;
            return 0;
        }
        if (w.empty())
            continue;
        const std::string& key = w[0];
        // The count starts at 0 when a key is first met, so the first use passes and the second is
        // refused. This covers the optional statements and switches as well as the ranges.
        if (seen[key]++ != 0)
        {
            outError = where + "\"" + key + "\" is given twice";
            return 0;
        }
        const auto range = ranges.find(key);
        const auto colour = colours.find(key);
        if (range != ranges.end())
        {
            KeParticleRandomFloat& r = *range->second;
            // A line such as: life "Life" 1 2 invert, splits into five words, and without the last
            // one into four. Five words with anything else at the end are refused.
            const bool invert = w.size() == 5 && w[4] == "invert";
            if ((w.size() != 4 && !invert) || !ParseFloat(w[2], r.m_min) || !ParseFloat(w[3], r.m_max))
            {
                outError = where + "expected: " + key + " \"Display Name\" MIN MAX [invert] (finite numbers)";
                return 0;
            }
            r.m_invert = invert ? 1u : 0u;
            names.push_back(w[1]);
            r.m_pName = names.back().c_str();
        }
        else if (colour != colours.end())
        {
            KeParticleRandomRGBA& c = *colour->second;
            float v[8] = {};
            bool ok = w.size() == 10;
            // Testing ok before each step keeps a line of the wrong length from being indexed at
            // all. Words 2 to 5 become the minimum colour and words 6 to 9 the maximum.
            for (unsigned int i = 0; ok && i < 8; ++i)
                ok = ParseFloat(w[2 + i], v[i]) != 0;
            if (!ok)
            {
                outError = where + "expected: " + key + " \"Display Name\" R G B A R G B A (finite numbers)";
                return 0;
            }
            c.m_min = KeCoreColourF32T<0, 1, 2, 3>(v[0], v[1], v[2], v[3]);
            c.m_max = KeCoreColourF32T<0, 1, 2, 3>(v[4], v[5], v[6], v[7]);
            names.push_back(w[1]);
            c.m_pName = names.back().c_str();
        }
        else if (key == "material" && w.size() == 2)
        {
            material = w[1];
        }
        else if ((key == "containersize" || key == "spriteoffset") && w.size() == 2)
        {
            if (!ParseFloat(w[1], key == "containersize" ? values->m_containerSizeMul : values->m_spriteOffsetMul))
            {
                outError = where + "expected a finite number";
                return 0;
            }
        }
        else if (key == "sheet" && (w.size() == 4 || (w.size() == 5 && w[4] == "death")))
        {
            if (!ParseCells(w[1], values->m_sheetWidth) || !ParseCells(w[2], values->m_sheetHeight) ||
                !ParseFloat(w[3], values->m_sheetSpeed))
            {
                outError = where + "expected: sheet WIDTH HEIGHT SPEED [death] (1 to 10 cells each way)";
                return 0;
            }
            values->m_deathOnSheetEnd = w.size() == 5 ? 1u : 0u;
        }
        else if (key == "selflit" && w.size() == 1)
        {
            values->m_selfLit = 1;
        }
        else if (key == "bloom" && w.size() == 1)
        {
            values->m_bloom = 1;
        }
        else
        {
            // A known keyword with the wrong number of words also ends up here, for example "bloom
            // 1" or "material" alone. Ranges and colours report their own expected form instead.
            outError = where + "unknown or malformed statement \"" + key + "\"";
            return 0;
        }
    }
    // The line number reported is that of the last line read, or 0 for an empty source. The map is
    // sorted, so an empty source is refused for "aspect" first.
    for (const auto& entry : ranges)
    {
        if (!seen.count(entry.first))
        {
            outError = path + ":" + std::to_string(lineNumber) + ": the range \"" + entry.first + "\" is missing";
            return 0;
        }
    }
    for (const auto& entry : colours)
    {
        if (!seen.count(entry.first))
        {
            outError = path + ":" + std::to_string(lineNumber) + ": the colour \"" + entry.first + "\" is missing";
            return 0;
        }
    }
    // The material is optional: without one nothing is declared to the writer, and WriteChunk gets
    // a null pointer instead of an empty name.
    if (!material.empty())
        writer.AllowExternalReference(KeNameHashFolded(material.c_str()));
    if (!KeParticleEmitterDef::WriteChunk(writer, name.c_str(), *values, material.empty() ? nullptr : material.c_str()))
    {
        outError = path + ":0: " + writer.GetError();
        return 0;
    }
    return 1;
}
