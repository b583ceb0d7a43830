#include "tools/kepack/KePackShader.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderShader.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "tools/kepack/KePackSource.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
std::string DirName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool ReadText(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

bool ParseUint(const std::string& text, uint32_t& out)
{
    if (text.empty() || text[0] == '-')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != 0 || value > 0xFFFFFFFFull)
        return false;
    out = uint32_t(value);
    return true;
}

bool ParseU64(const std::string& text, uint64_t& out)
{
    if (text.empty() || text[0] == '-')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != 0)
        return false;
    out = value;
    return true;
}

bool ParseFloat(const std::string& text, float& out)
{
    return KePackSource::ParseFloat(text, out) != 0;
}

// Splits a line into words after dropping its comment.
std::vector<std::string> Words(std::string line)
{
    const size_t hash = line.find('#');
    if (hash != std::string::npos)
        line.erase(hash);
    std::istringstream tokens(line);
    std::vector<std::string> words;
    std::string word;
    while (tokens >> word)
        words.push_back(word);
    return words;
}

// Reads words[first..] as count vec4s.
bool ParseVectors(const std::vector<std::string>& words, size_t first, uint32_t count, std::vector<KeVector4>& out)
{
    if (words.size() - first != size_t(count) * 4)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        float v[4];
        for (uint32_t c = 0; c < 4; ++c)
            if (!ParseFloat(words[first + i * 4 + c], v[c]))
                return false;
        out.push_back(KeVector4(v[0], v[1], v[2], v[3]));
    }
    return true;
}

bool IsIdentifier(const std::string& text)
{
    if (text.empty() || (text[0] >= '0' && text[0] <= '9'))
        return false;
    for (char c : text)
    {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// A variant name becomes part of a resource name: lower-case letters, digits and
// '_', in parts joined by single dots ("blur_2.5": technique, then feature bits).
bool IsVariantName(const std::string& text)
{
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string::npos)
        return false;
    for (char c : text)
    {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
            return false;
    }
    return true;
}

uint32_t StageOf(const std::string& word)
{
    return word == "vertex" ? 0u : word == "pixel" ? 1u : 2u;
}

uint32_t FoldedHash(const std::string& name)
{
    return KeNameHash(KeResourceChunkWriter::FoldName(name.c_str()).c_str());
}

// Field setters of the pass state word, by option name.
bool ApplyStateOption(const std::string& key, const std::string& value, KeRenderBlendState& ioState)
{
    auto onOff = [&](uint32_t& word, uint32_t bit) {
        if (value != "on" && value != "off")
            return false;
        word = value == "on" ? (word | (1u << bit)) : (word & ~(1u << bit));
        return true;
    };
    auto field = [&](uint32_t& word, uint32_t shift, uint32_t mask) {
        uint32_t n = 0;
        if (!ParseUint(value, n) || n > mask)
            return false;
        word = (word & ~(mask << shift)) | (n << shift);
        return true;
    };
    if (key == "cull")
    {
        const uint32_t mode = value == "back" ? 0u : value == "front" ? 1u : value == "none" ? 2u : 3u;
        if (mode == 3)
            return false;
        ioState.SetCullMode(mode);
        return true;
    }
    if (key == "blend")
        return onOff(ioState.m_low, 2);
    if (key == "depthwrite")
        return onOff(ioState.m_low, 7);
    if (key == "depthtest")
        return onOff(ioState.m_low, 8);
    if (key == "depthfunc")
        return field(ioState.m_low, 9, 7);
    if (key == "colourwrite")
        return field(ioState.m_low, 18, 15);
    if (key == "src")
        return field(ioState.m_high, 0, 15);
    if (key == "dst")
        return field(ioState.m_high, 4, 15);
    if (key == "srcalpha")
        return field(ioState.m_high, 11, 15);
    if (key == "dstalpha")
        return field(ioState.m_high, 15, 15);
    if (key == "alpharef")
        return field(ioState.m_high, 22, 255);
    return false;
}
} // namespace

