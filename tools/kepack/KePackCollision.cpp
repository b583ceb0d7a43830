/*
 * Gathers triangle geometry for collision, from Wavefront OBJ text or from a generated height
 * field, and writes collision objects into a resource chunk. The geometry half fills plain vertex
 * and triangle lists, which a caller can pass on to be built into a mesh; boxes and spheres skip
 * the lists and are described directly by their sizes. Mesh, box and sphere alike are first
 * serialized to a byte record plus a list of pointer slots, and one shared routine then copies
 * that record into the chunk writer. Functions returning uint32_t give 1 on success, or 0 with
 * outError filled in.
 */
#include "tools/kepack/KePackCollision.h"
#include "tools/kepack/KePackSource.h"

#include "engine/collision/KeCollisionResource.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionResourceWriter.h"
#include "engine/core/KeNameHash.h"
#include "tools/kepack/KePackBuilder.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
// Hashed to give the type under which each record here is opened in the chunk writer.
const char* const k_TypeName = "KeCollisionResource";

bool ParseFloat(const std::string& text, float& out)
{
    return KePackSource::ParseFloat(text, out) != 0;
}

// One face corner: the position index before any '/', 1-based or negative.
bool ParseCorner(const std::string& text, uint32_t vertexCount, uint32_t& outIndex)
{
    // Only the part before the first slash counts, so "7/2/5" and "7" name the same vertex, while
    // "/2" leaves an empty text that is refused below.
    const std::string position = text.substr(0, text.find('/'));
    // strtoll reports overflow through errno and never resets it, so a value left by an earlier
    // call would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(position.c_str(), &end, 10);
    if (position.empty() || errno || *end || v == 0)
    {
        return false;
    }
    // Positive indices count from 1 and negative ones back from the newest vertex. With 8
    // vertices, 3 gives 2 and -1 gives 7, while 9 gives 8 and -9 gives -1, both outside the list
    // and refused.
    const long long index = v > 0 ? v - 1 : (long long)vertexCount + v;
    if (index < 0 || index >= (long long)vertexCount)
    {
        return false;
    }
    outIndex = uint32_t(index);
    return true;
}
}  // namespace

uint32_t KePackCollision::ReadObj(const std::string& path, const std::string& shownPath,
                                  std::vector<KeVector4>& outVertices, std::vector<Tri>& outTriangles,
                                  std::string& outError)
{
    outVertices.clear();
    outTriangles.clear();
    std::ifstream in(path);
    if (!in)
    {
        outError = shownPath + ":0: cannot open";
        return 0;
    }
    return ReadObj(in, shownPath, outVertices, outTriangles, outError);
}

// Works line by line, acting on "v" and "f" and skipping every other keyword. A failure partway
// returns at once and leaves whatever was read so far in the lists, so callers must not use them
// after a 0.
uint32_t KePackCollision::ReadObj(std::istream& in, const std::string& shownPath, std::vector<KeVector4>& outVertices,
                                  std::vector<Tri>& outTriangles, std::string& outError)
{
    outVertices.clear();
    outTriangles.clear();
    std::string line;
    uint32_t lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string where = shownPath + ":" + std::to_string(lineNumber) + ": ";
        // A hash cuts the rest of the line wherever it stands, so data followed by a remark still
        // parses, and a line holding only a remark ends up with no keyword.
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
        if (keyword == "v")
        {
            // An optional fourth value (w or a colour) is allowed and ignored.
            float p[3];
            if (values.size() < 3 || !ParseFloat(values[0], p[0]) || !ParseFloat(values[1], p[1]) ||
                !ParseFloat(values[2], p[2]))
            {
                outError = where + "a vertex needs three finite numbers";
                return 0;
            }
            // Keeps the vertex count within 31 bits, so the casts of size() to uint32_t lose
            // nothing.
            if (outVertices.size() >= 0x7FFFFFFFu)
            {
                outError = where + "too many vertices";
                return 0;
            }
            outVertices.push_back(KeVector4(p[0], p[1], p[2], 1.0f));
        }
        else if (keyword == "f")
        {
            if (values.size() < 3)
            {
                outError = where + "a face needs at least three corners";
                return 0;
            }
            std::vector<uint32_t> corners(values.size());
            for (size_t i = 0; i < values.size(); ++i)
            {
                // The count passed is that of the vertices read up to this line, so a face cannot
                // refer forward, and a negative index is resolved against this point in the file
                // rather than its end.
                if (!ParseCorner(values[i], uint32_t(outVertices.size()), corners[i]))
                {
                    outError = where + "\"" + values[i] + "\" is not a vertex read so far";
                    return 0;
                }
            }
            // Splits the face into a fan around its first corner, keeping the winding: corners 0 1
            // 2 3 become 0 1 2 and 0 2 3, and n corners give n - 2 triangles. The fan covers the
            // face correctly when it is convex.
            for (size_t i = 2; i < corners.size(); ++i)
            {
                outTriangles.push_back({{corners[0], corners[i - 1], corners[i]}, {0, 0, 0}, 0});
            }
        }
    }
    // Vertices alone are not enough to succeed. The line reported is the last one read, or 0 for
    // an empty stream.
    if (outTriangles.empty())
    {
        outError = shownPath + ":" + std::to_string(lineNumber) + ": no faces";
        return 0;
    }
    return 1;
}

