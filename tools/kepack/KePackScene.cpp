/*
 * Turns "node" and "scenefile" manifest entries into chunks. A node entry is built as a live
 * object, given its transform, resource, name, flags and parent from the options, and then written
 * out; a scene file entry writes a list of nodes that are already in the pack. Both look up
 * earlier entries by scanning the bytes the writer has collected so far, so the order of the
 * manifest matters: parents come before children, and nodes before the scene file that lists them.
 */
#include "tools/kepack/KePackScene.h"
#include "tools/kepack/KePackSource.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "engine/scene/KeSceneFile.h"
#include "engine/scene/KeSceneNodeDefCamera.h"
#include "engine/scene/KeSceneNodeDefCollision.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeTransform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

namespace
{
uint32_t ParseVector(const std::string& text, KeVector4& out)
{
    std::stringstream in(text);
    float values[3];
    for (unsigned int i = 0; i < 3; ++i)
    {
        std::string part;
        if (!std::getline(in, part, ','))
            return 0;
        if (!KePackSource::ParseFloat(part, values[i]))
            return 0;
    }
    // Anything after a third comma is refused: "1,2,3,4" leaves "4" here, while "1,2" has already
    // failed in the loop. The w of 1 suits the vector's use as a matrix's translation row.
    std::string rest;
    if (std::getline(in, rest))
        return 0;
    out = {values[0], values[1], values[2], 1.0f};
    return 1;
}

// The class name of the node chunk this pack already holds under the resource
// name, or null: a reference resolves only to an object of the class its
// relocation names, so the writer must name the referenced chunk's own class.
const char* FindWrittenClass(const KeResourceChunkWriter& writer, const std::string& name)
{
    static const char* const k_classes[] = {"KeSceneNodeBase", "KeSceneNodeTransform", "KeSceneNodeDefCamera",
                                            "KeSceneNodeDefCollision", "KeSceneNodeDefLight", "KeSceneNodeDefEntity"};
    const uint32_t hash = KeNameHashFolded(name.c_str());
    const std::vector<uint8_t>& cpu = writer.GetCpu();
    size_t offset = 0;
    while (offset + sizeof(KeResourceChunkHeader) <= cpu.size())
    {
        KeResourceChunkHeader h;
        // Headers are copied out instead of being read in place, since an offset into a byte
        // vector need not be aligned for the struct.
        std::memcpy(&h, cpu.data() + offset, sizeof(h));
        // The stored name hash lies behind the header, 8 bytes past the object's vtable offset. It
        // is read only if the chunk has a name position and all four bytes are within the buffer.
        const size_t nameHashAt = offset + sizeof(h) + KeResourceChunkFormat::k_NameOffsetVTable + 8;
        if (h.m_namePosition && nameHashAt + 4 <= cpu.size())
        {
            uint32_t stored;
            std::memcpy(&stored, cpu.data() + nameHashAt, 4);
            for (const char* c : k_classes)
            {
                // The class must match along with the hash, so a chunk of another type is passed
                // over. The pointer returned is to a string literal and stays valid however the
                // writer's buffer grows.
                if (stored == hash && h.m_typeId == KeNameHash(c))
                    return c;
            }
        }
        // Chunks are walked in pairs: m_next of the first header leads to a second one, whose own
        // m_next, counted from there, leads to the next pair. With values of 256 and 64 the offset
        // moves on by 320. A zero in either ends the walk.
        if (h.m_next == 0 || offset + h.m_next + sizeof(h) > cpu.size())
            break;
        KeResourceChunkHeader r;
        std::memcpy(&r, cpu.data() + offset + h.m_next, sizeof(r));
        if (r.m_next == 0)
            break;
        offset += size_t(h.m_next) + r.m_next;
    }
    return nullptr;
}

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    // An empty part between two commas is kept, so "a,,b" gives three parts and the scene file
    // branch can refuse the middle one.
    while (std::getline(in, part, ','))
        parts.push_back(part);
    return parts;
}
} // namespace

