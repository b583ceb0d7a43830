/*
 * Checks, reads and writes the image of a scene file, a list of node images used where it lies in
 * the pack. WriteChunk lays out the fields and one reference per node, Validate tests the image
 * with its addresses resolved, and GetNode turns an accepted entry into the live node.
 */
#include "engine/scene/KeSceneFile.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/scene/KeSceneNodeImage.h"

#include <cstring>

static_assert(sizeof(KeSceneFile) == KeSceneFile::k_size, "a scene file is used in place as its 48-byte image");

KeSceneNodeBase* KeSceneFile::GetNode(uint32_t index) const
{
    // The null test covers an empty list, which Validate accepts only with a count of 0.
    if (index >= m_uNodeCount || !m_ppNodeImages)
        return nullptr;
    return KeSceneNodeImage::Find(m_ppNodeImages[index]);
}

uint32_t KeSceneFile::Validate(const void* payload, uint32_t size, const void*, uint32_t)
{
    const unsigned char* image = static_cast<const unsigned char*>(payload);
    if (!image || size < k_size)
        return 0;
    // Used in place: a count other than "not counted" would let a reference free
    // pack memory, and an owned name would be freed by a later change.
    if (KeSceneNodeImage::ReadU32(image, 0) != KeCoreRefCounted<KeSceneFile>::k_notCounted)
        return 0;
    if (!KeSceneNodeImage::CheckString(image, size, 8) || KeSceneNodeImage::ReadU32(image, 8 + 16) != 0)
        return 0;
    const uint64_t list = KeSceneNodeImage::ReadU64(image, k_offNodes);
    const uint32_t count = KeSceneNodeImage::ReadU32(image, k_offNodes + 8);
    if (list == 0)
        return count == 0 ? 1u : 0u;
    const uintptr_t start = reinterpret_cast<uintptr_t>(image);
    // An address below the image is refused before the subtraction, which would otherwise wrap to
    // a huge offset.
    if (list < start || (list - start) % 8 != 0)
        return 0;
    const uint64_t at = list - start;
    // Multiplying in 64 bits keeps a large count from wrapping. With size 80 and the list at 48,
    // four entries fit exactly and a fifth is refused.
    if (at > size || uint64_t(count) * 8u > size - at)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint64_t entry = KeSceneNodeImage::ReadU64(image, uint32_t(at + uint64_t(i) * 8u));
        // Null entries pass, but any other must already be known to KeSceneNodeImage, so the nodes
        // have to load before the file that lists them.
        if (entry != 0 && !KeSceneNodeImage::Find(reinterpret_cast<const void*>(uintptr_t(entry))))
            return 0;
    }
    return 1;
}

uint32_t KeSceneFile::WriteChunk(KeResourceChunkWriter& writer, const char* resourceName, const char* const* nodeNames,
                                 const char* const* nodeClasses, uint32_t count)
{
    if (count != 0 && (!nodeNames || !nodeClasses))
        return 0;
    if (!writer.BeginObject(KeNameHash("KeSceneFile"), 0, resourceName, 0))
        return 0;
    // Fills up what BeginObject has already written to the full 48 bytes, so the fixed fields lie
    // in front of the list.
    const uint32_t fields = writer.Alloc(k_size - writer.GetPayloadSize(), 8);
    (void)fields;
    if (count != 0)
    {
        const uint32_t list = writer.Alloc(count * 8u, 8);
        // Class names are hashed as they are and node names folded; the references must use the
        // same hashes as the nodes' own chunks to match.
        for (uint32_t i = 0; i < count; ++i)
            writer.PutReference(list + i * 8u, KeNameHash(nodeClasses[i]), KeNameHashFolded(nodeNames[i]));
        writer.PutPointer(k_offNodes, list);
    }
    writer.PutU32(k_offNodes + 8, count);
    writer.PutU32(k_offNodes + 12, 0);
    return writer.EndChunk();
}
