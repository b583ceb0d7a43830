/*
 * Keeps a picture per profile, compresses downloaded pixels to ETC1 where it can, and turns the
 * stored bytes into textures the menus draw by id. Insert makes the pictures; a download or a
 * restored chunk fills those that exist already. Neither builds a texture itself: both queue a
 * render task that builds from the stored bytes under the picture mutex. The bytes stay after the
 * build, so the textures can be made again for a restored render context and the chunk can be
 * written.
 */
#include "game/savedata/GameSaveDataProfilePictures.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeNameHash.h"
#include "engine/online/KeSocialProfilePicture.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTextureCompressETC1.h"
#include "engine/ui/KeUIManager.h"
#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataServices.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace
{
// g_picMutex: one lock for every store, built before main like the other
// statics of this file.
std::recursive_mutex g_picMutex;

using Entry = std::pair<uint32_t, std::unique_ptr<GameSaveDataProfilePictures::InternalPicture>>;

// Compares the hash alone, as lower_bound needs. Entries with equal hashes lie side by side, and
// GetPicture tells them apart by owner.
bool KeyLess(const Entry& e, uint32_t key)
{
    return e.first < key;
}

// "ProfilePicture" and the decimal index: the name of the texture of the
// index-th picture a store made. A load makes a picture per friend, and a
// formatted print cost more than the rest of the picture.
struct TextureName
{
    explicit TextureName(uint32_t index)
    {
        static const char k_PREFIX[] = "ProfilePicture";
        // The prefix goes in without its terminator, the digits follow directly, and the zero
        // lands where to_chars stopped: index 12 gives "ProfilePicture12".
        std::memcpy(m_text, k_PREFIX, sizeof(k_PREFIX) - 1);
        *std::to_chars(m_text + sizeof(k_PREFIX) - 1, m_text + sizeof(m_text) - 1, index).ptr = 0;
    }
    // Room for 14 letters, up to 10 digits of a 32-bit index and the terminator, 25 bytes in the
    // longest case.
    char m_text[32];
};

// Whether bytes of size are a whole picture of that format and size.
bool SizeMatchesFormat(uint32_t format, uint32_t width, uint32_t height, uint64_t size)
{
    // Without the test for zero sides, an empty picture would match a size of 0.
    if (width == 0 || height == 0 || width > GameSaveDataProfilePictures::k_MAX_SIDE ||
        height > GameSaveDataProfilePictures::k_MAX_SIDE)
        return false;
    // ETC1 packs 4 by 4 pixels into 8 bytes, half a byte per pixel, so both sides must be
    // multiples of 4. A picture of 64 by 64 takes 2048 bytes, against 16384 as RGBA.
    if (format == GameSaveDataProfilePictures::k_FORMAT_ETC1)
        return width % 4 == 0 && height % 4 == 0 && size == uint64_t(width) * height / 2;
    if (format == GameSaveDataProfilePictures::k_FORMAT_RGBA)
        return size == uint64_t(width) * height * 4;
    return false;
}
}  // namespace

std::recursive_mutex& GameSaveDataProfilePictures::GetMutex()
{
    return g_picMutex;
}

// m_pAlive is shared with the queued render tasks, so the flag outlives the store. m_uRegistered
// stays 0 when there is no resource manager, and the destructor then has nothing to unregister.
GameSaveDataProfilePictures::GameSaveDataProfilePictures() : m_uRegistered(0), m_pAlive(std::make_shared<uint32_t>(1))
{
    KeCoreMutexLock lock(KeRenderManagedResource::ms_safeMutex);
    if (g_pKeRenderManagedResource)
        m_uRegistered = g_pKeRenderManagedResource->RegisterResource(this, 1);
}

