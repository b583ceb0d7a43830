/*
 * Builds the scene node chunk for an "entity" entry from a text file of named records, each with a
 * placement, an optional parent and resource references per variant. ReadRecords parses the file
 * into parallel vectors, and AddEntry flattens the references into one table, hands both to the
 * entity, places it and writes it out. ParsePlacement serves the record lines and the entry
 * itself. A failure travels up as a 0 return with a message: those from ReadRecords carry the
 * record file's path and line, the others the caller's where prefix.
 */
#include "tools/kepack/KePackEntity.h"
#include "tools/kepack/KePackSource.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeNameHash.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
// Reads count numbers separated by commas. Returns 0 when one is missing or does not parse, and by
// then out may already hold the earlier values, so callers use it only after a 1.
uint32_t ParseFloats(const std::string& text, float* out, uint32_t count)
{
    std::stringstream in(text);
    for (uint32_t i = 0; i < count; ++i)
    {
        std::string part;
        if (!std::getline(in, part, ','))
            return 0;
        if (!KePackSource::ParseFloat(part, out[i]))
            return 0;
    }
    // Text left after the last wanted number is an error, so "1,2,3,4" fails when three are asked
    // for.
    std::string rest;
    return std::getline(in, rest) ? 0u : 1u;
}

// Local matrix from scale=, yaw= and position= (scaled, then turned, then moved).
uint32_t ParsePlacement(const std::map<std::string, std::string>& options, KeMatrix4& out, std::string& outError)
{
    out = KeMatrix4();
    auto it = options.find("scale");
    if (it != options.end())
    {
        float s[3];
        if (!ParseFloats(it->second, s, 3))
        {
            outError = "scale= takes X,Y,Z";
            return 0;
        }
        out = KeMatrix4::Scale(s[0], s[1], s[2]);
    }
    it = options.find("yaw");
    if (it != options.end())
    {
        float degrees;
        if (!ParseFloats(it->second, &degrees, 1))
        {
            outError = "yaw= takes an angle in degrees";
            return 0;
        }
        // Vectors are rows here, so the factor on the right applies last and the turn follows the
        // scale. The constant is pi / 180: yaw=90 becomes about 1.5708 radians.
        out = out * KeMatrix4::RotationY(degrees * 0.017453292f);
    }
    it = options.find("position");
    if (it != options.end())
    {
        float p[3];
        if (!ParseFloats(it->second, p, 3))
        {
            outError = "position= takes X,Y,Z";
            return 0;
        }
        // Scale and turn leave the translation row alone, so it can be set outright; position= is
        // therefore neither scaled nor turned by the options beside it.
        out.r[3] = KeVector4(p[0], p[1], p[2], 1.0f);
    }
    return 1;
}

// Maps an option word to the kind number stored in a reference, or -1 for an unknown word. 2 is
// left out because AddEntry gives it to slots without a resource. The order matters too:
// ReadRecords treats kinds up to 1 as models and the rest as collision resources.
int KindOf(const std::string& word)
{
    static const struct
    {
        const char* name;
        int kind;
    } k_kinds[] = {{"model", 0}, {"backdrop", 1}, {"collision", 3}, {"body", 4}, {"phantom", 5}};
    for (const auto& k : k_kinds)
    {
        if (word == k.name)
            return k.kind;
    }
    return -1;
}

// The three vectors run in parallel: index i is the same record in each, and a child's m_uParent
// is such an index. They must grow together and keep file order.
struct Records
{
    std::vector<std::string> m_names;
    std::vector<KeSceneNodeDefEntity::Record> m_records;
    std::vector<std::vector<KeSceneNodeDefEntity::Reference>> m_references; // per record, per variant
};