namespace
{
// One statement of a shader source into source (and the two file names).
uint32_t ParseShaderStatement(const std::vector<std::string>& w, const std::string& where, KePackShader::Source& source,
                              std::string& vertexFile, std::string& fragmentFile, std::string& outError)
{
    const std::string& key = w[0];
    if (key == "level" && w.size() == 2)
    {
        if (!ParseUint(w[1], source.m_def.m_shaderLevel))
        {
            outError = where + "level takes an unsigned number";
            return 0;
        }
    }
    else if ((key == "vertex" || key == "fragment") && w.size() == 2)
        (key == "vertex" ? vertexFile : fragmentFile) = w[1];
    else if ((key == "attribute" || key == "sampler") && w.size() == 3)
    {
        KeRenderShaderDef::ChunkDesc::Binding binding;
        binding.m_name = w[1];
        if (!ParseUint(w[2], binding.m_index) || binding.m_index > 15)
        {
            outError = where + key + " takes a name and an index 0-15";
            return 0;
        }
        (key == "attribute" ? source.m_def.m_attributes : source.m_def.m_samplers).push_back(binding);
    }
    else if (key == "uniform" && w.size() >= 7)
    {
        KeRenderShaderDef::ChunkDesc::Uniform uniform;
        const uint32_t stage = StageOf(w[1]);
        uniform.m_name = w[2];
        uniform.m_matrix = w[3] == "matrix";
        uniform.m_global = w[4] == "global";
        size_t next = 7;
        if (next < w.size() && w[next] == "perobject")
        {
            uniform.m_perObject = 1;
            ++next;
        }
        std::vector<KeVector4> defaults;
        bool ok = stage < 2 && (w[3] == "vector" || w[3] == "matrix") && (w[4] == "global" || w[4] == "local") &&
                  ParseUint(w[5], uniform.m_register) && ParseUint(w[6], uniform.m_count);
        if (ok && next < w.size())
            ok = w[next] == "default" && !uniform.m_global && ParseVectors(w, next + 1, uniform.m_count, defaults);
        if (!ok)
        {
            outError = where + "expected: uniform vertex|pixel NAME vector|matrix global|local REGISTER COUNT "
                               "[perobject] [default V...] (defaults only for local uniforms, COUNT x 4 values)";
            return 0;
        }
        if (!uniform.m_global)
        {
            defaults.resize(uniform.m_count, KeVector4(0.0f, 0.0f, 0.0f, 0.0f));
            source.m_defaults[stage].insert(source.m_defaults[stage].end(), defaults.begin(), defaults.end());
        }
        source.m_def.m_uniforms[stage].push_back(uniform);
    }
    else if (key == "lightvariants" && w.size() == 1)
        source.m_lightVariants = 1;
    else if (key == "shadowvariants" && w.size() == 1)
        source.m_shadowVariants = 1;
    else if (key == "opaquevariants" && w.size() == 1)
        source.m_opaqueVariants = 1;
    else if (key == "define" && (w.size() == 2 || w.size() == 3) && IsIdentifier(w[1]))
        source.m_defines += "#define " + w[1] + (w.size() == 3 ? " " + w[2] : std::string()) + "\n";
    else if (key == "variant" && w.size() >= 2 && IsVariantName(w[1]))
    {
        std::string defines;
        for (size_t i = 2; i < w.size(); ++i)
        {
            const size_t eq = w[i].find('=');
            const std::string name = w[i].substr(0, eq);
            if (!IsIdentifier(name) || (eq != std::string::npos && eq + 1 == w[i].size()))
            {
                outError = where + "variant defines are NAME or NAME=VALUE, not \"" + w[i] + "\"";
                return 0;
            }
            defines += "#define " + name + " " + (eq == std::string::npos ? std::string("1") : w[i].substr(eq + 1)) +
                       "\n";
        }
        for (const auto& known : source.m_familyVariants)
        {
            if (known.first == w[1])
            {
                outError = where + "variant \"" + w[1] + "\" is listed twice";
                return 0;
            }
        }
        source.m_familyVariants.emplace_back(w[1], defines);
    }
    else if (key == "instancevariant" && w.size() == 2)
    {
        // The instance matrices share the engine's 32 instance registers.
        if (!ParseUint(w[1], source.m_instanceMatrices) || source.m_instanceMatrices == 0 ||
            source.m_instanceMatrices > 32)
        {
            outError = where + "instancevariant takes the number of instance matrices, 1 to 32";
            return 0;
        }
    }
    else
    {
        outError = where + "unknown statement \"" + key +
                   "\" (level, vertex, fragment, attribute, sampler, uniform, lightvariants, shadowvariants, "
                   "opaquevariants, instancevariant, define, variant, include, [instanced] ..., [shadowed] ...)";
        return 0;
    }
    return 1;
}

// The statements of an included file (beside the shader source) into source.
uint32_t ReadInclude(const std::vector<std::string>& w, const std::string& where, const std::string& dir,
                     KePackShader::Source& source, std::string& vertexFile, std::string& fragmentFile,
                     std::string& outError)
{
    if (w.size() != 2)
    {
        outError = where + "include takes one file name";
        return 0;
    }
    std::string includePath;
    if (!KePackSource::Resolve(dir, where, w[1], includePath, outError))
        return 0;
    std::ifstream in;
    if (KePackSource::IsReadableRegularFile(includePath))
        in.open(includePath);
    if (!in.is_open())
    {
        outError = where + "cannot open " + w[1];
        return 0;
    }
    std::string line;
    uint32_t lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string at = includePath + ":" + std::to_string(lineNumber) + ": ";
        const std::vector<std::string> words = Words(line);
        if (words.empty())
            continue;
        if (words[0] == "include" || words[0] == "[instanced]" || words[0] == "[shadowed]")
        {
            outError = at + "an included file cannot hold " + words[0];
            return 0;
        }
        if (!ParseShaderStatement(words, at, source, vertexFile, fragmentFile, outError))
            return 0;
    }
    return 1;
}