// Unregisters first, then clears the alive flag and takes the textures down. The inner scope
// releases the resource mutex before the picture mutex is taken, so the destructor does not hold
// both.
GameSaveDataProfilePictures::~GameSaveDataProfilePictures()
{
    {
        KeCoreMutexLock lock(KeRenderManagedResource::ms_safeMutex);
        if (m_uRegistered && g_pKeRenderManagedResource)
            g_pKeRenderManagedResource->UnregisterResource(this, 1);
    }
    // Texture builds still queued would only make pictures nobody shows (a
    // load replaces the whole tree): they find the store gone and do nothing.
    // A build running on the render thread holds the picture mutex, so it
    // ends before the store goes.
    GameSaveDataServices& services = GameSaveDataServices::Get();
    std::lock_guard<std::recursive_mutex> lock(g_picMutex);
    *m_pAlive = 0;
    for (const Entry& entry : m_pictures)
    {
        if (!entry.second->m_uTextureBuilt)
            continue;
        services.RemoveDynamicTexture(entry.second->m_uTextureId);
        // Another store (the tree a load replaces) may have put its own
        // texture under the same id since: only ours is taken away.
        if (!g_pKeUIManager || !entry.second->m_texture)
            continue;
        const KeUIManager::TextureEntry* shown = g_pKeUIManager->GetTexture(entry.second->m_uTextureId);
        if (shown && shown->m_texture == entry.second->m_texture)
            g_pKeUIManager->RemoveDynamicTexture(entry.second->m_uTextureId);
    }
    m_pictures.clear();
}

// The pictures are separate heap objects, so a returned pointer survives later inserts that move
// the entries. The lock here ends with the call; a caller that reads or changes the picture while
// other threads run must hold the mutex itself, which is recursive for that reason.
GameSaveDataProfilePictures::InternalPicture* GameSaveDataProfilePictures::GetPicture(const ProfileId& id) const
{
    std::lock_guard<std::recursive_mutex> lock(g_picMutex);
    const uint32_t key = id.m_id.GetHash();
    auto it = std::lower_bound(m_pictures.begin(), m_pictures.end(), key, KeyLess);
    for (; it != m_pictures.end() && it->first == key; ++it)
    {
        if (it->second->m_owner == id)
            return it->second.get();
    }
    return nullptr;
}

// For an id already in the store this returns the existing picture and own has no effect. A new
// picture has no pixels until a download or RestoreChunks brings them.
GameSaveDataProfilePictures::InternalPicture* GameSaveDataProfilePictures::Insert(const ProfileId& id, uint32_t own)
{
    if (InternalPicture* found = GetPicture(id))
        return found;
    std::unique_ptr<InternalPicture> picture(new InternalPicture());
    picture->m_owner = id;
    std::lock_guard<std::recursive_mutex> lock(g_picMutex);
    // The player's own picture has a fixed texture id. The others hash a name numbered by the
    // current count, so the fourth picture in the store is "ProfilePicture3"; distinct names
    // depend on the count not shrinking.
    if (own)
        picture->m_uTextureId = k_MY_TEXTURE_ID;
    else
        picture->m_uTextureId = KeNameHash(TextureName(uint32_t(m_pictures.size())).m_text);
    const uint32_t key = id.m_id.GetHash();
    auto it = std::lower_bound(m_pictures.begin(), m_pictures.end(), key, KeyLess);
    // Taken before the move below, which leaves the unique_ptr empty.
    InternalPicture* result = picture.get();
    m_pictures.insert(it, Entry(key, std::move(picture)));
    return result;
}

