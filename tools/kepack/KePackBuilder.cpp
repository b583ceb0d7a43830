/*
 * Compiles the manifest of a pack folder into the two byte blocks of a pack, .cpu and .gpu. Build
 * settles the folder, the manifest and the output name, Compile works through the manifest, and
 * the blocks go to disk only after all of it has compiled. An entry line is split into words and
 * key=value options, checked, named and passed to the code for its kind, with the chunks gathering
 * in one shared writer. The first failure ends the build with a message in outError. Spline
 * sources and generated height grids are also handled here.
 */
#include "tools/kepack/KePackBuilder.h"
#include "tools/kepack/KePackParticle.h"

#include "engine/collision/KeCollisionResource.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceHeightMap.h"
#include "engine/resource/KeResourceSpline.h"
#include "tools/kepack/KePackAITrack.h"
#include "tools/kepack/KePackCarModel.h"
#include "tools/kepack/KePackCollision.h"
#include "tools/kepack/KePackCsv.h"
#include "tools/kepack/KePackEntity.h"
#include "tools/kepack/KePackGeometry.h"
#include "tools/kepack/KePackModel.h"
#include "tools/kepack/KePackScene.h"
#include "tools/kepack/KePackSound.h"
#include "tools/kepack/KePackWeatherSound.h"
#include "tools/kepack/KePackUI.h"
#include "tools/kepack/KePackPng.h"
#include "tools/kepack/KePackRuleNames.h"
#include "tools/kepack/KePackTexture.h"
#include "tools/kepack/KePackShader.h"
#include "tools/kepack/KePackSource.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace
{
// Only '/' counts as a separator, and a path that ends in one gives an empty name.
std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot only: "cars.eu.csv" becomes "cars.eu", and a name without a dot comes back
// whole.
std::string StripExtension(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Binary mode keeps the bytes as stored. An empty file is a success with no bytes; a failed open
// or a read error gives false.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool ParseFloatOption(const std::string& text, float& out)
{
    return KePackSource::ParseFloat(text, out) != 0;
}

bool ParseUintOption(const std::string& text, uint32_t& out)
{
    errno = 0;
    char* end = nullptr;
    // Base 0 accepts decimal, hex after "0x" and octal after a leading 0, so "010" is 8.
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    out = uint32_t(v);
    // strtoul accepts "-1" and wraps it to a huge value, hence the test for a minus sign. *end
    // must be the terminator, which refuses trailing text as in "12px", and the range test matters
    // where unsigned long has 64 bits. out has been written by now even if the result is false.
    return !text.empty() && !errno && !*end && v <= 0xFFFFFFFFul && text[0] != '-';
}

// "X,Y,Z" into x, y and z.
bool ParseVectorOption(const std::string& text, KeVector4& out)
{
    float v[3];
    size_t start = 0;
    for (uint32_t i = 0; i < 3; ++i)
    {
        const size_t comma = text.find(',', start);
        // The first two parts must end in a comma and the third must not, so "1,2" and "1,2,3,4"
        // both fail. out is set only after all three parts have parsed, so a caller's default
        // survives a failure.
        if ((i < 2) != (comma != std::string::npos) ||
            !ParseFloatOption(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), v[i]))
            return false;
        start = comma + 1;
    }
    out = KeVector4(v[0], v[1], v[2], 0.0f);
    return true;
}

// Every kind a manifest line may name, for the message that refuses any other.
std::string KnownKinds()
{
    // This list serves the message alone. Dispatch happens in Compile and its helpers, so a new
    // kind has to be added here by hand as well.
    static const char* const k_kinds[] = {"binary",     "excel",      "heightmap",   "spline",   "aitrack",   "collision",
                                          "shader",     "material",   "vertexdecl",  "vertexstream",
                                          "indexstream", "texture",   "model",       "light",    "node",     "entity",
                                          "scenefile",  "stringtable", "font",   "layout",   "texturetable",
                                          "uisound",    "carmodel", "particle", "checknames", "sound", "speech"};
    std::string list;
    for (const char* kind : k_kinds)
        list += (list.empty() ? "" : ", ") + std::string(kind);
    return list;
}

// The resource name of a manifest line: "pack.kind.name", or the whole name after
// an "=" for content that other code finds under a name of its own choosing
// ("=database.frontend.ui.layout.mouse").
std::string ResourceName(const std::string& pack, const std::string& kind, const std::string& word)
{
    // Pack "cars", kind "texture" and word "body" give "cars.texture.body", while "=ui.mouse"
    // gives just "ui.mouse". The result is not folded, so code that compares or hashes it has to
    // fold it first.
    if (!word.empty() && word[0] == '=')
        return word.substr(1);
    return pack + "." + kind + "." + word;
}

// The resource names another pack's manifest writes ("pack.kind.name",
// folded), read from the pack folder beside this one (or beside its parent).
uint32_t ReadPackNames(const std::string& packDir, const std::string& otherPack, std::set<std::string>& outNames)
{
    // A pack made by a second manifest of a folder is named by that manifest
    // ("decals/terrainobjects.txt": the pack terrainobjects).
    std::string other = otherPack;
    std::string file = other + "/pack.txt";
    const std::filesystem::path named(otherPack);
    if (named.extension() == ".txt")
    {
        file = otherPack;
        other = named.stem().string();
    }
    std::string manifest = packDir + "/../" + file;
    // For the pack "cars" this tries "../cars/pack.txt" and then "../../cars/pack.txt", both
    // counted from packDir.
    if (!std::filesystem::is_regular_file(manifest))
        manifest = packDir + "/../../" + file;
    std::ifstream in(manifest);
    if (!in)
        return 0;
    std::string line;
    while (std::getline(in, line))
    {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream tokens(line);
        std::string kind, name;
        // A name needs only the first two words, so sources and options are ignored and a line
        // with fewer than two words adds nothing. outNames is added to and not cleared, so one set
        // can gather the names of several packs.
        if (tokens >> kind >> name)
            outNames.insert(KeResourceChunkWriter::FoldName(ResourceName(other, kind, name).c_str()));
    }
    return 1;
}

// Each step can be undone (a shift with xor, or a product with an odd number modulo 2^32), so two
// different inputs never give the same output. Zero stays zero.
uint32_t Mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}
}  // namespace