std::string Defines(uint32_t lights, uint32_t directional, uint32_t instances, uint32_t shadowed = 0)
{
    std::string text = "#define KE_LIGHTS " + std::to_string(lights) + "\n#define KE_DIRECTIONAL " +
                       std::to_string(directional) + "\n";
    if (instances)
        text += "#define KE_INSTANCES " + std::to_string(instances) + "\n";
    if (shadowed)
        text += "#define KE_SHADOW 1\n";
    return text;
}

// Applies the variant-only statements ("LINE<tab>statement") to variant.
uint32_t ApplyTaggedLines(const std::vector<std::string>& lines, const std::string& path,
                          KePackShader::Source& variant, std::string& outError)
{
    std::string vertexFile, fragmentFile;
    for (const std::string& line : lines)
    {
        const size_t tab = line.find('\t');
        const std::string where = path + ":" + line.substr(0, tab) + ": ";
        if (!ParseShaderStatement(Words(line.substr(tab + 1)), where, variant, vertexFile, fragmentFile, outError))
            return 0;
    }
    return 1;
}
} // namespace

uint32_t KePackShader::GetLitPass(uint32_t lights, uint32_t directional)
{
    static const uint32_t k_base[5] = {1, 3, 6, 10, 15};
    return k_base[lights < 5 ? lights : 0] - directional;
}

uint32_t KePackShader::ExpandVariants(const Source& source, const std::string& path, std::vector<Source>& outVariants,
                                      std::string& outError)
{
    outVariants.clear();
    if (!source.m_familyVariants.empty())
    {
        if (source.m_lightVariants || source.m_instanceMatrices)
        {
            outError = path + ":0: a shader family cannot also have light or instanced variants";
            return 0;
        }
        for (const auto& family : source.m_familyVariants)
        {
            Source variant = source;
            variant.m_def.m_name += "." + family.first;
            const std::string head = source.m_defines + family.second;
            variant.m_def.m_vertexSource = head + source.m_def.m_vertexSource;
            variant.m_def.m_fragmentSource = head + source.m_def.m_fragmentSource;
            variant.m_familyVariants.clear();
            variant.m_defines.clear();
            outVariants.push_back(variant);
        }
        return 1;
    }
    if (!source.m_lightVariants && !source.m_instanceMatrices)
    {
        Source plain = source;
        plain.m_def.m_vertexSource = source.m_defines + source.m_def.m_vertexSource;
        plain.m_def.m_fragmentSource = source.m_defines + source.m_def.m_fragmentSource;
        plain.m_defines.clear();
        outVariants.push_back(plain);
        return 1;
    }
    if (source.m_lightVariants)
    {
        for (uint32_t shadowed = 0; shadowed <= source.m_shadowVariants; ++shadowed)
        {
            for (uint32_t n = 0; n <= 4; ++n)
            {
                for (uint32_t d = 0; d <= n; ++d)
                {
                    Source variant = source;
                    variant.m_def.m_name += "_l" + std::to_string(n) + "d" + std::to_string(d) + (shadowed ? "s" : "");
                    variant.m_def.m_vertexSource = source.m_defines + Defines(n, d, 0, shadowed) + source.m_def.m_vertexSource;
                    variant.m_def.m_fragmentSource = source.m_defines + Defines(n, d, 0, shadowed) + source.m_def.m_fragmentSource;
                    if (shadowed && !ApplyTaggedLines(source.m_shadowedLines, path, variant, outError))
                        return 0;
                    variant.m_instancedLines.clear();
                    variant.m_shadowedLines.clear();
                    variant.m_shadowVariants = 0;
                    outVariants.push_back(variant);
                }
            }
        }
    }
    if (source.m_instanceMatrices)
    {
        Source variant = source;
        variant.m_def.m_name += "_inst";
        variant.m_def.m_vertexSource = source.m_defines + Defines(1, 1, source.m_instanceMatrices) + source.m_def.m_vertexSource;
        variant.m_def.m_fragmentSource = source.m_defines + Defines(1, 1, source.m_instanceMatrices) + source.m_def.m_fragmentSource;
        if (!ApplyTaggedLines(source.m_instancedLines, path, variant, outError))
            return 0;
        variant.m_instancedLines.clear();
        variant.m_shadowedLines.clear();
        variant.m_shadowVariants = 0;
        outVariants.push_back(variant);
    }
    // A fragment shader that may discard costs the software rasteriser its
    // early depth test: every covered pixel is shaded before the depth test
    // can drop it. Surfaces that are neither blended nor cut out draw with
    // twins that never discard.
    const size_t withDiscard = outVariants.size();
    for (size_t i = 0; source.m_opaqueVariants && i < withDiscard; ++i)
    {
        Source twin = outVariants[i];
        twin.m_def.m_name += "o";
        twin.m_def.m_vertexSource = "#define KE_OPAQUE 1\n" + twin.m_def.m_vertexSource;
        twin.m_def.m_fragmentSource = "#define KE_OPAQUE 1\n" + twin.m_def.m_fragmentSource;
        outVariants.push_back(twin);
    }
    return 1;
}