// Does nothing for an id that Insert has not made. Otherwise it replaces the stored pixels,
// compressed if possible, and queues the texture build.
void GameSaveDataProfilePictures::ThreadUpdateProfilePictureData(const ProfileId& id,
                                                                 const KeSocialProfilePicture& delivered)
{
    std::lock_guard<std::recursive_mutex> lock(g_picMutex);
    InternalPicture* picture = GetPicture(id);
    if (!picture)
        return;
    const uint32_t w = delivered.m_uWidth;
    const uint32_t h = delivered.m_uHeight;
    const uint64_t size = delivered.m_pixels.size();
    // A short delivery would have its rows read past the end; a huge one is
    // no profile picture. Either is dropped and the stored picture kept.
    if (size != 0 && (w == 0 || h == 0 || w > k_MAX_SIDE || h > k_MAX_SIDE || size < uint64_t(w) * h * 4))
        return;
    // ETC1 works in blocks of 4 by 4, so the sides are rounded down: 50 by 50 is cropped to 48 by
    // 48. A side of 3 becomes 0, and such a picture is kept as RGBA below.
    const uint32_t w4 = w & ~3u;
    const uint32_t h4 = h & ~3u;
    bool compressed = false;
    if (size != 0 && w4 != 0 && h4 != 0)
    {
        std::vector<uint8_t> image(size_t(w4) * h4 * 4);
        // Copied row by row because the source keeps its full width: at 50 pixels the rows lie 200
        // bytes apart, and 192 bytes of each are kept.
        for (uint32_t y = 0; y < h4; ++y)
            std::memcpy(&image[size_t(y) * w4 * 4], &delivered.m_pixels[size_t(y) * w * 4], size_t(w4) * 4);
        unsigned int levels = 1;
        KeCoreArray<unsigned char> blocks;
        if (KeRenderTextureCompressETC1::Compress(image.data(), 4, w4, h4, 1, levels, blocks, 1) &&
            blocks.GetCount() != 0)
        {
            picture->m_data.assign(blocks.GetData(), blocks.GetData() + blocks.GetCount());
            picture->m_uFormat = k_FORMAT_ETC1;
            picture->m_uWidth = w4;
            picture->m_uHeight = h4;
            compressed = true;
        }
    }
    // Reached when the picture is too small for a block, when compression gave nothing, or when
    // the delivery is empty. The uncropped size is kept, and bytes beyond w * h * 4 are cut off,
    // because SizeMatchesFormat asks for the exact size.
    if (!compressed)
    {
        const size_t keep = size == 0 ? 0 : size_t(w) * h * 4;
        picture->m_data.assign(delivered.m_pixels.begin(), delivered.m_pixels.begin() + keep);
        picture->m_uFormat = k_FORMAT_RGBA;
        picture->m_uWidth = w;
        picture->m_uHeight = h;
    }
    // An empty delivery has cleared the stored data by now. No build is queued, and a texture
    // built earlier stays in place.
    if (picture->m_data.empty())
        return;
    const std::shared_ptr<uint32_t> alive = m_pAlive;
    // The store may be gone when the task runs, so the task holds its own share of the flag and
    // tests it under the mutex before touching a member. It finds the picture again by id rather
    // than keeping a pointer to it.
    GameSaveDataServices::Get().QueueRenderTask([this, id, alive]() {
        std::lock_guard<std::recursive_mutex> lock(g_picMutex);
        if (*alive)
            RenderThreadCreateTexture(id);
    });
}

void GameSaveDataProfilePictures::RenderThreadCreateTexture(const ProfileId& id)
{
    std::lock_guard<std::recursive_mutex> lock(g_picMutex);
    if (InternalPicture* picture = GetPicture(id))
        RenderThreadInternalCreateTexture(*picture);
}

// The caller must hold g_picMutex. A failed check returns before anything is registered, so a
// texture from an earlier build stays in use.
void GameSaveDataProfilePictures::RenderThreadInternalCreateTexture(InternalPicture& picture)
{
    if (picture.m_data.empty() || uint64_t(picture.m_uWidth) * picture.m_uHeight == 0)
        return;
    if (!SizeMatchesFormat(picture.m_uFormat, picture.m_uWidth, picture.m_uHeight, picture.m_data.size()))
        return;
    GameSaveDataServices::Texture texture;
    texture.m_uWidth = picture.m_uWidth;
    texture.m_uHeight = picture.m_uHeight;
    texture.m_rgba.resize(size_t(picture.m_uWidth) * picture.m_uHeight * 4);
    // This platform cannot upload ETC1: the blocks are decoded into a
    // temporary RGBA image while the texture is built.
    if (picture.m_uFormat == k_FORMAT_ETC1)
    {
        std::vector<uint8_t> decoded(texture.m_rgba.size());
        if (!KeRenderTextureCompressETC1::Decompress(picture.m_data.data(), decoded.data(), picture.m_uWidth,
                                                     picture.m_uHeight, 1, 1, 1))
            return;
        texture.m_rgba.swap(decoded);
    }
    else
        std::memcpy(texture.m_rgba.data(), picture.m_data.data(), texture.m_rgba.size());
    // Delivered pixels are R G B A; the texture takes them with red and blue exchanged.
    for (size_t i = 0; i + 3 < texture.m_rgba.size(); i += 4)
        std::swap(texture.m_rgba[i], texture.m_rgba[i + 2]);
    // Without a render manager the upload is skipped, but the services still receive the pixels
    // and the picture counts as built.
    if (g_pRenderManager)
        RenderThreadUpload(picture, texture.m_rgba);
    GameSaveDataServices::Get().AddDynamicTexture(picture.m_uTextureId, texture);
    // The destructor takes down textures just for pictures that carry this flag.
    picture.m_uTextureBuilt = 1;
}