// Builds a grid with one more vertex than cells along each axis, starting at the origin and stored
// row by row along x. For 2 by 1 cells that is 3 * 2 = 6 vertices and 2 * 2 = 4 triangles. The
// heights follow from the seed and the grid size.
void KePackCollision::GenerateField(uint32_t cellsX, uint32_t cellsZ, float spacing, float lower, float upper,
                                    uint32_t seed, std::vector<KeVector4>& outVertices,
                                    std::vector<Tri>& outTriangles)
{
    const uint32_t row = cellsX + 1;
    std::vector<uint8_t> samples;
    KePackBuilder::GenerateHeights(row, cellsZ + 1, seed, samples);
    outVertices.clear();
    outTriangles.clear();
    for (uint32_t j = 0; j <= cellsZ; ++j)
    {
        for (uint32_t i = 0; i <= cellsX; ++i)
        {
            // Maps a sample of 0 to lower and 255 to upper; with limits 0 and 10, a sample of 51
            // gives a height of 2.
            const float y = lower + (upper - lower) * (float(samples[j * row + i]) / 255.0f);
            outVertices.push_back(KeVector4(float(i) * spacing, y, float(j) * spacing, 1.0f));
        }
    }
    for (uint32_t j = 0; j < cellsZ; ++j)
    {
        for (uint32_t i = 0; i < cellsX; ++i)
        {
            // The cell's corners: b is one step along x from a, c one row along z, d opposite a.
            // With row = 3 the first cell has a = 0, b = 1, c = 3, d = 4, and its two triangles
            // share the edge from b to c.
            const uint32_t a = j * row + i, b = a + 1, c = a + row, d = c + 1;
            // Counter-clockwise seen from above: the faces point up.
            outTriangles.push_back({{a, c, b}, {0, 0, 0}, 0});
            outTriangles.push_back({{b, c, d}, {0, 0, 0}, 0});
        }
    }
}

uint32_t KePackCollision::WriteBoxChunk(KeResourceChunkWriter& writer, const char* name,
                                        const KeVector4& halfExtents, uint32_t surfaceId, std::string& outError,
                                        uint32_t bodyFlags)
{
    // A bit outside the allowed mask is refused before the writer is touched.
    if (bodyFlags & ~KeCollisionResource::k_bodyFlagsAllowed)
    {
        outError = "a body's flags may only be 0 or 16 (kept in the broad phase, frozen where it stands)";
        return 0;
    }
    KeCollisionMaterial material;
    material.m_surfaceId = surfaceId;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> slots;
    // The flags are patched into the finished record at the field's offset in the resource struct,
    // so the serialized layout must match that struct. The size test below keeps the copy inside
    // the buffer.
    const size_t flagsAt = offsetof(KeCollisionResource, m_uBodyFlags);
    if (!KeCollisionResourceWriter::WriteBox(halfExtents, material, nullptr, bytes, &slots) ||
        bytes.size() < flagsAt + sizeof(bodyFlags))
    {
        outError = "the collision box cannot be written";
        return 0;
    }
    std::memcpy(bytes.data() + flagsAt, &bodyFlags, sizeof(bodyFlags));
    return WriteRecord(writer, name, bytes, slots, outError);
}