uint32_t KePackBuilder::ReadSpline(const std::string& path, const std::string& shownPath,
                                   std::vector<KeVector4>& outPoints, std::vector<float>& outKnots,
                                   uint32_t& outDegree, uint32_t& outFlags, std::string& outError)
{
    std::ifstream in(path);
    if (!in)
    {
        outError = shownPath + ":0: cannot open";
        return 0;
    }
    return ReadSpline(in, shownPath, outPoints, outKnots, outDegree, outFlags, outError);
}

// Takes one statement per line and checks the curve as a whole at the end, because degree, points
// and knots may come in any order. The out values are reset first and hold partial data after an
// error, so use them only when 1 comes back.
uint32_t KePackBuilder::ReadSpline(std::istream& in, const std::string& shownPath, std::vector<KeVector4>& outPoints,
                                   std::vector<float>& outKnots, uint32_t& outDegree, uint32_t& outFlags,
                                   std::string& outError)
{
    outPoints.clear();
    outKnots.clear();
    outDegree = 3;
    outFlags = 0;
    std::string line;
    uint32_t lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string where = shownPath + ":" + std::to_string(lineNumber) + ": ";
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
        {
            line.erase(hash);
        }
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword))
        {
            continue;
        }
        std::vector<std::string> values;
        std::string value;
        while (words >> value)
        {
            values.push_back(value);
        }
        std::vector<float> numbers;
        // The values are read as numbers before the keyword is looked at, so a bad value is
        // reported ahead of an unknown keyword. The values of degree and flags must pass this
        // parser as well as the unsigned one below.
        for (const std::string& v : values)
        {
            float f;
            if (!ParseFloatOption(v, f))
            {
                outError = where + "\"" + v + "\" is not a number";
                return 0;
            }
            numbers.push_back(f);
        }
        // A degree outside 1 to 8 makes the condition false, and the line drops through to the
        // error at the end of the loop. A second valid degree line replaces the first.
        if (keyword == "degree" && values.size() == 1 && ParseUintOption(values[0], outDegree) && outDegree >= 1 &&
            outDegree <= 8)
        {
            continue;
        }
        if (keyword == "flags" && values.size() == 1 && ParseUintOption(values[0], outFlags))
        {
            continue;
        }
        if (keyword == "point" && (numbers.size() == 3 || numbers.size() == 4))
        {
            outPoints.push_back(KeVector4(numbers[0], numbers[1], numbers[2], numbers.size() == 4 ? numbers[3] : 0.0f));
            continue;
        }
        if (keyword == "knots" && !numbers.empty())
        {
            // Appends, so a long knot list may be spread over several lines.
            outKnots.insert(outKnots.end(), numbers.begin(), numbers.end());
            continue;
        }
        outError = where + "expected \"degree N\" (1 to 8), \"flags N\", \"point x y z [w]\" or \"knots k...\"";
        return 0;
    }
    const std::string where = shownPath + ":" + std::to_string(lineNumber) + ": ";
    // A curve of degree d needs at least d + 1 points. This also keeps n - outDegree below at 1 or
    // more, where the unsigned subtraction would otherwise wrap.
    if (outPoints.size() <= outDegree)
    {
        outError = where + "a spline of degree " + std::to_string(outDegree) + " needs at least " +
                   std::to_string(outDegree + 1) + " points";
        return 0;
    }
    if (outKnots.empty())
    {
        // Clamped and uniform: the curve starts at the first point and ends at the last.
        const uint32_t n = uint32_t(outPoints.size());
        // With 5 points and degree 3, inner is 2: four zeros, one knot at 1/2 and four ones make
        // 9, which is 5 + 3 + 1. With 4 points inner is 1, and no knot falls between the zeros and
        // the ones.
        const uint32_t inner = n - outDegree;
        for (uint32_t i = 0; i <= outDegree; ++i)
            outKnots.push_back(0.0f);
        for (uint32_t i = 1; i < inner; ++i)
            outKnots.push_back(float(i) / float(inner));
        for (uint32_t i = 0; i <= outDegree; ++i)
            outKnots.push_back(1.0f);
    }
    // Holds by construction for the knots generated above, so it can fail only for authored ones.
    if (outKnots.size() != outPoints.size() + outDegree + 1)
    {
        outError = where + "expected " + std::to_string(outPoints.size() + outDegree + 1) + " knots, found " +
                   std::to_string(outKnots.size());
        return 0;
    }
    // Equal neighbours are allowed: a clamped end is written as the same knot repeated.
    for (size_t i = 1; i < outKnots.size(); ++i)
    {
        if (outKnots[i] < outKnots[i - 1])
        {
            outError = where + "knots must not decrease";
            return 0;
        }
    }
    return 1;
}