uint32_t ReadRecords(const std::string& path, const std::string& pack, KeResourceChunkWriter& writer,
                     Records& out, uint32_t& outVariants, std::string& outError)
{
    std::ifstream in(path);
    if (!in)
    {
        outError = path + ":0: cannot open the record file";
        return 0;
    }
    outVariants = 1;
    std::string line;
    uint32_t lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream tokens(line);
        std::vector<std::string> words;
        std::map<std::string, std::string> options;
        std::string word;
        while (tokens >> word)
        {
            const size_t eq = word.find('=');
            if (eq == std::string::npos)
                words.push_back(word);
            else if (!options.emplace(word.substr(0, eq), word.substr(eq + 1)).second)
            {
                outError = where + word.substr(0, eq) + "= given twice";
                return 0;
            }
        }
        if (words.empty() && options.empty())
            continue;
        // Accepted only before the first record, because every record sizes its reference list by
        // this count and AddEntry reads the same number from each.
        if (words.size() == 2 && words[0] == "variants" && options.empty() && out.m_records.empty())
        {
            char* end = nullptr;
            const unsigned long n = std::strtoul(words[1].c_str(), &end, 10);
            if (!end || *end || n == 0 || n > 16)
            {
                outError = where + "variants takes 1 to 16";
                return 0;
            }
            outVariants = uint32_t(n);
            continue;
        }
        // A word without "=" after the name also lands here, since it counts as a third plain
        // word.
        if (words.size() != 2 || words[0] != "record")
        {
            outError = where + "expected: record NAME [options] (or variants N first)";
            return 0;
        }
        // Records are found by name (parents, the game's lookups): a second
        // of one name would never be found.
        if (std::find(out.m_names.begin(), out.m_names.end(), words[1]) != out.m_names.end())
        {
            outError = where + "a record named \"" + words[1] + "\" is listed earlier";
            return 0;
        }
        KeSceneNodeDefEntity::Record record;
        std::string error;
        if (!ParsePlacement(options, record.m_local, error))
        {
            outError = where + error;
            return 0;
        }
        record.m_entity = record.m_local;
        record.m_name = words[1].c_str();
        auto parent = options.find("parent");
        if (parent != options.end())
        {
            // Only records already stored are searched, so a parent always has a lower index than
            // its child, and a record cannot be its own parent.
            uint32_t index = 0;
            while (index < out.m_names.size() && out.m_names[index] != parent->second)
                ++index;
            if (index == out.m_names.size())
            {
                outError = where + "parent \"" + parent->second + "\" is not a record listed earlier";
                return 0;
            }
            record.m_uParent = index;
            // The parent's m_entity already includes its own ancestors, so one product is enough.
            // With an unturned, unscaled parent at 10,0,0 and a child at 0,0,5, the child ends up
            // at 10,0,5 in the entity's space.
            record.m_entity = record.m_local * out.m_records[index].m_entity;
        }
        std::vector<KeSceneNodeDefEntity::Reference> refs(outVariants);
        for (const auto& option : options)
        {
            // These were used above; without the skip they would be refused as unknown kinds.
            if (option.first == "parent" || option.first == "position" || option.first == "yaw" ||
                option.first == "scale")
                continue;
            // A plain option such as model= fills variant 0; variantN= picks its slot and carries
            // the kind in its value, so variant1=body:hull sets slot 1 to kind 4.
            uint32_t variant = 0;
            std::string kindWord = option.first;
            std::string resource = option.second;
            if (option.first.rfind("variant", 0) == 0)
            {
                char* end = nullptr;
                const unsigned long v = std::strtoul(option.first.c_str() + 7, &end, 10);
                const size_t colon = option.second.find(':');
                if (!end || *end || v >= outVariants || colon == std::string::npos)
                {
                    outError = where + "variantN= takes KIND:RES with N below the variant count";
                    return 0;
                }
                variant = uint32_t(v);
                kindWord = option.second.substr(0, colon);
                resource = option.second.substr(colon + 1);
            }
            const int kind = KindOf(kindWord);
            if (kind < 0 || resource.empty())
            {
                outError = where + "unknown option \"" + option.first +
                           "\" (model=, backdrop=, collision=, body=, phantom=, variantN=KIND:RES)";
                return 0;
            }
            // A name without a dot is short for one of this pack: in pack "car", model=door
            // becomes "car.model.door" and body=hull becomes "car.collision.hull". A name with a
            // dot is taken as it stands.
            std::string full = resource;
            if (full.find('.') == std::string::npos)
                full = pack + (kind <= 1 ? ".model." : ".collision.") + resource;
            const uint32_t nameHash = KeNameHashFolded(full.c_str());
            // Names of other packs resolve when those packs are registered first;
            // names of this pack must have been written above.
            if (full.compare(0, pack.size() + 1, pack + ".") != 0)
                writer.AllowExternalReference(nameHash);
            refs[variant].m_uKind = uint32_t(kind);
            refs[variant].m_uNameHash = nameHash;
        }
        out.m_names.push_back(words[1]);
        out.m_records.push_back(record);
        out.m_references.push_back(refs);
    }
    if (out.m_records.empty())
    {
        outError = path + ":" + std::to_string(lineNumber) + ": the file lists no records";
        return 0;
    }
    return 1;
}

