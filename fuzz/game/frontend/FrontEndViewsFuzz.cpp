// The menus' 3-D views built from fuzzed entity packs: the globe (its globe,
// pins, locked pin, pinboard and pinboard lock), the stage carousel and the
// model preview with a trophy, over a headless renderer. Every view must take
// whatever definitions the pack holds, or none: built, enabled, switched
// between globe and pinboard, its markers refreshed from the save, picked at,
// turned by touches, updated and drawn, then taken down with the pack.
//
// Input: first byte 0 -> the rest is a raw ".cpu" stream. Otherwise the rest is
// a list of (u16 offset, u8 value) patches applied to a sound pack of the
// views' entities (every record name the views look for, variants with and
// without references) over the models, materials and textures they name and
// the pins' collision boxes, so that models are built, the pick rays meet pins
// and the flag and card faces are swapped; it reaches the views far more often
// than random bytes do. The sound pack's ".gpu" bytes go with either.
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "engine/ui/KeUITouch.h"
#include "fuzz/game/frontend/FrontEndFuzzWorld.h"
#include "game/frontend/FrontEndCarosel.h"
#include "game/frontend/FrontEndGlobe.h"
#include "game/frontend/FrontEndModel.h"
#include "tools/kepack/KePackCollision.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{
typedef KeSceneNodeDefEntity::Record Record;
typedef KeSceneNodeDefEntity::Reference Reference;

const char* const k_FLAG_MATERIAL = "frontend.material.flag";
const char* const k_PIN_COLLISION = "frontend.collision.pin";

// A record of an entity: its name, its parent record, where it stands in
// the entity, and what variant 0 refers to (of that kind; no name: nothing).
struct Part
{
    const char* m_name;
    uint32_t m_uParent;
    KeVector4 m_at;
    const char* m_resource;
    uint32_t m_uKind;
};

// One entity definition of a root and the parts. Variant 1 refers to an
// outside model on the first part, so both paths of a reference are in the
// pack.
void AddEntity(KeResourceChunkWriter& writer, const char* name, const char* rootModel, const std::vector<Part>& parts)
{
    std::vector<Record> records(parts.size() + 1);
    std::vector<Reference> references(records.size() * 2);
    records[0].m_name = "root";
    references[0].m_uNameHash = KeNameHashFolded(rootModel);
    for (size_t i = 0; i < parts.size(); ++i)
    {
        Record& record = records[i + 1];
        record.m_uParent = parts[i].m_uParent;
        record.m_name = parts[i].m_name;
        record.m_local = KeMatrix4::Translation(parts[i].m_at);
        record.m_entity = record.m_local;
        if (parts[i].m_resource)
        {
            references[i + 1].m_uKind = parts[i].m_uKind;
            references[i + 1].m_uNameHash = KeNameHashFolded(parts[i].m_resource);
        }
    }
    references[records.size() + 1].m_uNameHash = KeNameHashFolded("frontend.model.absent");
    writer.AllowExternalReference(KeNameHashFolded("frontend.model.absent"));
    KeCoreRefPtr<KeSceneNodeDefEntity> entity(KeCoreAllocator::New<KeSceneNodeDefEntity>());
    entity->SetRecords(records.data(), uint32_t(records.size()), references.data(), 2);
    KeSceneNodeImage::WriteChunk(writer, name, *entity, nullptr, nullptr);
}

// A 2 x 2 texture whose materials' swaps look for it by its second name.
void AddTexture(KeResourceChunkWriter& writer, const char* name, const char* secondName)
{
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    KeRenderTexture::WriteChunk(writer, name, 2, 2, KE_RENDER_TEXTURE_FORMAT_RGBA8, 1, 0, texels, sizeof(texels),
                                secondName);
}

// A material of the passes a model needs (no shaders: its draws do nothing)
// with the texture in its first slot.
void AddMaterial(KeResourceChunkWriter& writer, const char* name, const char* secondName, const char* texture)
{
    KeRenderMaterial::ChunkDesc desc;
    desc.m_pName = name;
    desc.m_pSecondName = secondName;
    desc.m_textureHashes[0] = KeNameHashFolded(texture);
    desc.m_passes.resize(34);
    KeRenderMaterial::WriteChunk(writer, desc);
}

// A unit square, one segment per material, its bounds a box of the half size.
void AddModel(KeResourceChunkWriter& writer, const char* name, float half, const std::vector<std::string>& materials)
{
    KeModelResourceModel::ChunkDesc model;
    model.m_pName = name;
    model.m_boundsHalfExtents = KeVector4(half, half, half, 0.0f);
    model.m_vertexStride = 12;
    const float corners[12] = {-half, -half, 0, half, -half, 0, -half, half, 0, half, half, 0};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(corners);
    model.m_vertices.assign(bytes, bytes + sizeof(corners));
    model.m_indices = {0, 1, 2, 2, 1, 3};
    for (const std::string& material : materials)
    {
        KeModelResourceModel::ChunkDesc::Segment segment;
        segment.m_boundingSphere = KeVector4(0.0f, 0.0f, 0.0f, half * 1.5f);
        segment.m_triangleCount = 2;
        segment.m_vertexCount = 4;
        model.m_segments.push_back(segment);
        model.m_segments.back().m_materialIndex = uint32_t(model.m_materialHashes.size());
        model.m_materialHashes.push_back(KeNameHashFolded(material.c_str()));
    }
    KeModelResourceModel::WriteChunk(writer, model);
}