uint32_t KePackScene::AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& pack,
                               const std::vector<std::string>& words, const std::map<std::string, std::string>& options,
                               const std::string& name, uint32_t& outHandled, std::string& outError)
{
    const std::string& kind = words[0];
    // Other kinds return 1 with outHandled 0, so the caller can offer them elsewhere. For these
    // two kinds words must hold at least three items, since words[2] is read below.
    outHandled = kind == "node" || kind == "scenefile";
    if (!outHandled)
        return 1;

    if (kind == "scenefile")
    {
        std::vector<std::string> fullNames;
        std::set<std::string> listed;
        for (const std::string& node : SplitList(words[2]))
        {
            if (node.empty())
            {
                outError = where + "empty node name in the list";
                return 0;
            }
            if (!listed.insert(node).second)
            {
                outError = where + "node \"" + node + "\" listed twice";
                return 0;
            }
            // Entities are nodes too, written under their own kind.
            const std::string asNode = pack + ".node." + node;
            const std::string asEntity = pack + ".entity." + node;
            // The node spelling wins when both exist. It is also kept when neither does, so the
            // message below reports the name in its node form.
            fullNames.push_back(!FindWrittenClass(writer, asNode) && FindWrittenClass(writer, asEntity) ? asEntity
                                                                                                      : asNode);
        }
        // These pointers refer to strings in fullNames, so that vector must not change between
        // here and WriteChunk.
        std::vector<const char*> names;
        std::vector<const char*> classes;
        for (const std::string& n : fullNames)
        {
            const char* nodeClass = FindWrittenClass(writer, n);
            if (!nodeClass)
            {
                outError = where + "no node \"" + n + "\" written before this scene file";
                return 0;
            }
            names.push_back(n.c_str());
            classes.push_back(nodeClass);
        }
        if (!KeSceneFile::WriteChunk(writer, name.c_str(), names.data(), classes.data(), uint32_t(names.size())))
        {
            // The writer's own message is preferred; the general one covers a failure for which it
            // left none.
            outError = where + (writer.GetError().empty() ? "scene file not written" : writer.GetError());
            return 0;
        }
        return 1;
    }

    KeCoreRefPtr<KeSceneNodeBase> node;
    const std::string& nodeClass = words[2];
    if (nodeClass == "transform" || nodeClass == "camera" || nodeClass == "collision" || nodeClass == "lightnode")
    {
        // This second pointer gives access to the transform's own methods, while node holds the
        // object through the reference pointer and covers the early returns.
        KeSceneNodeTransform* transform = nullptr;
        if (nodeClass == "camera")
            transform = KeCoreAllocator::New<KeSceneNodeDefCamera>();
        else if (nodeClass == "collision")
            transform = KeCoreAllocator::New<KeSceneNodeDefCollision>();
        else if (nodeClass == "lightnode")
            transform = KeCoreAllocator::New<KeSceneNodeDefLight>();
        else
            transform = KeCoreAllocator::New<KeSceneNodeTransform>();
        node = transform;
        if (!transform)
        {
            outError = where + "out of memory";
            return 0;
        }
        // Pitch turns about x first, then yaw about y: a light's z axis (its
        // direction) pitched down by p and turned by y.
        float angles[2] = {0.0f, 0.0f};
        const char* const angleKeys[2] = {"pitch", "yaw"};
        for (unsigned int a = 0; a < 2; ++a)
        {
            auto rotation = options.find(angleKeys[a]);
            if (rotation == options.end())
                continue;
            if (!KePackSource::ParseFloat(rotation->second, angles[a]))
            {
                outError = where + angleKeys[a] + "= takes an angle in degrees";
                return 0;
            }
        }
        // The factor converts degrees to radians, so 90 becomes about 1.5708. An angle that was
        // not given stays 0 and its rotation has no effect.
        KeMatrix4 local = KeMatrix4::RotationX(angles[0] * 0.017453292f) * KeMatrix4::RotationY(angles[1] * 0.017453292f);
        auto position = options.find("position");
        if (position != options.end())
        {
            KeVector4 at;
            if (!ParseVector(position->second, at))
            {
                outError = where + "position= takes X,Y,Z";
                return 0;
            }
            // Only the translation row is replaced, after the rotations are combined, so the
            // position is not turned by pitch or yaw.
            local.r[3] = at;
        }
        transform->SetLocalTransform(local);
        // This has to follow SetLocalTransform, because the world transform is worked out from the
        // local one.
        KeSceneNodeTransform::TraverseUpdateWorldTransforms(transform);
        if (nodeClass == "collision" || nodeClass == "lightnode")
        {
            // Both name an entry of this pack written earlier on: the loader looks
            // the resource up by name when it reads the node.
            const bool light = nodeClass == "lightnode";
            auto resource = options.find("resource");
            if (resource == options.end() || resource->second.empty())
            {
                outError = where + (light ? "a lightnode needs resource=NAME (a light entry of this pack)"
                                          : "a collision node needs resource=NAME (a collision entry of this pack)");
                return 0;
            }
            // With pack "track", resource=ground on a collision node becomes
            // "track.collision.ground". Only the folded hash of that name is passed on, with null
            // in place of the resource object.
            const std::string resourceName = pack + (light ? ".light." : ".collision.") + resource->second;
            if (light)
                static_cast<KeSceneNodeDefLight*>(transform)->SetLightResource(
                    nullptr, KeNameHashFolded(resourceName.c_str()));
            else
                static_cast<KeSceneNodeDefCollision*>(transform)->SetCollisionResource(
                    nullptr, KeNameHashFolded(resourceName.c_str()));
        }
        else if (options.count("resource"))
        {
            // The option is refused here instead of being ignored, so a misplaced resource= stops
            // the entry.
            outError = where + "only collision and lightnode nodes take resource=";
            return 0;
        }
    }
    else if (words[2] == "base")
    {
        // The result is not tested at once: the check after the branches catches a failed
        // allocation before node is used.
        node = KeCoreAllocator::New<KeSceneNodeBase>();
        if (options.count("position") || options.count("yaw") || options.count("pitch") || options.count("resource"))
        {
            outError = where + "a base node has no position, pitch, yaw or resource";
            return 0;
        }
    }
    else
    {
        outError = where + "node class must be base, transform, camera, collision or lightnode";
        return 0;
    }
    if (!node)
    {
        outError = where + "out of memory";
        return 0;
    }
    auto text = options.find("nodename");
    // This is the name stored inside the node, by default the entry's short name. The chunk itself
    // is written under the separate resource name passed in as name.
    node->SetNodeName(text != options.end() ? text->second.c_str() : words[1].c_str());
    text = options.find("definition");
    if (text != options.end())
        node->SetDefinitionString(text->second.c_str());
    text = options.find("enabled");
    if (text != options.end())
    {
        if (text->second != "0" && text->second != "1")
        {
            outError = where + "enabled= takes 0 or 1";
            return 0;
        }
        // Only 0 has an effect; enabled=1 leaves the flags as the node's class set them.
        if (text->second == "0")
            node->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    }
    std::string parentName;
    const char* parentClass = nullptr;
    auto parent = options.find("parent");
    if (parent != options.end())
    {
        parentName = pack + ".node." + parent->second;
        // The current node is not in the writer yet, so the lookup can find only earlier entries.
        // The class found here goes to WriteChunk together with the name.
        parentClass = FindWrittenClass(writer, parentName);
        // Nodes hang from entities too (lamps on posts, collision under ground).
        const std::string asEntity = pack + ".entity." + parent->second;
        if (!parentClass && FindWrittenClass(writer, asEntity))
        {
            // The name has to change along with the class, or the chunk would refer to a node that
            // was never written.
            parentName = asEntity;
            parentClass = FindWrittenClass(writer, parentName);
        }
        if (!parentClass)
        {
            outError = where + "parent \"" + parentName + "\" is not a node or entity written earlier in this pack";
            return 0;
        }
    }
    // Without a parent option both the parent's name and its class are passed as null.
    if (!KeSceneNodeImage::WriteChunk(writer, name.c_str(), *node, parentName.empty() ? nullptr : parentName.c_str(),
                                      parentClass))
    {
        outError = where + (writer.GetError().empty() ? "node not written" : writer.GetError());
        return 0;
    }
    return 1;
}
