/*
 * Converts text sources into vertex declaration, vertex stream and index stream chunks. AddEntry
 * picks the branch by the manifest kind, and declarations go to AddDeclaration, which reads its
 * file line by line. The two stream kinds load the file as one text, turn its words into a byte
 * array and derive the element count from the array's size. Numbers are checked against their
 * target width before being narrowed, and nothing is written for an entry until its whole source
 * has parsed.
 */
#include "tools/kepack/KePackGeometry.h"
#include "tools/kepack/KePackSource.h"

#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
// Loads the file unchanged in one string. An empty file succeeds with an empty text; 0 means it
// could not be opened.
uint32_t ReadText(const std::string& path, std::string& outText)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    outText = buffer.str();
    return 1;
}

// Accepts a whole word from 0 to limit and leaves out alone on failure. Signs are refused up front
// because strtoull would take "-1" and wrap it to a huge value. Base 0 lets sources use
// hexadecimal, so "0x10" is 16, but it also makes "010" octal, which is 8.
uint32_t ParseUint(const std::string& text, uint64_t limit, uint32_t& out)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return 0;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for this one.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || !end || *end != 0 || value > limit)
        return 0;
    out = uint32_t(value);
    return 1;
}

// An absent option counts as success and keeps the caller's default.
uint32_t ParseFlag(const std::map<std::string, std::string>& options, const char* key, uint32_t& ioValue)
{
    auto it = options.find(key);
    if (it == options.end())
        return 1;
    return ParseUint(it->second, 1, ioValue);
}

// Collects the elements of all lines before writing one declaration chunk. Errors in a line are
// reported against the source file and its line, other errors against the manifest entry in where.
uint32_t AddDeclaration(KeResourceChunkWriter& writer, const std::string& where, const std::string& path,
                        const std::string& name, std::string& outError)
{
    std::ifstream in(path);
    if (!in)
    {
        outError = where + "cannot read " + path;
        return 0;
    }
    std::vector<KeRenderVertexDeclarationStream> elements;
    std::string line;
    uint32_t lineNumber = 0;
    while (std::getline(in, line))
    {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the file.
        ++lineNumber;
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream tokens(line);
        std::vector<std::string> w;
        std::string word;
        while (tokens >> word)
            w.push_back(word);
        if (w.empty())
            continue;
        uint32_t v[6] = {0, 0, 0, 0, 0, 0};
        // One limit for each value after the keyword, in source order. They keep the narrowing
        // casts in Create below from losing bits.
        const uint64_t limits[6] = {0xFFFF, 0xFFFF, KeRenderVertexDeclarationStream::k_typeCount - 1, 255, 255, 255};
        bool ok = w[0] == "element" && (w.size() == 6 || w.size() == 7);
        // Word i fills v[i - 1]. "element 0 12 2 3 5" gives stream 0, offset 12, type 2, count 3
        // and usage 5, and the omitted usage index stays 0.
        for (size_t i = 1; ok && i < w.size(); ++i)
            ok = ParseUint(w[i], limits[i - 1], v[i - 1]) != 0;
        if (!ok || v[3] == 0)
        {
            outError = path + ":" + std::to_string(lineNumber) +
                       ": expected: element STREAM OFFSET TYPE(0-6) COUNT(1-255) USAGE [USAGEINDEX]";
            return 0;
        }
        KeRenderVertexDeclarationStream element;
        element.Create(uint16_t(v[0]), uint16_t(v[1]), uint8_t(v[2]), uint8_t(v[3]), uint8_t(v[4]), uint8_t(v[5]));
        elements.push_back(element);
    }
    if (elements.empty())
    {
        outError = where + path + " lists no element";
        return 0;
    }
    if (!KeRenderVertexDeclaration::WriteChunk(writer, name.c_str(), elements.data(), uint32_t(elements.size())))
    {
        // The writer may have no message of its own, in which case a general one is used; the
        // stream branches do the same.
        outError = where + (writer.GetError().empty() ? "declaration not written" : writer.GetError());
        return 0;
    }
    return 1;
}
} // namespace