// Sums three layers of noise, on lattices 16, 8 and 4 samples apart with weights 4, 2 and 1, and
// divides by the weight total of 7. A sample depends on its position and the seed alone, so a
// smaller grid equals the corner of a larger one made with the same seed.
void KePackBuilder::GenerateHeights(uint32_t width, uint32_t height, uint32_t seed, std::vector<uint8_t>& outSamples)
{
    // Integer lattice noise blended bilinearly; all arithmetic is exact or
    // single-rounded, so the grid is the same on every build.
    outSamples.assign(size_t(width) * height, 0);
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            uint32_t sum = 0;
            uint32_t weightSum = 0;
            for (uint32_t octave = 0; octave < 3; ++octave)
            {
                const uint32_t cell = 16u >> octave;
                const uint32_t weight = 4u >> octave;
                // At x = 20 in the first layer cx is 1 and fx is 4: the sample lies a quarter of
                // the way from lattice column 1 to column 2.
                const uint32_t cx = x / cell;
                const uint32_t cy = y / cell;
                const uint32_t fx = x % cell;
                const uint32_t fy = y % cell;
                // The value at a lattice corner depends on the corner, the layer and the seed, not
                // on the sample asking. Neighbouring cells therefore read the same numbers at the
                // corners they share. The mask limits it to 0 to 255.
                auto lattice = [&](uint32_t ix, uint32_t iy) {
                    return Mix(seed * 0x9E3779B9u ^ Mix(ix * 73856093u ^ iy * 19349663u ^ octave * 83492791u)) & 255u;
                };
                const uint32_t a = lattice(cx, cy);
                const uint32_t b = lattice(cx + 1, cy);
                const uint32_t c = lattice(cx, cy + 1);
                const uint32_t d = lattice(cx + 1, cy + 1);
                const uint32_t top = a * (cell - fx) + b * fx;
                const uint32_t bottom = c * (cell - fx) + d * fx;
                // The blend along x scales by cell and the blend along y scales by it again, hence
                // the division by cell * cell. The largest product, 255 * 16 * 16 = 65280, is far
                // from overflowing, and the quotient stays within 0 to 255.
                const uint32_t value = (top * (cell - fy) + bottom * fy) / (cell * cell);
                sum += value * weight;
                weightSum += weight;
            }
            // sum is at most 255 * 7 = 1785, so the quotient fits in a byte.
            outSamples[size_t(y) * width + x] = uint8_t(sum / weightSum);
        }
    }
}

