/*
 * Keeps an entity's records and resource references in two flat arrays and moves them between
 * memory and pack images. ReadImage has ValidateImage check the pointers that the copy will
 * follow, copies the image into local arrays and hands these to SetRecords, the one place where
 * the member arrays are replaced. Run-time definitions enter at SetRecords directly, and
 * WriteRecords lays the same arrays out as a chunk. The queries for models, boxes and materials go
 * through GetReference, so they share its range check and its index rule.
 */
#include "engine/scene/KeSceneNodeDefEntity.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"

#include <cmath>
#include <cstring>

KeSceneRTTI KeSceneNodeDefEntity::ms_RTTI("KeSceneNodeDefEntity", &KeSceneNodeTransform::ms_RTTI,
                                          &new_KeSceneNodeDefEntity);

void* new_KeSceneNodeDefEntity()
{
    // The conversion to KeSceneNodeBase* happens before the pointer becomes void*, because a void*
    // can only be cast back correctly to the exact pointer type it came from.
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeDefEntity>(KeSceneRTTIInit()));
}

namespace
{
// Returned by reference for out-of-range slots, so it must live as long as the program. Its kind
// is 0, which counts as a model, but its null resource still makes GetModel return null.
const KeSceneNodeDefEntity::Reference k_emptyReference;

uint32_t IsModelKind(uint32_t kind)
{
    return kind == KeSceneNodeDefEntity::KIND_MODEL || kind == KeSceneNodeDefEntity::KIND_BACKDROP;
}

uint32_t IsCollisionKind(uint32_t kind)
{
    return kind >= KeSceneNodeDefEntity::KIND_COLLISION && kind <= KeSceneNodeDefEntity::KIND_PHANTOM;
}

// The class a reference of this kind must resolve to (0: none; the slot stays null).
uint32_t ClassOfKind(uint32_t kind)
{
    if (IsModelKind(kind))
        return KeNameHash(KeModelResourceModel::k_TypeName);
    if (IsCollisionKind(kind))
        return KeNameHash("KeCollisionResource");
    // Kind 2 has no enumerator, yet it is not above KIND_PHANTOM, so it passes the range checks in
    // ValidateImage and SetRecords and gets no class here.
    return 0;
}

// Offset of a relocated in-chunk pointer, or ~0 when it points outside
// [image, image + size - span) or off the 8-byte grid.
uint64_t InsideOffset(const unsigned char* image, uint32_t size, uint64_t pointer, uint64_t span)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(image);
    // Compares by subtraction, since pointer + span could wrap for a corrupt value. With a size of
    // 1024 and two records, span is 352, so offset 672 is the last one accepted; at 680 only 344
    // bytes remain and the test fails.
    if (pointer < start || pointer - start > size || span > size - (pointer - start) || ((pointer - start) & 7u))
        return ~uint64_t(0);
    return pointer - start;
}

// A reference slot holds what the pack loader resolved, but only when the
// pack's relocation table named the slot; otherwise it holds whatever bytes the
// pack put there. So the address is never read through: it must be the object
// registered under the name hash the writer stored beside it, among the chunks of
// the class the kind needs (a model for kinds 0 and 1, a collision resource for
// 3 to 5). Other kinds keep their slot unread.
uint32_t ResolvedClassMatches(uint64_t pointer, uint32_t kind, uint32_t nameHash)
{
    // A null slot is valid for every kind: the reference then simply has no resource.
    if (pointer == 0)
        return 1;
    const uint32_t wanted = ClassOfKind(kind);
    if (wanted == 0)
        return 1;
    return KeSceneNodeImage::IsInstalledResource(reinterpret_cast<const void*>(uintptr_t(pointer)), nameHash, wanted);
}
} // namespace

KeSceneNodeDefEntity::KeSceneNodeDefEntity() : m_uVariantCount(0)
{
}

KeSceneNodeDefEntity::KeSceneNodeDefEntity(const KeSceneRTTIInit& init) : KeSceneNodeTransform(init), m_uVariantCount(0)
{
}

KeSceneNodeDefEntity::~KeSceneNodeDefEntity()
{
}