void GameSaveDataProfilePictures::RenderThreadUpload(InternalPicture& picture, const std::vector<uint8_t>& rgba)
{
    KeRenderContext& context = g_pRenderManager->GetContext();
    KeCoreRefPtr<KeRenderTexture> texture(KeCoreAllocator::New<KeRenderTexture>());
    KeRenderTextureCreationParams params;
    params.m_width = uint16_t(picture.m_uWidth);
    params.m_height = uint16_t(picture.m_uHeight);
    params.m_format = KeRenderTextureCreationParams::MakeFormatWord(KE_RENDER_TEXTURE_FORMAT_RGBA8, 1);
    texture->RenderThreadCreate(context, &params);
    KeRenderTextureLock lock;
    texture->RenderThreadLock(context, 0, 0, lock);
    if (!lock.m_pData)
        return;
    // A row in the locked memory can be longer than the picture's: 50 pixels take 200 bytes, and
    // with a pitch of 256 the rows start at 0, 256 and 512. Copying the shorter of the two keeps a
    // row from running into the next.
    const size_t row = size_t(picture.m_uWidth) * 4;
    for (uint32_t y = 0; y < picture.m_uHeight; ++y)
        std::memcpy(lock.m_pData + size_t(y) * lock.m_pitch, &rgba[y * row], row < lock.m_pitch ? row : lock.m_pitch);
    texture->RenderThreadUnlock(context, 0, 0, lock);
    // This reference keeps the texture alive and lets the destructor recognise it among those the
    // UI shows.
    picture.m_texture = texture;
    // The menus draw profile pictures by texture id: a rebuilt picture (a new
    // download, a restored context) replaces the texture under the same id.
    if (g_pKeUIManager)
        g_pKeUIManager->AddDynamicTexture(picture.m_uTextureId, texture);
}

void GameSaveDataProfilePictures::RenderThreadLoadData()
{
    std::lock_guard<std::recursive_mutex> lock(g_picMutex);
    for (Entry& entry : m_pictures)
        RenderThreadInternalCreateTexture(*entry.second);
}

// The void pointer must be the store itself, the this that the constructor passed to
// RegisterResource.
void GameSaveDataProfilePictures::RenderThreadRestoreManagedResource(KeRenderContext&, void* store)
{
    static_cast<GameSaveDataProfilePictures*>(store)->RenderThreadRestoreAll();
}

// Locks again in RenderThreadCreateTexture and once more in GetPicture, which works because the
// mutex is recursive.
void GameSaveDataProfilePictures::RenderThreadRestoreAll()
{
    std::lock_guard<std::recursive_mutex> lock(g_picMutex);
    for (Entry& entry : m_pictures)
    {
        if (!entry.second->m_data.empty())
            RenderThreadCreateTexture(entry.second->m_owner);
    }
}

uint32_t GameSaveDataProfilePictures::GetCount() const
{
    std::lock_guard<std::recursive_mutex> lock(g_picMutex);
    return uint32_t(m_pictures.size());
}

// Writes a 16-byte head (entry pointer, count, zero), then entries of 40 bytes, then the id texts
// and pixel data they point to. The labels are built from the index, so both loops must walk the
// same unchanged vector under the one lock. Texture ids are not written.
void GameSaveDataProfilePictures::StoreChunks(KeSaveDataChunkBuilder& builder) const
{
    std::lock_guard<std::recursive_mutex> lock(g_picMutex);
    builder.BeginChunk(k_TYPE_ID, k_TYPE_ID);
    if (m_pictures.empty())
        builder.AddCpuNullPointer();
    else
        builder.PointerTo("entries");
    builder.AddCpu4(uint32_t(m_pictures.size()));
    builder.AddCpu4(0);
    if (!m_pictures.empty())
    {
        builder.AlignCpu(16);
        builder.MarkCpu("entries");
    }
    for (uint32_t i = 0; i < m_pictures.size(); ++i)
    {
        const InternalPicture& p = *m_pictures[i].second;
        builder.PointerTo("id%u", i);
        // A picture without pixels still gets an entry, with a null data pointer and format 0, and
        // RestoreChunks passes over it.
        if (p.m_data.empty())
            builder.AddCpuNullPointer();
        else
            builder.PointerTo("data%u", i);
        builder.AddCpu4(p.m_uWidth);
        builder.AddCpu4(p.m_uHeight);
        builder.AddCpu4(uint32_t(p.m_data.size()));
        builder.AddCpu4(p.m_data.empty() ? 0u : p.m_uFormat);
        builder.AddCpu4(p.m_owner.m_pType->GetHash());
        builder.AddCpu4(0);
    }
    for (uint32_t i = 0; i < m_pictures.size(); ++i)
    {
        const InternalPicture& p = *m_pictures[i].second;
        builder.MarkCpu("id%u", i);
        if (p.m_owner.m_id.GetLength())
            builder.AddCpuRawBytes(p.m_owner.m_id.GetText(), p.m_owner.m_id.GetLength());
        builder.AddCpu1(0);
        if (!p.m_data.empty())
        {
            builder.MarkCpu("data%u", i);
            builder.AddCpuRawBytes(p.m_data.data(), uint32_t(p.m_data.size()));
        }
    }
    builder.EndChunk();
}