uint32_t KePackShader::ReadShader(const std::string& path, const std::string& name, Source& outSource,
                                  std::string& outError)
{
    std::ifstream in;
    if (KePackSource::IsReadableRegularFile(path))
        in.open(path);
    if (!in.is_open())
    {
        outError = path + ":0: cannot open the shader source";
        return 0;
    }
    return ReadShader(in, path, name, outSource, outError);
}

uint32_t KePackShader::ReadShader(std::istream& in, const std::string& path, const std::string& name,
                                  Source& outSource, std::string& outError)
{
    Source source;
    source.m_def.m_name = name;
    std::string vertexFile;
    std::string fragmentFile;
    std::string line;
    uint32_t lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        std::vector<std::string> w = Words(line);
        if (w.empty())
            continue;
        if (w[0] == "[instanced]" || w[0] == "[shadowed]")
        {
            const std::string tag = w[0];
            const size_t at = line.find(tag);
            const std::string rest = line.substr(at + tag.size());
            if (w.size() < 2 || w[1] == "[instanced]" || w[1] == "[shadowed]")
            {
                outError = where + tag + " needs a statement after it";
                return 0;
            }
            // Checked now so a bad line fails even when no variant is written.
            Source scratch;
            std::string v, f;
            if (!ParseShaderStatement(Words(rest), where, scratch, v, f, outError))
                return 0;
            (tag == "[instanced]" ? source.m_instancedLines : source.m_shadowedLines)
                .push_back(std::to_string(lineNumber) + "\t" + rest);
            continue;
        }
        if (w[0] == "include")
        {
            if (!ReadInclude(w, where, DirName(path), source, vertexFile, fragmentFile, outError))
                return 0;
            continue;
        }
        if (!ParseShaderStatement(w, where, source, vertexFile, fragmentFile, outError))
            return 0;
    }
    if (!source.m_instancedLines.empty() && !source.m_instanceMatrices)
    {
        outError = path + ":0: [instanced] statements without an instancevariant";
        return 0;
    }
    if ((!source.m_shadowedLines.empty() || source.m_shadowVariants) && !source.m_lightVariants)
    {
        outError = path + ":0: shadowvariants and [shadowed] statements need lightvariants";
        return 0;
    }
    if (source.m_opaqueVariants && !source.m_lightVariants && !source.m_instanceMatrices)
    {
        outError = path + ":0: opaquevariants needs lightvariants or an instancevariant";
        return 0;
    }
    const std::string dir = DirName(path);
    if (vertexFile.empty() || fragmentFile.empty())
    {
        outError = path + ":0: a shader needs a vertex and a fragment file";
        return 0;
    }
    // The stage sources are named by the shader source: they must stay in its folder.
    std::string vertexPath;
    std::string fragmentPath;
    if (!KePackSource::Resolve(dir, path + ":0: ", vertexFile, vertexPath, outError) ||
        !KePackSource::Resolve(dir, path + ":0: ", fragmentFile, fragmentPath, outError))
        return 0;
    if (!ReadText(vertexPath, source.m_def.m_vertexSource) || !ReadText(fragmentPath, source.m_def.m_fragmentSource))
    {
        outError = path + ":0: cannot read " + vertexFile + " or " + fragmentFile;
        return 0;
    }
    outSource = source;
    return 1;
}

