#pragma once

#include "engine/core/KeAABB.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"
#include "engine/scene/KeSceneNodeTransform.h"
#include "engine/scene/KeSceneRTTI.h"

#include <cstdint>

class KeCollisionResource;
class KeModelResourceModel;
class KeRenderMaterial;
class KeResourceChunkWriter;

// The definition of an entity: a small hierarchy of records, each holding per
// variant one resource (a model, a backdrop model or a collision object, rigid
// body or phantom description) with its local and entity-space matrices.
// Instancing it makes a KeSceneNodeEntity with one placement.
//
// Image in a pack: the transform's 432 bytes, then u32 record count (432), u32
// variant count (436) and a pointer (440) to the record array, 448 bytes in all.
// A record is 176 bytes: local matrix (0), entity-space matrix (64), its node
// name as a stored string (128; null for an unnamed record), u32 parent
// record (152; 0xFFFFFFFF for the entity itself) and a pointer (160) to an array
// of variant-count pointers to references {resource pointer, u32 kind}. The
// resource pointer is a typed reference that the pack loader resolves: to a
// "KeModelResourceModel" for kinds 0 and 1, to a "KeCollisionResource" for kinds
// 3 to 5; the reference's bytes 12 to 15 hold the resource's name hash.
// ValidateImage refuses an image whose arrays leave the chunk, whose parents do
// not precede their records, whose kinds are above 5 or whose resource address is
// not the object of that name and of the class its kind needs, registered in a
// database the scene's handlers are installed on; ReadImage copies
// everything into this object, so nothing later reads the pack's bytes again.
//
// Resources are borrowed (models count themselves, pack models never free);
// their packs must outlive the definition. Game thread, or wherever packs are
// registered; read-only afterwards and then shared by both threads.
class KeSceneNodeDefEntity : public KeSceneNodeTransform
{
public:
    enum eKind : uint32_t
    {
        KIND_MODEL = 0,
        KIND_BACKDROP = 1,
        KIND_COLLISION = 3,
        KIND_RIGID_BODY = 4,
        KIND_PHANTOM = 5,
    };
    static constexpr uint32_t k_noParent = 0xFFFFFFFFu;
    static constexpr uint32_t k_offRecordCount = 432;
    static constexpr uint32_t k_offVariantCount = 436;
    static constexpr uint32_t k_offRecords = 440;
    static constexpr uint32_t k_imageSize = 448;
    static constexpr uint32_t k_recordSize = 176;
    static constexpr uint32_t k_recOffLocal = 0;
    static constexpr uint32_t k_recOffEntity = 64;
    static constexpr uint32_t k_recOffName = 128;
    static constexpr uint32_t k_recOffParent = 152;
    static constexpr uint32_t k_recOffVariants = 160;
    static constexpr uint32_t k_referenceSize = 16;
    // The reference's last four bytes carry the referenced name hash, so the
    // loader can prove the resolved address (see ValidateImage).
    static constexpr uint32_t k_refOffNameHash = 12;
    // Most (record, variant) slots a loaded definition may have: one model
    // instance slot each is made per entity, so a hostile count must not choose it.
    static constexpr uint32_t k_maxSlots = 65536;

    // One resource of one record in one variant. m_pResource is a
    // KeModelResourceModel for kinds 0 and 1 and a KeCollisionResource for 3 to 5;
    // m_uNameHash is what a written image names (pack writers only).
    struct Reference
    {
        const void* m_pResource = nullptr;
        uint32_t m_uKind = 0;
        uint32_t m_uNameHash = 0;
    };

    struct Record
    {
        KeMatrix4 m_local;
        KeMatrix4 m_entity;
        uint32_t m_uParent = k_noParent;
        KeStringT<char> m_name; // game code finds reference points and moving parts by it
    };

    KeSceneNodeDefEntity();
    // As the ordinary constructor (no records); used by the type factory.
    explicit KeSceneNodeDefEntity(const KeSceneRTTIInit&);
    ~KeSceneNodeDefEntity() override;

    // A new KeSceneNodeEntity built from this definition (and its children).
    KeCoreRefPtr<KeSceneNodeBase> Instance(const char* name, KeSceneNodeBase* parent) override;
    // Gives the entity its first placement, then the transform's data.
    void InstanceData(KeSceneNodeBase* node) override;

    static unsigned int ValidateImage(const unsigned char* image, unsigned int size);
    unsigned int ReadImage(const unsigned char* image, unsigned int size) override;
    // Appends the entity fields and the record arrays to an open chunk whose first
    // 448 bytes are laid out (KeSceneNodeImage::WriteChunk calls it). Returns 0
    // when a reference kind has no class to name.
    uint32_t WriteRecords(KeResourceChunkWriter& writer) const;

    // Replaces the records (run-time definitions and pack writers). references
    // holds recordCount x variantCount entries, index record + variant x
    // recordCount. Returns 0 (nothing changed) for a parent that does not precede
    // its record, a kind above 5, too many slots or an allocation failure.
    uint32_t SetRecords(const Record* records, uint32_t recordCount, const Reference* references,
                        uint32_t variantCount);

    uint32_t GetRecordCount() const { return m_records.GetCount(); }
    uint32_t GetVariantCount() const { return m_uVariantCount; }
    const Record& GetRecord(uint32_t index) const { return m_records[index]; }
    // Index of the first record named exactly name; 0xFFFFFFFF when none is.
    uint32_t FindRecord(const char* name) const;
    // The reference of a record in a variant (an empty one out of range).
    const Reference& GetReference(uint32_t record, uint32_t variant) const;
    // The model of a record in a variant for kinds 0 and 1, else null.
    KeModelResourceModel* GetModel(uint32_t record, uint32_t variant) const;

    // Entity-space box of one record's variant-0 model; zero vectors when the
    // index is out of range or the record has no model there.
    void GetMinMax(KeVector4& outMin, KeVector4& outMax, uint32_t record) const;
    // Union of GetMinMax over the records with a model; the empty box without one.
    void GetLocalAABB(KeAABB_MinMax& outBox) const;
    // Appends every material of every referenced model, variant-major, records in
    // order, each model's materials in its order.
    void GetAllOriginalMaterials(KeCoreArray<KeCoreRefPtr<KeRenderMaterial>>& ioMaterials) const;

    // The empty box: min at +3.4028235e37, max at its negation (w 0).
    static KeAABB_MinMax EmptyBox();
    // A model-space box (centre, half extents) placed by matrix m.
    static void TransformBox(const KeVector4& centre, const KeVector4& half, const KeMatrix4& m, KeVector4& outMin,
                             KeVector4& outMax);

    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    static KeSceneRTTI ms_RTTI;

private:
    KeCoreArray<Record> m_records;
    KeCoreArray<Reference> m_references;
    uint32_t m_uVariantCount;
};

void* new_KeSceneNodeDefEntity();