// The pictures must have been inserted before this is called, since entries for unknown owners are
// ignored. The chunk is first read completely into a local list, so a refused one changes no
// picture.
bool GameSaveDataProfilePictures::RestoreChunks(uint16_t, GameSaveDataChunk& chunk)
{
    if (!chunk.Require(16))
        return false;
    const uint32_t count = chunk.U32(8);
    uint32_t entries = 0;
    bool isNull = true;
    // The product is taken in 64 bits so that a large count cannot wrap to a small size. It has to
    // be accepted before count is used to reserve memory.
    if (!chunk.Pointer(0, uint64_t(count) * k_ENTRY_SIZE, entries, isNull))
        return false;
    // An empty store is written as a null pointer. The present pictures then stay as they are and
    // no build is queued.
    if (isNull)
    {
        if (count)
            chunk.Refuse("picture entries missing");
        return !chunk.Failed();
    }
    // The owners' ids are views of the file's texts, which outlive this call:
    // they only find the pictures, which keep ids of their own.
    struct Stored
    {
        ProfileId m_owner;
        uint32_t m_uWidth, m_uHeight, m_uFormat;
        const uint8_t* m_pData;
        uint32_t m_uSize;
    };
    std::vector<Stored> stored;
    stored.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t at = entries + i * k_ENTRY_SIZE;
        KeStringT<char> idText;
        chunk.TextView(at, idText);
        const uint32_t size = chunk.U32(at + 24);
        uint32_t data = 0;
        bool dataNull = true;
        chunk.Pointer(at + 8, size, data, dataNull);
        Stored s{ProfileId(ProfileIdType::GetIdType(chunk.U32(at + 32)), std::move(idText)), chunk.U32(at + 16),
                 chunk.U32(at + 20), chunk.U32(at + 28), dataNull ? nullptr : chunk.GetData() + data, size};
        if (chunk.Failed())
            return false;
        // An entry without data, or whose size does not fit its format, is skipped alone, whereas
        // a failed read above refuses the whole chunk.
        if (!s.m_pData || !SizeMatchesFormat(s.m_uFormat, s.m_uWidth, s.m_uHeight, s.m_uSize))
            continue;
        stored.push_back(std::move(s));
    }
    // Taken after the parsing, so the render thread and downloads are not held up while the chunk
    // is read.
    std::lock_guard<std::recursive_mutex> lock(g_picMutex);
    for (const Stored& s : stored)
    {
        InternalPicture* picture = GetPicture(s.m_owner);
        if (!picture)
            continue;
        picture->m_uFormat = s.m_uFormat;
        picture->m_uWidth = s.m_uWidth;
        picture->m_uHeight = s.m_uHeight;
        picture->m_data.assign(s.m_pData, s.m_pData + s.m_uSize);
    }
    const std::shared_ptr<uint32_t> alive = m_pAlive;
    // One task rebuilds the whole store, including pictures the chunk did not touch. As with a
    // download, the flag is tested under the mutex first.
    GameSaveDataServices::Get().QueueRenderTask([this, alive]() {
        std::lock_guard<std::recursive_mutex> lock(g_picMutex);
        if (*alive)
            RenderThreadLoadData();
    });
    return true;
}