uint32_t KePackShader::WriteDefinition(KeResourceChunkWriter& writer, const Source& source, std::string& outError)
{
    KeRenderShaderDef::ChunkDesc def = source.m_def;
    def.m_name = source.m_def.m_name + ".def.shader";
    if (!KeRenderShaderDef::WriteChunk(writer, def))
    {
        outError = writer.GetError().empty() ? "a uniform does not fit its register file (global registers 0-255, "
                                               "matrices in whole multiples of 4)"
                                             : writer.GetError();
        return 0;
    }
    return 1;
}

uint32_t KePackShader::WriteShaderOnly(KeResourceChunkWriter& writer, const Source& source, std::string& outError)
{
    const std::string shaderName = source.m_def.m_name + ".shader";
    if (!KeRenderShader::WriteChunk(writer, shaderName.c_str(), FoldedHash(source.m_def.m_name + ".def.shader"),
                                    source.m_defaults[0], source.m_defaults[1]))
    {
        outError = writer.GetError();
        return 0;
    }
    return 1;
}

uint32_t KePackShader::WriteShader(KeResourceChunkWriter& writer, const Source& source, std::string& outError)
{
    return WriteDefinition(writer, source, outError) && WriteShaderOnly(writer, source, outError);
}

uint32_t KePackShader::AddShader(KeResourceChunkWriter& writer, const std::string& path, const std::string& name,
                                 std::string& outError)
{
    Source source;
    if (!ReadShader(path, name, source, outError))
        return 0;
    std::vector<Source> variants;
    if (!ExpandVariants(source, path, variants, outError))
        return 0;
    for (const Source& variant : variants)
    {
        if (!WriteShader(writer, variant, outError))
        {
            outError = path + ":0: " + (variants.size() > 1 ? variant.m_def.m_name + ": " : std::string()) + outError;
            return 0;
        }
        m_shaders[KeResourceChunkWriter::FoldName(variant.m_def.m_name.c_str())] = variant;
    }
    return 1;
}

const KePackShader::Source* KePackShader::FindShader(const std::string& name, std::string& outError)
{
    const std::string folded = KeResourceChunkWriter::FoldName(name.c_str());
    auto it = m_shaders.find(folded);
    if (it != m_shaders.end())
        return &it->second;
    it = m_external.find(folded);
    if (it != m_external.end())
        return &it->second;
    if (m_sharedDir.empty())
    {
        outError = "shader \"" + name + "\" is not in this pack";
        return nullptr;
    }
    // A shader name is a name, not a path out of the shared folder.
    if (folded.empty() || folded.find('/') != std::string::npos || folded.find("..") != std::string::npos)
    {
        outError = "shader \"" + name + "\" is not a plain name";
        return nullptr;
    }
    // A variant name ("model_l2d1", "model_inst") is read from its base's source.
    std::string base = folded;
    const size_t underscore = folded.find_last_of('_');
    if (underscore != std::string::npos)
    {
        std::ifstream probe(m_sharedDir + "/" + folded + ".shd");
        if (!probe)
            base = folded.substr(0, underscore);
    }
    const std::string path = m_sharedDir + "/" + base + ".shd";
    Source source;
    if (!ReadShader(path, base, source, outError))
        return nullptr;
    std::vector<Source> variants;
    if (!ExpandVariants(source, path, variants, outError))
        return nullptr;
    for (const Source& variant : variants)
        m_external[KeResourceChunkWriter::FoldName(variant.m_def.m_name.c_str())] = variant;
    it = m_external.find(folded);
    if (it == m_external.end())
    {
        outError = "shader \"" + name + "\" is not among the shaders of " + path;
        return nullptr;
    }
    return &it->second;
}

uint32_t KePackShader::AddMaterial(KeResourceChunkWriter& writer, const std::string& path, const std::string& name,
                                   std::string& outError)
{
    std::ifstream in;
    if (KePackSource::IsReadableRegularFile(path))
        in.open(path);
    if (!in.is_open())
    {
        outError = path + ":0: cannot open the material source";
        return 0;
    }
    return AddMaterial(writer, in, path, name, outError);
}