// A name hash that no object carries: kinds without a resource write a null slot.
constexpr uint32_t k_noName = 0;
} // namespace

// Returns 1 with outHandled 0 for any other entry word, so a caller must check outHandled as well
// as the result. An entity entry needs three words: the keyword, the entity's name and the record
// file relative to packDir.
uint32_t KePackEntity::AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& pack,
                                const std::string& packDir, const std::vector<std::string>& words,
                                const std::map<std::string, std::string>& options, const std::string& name,
                                uint32_t& outHandled, std::string& outError)
{
    outHandled = words[0] == "entity";
    if (!outHandled)
        return 1;
    Records records;
    uint32_t variants = 1;
    if (!ReadRecords(packDir + "/" + words[2], pack, writer, records, variants, outError))
        return 0;
    const uint32_t count = uint32_t(records.m_records.size());
    std::vector<KeSceneNodeDefEntity::Reference> references(size_t(count) * variants);
    for (uint32_t r = 0; r < count; ++r)
    {
        for (uint32_t v = 0; v < variants; ++v)
        {
            // The table holds all records of variant 0, then all of variant 1, and so on. With 3
            // records and 2 variants, record 1 in variant 1 sits at 1 + 1 * 3 = 4.
            references[r + v * count] = records.m_references[r][v];
            if (references[r + v * count].m_uNameHash == k_noName)
                references[r + v * count].m_uKind = 2;
        }
    }
    KeCoreRefPtr<KeSceneNodeDefEntity> entity(KeCoreAllocator::New<KeSceneNodeDefEntity>());
    if (!entity || !entity->SetRecords(records.m_records.data(), count, references.data(), variants))
    {
        outError = where + "the records could not be set (too many, or a parent after its record)";
        return 0;
    }
    KeMatrix4 local;
    std::string error;
    if (!ParsePlacement(options, local, error))
    {
        outError = where + error;
        return 0;
    }
    entity->SetLocalTransform(local);
    // Runs after the local transform is set, so the world transforms follow the entry's placement
    // before the node is written.
    KeSceneNodeTransform::TraverseUpdateWorldTransforms(entity.Get());
    auto text = options.find("nodename");
    entity->SetNodeName(text != options.end() ? text->second.c_str() : words[1].c_str());
    std::string parentName;
    auto parent = options.find("parent");
    // Here parent= names a node object of this pack, unlike in the record file, where it names an
    // earlier record. Without it the writer gets a null parent name.
    if (parent != options.end())
        parentName = pack + ".node." + parent->second;
    if (!KeSceneNodeImage::WriteChunk(writer, name.c_str(), *entity, parentName.empty() ? nullptr : parentName.c_str(),
                                      "KeSceneNodeTransform"))
    {
        outError = where + (writer.GetError().empty() ? "entity not written" : writer.GetError());
        return 0;
    }
    return 1;
}
