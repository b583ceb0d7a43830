/*
 * Turns a text list of road centre points into the tracks of one resource chunk. The manifest
 * handler checks the word count, joins the pack folder and the file name, and hands that path to
 * the reader, which parses line by line and checks the point counts once the end is reached. Only
 * a complete, valid source gets as far as the chunk writer. The first error stops the work and
 * leaves its message in the caller's string.
 */
#include "tools/kepack/KePackAITrack.h"
#include "tools/kepack/KePackSource.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
bool ParseNumber(const std::string& text, float& out)
{
    return KePackSource::ParseFloat(text, out) != 0;
}
}  // namespace

uint32_t KePackAITrack::Read(const std::string& path, const std::string& shownPath,
                             std::vector<KeAITrackResource::SourceTrack>& outTracks, std::string& outError)
{
    std::ifstream in(path);
    if (!in)
    {
        outError = shownPath + ":0: cannot open";
        return 0;
    }
    outTracks.clear();
    // Runs parallel to outTracks: entry t is the line that began track t, so both lists must grow
    // together wherever a track is added.
    std::vector<uint32_t> trackLines;
    std::string line;
    uint32_t lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string where = shownPath + ":" + std::to_string(lineNumber) + ": ";
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword))
            continue;
        std::vector<std::string> values;
        std::string value;
        while (words >> value)
            values.push_back(value);
        if (keyword == "track" && (values.empty() || (values.size() == 1 && values[0] == "closed")))
        {
            KeAITrackResource::SourceTrack track;
            track.m_bClosed = values.empty() ? 0u : 1u;
            outTracks.push_back(track);
            trackLines.push_back(lineNumber);
            continue;
        }
        if (keyword == "point" && values.size() == 5)
        {
            float n[5];
            for (size_t i = 0; i < 5; ++i)
            {
                if (!ParseNumber(values[i], n[i]))
                {
                    outError = where + "\"" + values[i] + "\" is not a number";
                    return 0;
                }
            }
            // "point 10 0 5 8 0.5" is a road 8 wide with its centre point half way across. The
            // fractions 0 and 1 themselves pass, a width of 0 does not.
            if (!(n[3] > 0.0f) || n[4] < 0.0f || n[4] > 1.0f)
            {
                outError = where + "the width must be above 0 and the fraction 0 to 1";
                return 0;
            }
            if (outTracks.empty())
            {
                outTracks.push_back(KeAITrackResource::SourceTrack());
                trackLines.push_back(lineNumber);
            }
            KeAITrackResource::Point point = {};
            point.m_vPosition = KeVector4(n[0], n[1], n[2], 0.0f);
            point.m_fWidth = n[3];
            point.m_fFraction = n[4];
            outTracks.back().m_points.push_back(point);
            continue;
        }
        outError = where + "expected \"track [closed]\" or \"point x y z width fraction\"";
        return 0;
    }
    if (outTracks.empty())
    {
        outError = shownPath + ":" + std::to_string(lineNumber) + ": no track";
        return 0;
    }
    for (size_t t = 0; t < outTracks.size(); ++t)
    {
        if (outTracks[t].m_points.size() < 2)
        {
            outError = shownPath + ":" + std::to_string(trackLines[t]) + ": a track needs at least two points";
            return 0;
        }
    }
    return 1;
}

uint32_t KePackAITrack::WriteEntry(KeResourceChunkWriter& writer, const std::string& name, const std::string& packDir,
                                   const std::vector<std::string>& words, const std::string& where,
                                   std::string& outError)
{
    if (words.size() != 3)
    {
        outError = where + "expected: aitrack NAME FILE.txt";
        return 0;
    }
    std::vector<KeAITrackResource::SourceTrack> tracks;
    const std::string source = packDir + "/" + words[2];
    // Read puts the source file and line into its message, so it goes out unchanged; the other
    // failures here get the manifest position in front.
    if (!Read(source, source, tracks, outError))
        return 0;
    if (!KeAITrackResource::WriteChunk(writer, name.c_str(), tracks))
    {
        outError = where + (writer.GetError().empty() ? "aitrack not written" : writer.GetError());
        return 0;
    }
    return 1;
}