uint32_t KePackShader::AddMaterial(KeResourceChunkWriter& writer, std::istream& in, const std::string& path,
                                   const std::string& name, std::string& outError)
{
    KeRenderMaterial::ChunkDesc desc;
    desc.m_pName = name.c_str();
    std::string secondName;
    std::vector<const Source*> passShaders;
    uint32_t groupStart = 0; // first pass of the last pass or modelpasses statement
    std::string line;
    uint32_t lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        std::vector<std::string> w = Words(line);
        if (w.empty())
            continue;
        const std::string key = w[0];
        if (key == "name2" && w.size() == 2)
            secondName = w[1];
        else if (key == "declaration" && w.size() == 2)
        {
            desc.m_declarationHash = FoldedHash(w[1]);
            writer.AllowExternalReference(desc.m_declarationHash);
        }
        else if (key == "texture" && w.size() >= 3)
        {
            uint32_t slot = 0;
            bool ok = ParseUint(w[1], slot) && slot < KeRenderMaterial::k_textureCount;
            for (size_t i = 3; ok && i < w.size(); ++i)
            {
                const size_t eq = w[i].find('=');
                const std::string k = w[i].substr(0, eq);
                const std::string v = eq == std::string::npos ? std::string() : w[i].substr(eq + 1);
                ok = (k == "sampler" && ParseUint(v, desc.m_samplers[slot].m_packed)) ||
                     (k == "colour" && ParseUint(v, desc.m_samplers[slot].m_colour));
            }
            if (!ok)
            {
                outError = where + "expected: texture SLOT(0-7) NAME [sampler=N] [colour=N]";
                return 0;
            }
            desc.m_textureHashes[slot] = FoldedHash(w[2]);
            writer.AllowExternalReference(desc.m_textureHashes[slot]);
        }
        else if ((key == "pass" || key == "modelpasses") && w.size() >= 2)
        {
            const bool model = key == "modelpasses";
            const bool instanced = model && w.size() >= 3 && w[2] == "instanced";
            KeRenderBlendState state;
            // "copies=N" repeats a plain pass N times, for drawables that pick a
            // lit pass by their light count but draw the same way under any.
            uint32_t copies = 1;
            for (size_t i = instanced ? 3 : 2; i < w.size(); ++i)
            {
                const size_t eq = w[i].find('=');
                const std::string k = w[i].substr(0, eq);
                const std::string v = eq == std::string::npos ? std::string() : w[i].substr(eq + 1);
                uint64_t word = 0;
                const bool ok = k == "state"    ? ParseU64(v, word)
                                : k == "copies" ? !model && ParseUint(v, copies) && copies >= 1 && copies <= 64
                                                : ApplyStateOption(k, v, state);
                if (!ok)
                {
                    outError = where + "bad pass option \"" + w[i] + "\"";
                    return 0;
                }
                if (k == "state")
                    state = KeRenderBlendState(word);
            }
            // The shader of each generated pass ("" leaves the pass empty).
            std::vector<std::string> shaderNames;
            if (!model)
                shaderNames.assign(copies, w[1]);
            else
            {
                // Shadow receivers draw with pass 16 within the shadow distance and
                // pass 0 beyond it, whatever their lights: both are lit by one
                // directional light (the sun comes first among a renderable's
                // lights). The twins 17 to 31 and pass 16 take the shadowed
                // variants where the shader has them.
                std::string probe;
                const bool shadows = !instanced && FindShader(w[1] + "_l1d1s", probe);
                // A surface neither blended nor alpha-tested is solid: textures
                // with clear texels get cut-out or blended materials. It draws
                // with the twins that never discard.
                const bool opaque = !state.GetBlendEnable() && state.GetAlphaRef() == 0 &&
                                    FindShader(instanced ? w[1] + "_insto" : w[1] + "_l1d1o", probe);
                const std::string tail = opaque ? "o" : "";
                shaderNames.resize(k_modelPassCount);
                for (uint32_t n = 0; n <= 4; ++n)
                    for (uint32_t d = 0; d <= n; ++d)
                    {
                        const std::string lit =
                            instanced ? w[1] + "_inst" : w[1] + "_l" + std::to_string(n) + "d" + std::to_string(d);
                        shaderNames[GetLitPass(n, d)] = lit + tail;
                        shaderNames[GetLitPass(n, d) + 16] = (shadows ? lit + "s" : lit) + tail;
                    }
                // Receivers of shadows (and the bloom pass) draw with passes 0 and 16
                // whatever their light count: lit by the first light, which is the
                // sun whenever a scene has one (directional lights go first).
                shaderNames[0] = shaderNames[GetLitPass(1, 1)];
                shaderNames[16] = shaderNames[GetLitPass(1, 1) + 16];
                shaderNames[32].clear();
                shaderNames[33].clear();
                shaderNames[34] = "shadowcaster";
            }
            groupStart = uint32_t(desc.m_passes.size());
            for (const std::string& shaderName : shaderNames)
            {
                KeRenderMaterial::ChunkDesc::PassDesc pass;
                pass.m_state = state.GetWord();
                const Source* shader = nullptr;
                if (!shaderName.empty())
                {
                    std::string error;
                    shader = FindShader(shaderName, error);
                    if (!shader)
                    {
                        outError = where + error;
                        return 0;
                    }
                    const std::string folded = KeResourceChunkWriter::FoldName(shaderName.c_str());
                    pass.m_shaderHash = FoldedHash(folded + ".shader");
                    if (m_shaders.find(folded) == m_shaders.end())
                        writer.AllowExternalReference(pass.m_shaderHash);
                    pass.m_vertexConstants = shader->m_defaults[0];
                    pass.m_pixelConstants = shader->m_defaults[1];
                }
                desc.m_passes.push_back(pass);
                passShaders.push_back(shader);
            }
        }
        else if (key == "const" && w.size() >= 3 && !passShaders.empty())
        {
            const uint32_t stage = StageOf(w[1]);
            uint32_t reg = 0;
            bool ok = stage < 2 && ParseUint(w[2], reg);
            uint32_t applied = 0;
            for (uint32_t p = groupStart; ok && p < passShaders.size(); ++p)
            {
                const Source* shader = passShaders[p];
                if (!shader)
                    continue;
                uint32_t local = 0;
                const KeRenderShaderDef::ChunkDesc::Uniform* found = nullptr;
                for (const auto& uniform : shader->m_def.m_uniforms[stage])
                {
                    if (uniform.m_global)
                        continue;
                    if (uniform.m_register == reg)
                    {
                        found = &uniform;
                        break;
                    }
                    local += uniform.m_count;
                }
                std::vector<KeVector4> values;
                if (!found || !ParseVectors(w, 3, found->m_count, values))
                    continue;
                std::vector<KeVector4>& copy =
                    stage == 0 ? desc.m_passes[p].m_vertexConstants : desc.m_passes[p].m_pixelConstants;
                for (size_t i = 0; i < values.size(); ++i)
                    copy[local + i] = values[i];
                ++applied;
            }
            if (!ok || applied == 0)
            {
                outError = where + "expected: const vertex|pixel REGISTER values (4 per register of a local uniform "
                                   "of the last pass's shader)";
                return 0;
            }
        }
        else
        {
            outError = where + "unknown or incomplete statement \"" + key +
                       "\" (name2, declaration, texture, pass, modelpasses, const after a pass)";
            return 0;
        }
    }
    if (!WriteMaterialShaders(writer, name, passShaders, desc, outError))
    {
        outError = path + ":0: " + outError;
        return 0;
    }
    desc.m_pSecondName = secondName.empty() ? nullptr : secondName.c_str();
    if (!KeRenderMaterial::WriteChunk(writer, desc))
    {
        outError = path + ":0: " + (writer.GetError().empty() ? "material not written" : writer.GetError());
        return 0;
    }
    return 1;
}