// The views' pack: every record name the views look for; models whose
// materials carry the textures the views swap (the flag on pins and pinboard,
// the stage cards on the carousel's faces); pins whose collision boxes the
// pick rays meet.
std::vector<uint8_t> BuildSoundPack(std::vector<uint8_t>& outGpu)
{
    KeResourceChunkWriter writer;
    AddTexture(writer, "frontend.texture.flag", FrontEndGlobe::k_FLAG_TEXTURE);
    AddTexture(writer, "frontend.texture.card", "stage_card");
    AddTexture(writer, "database.texture.flag_a", "flag_a");
    AddMaterial(writer, k_FLAG_MATERIAL, "board", "frontend.texture.flag");
    // The carousel's faces are found by their materials' second names.
    const std::vector<std::string> faces = {"card1", "card2", "card3", "card4", "card5", "card6"};
    std::vector<std::string> cards;
    for (const std::string& face : faces)
    {
        cards.push_back("frontend.material." + face);
        AddMaterial(writer, cards.back().c_str(), face.c_str(), "frontend.texture.card");
    }
    AddModel(writer, "frontend.model.globe", 1.0f, {k_FLAG_MATERIAL});
    AddModel(writer, "frontend.model.pin", 0.1f, {k_FLAG_MATERIAL});
    AddModel(writer, "frontend.model.carousel", 2.0f, cards);
    std::string error;
    KePackCollision::WriteBoxChunk(writer, k_PIN_COLLISION, KeVector4(0.3f, 0.3f, 0.3f, 0.0f), 0, error);
    const uint32_t collision = KeSceneNodeDefEntity::KIND_COLLISION;
    AddEntity(writer, FrontEndGlobe::k_GLOBE_MODEL, "frontend.model.globe",
              {{"globe_loc_a", 0, {0.0f, 0.0f, -1.0f, 1.0f}, nullptr, 0},
               {"globe_loc_b", 0, {1.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0},
               {"globe_loc_c", 0, {0.0f, 0.7f, 0.7f, 1.0f}, nullptr, 0}});
    std::vector<Part> pin = {{"ke_collision_collision", 0, {0.0f, 0.0f, 0.0f, 1.0f}, k_PIN_COLLISION, collision}};
    for (const char* marker : {"ke_model_new", "ke_model_progress", "ke_model_trophy1", "ke_model_trophy2",
                               "ke_model_trophy3", "ke_model_flag"})
        pin.push_back({marker, 0, {0.0f, 0.1f, 0.0f, 1.0f}, "frontend.model.pin", 0});
    AddEntity(writer, FrontEndGlobe::k_PIN_MODEL, "frontend.model.pin", pin);
    AddEntity(writer, FrontEndGlobe::k_LOCKED_PIN_MODEL, "frontend.model.pin", {pin[0]});
    AddEntity(writer, FrontEndGlobe::k_PINBOARD_MODEL, "frontend.model.globe",
              {{"cross_d", 0, {-0.5f, 0.0f, 0.0f, 1.0f}, "frontend.model.pin", 0},
               {"ke_collision_box_rc1", 1, {0.0f, 0.0f, 0.0f, 1.0f}, k_PIN_COLLISION, collision},
               {"ke_model_new", 1, {0.0f, 0.1f, 0.0f, 1.0f}, "frontend.model.pin", 0},
               {"skill_e", 0, {0.5f, 0.0f, 0.0f, 1.0f}, "frontend.model.pin", 0},
               {"ke_collision_box_rc1", 4, {0.0f, 0.0f, 0.0f, 1.0f}, k_PIN_COLLISION, collision},
               {"ke_model_rallycross", 0, {0.0f, 0.5f, 0.0f, 1.0f}, "frontend.model.pin", 0}});
    AddEntity(writer, FrontEndGlobe::k_PINBOARD_LOCK_MODEL, "frontend.model.pin",
              {{"lock", 0, {0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0}});
    std::vector<Part> ring;
    for (size_t i = 0; i < faces.size(); ++i)
        ring.push_back({faces[i].c_str(), 0, {float(i) - 2.5f, 0.0f, 0.0f, 1.0f}, nullptr, 0});
    AddEntity(writer, "0x05C1728B", "frontend.model.carousel", ring);
    AddEntity(writer, "frontend.entity.trophy_gold", "frontend.model.pin",
              {{"cup", 0, {0.0f, 0.2f, 0.0f, 1.0f}, "frontend.model.pin", 0}});
    // The stage cards draw into pictures of their own only with a layout.
    KeUIResourceLayout::SourceNode card;
    card.m_type = "canvas";
    card.m_name = "stage_card";
    card.m_fWidth = 256.0f;
    card.m_fHeight = 256.0f;
    KeUIResourceLayout::WriteChunk(writer, "database.frontend.ui.layout.stage_card", card, error);
    outGpu = writer.GetGpu();
    return writer.GetCpu();
}

// A held touch that moved by (dx, dy) of the screen since its last report.
void HoldTouch(float dx, float dy)
{
    g_pKeUIManager->m_touches.RemoveAll();
    KeUITouch touch;
    touch.m_uType = KeUITouch::eType_Held;
    touch.m_fPrevX = touch.m_fPrevY = 0.5f;
    touch.m_fX = 0.5f + dx;
    touch.m_fY = 0.5f + dy;
    g_pKeUIManager->m_touches.Add(touch);
}

void UseGlobe(uint8_t choice)
{
    FrontEndGlobe globe;
    globe.Create(64, 64);
    globe.SetEnabled(1);
    const unsigned int rallies = g_pTrackDatabase->GetNumRallies();
    for (unsigned int pinboard = 0; pinboard < 2; ++pinboard)
    {
        globe.SetType(1, pinboard);
        globe.InitCamera(choice % rallies);
        globe.UpdateCoins();
        globe.BlendCameraToRally((choice / 7) % rallies, 0.5f, 0.1f);
        for (unsigned int i = 0; i < globe.GetNumViewportSpaceItems(); ++i)
            (void)globe.GetLocation(i);
        globe.StartGlobeTouch();
        HoldTouch(0.05f * float(choice % 5), -0.03f);
        globe.Update(1.0f / 60.0f);
        globe.StopGlobeTouch();
        g_pKeUIManager->m_touches.RemoveAll();
        for (int i = 0; i < 3; ++i)
        {
            globe.Update(0.25f);
            FrontEndFuzz::Frame();
        }
        for (float x : {0.5f, 0.25f, 0.75f})
            (void)globe.GetRallyRayCast(KeVector4(x, 0.5f, 0.0f, 0.0f), choice & 1 ? 0u : FrontEndGlobe::k_NONE);
    }
    globe.Reset();
    globe.SetEnabled(0);
    FrontEndFuzz::Frame();
}

void UseCarousel(uint8_t choice)
{
    FrontEndCarosel carousel;
    carousel.Create(64, 32);
    carousel.SetEnabled(1);
    carousel.InitCamera(choice % 7);
    carousel.GenerateTextures(choice % 7);
    carousel.StartTouch();
    HoldTouch(0.1f * float(choice % 9) - 0.4f, 0.0f);
    carousel.Update(1.0f / 60.0f);
    g_pKeUIManager->m_touches.RemoveAll();
    carousel.StopTouch();
    for (int i = 0; i < 3; ++i)
    {
        carousel.Update(0.2f);
        FrontEndFuzz::Frame();
    }
    carousel.SetEnabled(0);
    FrontEndFuzz::Frame();
}

void UseModel(uint8_t choice)
{
    KeCoreRefPtr<KeSceneNodeBase> def =
        KeSceneNodeImage::FindDefinition(g_pKeResourceManager->GetDatabase(), "frontend.entity.trophy_gold");
    KeSceneNodeDefEntity* entity =
        def && def->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI) ? static_cast<KeSceneNodeDefEntity*>(def.Get()) : nullptr;
    FrontEndModel model;
    model.Create(40 + choice, 30, entity, choice & 1, 0.0f);
    model.InitCamera(entity, -45.0f, 0.0f, 0.25f, 1.0f + 0.01f * float(choice % 4));
    model.SetEnabled(1);
    for (int i = 0; i < 3; ++i)
    {
        model.Update(0.25f);
        FrontEndFuzz::Frame();
    }
    model.SetEnabled(0);
    FrontEndFuzz::Frame();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20) || !FrontEndFuzz::OpenWorld("fuzz_frontend_views"))
        return 0;
    static std::vector<uint8_t> gpu;
    static const std::vector<uint8_t> sound = BuildSoundPack(gpu);
    std::vector<uint8_t> bytes;
    if (data[0] == 0)
        bytes.assign(data + 1, data + size);
    else
    {
        bytes = sound;
        for (size_t i = 1; i + 3 <= size; i += 3)
        {
            const uint32_t offset = uint32_t(data[i]) | (uint32_t(data[i + 1]) << 8);
            if (offset < bytes.size())
                bytes[offset] = data[i + 2];
        }
    }
    if (bytes.empty())
        return 0;
    const uint8_t choice = data[size - 1];
    {
        TrackFuzz::Pack pack(bytes.data(), bytes.size(), gpu.data(), gpu.size());
        UseGlobe(choice);
        UseCarousel(choice);
        UseModel(choice);
        // The views let go of their windows at the scene's next update, and
        // the models in them hold the pack's textures until then.
        FrontEndFuzz::Frame();
    }
    return 0;
}
