/*
 * Reads one property from a control record, checks a layout payload before it is used in place,
 * and writes such payloads from a source tree. Validate tests the header and then walks the node
 * tree through CheckNode, which shares one NodeCheck record for the bounds, the visit budget and
 * the refusal text. WriteChunk goes the other way: it lays out the header and root, then WriteNode
 * fills each record and recurses into its children. Both sides depend on the same record sizes and
 * offsets, so a change to a node's fields has to reach the reader, the writer and the constants in
 * the header together.
 */
#include "engine/ui/KeUIResourceLayout.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/ui/KeUIResourceCheck.h"

#include <cstddef>

// Scans from the front, so the first of two equal keys wins. A null result can mean either that
// the key is missing or that its record has a null value, which CheckNode accepts.
const char* KeUIResourceControlSetup::FindProperty(const char* key) const
{
    for (unsigned int i = 0; i < m_uPropertyCount; ++i)
    {
        if (m_pProperties[i].m_key.Compare(key))
            return m_pProperties[i].m_pValue;
    }
    return nullptr;
}

namespace
{
// State carried through the recursion. The budget is shared by the whole tree rather than counted
// per branch, which is how a child array reached twice uses it up.
struct NodeCheck
{
    const void* m_payload;
    uint32_t m_size;
    // Every node of a sound tree is visited once, so more visits than the chunk
    // can hold nodes means shared or looping child arrays.
    uint64_t m_budget;
    // Set just before each refusal in CheckNode itself; the callers above only pass the 0 upward,
    // so the innermost reason reaches Validate.
    const char* m_reason;
};

// The node reference must already be known to lie inside the payload: Validate checks the root and
// the loop below checks each child array before recursing. Inside, a count and pointer pair is
// checked before anything it points to is read.
uint32_t CheckNode(NodeCheck& check, const KeUIResourceLayout::HierarchyNode& node, unsigned int depth)
{
    using namespace KeUIResourceCheck;
    // Tested before the node is read, so recursion stays bounded even when a child array points
    // back at an ancestor. With the root at depth 1, depth 32 passes and depth 33 is refused.
    if (depth > KeUIResourceLayout::k_maxDepth)
    {
        check.m_reason = "node tree nested too deep or looping";
        return 0;
    }
    if (check.m_budget == 0)
    {
        check.m_reason = "node tree loops back or shares nodes";
        return 0;
    }
    --check.m_budget;
    if (!String(check.m_payload, check.m_size, node.m_name) || !String(check.m_payload, check.m_size, node.m_type) ||
        !String(check.m_payload, check.m_size, node.m_texture) || !String(check.m_payload, check.m_size, node.m_text) ||
        !String(check.m_payload, check.m_size, node.m_font))
    {
        check.m_reason = "node string outside the chunk";
        return 0;
    }
    // This must precede the loop, which trusts both the pointer and the count.
    if (!Array(check.m_payload, check.m_size, node.m_pProperties, node.m_uPropertyCount,
               sizeof(KeUIResourceControlSetup::Property), 8))
    {
        check.m_reason = "properties outside the chunk";
        return 0;
    }
    for (unsigned int i = 0; i < node.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = node.m_pProperties[i];
        // The key has to be a sound string, but a null value is allowed; a value that is present
        // must be text lying within the chunk.
        if (!String(check.m_payload, check.m_size, property.m_key) ||
            (property.m_pValue && !KeResourceBounds::ContainsText(check.m_payload, check.m_size, property.m_pValue)))
        {
            check.m_reason = "property key or value outside the chunk";
            return 0;
        }
    }
    // Proves the whole child array at once, so the recursive calls can bind references to its
    // elements.
    if (!Array(check.m_payload, check.m_size, node.m_pChildren, node.m_uChildCount,
               sizeof(KeUIResourceLayout::HierarchyNode), 8))
    {
        check.m_reason = "children outside the chunk";
        return 0;
    }
    for (unsigned int i = 0; i < node.m_uChildCount; ++i)
    {
        if (!CheckNode(check, node.m_pChildren[i], depth + 1))
            return 0;
    }
    return 1;
}

// The slot is the offset of a string record in the chunk, with its hash 8 bytes in. Empty text
// that is no literal hash writes nothing, leaving the record as the allocation made it.
uint32_t PutName(KeResourceChunkWriter& writer, uint32_t slot, const std::string& text)
{
    // A literal "0x" hash names an id whose text is not known, as texture
    // table entries may: only the hash is stored.
    uint32_t literal = 0;
    if (KeResourceChunkWriter::ParseLiteralHash(text.c_str(), literal))
        writer.PutU32(slot + 8, literal);
    else if (!text.empty())
        writer.PutStoredString(slot, text.c_str());
    return 1;
}

// Fills a record that the caller has already allocated at this offset. Positions are kept as chunk
// offsets rather than pointers, so they hold while further Alloc calls extend the chunk.
void WriteNode(KeResourceChunkWriter& writer, uint32_t at, const KeUIResourceLayout::SourceNode& node)
{
    typedef KeUIResourceControlSetup Node;
    PutName(writer, at + offsetof(Node, m_name), node.m_name);
    PutName(writer, at + offsetof(Node, m_type), node.m_type);
    PutName(writer, at + offsetof(Node, m_texture), node.m_texture);
    PutName(writer, at + offsetof(Node, m_text), node.m_text);
    PutName(writer, at + offsetof(Node, m_font), node.m_font);
    writer.PutF32(at + offsetof(Node, m_fX), node.m_fX);
    writer.PutF32(at + offsetof(Node, m_fY), node.m_fY);
    writer.PutF32(at + offsetof(Node, m_fWidth), node.m_fWidth);
    writer.PutF32(at + offsetof(Node, m_fHeight), node.m_fHeight);
    writer.PutF32(at + offsetof(Node, m_fRotationDeg), node.m_fRotationDeg);
    writer.PutU32(at + offsetof(Node, m_uSizeFromTexture), node.m_uSizeFromTexture);
    writer.PutU32(at + offsetof(Node, m_uKeepAspect), node.m_uKeepAspect);
    writer.PutF32(at + offsetof(Node, m_fScaleX), node.m_fScaleX);
    writer.PutF32(at + offsetof(Node, m_fScaleY), node.m_fScaleY);
    writer.PutF32(at + offsetof(Node, m_fPivotX), node.m_fPivotX);
    writer.PutF32(at + offsetof(Node, m_fPivotY), node.m_fPivotY);
    writer.PutBytes(at + offsetof(Node, m_colour), node.m_colour, 4);
    writer.PutU8(at + offsetof(Node, m_uAlignH), node.m_uAlignH);
    writer.PutU8(at + offsetof(Node, m_uAlignV), node.m_uAlignV);
    writer.PutU8(at + offsetof(Node, m_uPivotModeX), node.m_uPivotModeX);
    writer.PutU8(at + offsetof(Node, m_uPivotModeY), node.m_uPivotModeY);
    const uint32_t propertyCount = uint32_t(node.m_properties.size());
    writer.PutU32(at + offsetof(Node, m_uPropertyCount), propertyCount);
    if (propertyCount)
    {
        // The records are allocated as one block before any key or value text, because the reader
        // indexes them as an array; text appended in between would break the stride.
        const uint32_t properties = writer.Alloc(propertyCount * uint32_t(sizeof(KeUIResourceControlSetup::Property)), 8);
        writer.PutPointer(at + offsetof(Node, m_pProperties), properties);
        for (uint32_t i = 0; i < propertyCount; ++i)
        {
            const uint32_t record = properties + i * uint32_t(sizeof(KeUIResourceControlSetup::Property));
            writer.PutStoredString(record, node.m_properties[i].first.c_str());
            const uint32_t value = writer.AppendText(node.m_properties[i].second.c_str());
            writer.PutPointer(record + offsetof(KeUIResourceControlSetup::Property, m_pValue), value);
        }
    }
    const uint32_t childCount = uint32_t(node.m_children.size());
    writer.PutU32(at + KeUIResourceLayout::k_childCountOffset, childCount);
    if (!childCount)
        return;
    // All siblings are allocated together before the first is filled. Descendants allocated by the
    // recursion then land after the block, and child i stays at children + i * 200.
    const uint32_t children = writer.Alloc(childCount * uint32_t(sizeof(KeUIResourceLayout::HierarchyNode)), 8);
    writer.PutPointer(at + KeUIResourceLayout::k_childrenOffset, children);
    for (uint32_t i = 0; i < childCount; ++i)
        WriteNode(writer, children + i * uint32_t(sizeof(KeUIResourceLayout::HierarchyNode)), node.m_children[i]);
}
}  // namespace