// Writes a ".temp" file beside the target and then renames it, so a failed write does not damage a
// file already there. Both names lie in the same folder because a rename generally cannot cross
// file systems.
uint32_t KePackBuilder::WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string temp = path + ".temp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
    {
        return 0;
    }
    // An empty block skips fwrite, since data() may be null then, and still produces an empty
    // file.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed whatever ok says, and because buffered bytes
    // may fail to be written only at this point. The rename runs only when the write and the close
    // have both succeeded.
    if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0)
    {
        std::remove(temp.c_str());
        return 0;
    }
    return 1;
}

uint32_t KePackBuilder::Build(const std::string& packDirIn, const std::string& outDir, std::string& outError,
                              const std::string& manifestName)
{
    std::string packDir = packDirIn;
    // Without this "data/cars/" would have an empty base name. A lone "/" is kept.
    while (packDir.size() > 1 && packDir.back() == '/')
    {
        packDir.pop_back();
    }
    const std::string manifest = packDir + "/" + manifestName;
    // A second manifest must name a file of the folder itself: its sources
    // are the folder's, and its pack is named after it.
    const size_t dot = manifestName.rfind('.');
    const std::string stem = dot == std::string::npos ? manifestName : manifestName.substr(0, dot);
    // ".txt" leaves an empty stem, and "..txt" and "...txt" leave "." and "..", none of which can
    // name the output files.
    if (manifestName.find('/') != std::string::npos || stem.empty() || stem == "." || stem == "..")
    {
        outError = manifest + ":0: the manifest must be a file name of the pack folder";
        return 0;
    }
    // In the folder data/cars, "pack.txt" takes its output name from the folder, "cars", while
    // "wheels.txt" takes it from the stem, "wheels".
    const std::string pack = KeResourceChunkWriter::FoldName(
        (manifestName == "pack.txt" ? BaseName(packDir) : stem).c_str());
    // A directory opens as a stream that reads nothing, which would build an
    // empty pack and call it success.
    std::ifstream in;
    if (KePackSource::IsReadableRegularFile(manifest))
    {
        in.open(manifest);
    }
    if (!in.is_open())
    {
        outError = manifest + ":0: cannot open the manifest (it must be a readable regular file)";
        return 0;
    }

    // Both blocks are built in memory first, so a manifest that fails to compile leaves the files
    // in outDir untouched.
    std::vector<uint8_t> cpu;
    std::vector<uint8_t> gpu;
    if (!Compile(in, packDir, manifest, cpu, gpu, outError))
    {
        return 0;
    }
    if (!WriteFileAtomic(outDir + "/" + pack + ".cpu", cpu) || !WriteFileAtomic(outDir + "/" + pack + ".gpu", gpu))
    {
        outError = outDir + ":0: cannot write the pack files";
        return 0;
    }
    return 1;
}