uint32_t KePackShader::WriteMaterialShaders(KeResourceChunkWriter& writer, const std::string& materialName,
                                            const std::vector<const Source*>& passShaders,
                                            KeRenderMaterial::ChunkDesc& ioDesc, std::string& outError)
{
    // A material's own constants live in its pass copies, but an instance of the
    // material (every model instance and entity makes one) starts again from its
    // pass shaders' defaults. A pass whose values differ from its shader's
    // therefore gets a shader of its own: the same definition, with the
    // material's values as defaults. Passes sharing a shader share that copy.
    struct Copy
    {
        std::string m_shader;
        const KeRenderMaterial::ChunkDesc::PassDesc* m_pass;
        uint32_t m_hash;
    };
    std::vector<Copy> written;
    for (size_t p = 0; p < passShaders.size(); ++p)
    {
        const Source* shader = passShaders[p];
        KeRenderMaterial::ChunkDesc::PassDesc& pass = ioDesc.m_passes[p];
        if (!shader || (pass.m_vertexConstants == shader->m_defaults[0] &&
                        pass.m_pixelConstants == shader->m_defaults[1]))
            continue;
        const std::string shaderName = KeResourceChunkWriter::FoldName(shader->m_def.m_name.c_str());
        uint32_t hash = 0;
        uint32_t sameShader = 0;
        for (const Copy& copy : written)
        {
            if (copy.m_shader != shaderName)
                continue;
            ++sameShader;
            if (copy.m_pass->m_vertexConstants == pass.m_vertexConstants &&
                copy.m_pass->m_pixelConstants == pass.m_pixelConstants)
                hash = copy.m_hash;
        }
        if (!hash)
        {
            // The first copy of a shader is "MATERIAL.SHADER.shader"; a pass of the
            // same shader with other values adds its pass number.
            const std::string ownName = materialName + "." + shaderName +
                                        (sameShader ? "." + std::to_string(p) : std::string()) + ".shader";
            const uint32_t defHash = FoldedHash(shaderName + ".def.shader");
            if (m_shaders.find(shaderName) == m_shaders.end())
                writer.AllowExternalReference(defHash);
            if (!KeRenderShader::WriteChunk(writer, ownName.c_str(), defHash, pass.m_vertexConstants,
                                            pass.m_pixelConstants))
            {
                outError = ownName + ": " + writer.GetError();
                return 0;
            }
            hash = FoldedHash(ownName);
            written.push_back({shaderName, &pass, hash});
        }
        pass.m_shaderHash = hash;
    }
    return 1;
}