KeAABB_MinMax KeSceneNodeDefEntity::EmptyBox()
{
    // Min lies above max so that the first union replaces both: for a box from 2 to 5 on x, KeMin4
    // yields 2 and KeMax4 yields 5. Starting from zeros would pull the origin into every union.
    KeAABB_MinMax box;
    box.min = KeVector4(3.4028235e37f, 3.4028235e37f, 3.4028235e37f, 0.0f);
    box.max = KeVector4(-3.4028235e37f, -3.4028235e37f, -3.4028235e37f, 0.0f);
    return box;
}

void KeSceneNodeDefEntity::TransformBox(const KeVector4& centre, const KeVector4& half, const KeMatrix4& m,
                                        KeVector4& outMin, KeVector4& outMax)
{
    // centre·M for the middle; |M| (rotation part, absolute values) for the
    // half extents, which bounds the rotated box by an axis-aligned one.
    KeVector4 c = m.TransformPoint(centre);
    KeVector4 h(0.0f, 0.0f, 0.0f, 0.0f);
    // Each matrix row adds its absolute share of one half extent. For half extents (1, 2, 3) and a
    // quarter turn about z, with rows (0, 1, 0), (-1, 0, 0) and (0, 0, 1), h becomes (2, 1, 3).
    // Without fabs the -1 would give a negative extent and swap min and max on x.
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
        const float e = half[axis];
        h.x += std::fabs(m.r[axis].x) * e;
        h.y += std::fabs(m.r[axis].y) * e;
        h.z += std::fabs(m.r[axis].z) * e;
    }
    c.w = 0.0f;
    outMin = c - h;
    outMax = c + h;
}

KeCoreRefPtr<KeSceneNodeBase> KeSceneNodeDefEntity::Instance(const char* name, KeSceneNodeBase* parent)
{
    KeCoreRefPtr<KeSceneNodeBase> node(KeCoreAllocator::New<KeSceneNodeEntity>());
    if (node)
        InstanceHierarchy(name, node, KeCoreRefPtr<KeSceneNodeBase>(parent));
    return node;
}

