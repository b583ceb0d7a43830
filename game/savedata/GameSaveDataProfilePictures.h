#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderTexture.h"
#include "game/savedata/ProfileId.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class GameSaveDataChunk;
class KeRenderContext;
class KeSaveDataChunkBuilder;
struct KeSocialProfilePicture;

// The pictures of the people whose pictures the profile lists asked for: the
// pixels the online services delivered, kept as ETC1 (4 bits a pixel), the
// texture built from them on the render thread, and the UI dynamic-texture id
// under which menus and the HUD show them. Owned by the profile lists, which
// create the entries; saved beside them so pictures need not be fetched again.
//
// Threads: Insert, save and restore on the game thread; delivered pictures on
// any thread; textures are built by the RenderThread functions. g_picMutex
// (GetMutex) guards every store and picture; lock order: the profiles mutex,
// then g_picMutex, then the render task queue and the UI's mutex.
class GameSaveDataProfilePictures
{
public:
    static constexpr uint32_t k_TYPE_ID = 0x3F67571Eu;  // "ProfilePicturesChunk", also its name
    static constexpr uint32_t k_ENTRY_SIZE = 40;
    static constexpr uint32_t k_MY_TEXTURE_ID = 0x907FCBFAu;
    static constexpr uint32_t k_FORMAT_RGBA = 1;
    static constexpr uint32_t k_FORMAT_ETC1 = 17;
    // Larger deliveries are dropped: a picture is shown at 64 x 64.
    static constexpr uint32_t k_MAX_SIDE = 2048;

    struct InternalPicture
    {
        uint32_t m_uWidth = 0;
        uint32_t m_uHeight = 0;
        std::vector<uint8_t> m_data;  // ETC1 blocks or 4 bytes a pixel
        uint32_t m_uFormat = 0;       // 17, 1, or 0 before data arrives
        uint32_t m_uTextureId = 0;
        ProfileId m_owner;
        uint32_t m_uTextureBuilt = 0;  // a texture was published from the current data
        KeCoreRefPtr<KeRenderTexture> m_texture;  // the GPU texture, while the render manager is open
    };

    // Registers with the managed-resource registry (level 1) when it is open.
    GameSaveDataProfilePictures();
    // Unregisters, runs the queued render tasks (they point at this store),
    // then removes every picture's texture from the UI.
    ~GameSaveDataProfilePictures();

    // The picture of the id, created when missing; the first insert decides
    // the texture id (own: the local player's id). Game thread.
    InternalPicture* Insert(const ProfileId& id, uint32_t own);
    // The caller holds GetMutex().
    InternalPicture* GetPicture(const ProfileId& id) const;
    // Any thread: stores a delivered picture for an inserted id and queues its texture.
    void ThreadUpdateProfilePictureData(const ProfileId& id, const KeSocialProfilePicture& picture);

    void RenderThreadCreateTexture(const ProfileId& id);
    void RenderThreadInternalCreateTexture(InternalPicture& picture);
    void RenderThreadLoadData();
    // Builds the picture's GPU texture from RGBA rows (the render manager is open).
    void RenderThreadUpload(InternalPicture& picture, const std::vector<uint8_t>& rgba);
    // The graphics context came back: every texture is built again.
    static void RenderThreadRestoreManagedResource(KeRenderContext& context, void* store);
    void RenderThreadRestoreAll();
    // The data is kept; nothing to release.
    static void RenderThreadReleaseManagedResource(KeRenderContext&, void*) {}

    void StoreChunks(KeSaveDataChunkBuilder& builder) const;
    // Entries whose owner has a picture take their data; entries without an
    // owner, or whose format or size is wrong, are dropped. false (nothing
    // changed) when the chunk is refused.
    bool RestoreChunks(uint16_t version, GameSaveDataChunk& chunk);

    uint32_t GetCount() const;
    // Store order (by key; newest first among equal keys). The caller holds GetMutex().
    const InternalPicture& GetAt(uint32_t i) const { return *m_pictures[i].second; }

    static std::recursive_mutex& GetMutex();

private:
    uint32_t m_uRegistered;  // entered in the managed-resource registry
    // Non-zero while the store lives; queued texture builds share it and are
    // dropped once the store is gone (read and written under GetMutex()).
    std::shared_ptr<uint32_t> m_pAlive;
    // Sorted by the hash of the owner's id text; a new entry goes in front of equal keys.
    std::vector<std::pair<uint32_t, std::unique_ptr<InternalPicture>>> m_pictures;
};