// Makes one pass over the manifest, so an entry can rely only on what stands above it. outCpu and
// outGpu are assigned at the very end and keep their old contents on failure.
uint32_t KePackBuilder::Compile(std::istream& in, const std::string& packDir, const std::string& manifest,
                                std::vector<uint8_t>& outCpu, std::vector<uint8_t>& outGpu, std::string& outError)
{
    const std::string pack = KeResourceChunkWriter::FoldName(BaseName(packDir).c_str());
    KeResourceChunkWriter writer;
    // The shared shader folder sits beside the pack folder, or beside its
    // parent for packs one folder deeper (database/genericfx).
    std::string sharedShaders = packDir + "/../shaders";
    if (!std::filesystem::is_directory(sharedShaders) && std::filesystem::is_directory(packDir + "/../../shaders"))
        sharedShaders = packDir + "/../../shaders";
    // One object serves the whole manifest: carmodel, shader and material entries all go through
    // it.
    KePackShader shaders(sharedShaders);
    std::string line;
    uint32_t lineNumber = 0;
    uint32_t entries = 0;
    std::set<std::string> written;  // folded names of the entries so far
    std::map<uint32_t, std::pair<std::string, uint32_t>> named;  // name hash: name and line
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string where = manifest + ":" + std::to_string(lineNumber) + ": ";
        // A zero byte would end a name or path where the bytes go on.
        if (line.find('\0') != std::string::npos)
        {
            outError = where + "a zero byte in the manifest";
            return 0;
        }
        // The comment is cut off before the line is split, so a '#' also ends a word it stands in
        // the middle of.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
        {
            line.erase(hash);
        }
        std::istringstream tokens(line);
        std::vector<std::string> words;
        std::map<std::string, std::string> options;
        std::string word;
        while (tokens >> word)
        {
            // The first two words are kept whole, which lets a name begin with "=". From the third
            // on, a word with an "=" is an option split at the first one, so "prefix=a=b" has the
            // key "prefix" and the value "a=b". A source path therefore cannot contain "=".
            const size_t eq = word.find('=');
            if (eq != std::string::npos && words.size() >= 2)
            {
                // One value would be dropped unseen.
                if (!options.emplace(word.substr(0, eq), word.substr(eq + 1)).second)
                {
                    outError = where + word.substr(0, eq) + "= given twice";
                    return 0;
                }
            }
            else
            {
                words.push_back(word);
            }
        }
        if (words.empty())
        {
            continue;
        }
        // Options are not counted: kind, name and source must all be there as plain words.
        if (words.size() < 3)
        {
            outError = where + "expected: kind name source";
            return 0;
        }
        if (!KePackSource::CheckLine(packDir, where, words, options, outError))
        {
            return 0;
        }
        // Counts checknames lines too, although they write no chunk.
        ++entries;
        const std::string& kind = words[0];
        uint32_t literal = 0;
        // A literal hash in place of a name gets no pack prefix, and its value is used as it is
        // below instead of being hashed.
        const bool isLiteral = KeResourceChunkWriter::ParseLiteralHash(words[1].c_str(), literal) != 0;
        if (!isLiteral && words[1] == "=")
        {
            outError = where + "a name of '=' alone names nothing";
            return 0;
        }
        const std::string name = isLiteral ? words[1] : ResourceName(pack, kind, words[1]);
        // Resources are found by their name's hash: a second entry under a name
        // (or under another name of the same hash) would never be found.
        if (kind != "checknames")
        {
            const uint32_t hash = isLiteral ? literal : KeNameHash(KeResourceChunkWriter::FoldName(name.c_str()).c_str());
            // emplace leaves an existing entry alone and returns it, which supplies the earlier
            // name and line for the message. The folded names then tell the cases apart: equal
            // means one name given twice, different means two names that share a hash.
            const auto first = named.emplace(hash, std::make_pair(name, lineNumber));
            if (!first.second)
            {
                const std::string& other = first.first->second.first;
                const std::string line = std::to_string(first.first->second.second);
                outError = where + "\"" + name + "\"" +
                           (KeResourceChunkWriter::FoldName(other.c_str()) == KeResourceChunkWriter::FoldName(name.c_str())
                                ? " is given twice (first on line " + line + ")"
                                : " has the name hash of \"" + other + "\" (line " + line + ")");
                return 0;
            }
        }
        if (kind == "checknames")
        {
            // checknames NAME FILE [prefix=P] [packs=A,B]: checks FILE's rules
            // against this pack's names so far and the listed packs' manifests.
            std::set<std::string> names = written;
            // names is a copy, so what is read from other packs serves this check alone. written
            // holds only the entries above this line, so a checknames line belongs below the
            // entries its rules refer to.
            std::stringstream list(options.count("packs") ? options.at("packs") : std::string());
            std::string other;
            while (std::getline(list, other, ','))
            {
                // Empty parts are skipped, so "packs=A,,B" reads the same as "packs=A,B".
                if (!other.empty() && !ReadPackNames(packDir, other, names))
                {
                    outError = where + "no manifest of the pack \"" + other + "\" beside this one";
                    return 0;
                }
            }
            const std::string prefix = options.count("prefix") ? options.at("prefix") : pack;
            if (!KePackRuleNames::Check(packDir + "/" + words[2], packDir + "/" + words[2], prefix, names, outError))
                return 0;
            continue;
        }
        written.insert(KeResourceChunkWriter::FoldName(name.c_str()));

        // From here seven helpers are offered the line one after another. A return of 0 is an
        // error that ends the build; the separate flag tells whether the helper took the line.
        uint32_t geometry = 0;
        if (!KePackGeometry::AddEntry(writer, where, packDir, words, options, name, geometry, outError))
        {
            return 0;
        }
        uint32_t sceneEntry = 0;
        if (!KePackScene::AddEntry(writer, where, pack, words, options, name, sceneEntry, outError))
        {
            return 0;
        }
        uint32_t uiEntry = 0;
        if (!KePackUI::AddEntry(writer, where, packDir, pack, words, options, name, uiEntry, outError))
        {
            return 0;
        }
        uint32_t entityEntry = 0;
        if (!KePackEntity::AddEntry(writer, where, pack, packDir, words, options, name, entityEntry, outError))
        {
            return 0;
        }
        uint32_t modelEntry = 0;
        if (!KePackModel::AddEntry(writer, where, pack, packDir, words, options, name, modelEntry, outError))
        {
            return 0;
        }
        uint32_t carEntry = 0;
        if (!KePackCarModel::AddEntry(writer, where, pack, shaders, words, options, carEntry, outError))
        {
            return 0;
        }
        uint32_t soundEntry = 0;
        if (!KePackSound::AddEntry(writer, where, pack, words, options, soundEntry, outError))
        {
            return 0;
        }
        // One set flag is enough: the line is finished and must not reach the chain below, whose
        // last branch would refuse its kind as unknown.
        if (geometry || sceneEntry || uiEntry || modelEntry || entityEntry || carEntry || soundEntry)
        {
            continue;
        }
        if (kind == "binary")
        {
            std::vector<uint8_t> bytes;
            std::string soundError;
            // The word "generate" in the source position makes the bytes from the options, so a
            // file of exactly that name cannot be given here.
            if (words[2] == "generate")
            {
                if (!KePackWeatherSound::Synthesise(options, bytes, soundError))
                {
                    outError = where + soundError;
                    return 0;
                }
            }
            else if (!ReadFile(packDir + "/" + words[2], bytes))
            {
                outError = where + "cannot read " + words[2];
                return 0;
            }
            if (!KeResourceBinary::WriteChunk(writer, name.c_str(), bytes.data(), uint32_t(bytes.size())))
            {
                outError = where + writer.GetError();
                return 0;
            }
        }
        else if (kind == "excel")
        {
            std::vector<KeResourceExcel::SourceSheet> sheets;
            std::set<std::string> sheetNames;
            // Each word from the third on is one CSV file and becomes one sheet, in the order of
            // the line.
            for (size_t i = 2; i < words.size(); ++i)
            {
                KeResourceExcel::SourceSheet sheet;
                std::string error;
                // Sheets are found by name: a second of the same name is never read.
                const std::string sheetName = StripExtension(BaseName(words[i]));
                // Only the base name counts: "eu/cars.csv" and "us/cars.csv" both give "cars" and
                // are refused.
                if (!sheetNames.insert(KeResourceChunkWriter::FoldName(sheetName.c_str())).second)
                {
                    outError = where + "two sheets named \"" + sheetName + "\"";
                    return 0;
                }
                if (!KePackCsv::ReadSheet(packDir + "/" + words[i], sheetName, sheet, error))
                {
                    outError = error;
                    return 0;
                }
                sheets.push_back(sheet);
            }
            std::string error;
            if (!KeResourceExcel::WriteChunk(writer, name.c_str(), sheets, &error))
            {
                // A failure may be described in error or in the writer, so the writer's text is
                // used when error is empty.
                outError = where + (error.empty() ? writer.GetError() : error);
                return 0;
            }
        }
        else if (kind == "heightmap")
        {
            float lower = 0.0f;
            float upper = 1.0f;
            // count is tested first because operator[] would add an empty option for a missing
            // key. An option that is absent leaves the default in place.
            if ((options.count("lower") && !ParseFloatOption(options["lower"], lower)) ||
                (options.count("upper") && !ParseFloatOption(options["upper"], upper)))
            {
                outError = where + "lower= and upper= take numbers";
                return 0;
            }
            std::vector<uint8_t> samples;
            uint32_t width = 0;
            uint32_t height = 0;
            if (words[2] == "generate")
            {
                uint32_t seed = 1;
                width = 64;
                height = 64;
                // Zero and the upper limit are tested after parsing, on the final values. The
                // limit of 4096 also keeps generated sizes within the uint16_t casts of the write
                // below.
                if ((options.count("width") && !ParseUintOption(options["width"], width)) ||
                    (options.count("height") && !ParseUintOption(options["height"], height)) ||
                    (options.count("seed") && !ParseUintOption(options["seed"], seed)) || width == 0 || height == 0 ||
                    width > 4096 || height > 4096)
                {
                    outError = where + "width= and height= take 1 to 4096, seed= an unsigned number";
                    return 0;
                }
                GenerateHeights(width, height, seed, samples);
            }
            else
            {
                std::string error;
                if (!KePackPng::ReadGrey(packDir + "/" + words[2], samples, width, height, error))
                {
                    outError = where + error;
                    return 0;
                }
            }
            // Each sample takes one unit, so a 64 by 64 map spans 0 to 64 in x and z, while lower=
            // and upper= give the range in y.
            const KeVector4 lowerBound(0.0f, lower, 0.0f, 0.0f);
            const KeVector4 upperBound(float(width), upper, float(height), 0.0f);
            if (!KeResourceHeightMap::WriteChunk(writer, name.c_str(), lowerBound, upperBound, samples.data(),
                                                 uint16_t(width), uint16_t(height)))
            {
                outError = where + writer.GetError();
                return 0;
            }
        }
        else if (kind == "spline")
        {
            std::vector<KeVector4> points;
            std::vector<float> knots;
            uint32_t degree = 3;
            uint32_t flags = 0;
            std::string error;
            // The path goes in twice, once to open and once to show. The messages then name the
            // spline file and its line, so they are passed on without the manifest position.
            if (!ReadSpline(packDir + "/" + words[2], packDir + "/" + words[2], points, knots, degree, flags, error))
            {
                outError = error;
                return 0;
            }
            if (!KeResourceSpline::WriteChunk(writer, name.c_str(), points, knots, degree, flags))
            {
                outError = where + (writer.GetError().empty() ? "spline not written" : writer.GetError());
                return 0;
            }
        }
        else if (kind == "aitrack")
        {
            if (!KePackAITrack::WriteEntry(writer, name, packDir, words, where, outError))
            {
                return 0;
            }
        }
        else if (kind == "texture")
        {
            if (!KePackTexture::WriteEntry(writer, name, packDir, words, options, where, outError))
            {
                return 0;
            }
        }
        else if (kind == "collision")
        {
            // Both options are read for every collision source, but only the mesh route at the end
            // uses cell; a box or a sphere takes just the surface.
            float cell = 50.0f;
            uint32_t surface = 0;
            if ((options.count("cell") && (!ParseFloatOption(options["cell"], cell) || !(cell > 0.0f))) ||
                (options.count("surface") && !ParseUintOption(options["surface"], surface)))
            {
                outError = where + "cell= takes a positive number, surface= an unsigned number";
                return 0;
            }
            std::vector<KeVector4> vertices;
            std::vector<KePackCollision::Tri> triangles;
            // Box and sphere write their own chunk and go on to the next line. The other sources
            // fill vertices and triangles and share the WriteChunk call at the end.
            if (words[2] == "box")
            {
                KeVector4 half(0.5f, 0.5f, 0.5f, 0.0f);
                // Testing with !(x > 0) also refuses a NaN, which x <= 0 would let through.
                if (options.count("half") &&
                    (!ParseVectorOption(options["half"], half) || !(half.x > 0.0f && half.y > 0.0f && half.z > 0.0f)))
                {
                    outError = where + "half= takes three positive numbers X,Y,Z";
                    return 0;
                }
                uint32_t keep = 0;
                if (options.count("keep") && (!ParseUintOption(options["keep"], keep) || keep > 1))
                {
                    outError = where + "keep= takes 0 or 1 (1: bodies of this box stand frozen where placed)";
                    return 0;
                }
                std::string error;
                // keep=1 passes the whole set of allowed body flags, keep=0 or no keep= passes
                // none.
                if (!KePackCollision::WriteBoxChunk(writer, name.c_str(), half, surface, error,
                                                    keep ? KeCollisionResource::k_bodyFlagsAllowed : 0u))
                {
                    outError = where + error;
                    return 0;
                }
                continue;
            }
            if (words[2] == "sphere")
            {
                float radius = 0.0f;
                // Unlike half= of a box, the radius has no default, and leaving it out is an
                // error.
                if (!options.count("radius") || !ParseFloatOption(options["radius"], radius) || !(radius > 0.0f))
                {
                    outError = where + "sphere takes radius= a positive number (metres)";
                    return 0;
                }
                std::string error;
                if (!KePackCollision::WriteSphereChunk(writer, name.c_str(), radius, surface, error))
                {
                    outError = where + error;
                    return 0;
                }
                continue;
            }
            if (words[2] == "generate")
            {
                uint32_t width = 16;
                uint32_t depth = 16;
                uint32_t seed = 1;
                float spacing = 1.0f;
                float lower = 0.0f;
                float upper = 1.0f;
                // As in the heightmap branch, the limits apply to the final values, so a width or
                // depth of 0 is refused along with one above 1024.
                if ((options.count("width") && !ParseUintOption(options["width"], width)) ||
                    (options.count("depth") && !ParseUintOption(options["depth"], depth)) ||
                    (options.count("seed") && !ParseUintOption(options["seed"], seed)) || width == 0 || depth == 0 ||
                    width > 1024 || depth > 1024 ||
                    (options.count("spacing") && (!ParseFloatOption(options["spacing"], spacing) || !(spacing > 0.0f))) ||
                    (options.count("lower") && !ParseFloatOption(options["lower"], lower)) ||
                    (options.count("upper") && !ParseFloatOption(options["upper"], upper)))
                {
                    outError = where + "width= and depth= take 1 to 1024 cells, seed= an unsigned number, spacing= a "
                                       "positive number, lower= and upper= numbers";
                    return 0;
                }
                // With no options this asks for 16 by 16 cells at a spacing of 1, heights from 0
                // to 1 and seed 1.
                KePackCollision::GenerateField(width, depth, spacing, lower, upper, seed, vertices, triangles);
            }
            else
            {
                std::string error;
                if (!KePackCollision::ReadObj(packDir + "/" + words[2], packDir + "/" + words[2], vertices, triangles,
                                              error))
                {
                    outError = error;
                    return 0;
                }
            }
            std::string error;
            if (!KePackCollision::WriteChunk(writer, name.c_str(), vertices, triangles, cell, surface, error))
            {
                outError = where + error;
                return 0;
            }
        }
        else if (kind == "particle")
        {
            std::string error;
            if (!KePackParticle::AddParticle(writer, packDir + "/" + words[2], name, error))
            {
                outError = error;
                return 0;
            }
        }
        else if (kind == "shader" || kind == "material")
        {
            // Shaders keep their own names ("NAME.shader"): engine code and materials find them by those.
            std::string error;
            const std::string source = packDir + "/" + words[2];
            // The two calls differ in the name they get: a shader is added under the bare word of
            // the line, a material under the full resource name.
            if (!(kind == "shader" ? shaders.AddShader(writer, source, words[1], error)
                                   : shaders.AddMaterial(writer, source, name, error)))
            {
                outError = error;
                return 0;
            }
        }
        else
        {
            // Reached only when no helper took the line and no branch above matched its kind.
            outError = where + "unknown kind \"" + kind + "\" (" + KnownKinds() + ")";
            return 0;
        }
    }

    // A manifest of nothing but blank lines and comments is an error, not an empty pack.
    // lineNumber is the last line read, or 0 if there was none.
    if (entries == 0)
    {
        outError = manifest + ":" + std::to_string(lineNumber) + ": the manifest lists no entries";
        return 0;
    }
    outCpu = writer.GetCpu();
    outGpu = writer.GetGpu();
    return 1;
}