void KeSceneNodeDefEntity::InstanceData(KeSceneNodeBase* node)
{
    // The cast below is valid only for an entity; a node of another type skips the placement and
    // still receives the transform's data.
    if (node && node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
    {
        // The definition link is set before InstanceData: the placement reads it.
        static_cast<KeSceneNodeEntity*>(node)->AddInstance();
    }
    KeSceneNodeTransform::InstanceData(node);
}

const KeSceneNodeDefEntity::Reference& KeSceneNodeDefEntity::GetReference(uint32_t record, uint32_t variant) const
{
    const uint32_t count = m_records.GetCount();
    if (record >= count || variant >= m_uVariantCount)
        return k_emptyReference;
    // Variants are stored one after another, each with a slot for every record: with 3 records,
    // record 1 of variant 2 is at 1 + 2 * 3 = 7.
    return m_references[record + variant * count];
}

KeModelResourceModel* KeSceneNodeDefEntity::GetModel(uint32_t record, uint32_t variant) const
{
    const Reference& reference = GetReference(record, variant);
    if (!IsModelKind(reference.m_uKind))
        return nullptr;
    return static_cast<KeModelResourceModel*>(const_cast<void*>(reference.m_pResource));
}

uint32_t KeSceneNodeDefEntity::FindRecord(const char* name) const
{
    if (!name)
        return 0xFFFFFFFFu;
    for (uint32_t r = 0; r < m_records.GetCount(); ++r)
    {
        // Unnamed records are passed over, so searching for an empty name finds nothing instead of
        // the first unnamed record.
        if (!m_records[r].m_name.IsEmpty() && m_records[r].m_name == name)
            return r;
    }
    return 0xFFFFFFFFu;
}

void KeSceneNodeDefEntity::GetMinMax(KeVector4& outMin, KeVector4& outMax, uint32_t record) const
{
    outMin = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    outMax = outMin;
    const KeModelResourceModel* model = GetModel(record, 0);
    if (!model)
        return;
    // Indexing m_records is in range here, because GetModel returns null for a record index beyond
    // the count.
    TransformBox(model->GetBoundsCentre(), model->GetBoundsHalfExtents(), m_records[record].m_entity, outMin,
                 outMax);
}

void KeSceneNodeDefEntity::GetLocalAABB(KeAABB_MinMax& outBox) const
{
    outBox = EmptyBox();
    for (uint32_t r = 0; r < m_records.GetCount(); ++r)
    {
        // GetMinMax gives zero vectors for a record without a model. Merging those would stretch a
        // box from 10 to 12 into one from 0 to 12, so such records are skipped.
        if (!GetModel(r, 0))
            continue;
        KeVector4 mn, mx;
        GetMinMax(mn, mx, r);
        outBox.min = KeMin4(outBox.min, mn);
        outBox.max = KeMax4(outBox.max, mx);
    }
}

// Nothing is filtered: a model referenced from two slots adds its materials twice, so positions in
// the list follow the slots and not the distinct materials.
void KeSceneNodeDefEntity::GetAllOriginalMaterials(KeCoreArray<KeCoreRefPtr<KeRenderMaterial>>& ioMaterials) const
{
    for (uint32_t v = 0; v < m_uVariantCount; ++v)
    {
        for (uint32_t r = 0; r < m_records.GetCount(); ++r)
        {
            const KeModelResourceModel* model = GetModel(r, v);
            if (!model)
                continue;
            // Space for the whole model is requested before its first material is added, so a
            // failed allocation ends the list at a model boundary; what was appended earlier
            // stays.
            if (!ioMaterials.GrowTo(ioMaterials.GetCount() + model->GetMaterialCount()))
                return;
            for (uint32_t m = 0; m < model->GetMaterialCount(); ++m)
                ioMaterials.Add(KeCoreRefPtr<KeRenderMaterial>(model->GetMaterial(m)));
        }
    }
}

uint32_t KeSceneNodeDefEntity::SetRecords(const Record* records, uint32_t recordCount, const Reference* references,
                                          uint32_t variantCount)
{
    if (recordCount && !records)
        return 0;
    // The product is tested in 64 bits first, because 65536 records by 65536 variants would wrap
    // to 0 in 32 bits. Once it is within k_maxSlots, the 32-bit products below are exact.
    if (uint64_t(recordCount) * variantCount > k_maxSlots || (recordCount * variantCount != 0 && !references))
        return 0;
    // A parent must have a lower index, so record 2 may name 0 or 1, and record 0 can only have
    // k_noParent. This rules out cycles and lets one forward pass meet each parent before its
    // children.
    for (uint32_t r = 0; r < recordCount; ++r)
    {
        if (records[r].m_uParent != k_noParent && records[r].m_uParent >= r)
            return 0;
    }
    for (uint32_t i = 0; i < recordCount * variantCount; ++i)
    {
        if (references[i].m_uKind > KIND_PHANTOM)
            return 0;
    }
    // The copies are built in local arrays, and the members are assigned only after both have
    // their space. A failed GrowTo thus leaves the old records intact, and the arguments may even
    // point into the current arrays.
    KeCoreArray<Record> newRecords;
    KeCoreArray<Reference> newReferences;
    if ((recordCount && !newRecords.GrowTo(recordCount)) ||
        (recordCount * variantCount != 0 && !newReferences.GrowTo(recordCount * variantCount)))
        return 0;
    for (uint32_t r = 0; r < recordCount; ++r)
        newRecords.Add(records[r]);
    for (uint32_t i = 0; i < recordCount * variantCount; ++i)
        newReferences.Add(references[i]);
    m_records = newRecords;
    m_references = newReferences;
    m_uVariantCount = variantCount;
    return 1;
}

unsigned int KeSceneNodeDefEntity::ValidateImage(const unsigned char* image, unsigned int size)
{
    // The size test comes first because the fixed fields read below reach up to byte 448.
    if (size < k_imageSize || !KeSceneNodeTransform::ValidateImage(image, size))
        return 0;
    const uint32_t recordCount = KeSceneNodeImage::ReadU32(image, k_offRecordCount);
    const uint32_t variantCount = KeSceneNodeImage::ReadU32(image, k_offVariantCount);
    const uint64_t recordsPointer = KeSceneNodeImage::ReadU64(image, k_offRecords);
    // With no records the variant count and the record pointer are accepted unchecked, so
    // ReadImage must not use them in that case.
    if (recordCount == 0)
        return 1;
    if (uint64_t(recordCount) * variantCount > k_maxSlots)
        return 0;
    const uint64_t recordsAt = InsideOffset(image, size, recordsPointer, uint64_t(recordCount) * k_recordSize);
    if (recordsAt == ~uint64_t(0))
        return 0;
    for (uint32_t r = 0; r < recordCount; ++r)
    {
        // Narrowing to 32 bits loses nothing: InsideOffset has bounded the whole array by size,
        // which is itself 32 bits wide.
        const uint32_t at = uint32_t(recordsAt) + r * k_recordSize;
        const uint32_t parent = KeSceneNodeImage::ReadU32(image, at + k_recOffParent);
        if (parent != k_noParent && parent >= r)
            return 0;
        if (!KeSceneNodeImage::CheckString(image, size, at + k_recOffName))
            return 0;
        const uint64_t variants = KeSceneNodeImage::ReadU64(image, at + k_recOffVariants);
        // A record may have no variant table; ReadImage then gives it a default Reference in every
        // variant.
        if (variants == 0 || variantCount == 0)
            continue;
        const uint64_t variantsAt = InsideOffset(image, size, variants, uint64_t(variantCount) * 8u);
        if (variantsAt == ~uint64_t(0))
            return 0;
        for (uint32_t v = 0; v < variantCount; ++v)
        {
            const uint64_t reference = KeSceneNodeImage::ReadU64(image, uint32_t(variantsAt) + v * 8u);
            if (reference == 0)
                continue;
            const uint64_t referenceAt = InsideOffset(image, size, reference, k_referenceSize);
            if (referenceAt == ~uint64_t(0))
                return 0;
            const uint32_t kind = KeSceneNodeImage::ReadU32(image, uint32_t(referenceAt) + 8u);
            if (kind > KIND_PHANTOM)
                return 0;
            if (!ResolvedClassMatches(KeSceneNodeImage::ReadU64(image, uint32_t(referenceAt)), kind,
                                      KeSceneNodeImage::ReadU32(image, uint32_t(referenceAt) + k_refOffNameHash)))
                return 0;
        }
    }
    return 1;
}

unsigned int KeSceneNodeDefEntity::ReadImage(const unsigned char* image, unsigned int size)
{
    // Validation runs before the transform reads anything, so an image with a bad record is
    // refused without touching this object. The unchecked offsets further down also depend on it.
    if (!ValidateImage(image, size) || !KeSceneNodeTransform::ReadImage(image, size))
        return 0;
    const uint32_t recordCount = KeSceneNodeImage::ReadU32(image, k_offRecordCount);
    // Forced to 0 without records, as ValidateImage has not looked at the stored count then.
    const uint32_t variantCount = recordCount ? KeSceneNodeImage::ReadU32(image, k_offVariantCount) : 0u;
    KeCoreArray<Record> records;
    KeCoreArray<Reference> references;
    // SetCount rather than GrowTo, because the loop below fills existing elements by index instead
    // of adding them.
    if ((recordCount && !records.SetCount(recordCount)) ||
        (recordCount * variantCount != 0 && !references.SetCount(recordCount * variantCount)))
        return 0;
    const uintptr_t start = reinterpret_cast<uintptr_t>(image);
    // The loaded image holds absolute addresses, so subtracting the image's start turns them back
    // into offsets for the Read functions.
    const uint32_t recordsAt = recordCount ? uint32_t(KeSceneNodeImage::ReadU64(image, k_offRecords) - start) : 0u;
    for (uint32_t r = 0; r < recordCount; ++r)
    {
        const uint32_t at = recordsAt + r * k_recordSize;
        records[r].m_local = KeSceneNodeImage::ReadMatrix(image, at + k_recOffLocal);
        records[r].m_entity = KeSceneNodeImage::ReadMatrix(image, at + k_recOffEntity);
        records[r].m_uParent = KeSceneNodeImage::ReadU32(image, at + k_recOffParent);
        KeSceneNodeImage::ReadString(image, at + k_recOffName, records[r].m_name);
        const uint64_t variants = KeSceneNodeImage::ReadU64(image, at + k_recOffVariants);
        for (uint32_t v = 0; v < variantCount; ++v)
        {
            Reference& out = references[r + v * recordCount];
            out = Reference();
            if (variants == 0)
                continue;
            const uint64_t reference = KeSceneNodeImage::ReadU64(image, uint32_t(variants - start) + v * 8u);
            if (reference == 0)
                continue;
            const uint32_t referenceAt = uint32_t(reference - start);
            out.m_pResource = reinterpret_cast<const void*>(uintptr_t(KeSceneNodeImage::ReadU64(image, referenceAt)));
            out.m_uKind = KeSceneNodeImage::ReadU32(image, referenceAt + 8u);
            out.m_uNameHash = KeSceneNodeImage::ReadU32(image, referenceAt + k_refOffNameHash);
            // A kind without a class keeps no address: nothing vouches for it.
            if (!ClassOfKind(out.m_uKind))
                out.m_pResource = nullptr;
        }
    }
    // Empty arrays are passed as null, since they have no element 0 to take the address of.
    // SetRecords checks parents and kinds again, and its result decides whether the read
    // succeeded.
    return SetRecords(recordCount ? &records[0] : nullptr, recordCount,
                      recordCount * variantCount != 0 ? &references[0] : nullptr, variantCount);
}

uint32_t KeSceneNodeDefEntity::WriteRecords(KeResourceChunkWriter& writer) const
{
    const uint32_t count = m_records.GetCount();
    writer.PutU32(k_offRecordCount, count);
    writer.PutU32(k_offVariantCount, m_uVariantCount);
    if (count == 0)
        return 1;
    // Alloc yields an offset in the chunk, which the Put calls below build on. A record's 176
    // bytes are 11 times 16, so every record in the array keeps the 16-byte alignment of the
    // first.
    const uint32_t records = writer.Alloc(count * k_recordSize, 16);
    writer.PutPointer(k_offRecords, records);
    for (uint32_t r = 0; r < count; ++r)
    {
        const uint32_t at = records + r * k_recordSize;
        for (unsigned int row = 0; row < 4; ++row)
        {
            writer.PutBytes(at + k_recOffLocal + row * 16u, &m_records[r].m_local.r[row], 16);
            writer.PutBytes(at + k_recOffEntity + row * 16u, &m_records[r].m_entity.r[row], 16);
        }
        writer.PutU32(at + k_recOffParent, m_records[r].m_uParent);
        if (!m_records[r].m_name.IsEmpty())
            writer.PutStoredString(at + k_recOffName, m_records[r].m_name.GetText());
    }
    // Without variants no table is written; ValidateImage skips the tables when the variant count
    // is 0.
    for (uint32_t r = 0; r < count && m_uVariantCount; ++r)
    {
        const uint32_t variants = writer.Alloc(m_uVariantCount * 8u, 8);
        writer.PutPointer(records + r * k_recordSize + k_recOffVariants, variants);
        for (uint32_t v = 0; v < m_uVariantCount; ++v)
        {
            // Memory is ordered by variant and the image by record, so the index jumps by count
            // for each step of v.
            const Reference& reference = m_references[r + v * count];
            const uint32_t at = writer.Alloc(k_referenceSize, 8);
            writer.PutPointer(variants + v * 8u, at);
            writer.PutU32(at + 8u, reference.m_uKind);
            writer.PutU32(at + k_refOffNameHash, reference.m_uNameHash);
            const uint32_t type = ClassOfKind(reference.m_uKind);
            // The loader finds a resource by class and name hash, so a reference lacking either
            // gets no typed reference. The address held in m_pResource is not written, as it means
            // nothing outside this process.
            if (type && reference.m_uNameHash)
                writer.PutReference(at, type, reference.m_uNameHash);
        }
    }
    return 1;
}