uint32_t KePackShader::WriteBlobSource(const std::string& shaderDir, const std::vector<std::string>& names,
                                       const std::string& outPath, std::string& outError)
{
    // The declarations sit in the header beside the generated source, named as
    // it is and included by its path from the tree's root.
    std::string header = "engine/render/KeRenderCompiledShaders.h";
    size_t root = outPath.rfind("engine/");
    const size_t gameRoot = outPath.rfind("game/");
    if (gameRoot != std::string::npos && (root == std::string::npos || gameRoot > root))
        root = gameRoot;
    const size_t dot = outPath.rfind('.');
    if (root != std::string::npos && dot != std::string::npos && dot > root)
        header = outPath.substr(root, dot - root) + ".h";
    std::ostringstream out;
    out << "// Generated by \"kepack blob\" from data/shaders: the engine's compiled shader containers.\n"
           "// Do not edit; rebuild with the target regen_shader_blobs (a test checks they match the sources).\n"
           "#include \"" << header << "\"\n";
    for (const std::string& name : names)
    {
        const std::string path = shaderDir + "/" + name + ".shd";
        Source source;
        if (!ReadShader(path, name, source, outError))
            return 0;
        std::vector<Source> variants;
        if (!ExpandVariants(source, path, variants, outError))
            return 0;
        // Every definition before every shader: registration resolves a shader's
        // reference to its definition only when that is already registered.
        KeResourceChunkWriter writer;
        for (uint32_t shaders = 0; shaders < 2; ++shaders)
        {
            for (const Source& variant : variants)
            {
                if (!(shaders ? WriteShaderOnly(writer, variant, outError) : WriteDefinition(writer, variant, outError)))
                {
                    outError = path + ":0: " + (variants.size() > 1 ? variant.m_def.m_name + ": " : std::string()) +
                               outError;
                    return 0;
                }
            }
        }
        const std::vector<uint8_t>& cpu = writer.GetCpu();
        out << "\nalignas(16) const uint8_t __" << name << "_shader_cpu_ptr[" << cpu.size() << "] = {";
        for (size_t i = 0; i < cpu.size(); ++i)
        {
            if (i % 24 == 0)
                out << "\n   ";
            char hex[8];
            std::snprintf(hex, sizeof(hex), " 0x%02x,", cpu[i]);
            out << hex;
        }
        out << "\n};\n";
        out << "const uint32_t __" << name << "_shader_cpu_size = " << cpu.size() << "u;\n";
        out << "alignas(16) const uint8_t __" << name << "_shader_gpu_ptr[16] = {};\n";
        out << "const uint32_t __" << name << "_shader_gpu_size = 0u;\n";
    }
    std::ofstream file(outPath, std::ios::binary);
    file << out.str();
    if (!file)
    {
        outError = outPath + ":0: cannot write";
        return 0;
    }
    return 1;
}