uint32_t KeUIResourceLayout::Validate(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    using namespace KeUIResourceCheck;
    const char* kind = k_TypeName;
    if (payloadSize < sizeof(KeUIResourceLayout))
        return Refuse(kind, payload, payloadSize, "payload too short");
    const KeUIResourceLayout* layout = static_cast<const KeUIResourceLayout*>(payload);
    // The marker is what keeps counted references from freeing memory that belongs to the payload,
    // so any other count is refused.
    if (layout->GetRefCount() != k_notCounted)
        return Refuse(kind, payload, payloadSize, "reference count is not the in-place marker");
    if (!String(payload, payloadSize, layout->m_name))
        return Refuse(kind, payload, payloadSize, "name outside the chunk");
    // A layout without a root is valid, so users of GetRoot must be ready for null.
    if (!layout->m_pRoot)
        return 1;
    if (!Array(payload, payloadSize, layout->m_pRoot, 1, sizeof(HierarchyNode), 8))
        return Refuse(kind, payload, payloadSize, "root outside the chunk");
    // The budget is the number of 200-byte nodes the payload could hold: a 1000-byte payload
    // allows 5 visits, and a sixth is refused.
    NodeCheck check{payload, payloadSize, payloadSize / sizeof(HierarchyNode), nullptr};
    if (!CheckNode(check, *layout->m_pRoot, 1))
        return Refuse(kind, payload, payloadSize, check.m_reason);
    return 1;
}

uint32_t KeUIResourceLayout::WriteChunk(KeResourceChunkWriter& writer, const char* name, const SourceNode& root,
                                        std::string& outError)
{
    writer.BeginObject(KeNameHash(k_TypeName), 0, name);
    // BeginObject covers the first 32 bytes of the 40-byte header, so this adds the last 8, the
    // root pointer at k_rootOffset. The root node must be allocated after it.
    writer.Alloc(sizeof(KeUIResourceLayout) - 32, 8);
    const uint32_t rootAt = writer.Alloc(uint32_t(sizeof(HierarchyNode)), 8);
    writer.PutPointer(k_rootOffset, rootAt);
    WriteNode(writer, rootAt, root);
    // The earlier writer calls are not tested one by one; this is where a writer error turns into
    // a 0 result.
    if (!writer.EndChunk())
    {
        outError = writer.GetError();
        return 0;
    }
    return 1;
}