uint32_t KePackCollision::WriteSphereChunk(KeResourceChunkWriter& writer, const char* name, float radius,
                                           uint32_t surfaceId, std::string& outError)
{
    // A sphere is stored as a compound with a single child. Only type, radius and surface are set
    // here; the child's other fields keep their defaults.
    KeCollisionResourceWriter::CompoundChild ball;
    ball.m_type = KeCollisionResource::CHILD_SPHERE;
    ball.m_radius = radius;
    ball.m_material.m_surfaceId = surfaceId;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> slots;
    if (!KeCollisionResourceWriter::WriteCompound(&ball, 1, nullptr, bytes, &slots))
    {
        outError = "the collision sphere cannot be written";
        return 0;
    }
    return WriteRecord(writer, name, bytes, slots, outError);
}

// Goes from the lists to a builder, from the builder to a mesh, and from the mesh to bytes,
// stopping at the first step that fails. One surface entry serves the whole mesh, and cellSize is
// used for all three cell dimensions.
uint32_t KePackCollision::WriteChunk(KeResourceChunkWriter& writer, const char* name,
                                     const std::vector<KeVector4>& vertices, const std::vector<Tri>& triangles,
                                     float cellSize, uint32_t surfaceId, std::string& outError)
{
    KeCollisionMeshBuilder builder;
    KeCollisionMeshBuilder::Surface surface;
    surface.m_surfaceId = surfaceId;
    if (!builder.Create(vertices.data(), uint32_t(vertices.size()), nullptr, 0, triangles.data(),
                        uint32_t(triangles.size()), &surface, 1, cellSize, cellSize, cellSize))
    {
        outError = "the collision mesh cannot be built (index out of range or bad cell size)";
        return 0;
    }
    KeCollisionResourceMesh mesh;
    if (!mesh.Create(builder))
    {
        outError = "out of memory building the collision mesh";
        return 0;
    }
    // The resource is written without a name: the chunk writer stores the
    // pack's name in the same slot, hashed like every other object's.
    std::vector<uint8_t> bytes;
    // Byte offsets of the 64-bit fields in the record that hold offsets to other parts of it;
    // WriteRecord turns them into pointers.
    std::vector<uint32_t> slots;
    if (!KeCollisionResourceWriter::WriteMesh(mesh, nullptr, bytes, &slots))
    {
        outError = "the collision mesh cannot be written";
        return 0;
    }
    return WriteRecord(writer, name, bytes, slots, outError);
}

uint32_t KePackCollision::WriteRecord(KeResourceChunkWriter& writer, const char* name,
                                      const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& slots,
                                      std::string& outError)
{
    // The writer's record starts with the count and name that BeginObject
    // lays out (32 bytes); everything after them is the description, whose
    // offsets are already payload offsets because both start at the same byte.
    const uint32_t head = 32;
    // The order matters, as BeginObject must lay out the head before the payload size can be
    // checked. A 200-byte record then allocates 168 bytes, which must start at 32; any other start
    // would shift the description and make every offset stored in it wrong.
    if (bytes.size() < head || !writer.BeginObject(KeNameHash(k_TypeName), 0, name) ||
        writer.GetPayloadSize() != head || writer.Alloc(uint32_t(bytes.size()) - head, 1) != head)
    {
        // The writer has no message of its own when only the layout comparisons failed, hence the
        // fallback text.
        outError = writer.GetError().empty() ? "collision record does not fit the chunk layout" : writer.GetError();
        return 0;
    }
    writer.PutBytes(head, bytes.data() + head, uint32_t(bytes.size()) - head);
    // The bytes just copied hold plain offsets, so each slot is now set again as a pointer. A slot
    // at 48 holding 96 becomes PutPointer(48, 96), with no adjustment because record and payload
    // share the same origin.
    for (uint32_t slot : slots)
    {
        uint64_t target = 0;
        std::memcpy(&target, bytes.data() + slot, sizeof(target));
        writer.PutPointer(slot, uint32_t(target));
    }
    if (!writer.EndChunk())
    {
        outError = writer.GetError();
        return 0;
    }
    return 1;
}