// Appends to outBytes without clearing it; after a failure it still holds the values read before
// the bad word. "1.0 0 255b" adds 4 + 4 + 1 = 9 bytes.
uint32_t KePackGeometry::ParseVertexText(const std::string& text, std::vector<uint8_t>& outBytes, std::string& outError)
{
    std::istringstream tokens(text);
    std::string word;
    while (tokens >> word)
    {
        // A comment starts only where # begins a word, and runs to the end of the line.
        if (word[0] == '#')
        {
            std::string rest;
            std::getline(tokens, rest);
            continue;
        }
        if (word.back() == 'b')
        {
            uint32_t value = 0;
            if (!ParseUint(word.substr(0, word.size() - 1), 255, value))
            {
                outError = "\"" + word + "\" is not a byte (0b to 255b)";
                return 0;
            }
            outBytes.push_back(uint8_t(value));
            continue;
        }
        float value = 0.0f;
        if (!KePackSource::ParseFloat(word, value))
        {
            outError = "\"" + word + "\" is not a number";
            return 0;
        }
        uint8_t bytes[4];
        // Copies the float's bytes in the byte order of the machine running the tool.
        std::memcpy(bytes, &value, 4);
        outBytes.insert(outBytes.end(), bytes, bytes + 4);
    }
    return 1;
}

uint32_t KePackGeometry::AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& packDir,
                                  const std::vector<std::string>& words,
                                  const std::map<std::string, std::string>& options, const std::string& name,
                                  uint32_t& outHandled, std::string& outError)
{
    const std::string& kind = words[0];
    outHandled = kind == "vertexdecl" || kind == "vertexstream" || kind == "indexstream";
    // Decided before words[2] is read, so entries of other kinds may have fewer words.
    if (!outHandled)
        return 1;
    const std::string path = packDir + "/" + words[2];
    if (kind == "vertexdecl")
        return AddDeclaration(writer, where, path, name, outError);

    // Shared by both stream kinds; a vertexdecl has already returned and never looks at it.
    uint32_t dynamic = 0;
    if (!ParseFlag(options, "dynamic", dynamic))
    {
        outError = where + "dynamic= takes 0 or 1";
        return 0;
    }
    std::string text;
    if (!ReadText(path, text))
    {
        outError = where + "cannot read " + words[2];
        return 0;
    }
    if (kind == "vertexstream")
    {
        uint32_t stride = 0;
        auto it = options.find("stride");
        // stride has no default. Zero is refused because the size check below divides by it.
        if (it == options.end() || !ParseUint(it->second, 0xFFFF, stride) || stride == 0)
        {
            outError = where + "vertexstream needs stride= (1 to 65535 bytes)";
            return 0;
        }
        std::vector<uint8_t> bytes;
        std::string error;
        if (!ParseVertexText(text, bytes, error))
        {
            outError = where + words[2] + ": " + error;
            return 0;
        }
        // With a stride of 12, 36 bytes make 3 vertices while 40 bytes are an error. The upper
        // bound keeps the byte count within the 32 bits passed to the writer.
        if (bytes.size() % stride != 0 || bytes.size() > 0xFFFFFFF0u)
        {
            outError = where + words[2] + " holds " + std::to_string(bytes.size()) +
                       " bytes, not a whole number of " + std::to_string(stride) + "-byte vertices";
            return 0;
        }
        if (!KeRenderVertexStream::WriteChunk(writer, uint32_t(bytes.size() / stride), stride, dynamic, bytes.data(),
                                              uint32_t(bytes.size())))
        {
            outError = where + (writer.GetError().empty() ? "vertex stream not written" : writer.GetError());
            return 0;
        }
        return 1;
    }

    // Only indexstream gets this far. The limit of 16 rejects larger values, and the comparison
    // then leaves just 16 and 8.
    uint32_t bits = 16;
    auto it = options.find("bits");
    if (it != options.end() && (!ParseUint(it->second, 16, bits) || (bits != 16 && bits != 8)))
    {
        outError = where + "bits= takes 16 or 8";
        return 0;
    }
    std::vector<uint8_t> bytes;
    std::istringstream tokens(text);
    std::string word;
    while (tokens >> word)
    {
        uint32_t index = 0;
        // An index too large for the chosen width is an error, not truncated: 256 fails with
        // bits=8.
        if (!ParseUint(word, bits == 16 ? 0xFFFF : 0xFF, index))
        {
            outError = where + words[2] + ": \"" + word + "\" is not a " + std::to_string(bits) + "-bit index";
            return 0;
        }
        // Low byte first, whatever the machine: 0x1234 is stored as 0x34, 0x12.
        bytes.push_back(uint8_t(index));
        if (bits == 16)
            bytes.push_back(uint8_t(index >> 8));
    }
    // Turns bytes back into indices: 6 bytes are 3 indices at 16 bits and 6 at 8 bits.
    const uint32_t count = uint32_t(bytes.size() / (bits / 8));
    if (!KeRenderIndexStream::WriteChunk(writer, count, bits == 16 ? eKeRenderIndexType_16 : eKeRenderIndexType_8,
                                         dynamic, bytes.data(), uint32_t(bytes.size())))
    {
        outError = where + (writer.GetError().empty() ? "index stream not written" : writer.GetError());
        return 0;
    }
    return 1;
}
