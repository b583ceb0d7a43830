#pragma once

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/core/KeVector4.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// Collision sources of the pack compiler: triangle soups from Wavefront OBJ
// files (positions and faces; polygons become fans, counter-clockwise seen
// from the front is the solid side's outer face) or generated height fields,
// built into a mesh with the engine's KeCollisionMeshBuilder and written as a
// "KeCollisionResource" chunk through KeCollisionResourceWriter. Static
// functions; any thread, one writer per thread.
class KePackCollision
{
public:
    typedef KeCollisionMeshBuilder::Tri Tri;

    // Reads "v x y z" and "f a b c ..." lines (a, a/t, a/t/n, a//n; negative
    // indices count back from the last vertex); other OBJ statements are
    // ignored. Returns 0 with "file:line: message" in outError on an
    // unreadable file, a malformed number, a face of fewer than three
    // corners, an index outside the vertices read so far or no faces at all.
    static uint32_t ReadObj(const std::string& path, const std::string& shownPath, std::vector<KeVector4>& outVertices,
                            std::vector<Tri>& outTriangles, std::string& outError);
    // The same from a stream; shownPath names it in messages.
    static uint32_t ReadObj(std::istream& in, const std::string& shownPath, std::vector<KeVector4>& outVertices,
                            std::vector<Tri>& outTriangles, std::string& outError);

    // A grid of cellsX x cellsZ quads of spacing metres from the origin along
    // +x and +z, heights from KePackBuilder::GenerateHeights mapped from
    // 0..255 onto lower..upper; two upward-facing triangles per quad.
    static void GenerateField(uint32_t cellsX, uint32_t cellsZ, float spacing, float lower, float upper, uint32_t seed,
                              std::vector<KeVector4>& outVertices, std::vector<Tri>& outTriangles);

    // Builds the mesh (sections of cellSize metres, one surface with the
    // given id) and writes it as one chunk. Returns 0 with a message in
    // outError when the builder or the writer refuses.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, const std::vector<KeVector4>& vertices,
                               const std::vector<Tri>& triangles, float cellSize, uint32_t surfaceId,
                               std::string& outError);
    // A box of the half extents (a crate, a slab) as one chunk. bodyFlags
    // (KeCollisionResource::m_uBodyFlags, only its allowed bits) go to the
    // bodies made from it: 16 keeps a loose object frozen where it stands.
    static uint32_t WriteBoxChunk(KeResourceChunkWriter& writer, const char* name, const KeVector4& halfExtents,
                                  uint32_t surfaceId, std::string& outError, uint32_t bodyFlags = 0);
    // A ball of the radius (metres) about its centre as one chunk: a
    // compound of one sphere child, the resources' only round body. Returns
    // 0 with a message when the writer refuses.
    static uint32_t WriteSphereChunk(KeResourceChunkWriter& writer, const char* name, float radius,
                                     uint32_t surfaceId, std::string& outError);

private:
    // The writer's bytes of one resource (count and name first) as the chunk.
    static uint32_t WriteRecord(KeResourceChunkWriter& writer, const char* name, const std::vector<uint8_t>& bytes,
                                const std::vector<uint32_t>& slots, std::string& outError);
};
