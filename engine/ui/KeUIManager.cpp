/*
 * Keeps the hash-keyed tables that turn names into UI layouts, fonts, textures, strings and
 * sounds, and builds control trees from layouts. Loading a resource pack calls the static register
 * handlers, which file pointers into the loaded data; unloading calls the matching unregister
 * handlers, which must take those pointers out again before the data goes. Dynamic strings and
 * textures are made by code, sit in tables of their own and are searched before the loaded ones.
 * Handlers and lookups share m_resourceMutex and nest calls while holding it, so it has to be
 * re-entrant. Freeing texture materials raises m_uRemovalCount, which tells holders of borrowed
 * materials to fetch them again.
 */
#include "engine/ui/KeUIManager.h"

#include "engine/app/KeAudioGroup.h"
#include "engine/app/KeAudioStream.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUICompiledResources.h"
#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIControlColourPicker.h"
#include "engine/ui/KeUIControlContextMenu.h"
#include "engine/ui/KeUIControlGouraud.h"
#include "engine/ui/KeUIControlImage.h"
#include "engine/ui/KeUIControlProgress.h"
#include "engine/ui/KeUIControlSlider.h"
#include "engine/ui/KeUIControlTab.h"
#include "engine/ui/KeUIControlTemplate.h"
#include "engine/ui/KeUIControlTreeView.h"
#include "engine/ui/KeUIControlText.h"
#include "engine/ui/KeUIResourceAudio.h"
#include "engine/ui/KeUIResourceFont.h"

#include <cstring>

// Null before Open and after Close. The static handlers have no object of their own, so each tests
// this pointer first and does nothing without a manager.
KeUIManager* g_pKeUIManager = nullptr;
// Guards only the creation and destruction of the manager; the tables have their own lock below.
KeCoreMutex KeUIManager::ms_safeMutex;
// Taken again by nested calls on the same thread, for example RegisterTextureTable to AddTexture
// to GetTexture, so a non-recursive mutex would deadlock here.
KeCoreMutex KeUIManager::m_resourceMutex;

namespace
{
// UI sounds play on the audio manager's interface channel.
constexpr unsigned int k_uiAudioChannel = 5;

// Ties a resource type name to its callbacks. AddHandlers and RemoveHandlers walk the same table,
// so whatever is added is also removed.
struct HandlerSet
{
    const char* m_typeName;
    KeResourceDatabase::HandlerFunc m_register;
    KeResourceDatabase::HandlerFunc m_unregister;
    KeResourceDatabase::ValidateFunc m_validate;
};

// A new UI resource type needs a row here and nothing more in the two handler functions.
// KeResourceBinary is handled apart from the table because it needs an unregister handler only.
const HandlerSet k_handlers[] = {
    {KeUIResourceLayout::k_TypeName, &KeUIManager::RegisterLayout, &KeUIManager::UnregisterLayout,
     &KeUIResourceLayout::Validate},
    {KeUIResourceTextureTable::k_TypeName, &KeUIManager::RegisterTextureTable, &KeUIManager::UnregisterTextureTable,
     &KeUIResourceTextureTable::Validate},
    {KeUIResourceFont::k_TypeName, &KeUIManager::RegisterFont, &KeUIManager::UnregisterFont,
     &KeUIResourceFont::Validate},
    {KeUIResourceStringTable::k_TypeName, &KeUIManager::RegisterStringTable, &KeUIManager::UnregisterStringTable,
     &KeUIResourceStringTable::Validate},
    {KeUIResourceAudio::k_TypeName, &KeUIManager::RegisterAudio, &KeUIManager::UnregisterAudio,
     &KeUIResourceAudio::Validate},
};

// Null while there is no resource manager; callers then skip their database work.
KeResourceDatabase* GetDatabase()
{
    return g_pKeResourceManager ? &g_pKeResourceManager->GetDatabase() : nullptr;
}

// A texture slot holds what the pack loader resolved only when the pack's
// relocation table named it as a texture reference; otherwise it holds a local
// address or raw file words. Anything that is not a registered texture is
// cleared in place (as raw bytes: it must never be released through) and the
// entry draws without that texture.
void ClearUnregisteredTexture(void* slot)
{
    // Copied as raw bytes because the slot may be a counted pointer or a plain one, and its value
    // may not be a texture at all. This relies on both kinds of slot starting with the bare
    // pointer.
    KeRenderTexture* texture = nullptr;
    std::memcpy(&texture, slot, sizeof(texture));
    const KeResourceDatabase* database = GetDatabase();
    // An empty slot is left alone. Without a database nothing can be confirmed as registered, so
    // any non-null value is cleared.
    if (texture && !(database && database->IsRegisteredObject(texture, KeNameHash(KeRenderTexture::k_TypeName))))
        std::memset(slot, 0, sizeof(texture));
}
}  // namespace

// Calling it again while a manager exists changes nothing. Calls are not counted, so a single
// Close ends the manager for everyone.
void KeUIManager::Open()
{
    KeCoreMutexLock lock(ms_safeMutex);
    if (!g_pKeUIManager)
        g_pKeUIManager = KeCoreAllocator::New<KeUIManager>();
}

void KeUIManager::Close()
{
    KeCoreMutexLock lock(ms_safeMutex);
    if (!g_pKeUIManager)
        return;
    // The global is cleared only after the destructor has run, so an unregister handler called
    // during destruction still finds the manager and its tables.
    KeCoreAllocator::Delete(g_pKeUIManager);
    g_pKeUIManager = nullptr;
}

KeUIManager::KeUIManager() : m_uCurrentLanguage(0), m_uRemovalCount(0)
{
    AddHandlers();
    AddEngineControls();
    m_layouts.GrowTo(16);
    m_fonts.GrowTo(16);
    m_strings.GrowTo(512);
    m_dynamicStrings.GrowTo(512);
    m_textures.GrowTo(512);
    m_dynamicTextures.GrowTo(512);
    m_touches.GrowTo(16);
    keui_RegisterCompiledResources();
}

// The compiled resources are withdrawn first, while the handlers and tables still work, and the
// handlers go last. Texture entries and audio groups are freed by hand because their maps hold raw
// pointers; strings and fonts point into resource data, so those maps are just emptied.
KeUIManager::~KeUIManager()
{
    keui_UnRegisterCompiledResources();
    {
        KeCoreMutexLock lock(m_resourceMutex);
        for (unsigned int i = 0; i < m_textures.GetCount(); ++i)
            FreeEntry(m_textures[i].m_value);
        for (unsigned int i = 0; i < m_dynamicTextures.GetCount(); ++i)
            FreeEntry(m_dynamicTextures[i].m_value);
        for (unsigned int i = 0; i < m_sounds.GetCount(); ++i)
            delete m_sounds[i].m_value.m_pGroup;
        m_textures.IntDeleteAll();
        m_dynamicTextures.IntDeleteAll();
        m_sounds.IntDeleteAll();
        m_strings.IntDeleteAll();
        m_dynamicStrings.IntDeleteAll();
        m_fonts.IntDeleteAll();
    }
    RemoveHandlers();
}

// Keep these names in lower case: TypeHash lowers a layout node's type name before the factory is
// searched.
void KeUIManager::AddEngineControls()
{
    AddControlCreation<KeUIControlImage>("image");
    AddControlCreation<KeUIControlTab>("tab");
    AddControlCreation<KeUIControlText>("text");
    AddControlCreation<KeUIControlCanvas>("canvas");
    AddControlCreation<KeUIControlButton>("button");
    AddControlCreation<KeUIControlTreeView>("treeview");
    AddControlCreation<KeUIControlGouraud>("gouraud");
    AddControlCreation<KeUIControlSlider>("slider");
    AddControlCreation<KeUIControlProgress>("progress");
    AddControlCreation<KeUIControlContextMenu>("contextmenu");
    AddControlCreation<KeUIControlColourPicker>("colourpicker");
    AddControlCreation<KeUIControlTemplate>("template");
}

// The validators all go in before the first register handler, so no UI type can be registered
// without its check in place.
void KeUIManager::AddHandlers()
{
    KeResourceDatabase* database = GetDatabase();
    if (!database)
        return;
    for (const HandlerSet& set : k_handlers)
        database->AddValidateHandler(KeNameHash(set.m_typeName), set.m_validate);
    for (const HandlerSet& set : k_handlers)
        database->AddRegisterHandler(KeNameHash(set.m_typeName), set.m_register, 0, 1);
    for (const HandlerSet& set : k_handlers)
        database->AddUnRegisterHandler(KeNameHash(set.m_typeName), set.m_unregister, 1);
    // Sounds point into the data of a binary resource, so they must be dropped when that binary
    // goes, even if the audio resource that named them stays.
    database->AddUnRegisterHandler(KeNameHash(KeResourceBinary::k_TypeName), &UnregisterBinary, 1);
}

// Mirrors AddHandlers, with the validators leaving last so that they cover the register handlers
// for as long as those exist.
void KeUIManager::RemoveHandlers()
{
    KeResourceDatabase* database = GetDatabase();
    if (!database)
        return;
    for (const HandlerSet& set : k_handlers)
        database->RemoveRegisterHandler(KeNameHash(set.m_typeName), set.m_register);
    for (const HandlerSet& set : k_handlers)
        database->RemoveUnRegisterHandler(KeNameHash(set.m_typeName), set.m_unregister);
    for (const HandlerSet& set : k_handlers)
        database->RemoveValidateHandler(KeNameHash(set.m_typeName), set.m_validate);
    database->RemoveUnRegisterHandler(KeNameHash(KeResourceBinary::k_TypeName), &UnregisterBinary);
}

// ---- Registration --------------------------------------------------------------------------

void KeUIManager::RegisterLayout(void* data, uint32_t, void*, uint32_t, void*)
{
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(m_resourceMutex);
    // Layouts are kept in a list with a counted reference, not in a map, so several of the same
    // name can be present. CreateFromLayout decides between them.
    g_pKeUIManager->m_layouts.Add(KeCoreRefPtr<KeUIResourceLayout>(static_cast<KeUIResourceLayout*>(data)));
}

void KeUIManager::UnregisterLayout(void* data, uint32_t, void*, uint32_t, void*)
{
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(m_resourceMutex);
    KeCoreArray<KeCoreRefPtr<KeUIResourceLayout>>& layouts = g_pKeUIManager->m_layouts;
    for (unsigned int i = 0; i < layouts.GetCount(); ++i)
    {
        // Matched by address, not by name, so another layout with the same name stays registered.
        if (layouts[i].Get() == data)
        {
            layouts.RemoveAtIndex(i);
            return;
        }
    }
}

void KeUIManager::RegisterTextureTable(void* data, uint32_t, void*, uint32_t, void*)
{
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(m_resourceMutex);
    KeUIResourceTextureTable* table = static_cast<KeUIResourceTextureTable*>(data);
    for (unsigned int i = 0; i < table->m_uEntryCount; ++i)
    {
        // Done before the entries are used for anything else, so that raw file words are never
        // taken for a texture pointer.
        ClearUnregisteredTexture(&table->m_pEntries[i].m_texture);
        ClearUnregisteredTexture(&table->m_pEntries[i].m_alphaTexture);
    }
    table->CreateUserData();
    // The map stores the address of the entry inside the table, not a copy. If the hash already
    // resolves to a texture, the earlier one stays and this entry is not filed.
    for (unsigned int i = 0; i < table->m_uEntryCount; ++i)
        g_pKeUIManager->AddTexture(table->m_pEntries[i].m_name.GetHash(), &table->m_pEntries[i]);
}

void KeUIManager::UnregisterTextureTable(void* data, uint32_t, void*, uint32_t, void*)
{
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(m_resourceMutex);
    KeUIResourceTextureTable* table = static_cast<KeUIResourceTextureTable*>(data);
    // RemoveTexture calls Destroy on the entry it finds, and the loop below calls it for the whole
    // table, so Destroy must accept being called twice on one entry.
    for (unsigned int i = 0; i < table->m_uEntryCount; ++i)
        g_pKeUIManager->RemoveTexture(table->m_pEntries[i].m_name.GetHash());
    // Entries filed under another table's name hash kept their material: drop
    // them here so no reference outlives the chunk.
    for (unsigned int i = 0; i < table->m_uEntryCount; ++i)
        table->m_pEntries[i].Destroy();
    table->DestroyUserData();
    // Raised even if no entry was filed under these hashes, because the loop above has let go of
    // the materials in any case.
    ++g_pKeUIManager->m_uRemovalCount;
}

void KeUIManager::RegisterFont(void* data, uint32_t, void*, uint32_t, void*)
{
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(m_resourceMutex);
    const KeUIResourceFont* font = static_cast<const KeUIResourceFont*>(data);
    for (unsigned int i = 0; i < font->m_uPageCount; ++i)
    {
        ClearUnregisteredTexture(const_cast<KeRenderTexture**>(&font->m_ppPages[i]));
        ClearUnregisteredTexture(const_cast<KeRenderTexture**>(&font->m_ppAlphaPages[i]));
    }
    // A later font of the same name replaces the earlier one, whereas for textures the first one
    // filed wins.
    auto* slot = g_pKeUIManager->m_fonts.FindOrInsert(font->m_fontName.GetHash());
    if (slot)
        slot->m_value = font;
    for (unsigned int i = 0; i < font->m_uPageCount; ++i)
    {
        KeRenderTexture* page = font->m_ppPages[i];
        if (!page)
            continue;
        // Each page is filed as a texture under its own name hash, so text drawing can find its
        // material through GetTexture. A null alpha page leads to a single-texture material.
        g_pKeUIManager->AddTexture(page->m_name.GetHash(), KeCoreRefPtr<KeRenderTexture>(page),
                                   KeCoreRefPtr<KeRenderTexture>(font->m_ppAlphaPages[i]));
    }
}

void KeUIManager::UnregisterFont(void* data, uint32_t, void*, uint32_t, void*)
{
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(m_resourceMutex);
    const KeUIResourceFont* font = static_cast<const KeUIResourceFont*>(data);
    g_pKeUIManager->m_fonts.Remove(font->m_fontName.GetHash());
    for (unsigned int i = 0; i < font->m_uPageCount; ++i)
    {
        // Pages cleared by RegisterFont are null here and were never filed, so there is nothing to
        // remove for them.
        if (font->m_ppPages[i])
            g_pKeUIManager->RemoveTexture(font->m_ppPages[i]->m_name.GetHash());
    }
    ++g_pKeUIManager->m_uRemovalCount;
}

void KeUIManager::RegisterStringTable(void* data, uint32_t, void*, uint32_t, void*)
{
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(m_resourceMutex);
    const KeUIResourceStringTable* table = static_cast<const KeUIResourceStringTable*>(data);
    for (unsigned int i = 0; i < table->m_uEntryCount; ++i)
    {
        const KeUIResourceStringTable::StringEntry* entry = &table->m_pEntries[i];
        // When two tables define the same id, the one registered last supplies the text.
        auto* slot = g_pKeUIManager->m_strings.FindOrInsert(entry->m_id.GetHash());
        if (slot)
            slot->m_value = entry;
    }
}

void KeUIManager::UnregisterStringTable(void* data, uint32_t, void*, uint32_t, void*)
{
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(m_resourceMutex);
    const KeUIResourceStringTable* table = static_cast<const KeUIResourceStringTable*>(data);
    for (unsigned int i = 0; i < table->m_uEntryCount; ++i)
        g_pKeUIManager->m_strings.Remove(table->m_pEntries[i].m_id.GetHash());
}

void KeUIManager::RegisterAudio(void* data, uint32_t, void*, uint32_t, void*)
{
    KeResourceDatabase* database = GetDatabase();
    if (!g_pKeUIManager || !database)
        return;
    KeCoreMutexLock lock(m_resourceMutex);
    const KeUIResourceAudio* audio = static_cast<const KeUIResourceAudio*>(data);
    for (unsigned int i = 0; i < audio->m_uSoundCount; ++i)
    {
        const KeUIResourceAudio::Sound& sound = audio->m_pSounds[i];
        if (!sound.m_file.m_pData)
            continue;
        // The binary has to be in the database already: a sound whose file is not found is
        // skipped, and nothing here tries it again later.
        KeCoreRefPtr<KeResourceBinary> binary = database->FindResourceByName<KeResourceBinary>(sound.m_file.m_pData);
        if (!binary)
            continue;
        // The counted reference to the binary ends with this pass of the loop while the sound
        // keeps the data pointer. UnregisterBinary is what stops that pointer from outliving the
        // data.
        g_pKeUIManager->AddAudio(sound.m_name.GetHash(), binary->GetData(), binary->GetSize(), sound.m_uVoiceCount);
    }
}

void KeUIManager::UnregisterAudio(void* data, uint32_t, void*, uint32_t, void*)
{
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(m_resourceMutex);
    const KeUIResourceAudio* audio = static_cast<const KeUIResourceAudio*>(data);
    for (unsigned int i = 0; i < audio->m_uSoundCount; ++i)
        g_pKeUIManager->RemoveAudio(audio->m_pSounds[i].m_name.GetHash());
}

void KeUIManager::UnregisterBinary(void* data, uint32_t, void*, uint32_t, void*)
{
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(m_resourceMutex);
    const KeResourceBinary* binary = static_cast<const KeResourceBinary*>(data);
    KeCoreMap<unsigned int, Sound>& sounds = g_pKeUIManager->m_sounds;
    // The index moves on only when nothing was removed, because a removal puts another entry at
    // the same index. With three sounds and a match at index 1, index 1 is looked at again with a
    // count of 2.
    for (unsigned int i = 0; i < sounds.GetCount();)
    {
        // Several sounds may use the same binary, so the search goes on after a match. An empty
        // binary removes nothing, whatever its data pointer.
        if (binary->GetSize() && sounds[i].m_value.m_pData == binary->GetData())
        {
            delete sounds[i].m_value.m_pGroup;
            sounds.RemoveAtIndex(i);
        }
        else
            ++i;
    }
}

// ---- Textures ---------------------------------------------------------------------------------

KeUIManager::TextureEntry* KeUIManager::GetTexture(unsigned int hash)
{
    // The lock covers the search only. The returned entry is borrowed and lasts until it is
    // removed, which m_uRemovalCount reports.
    KeCoreMutexLock lock(m_resourceMutex);
    const auto* dynamic = m_dynamicTextures.Find(hash);
    if (dynamic)
    {
        TextureEntry* entry = dynamic->m_value;
        // A referenced hash of 0 means the dynamic entry carries its own texture. Any other value
        // redirects the lookup.
        if (entry->m_uReferencedHash == 0)
            return entry;
        // The redirect goes one step and searches the loaded textures only, so a dynamic id that
        // refers to another dynamic id gives null. It is resolved on every call, so the target may
        // be registered later than the reference.
        const auto* referenced = m_textures.Find(entry->m_uReferencedHash);
        return referenced ? referenced->m_value : nullptr;
    }
    const auto* found = m_textures.Find(hash);
    return found ? found->m_value : nullptr;
}

void KeUIManager::AddTexture(unsigned int hash, TextureEntry* entry)
{
    KeCoreMutexLock lock(m_resourceMutex);
    // The test goes through GetTexture, so a hash that a dynamic texture already resolves counts
    // as taken too.
    if (GetTexture(hash))
        return;
    m_textures.Insert(hash, entry);
}

// Builds an entry that covers the whole texture, with edges from 0 to 1. A null texture is allowed
// and gives a size of 0 by 0. The material is allocated but not set up; callers do that, and test
// it for null first because the allocation can fail.
KeUIManager::TextureEntry* KeUIManager::NewCodeMadeEntry(const KeCoreRefPtr<KeRenderTexture>& texture)
{
    TextureEntry* entry = KeCoreAllocator::New<TextureEntry>();
    if (!entry)
        return nullptr;
    entry->m_texture = texture;
    entry->m_uWidth = texture ? texture->GetWidth() : 0;
    entry->m_uHeight = texture ? texture->GetHeight() : 0;
    entry->m_fTop = 0.0f;
    entry->m_fLeft = 0.0f;
    entry->m_fBottom = 1.0f;
    entry->m_fRight = 1.0f;
    // Zero marks the entry as allocated on its own, so FreeEntry deletes it. An entry inside a
    // texture table must carry a non-zero value, or FreeEntry would delete memory in the middle of
    // the table.
    entry->m_uResident = 0;
    entry->m_uReferencedHash = 0;
    entry->m_material = KeCoreAllocator::New<KeUIRendererMaterial>();
    return entry;
}

void KeUIManager::FreeEntry(TextureEntry* entry)
{
    if (!entry)
        return;
    // Runs for both kinds of entry. A resident one then stays where it is, since its memory
    // belongs to the table.
    entry->Destroy();
    if (entry->m_uResident)
        return;
    entry->m_alphaTexture = nullptr;
    KeCoreAllocator::Delete(entry);
}

void KeUIManager::AddTexture(unsigned int hash, const KeCoreRefPtr<KeRenderTexture>& texture,
                             const KeCoreRefPtr<KeRenderTexture>& alphaTexture)
{
    KeCoreMutexLock lock(m_resourceMutex);
    if (GetTexture(hash))
        return;
    TextureEntry* entry = NewCodeMadeEntry(texture);
    if (!entry)
        return;
    if (entry->m_material)
    {
        // Separate alpha needs a second, different texture. With none, or with the colour texture
        // passed twice, the single-texture material is used.
        if (!alphaTexture || alphaTexture == texture)
            entry->m_material->CreateWithSingleTexture(texture, 0);
        else
            entry->m_material->CreateWithSepAlphaTexture(texture, alphaTexture, 0);
    }
    entry->m_alphaTexture = alphaTexture;
    // If the insert fails, no table owns the entry, so it has to be freed here.
    if (!m_textures.Insert(hash, entry))
        FreeEntry(entry);
}

// Touches loaded textures only; a dynamic texture with the same hash stays. The entry is freed
// before its slot is removed because the slot holds the only pointer to it.
void KeUIManager::RemoveTexture(unsigned int hash)
{
    KeCoreMutexLock lock(m_resourceMutex);
    const unsigned int index = m_textures.FindIndex(hash);
    if (index == 0xFFFFFFFFu)
        return;
    FreeEntry(m_textures[index].m_value);
    m_textures.RemoveAtIndex(index);
    ++m_uRemovalCount;
}

const KeUIResourceFont* KeUIManager::GetFont(unsigned int hash)
{
    KeCoreMutexLock lock(m_resourceMutex);
    const auto* found = m_fonts.Find(hash);
    return found ? found->m_value : nullptr;
}

// ---- Strings -----------------------------------------------------------------------------------

const KeStringT<unsigned short>& KeUIManager::GetString(unsigned int id)
{
    // A dynamic string hides a table string with the same id and ignores the language. Table text
    // is picked by the current language on each call. The result is a reference into the tables,
    // so it must not be kept across a change to them.
    KeCoreMutexLock lock(m_resourceMutex);
    const auto* dynamic = m_dynamicStrings.Find(id);
    if (dynamic)
        return dynamic->m_value;
    const auto* entry = m_strings.Find(id);
    if (entry)
        return entry->m_value->GetString(m_uCurrentLanguage);
    return m_emptyText;
}

// Skips the dynamic strings, so the table's own text can be read even while a dynamic string
// overrides that id.
const KeStringT<unsigned short>& KeUIManager::GetTableString(unsigned int id)
{
    KeCoreMutexLock lock(m_resourceMutex);
    const auto* entry = m_strings.Find(id);
    return entry ? entry->m_value->GetString(m_uCurrentLanguage) : m_emptyText;
}

// Creates the id or overwrites its text, whereas the Change and Set functions below ignore an id
// that was not added first.
void KeUIManager::AddDynamicString(unsigned int id, const unsigned short* text)
{
    KeCoreMutexLock lock(m_resourceMutex);
    auto* slot = m_dynamicStrings.FindOrInsert(id);
    if (slot)
        slot->m_value.IntAssign(text, 0);
}

// Copies the text as GetString gives it now, so a later change of language or of the source string
// does not reach the copy.
void KeUIManager::ChangeDynamicString(unsigned int id, unsigned int stringId)
{
    KeCoreMutexLock lock(m_resourceMutex);
    auto* slot = m_dynamicStrings.Find(id);
    if (!slot)
        return;
    // A copy first: the source may be this very string.
    KeStringT<unsigned short> text(GetString(stringId));
    slot->m_value = text;
}

void KeUIManager::SetDynamicString(unsigned int id, const unsigned short* text)
{
    KeCoreMutexLock lock(m_resourceMutex);
    auto* slot = m_dynamicStrings.Find(id);
    if (!slot)
        return;
    // A copy first: the text may be this very string's.
    KeStringT<unsigned short> copy(text ? text : m_emptyText.GetText());
    slot->m_value = copy;
}

// Widens each byte to one 16-bit unit without decoding UTF-8: byte 0xE9 becomes 0x00E9, while the
// two bytes 0xC3 0xA9 become two characters. Null text clears the string.
void KeUIManager::SetDynamicString(unsigned int id, const char* text)
{
    // m_conversionText is a shared buffer, so this lock is held until the final call has copied
    // from it. That call takes m_resourceMutex second; other code that needs both locks must keep
    // this order.
    KeCoreMutexLock conversion(m_mutex);
    m_conversionText.IntDeleteAll();
    if (text)
    {
        unsigned short wide[2] = {0, 0};
        for (const char* p = text; *p; ++p)
        {
            // The step through unsigned char prevents sign extension; where char is signed, 0xE9
            // would otherwise become 0xFFE9.
            wide[0] = (unsigned short)(unsigned char)*p;
            m_conversionText.IntConcat(wide, 1);
        }
    }
    SetDynamicString(id, m_conversionText.GetText());
}

void KeUIManager::RemoveDynamicString(unsigned int id)
{
    KeCoreMutexLock lock(m_resourceMutex);
    const unsigned int index = m_dynamicStrings.FindIndex(id);
    if (index != KeStringT<char>::k_notFound && index < m_dynamicStrings.GetCount())
        m_dynamicStrings.RemoveAtIndex(index);
}

// ---- Dynamic textures ------------------------------------------------------------------------

void KeUIManager::AddDynamicTexture(unsigned int id, unsigned int textureHash)
{
    // Makes an alias for another texture. The hash need not be known yet: GetTexture gives null
    // until a texture is filed under it.
    KeCoreMutexLock lock(m_resourceMutex);
    if (m_dynamicTextures.Find(id))
    {
        ChangeDynamicTexture(id, textureHash);
        return;
    }
    TextureEntry* entry = NewCodeMadeEntry(KeCoreRefPtr<KeRenderTexture>());
    if (!entry)
        return;
    entry->m_uReferencedHash = textureHash;
    // The material is set up even without a texture, so that ChangeDynamicTexture can later put a
    // real one into it.
    if (entry->m_material)
        entry->m_material->CreateWithSingleTexture(KeCoreRefPtr<KeRenderTexture>(), 0);
    if (!m_dynamicTextures.Insert(id, entry))
        FreeEntry(entry);
}

void KeUIManager::ChangeDynamicTexture(unsigned int id, unsigned int textureHash)
{
    KeCoreMutexLock lock(m_resourceMutex);
    auto* slot = m_dynamicTextures.Find(id);
    // The entry's own texture and material stay but are bypassed while the hash is non-zero;
    // setting it to 0 brings them back.
    if (slot)
        slot->m_value->m_uReferencedHash = textureHash;
}

void KeUIManager::AddDynamicTexture(unsigned int id, KeCoreRefPtr<KeRenderTexture> texture)
{
    KeCoreMutexLock lock(m_resourceMutex);
    if (m_dynamicTextures.Find(id))
    {
        ChangeDynamicTexture(id, texture);
        return;
    }
    TextureEntry* entry = NewCodeMadeEntry(texture);
    if (!entry)
        return;
    if (entry->m_material)
        entry->m_material->CreateWithSingleTexture(texture, 0);
    if (!m_dynamicTextures.Insert(id, entry))
        FreeEntry(entry);
}

void KeUIManager::ChangeDynamicTexture(unsigned int id, KeCoreRefPtr<KeRenderTexture> texture)
{
    KeCoreMutexLock lock(m_resourceMutex);
    auto* slot = m_dynamicTextures.Find(id);
    if (!slot)
        return;
    TextureEntry* entry = slot->m_value;
    // Ends any redirect; otherwise GetTexture would go on returning the referenced texture instead
    // of the new one.
    entry->m_uReferencedHash = 0;
    entry->m_texture = texture;
    entry->m_uWidth = texture ? texture->GetWidth() : 0;
    entry->m_uHeight = texture ? texture->GetHeight() : 0;
    // The entry and its material object stay the same and only the texture is swapped, so borrowed
    // pointers hold and m_uRemovalCount is not raised.
    if (entry->m_material)
        entry->m_material->ChangeSingleTexture(texture);
}

void KeUIManager::RemoveDynamicTexture(unsigned int id)
{
    KeCoreMutexLock lock(m_resourceMutex);
    const unsigned int index = m_dynamicTextures.FindIndex(id);
    if (index == 0xFFFFFFFFu)
        return;
    FreeEntry(m_dynamicTextures[index].m_value);
    m_dynamicTextures.RemoveAtIndex(index);
    // The material went with the entry, so strings and other holders must fetch theirs again.
    ++m_uRemovalCount;
}

// ---- Sounds -------------------------------------------------------------------------------------

void KeUIManager::AddAudio(unsigned int hash, const unsigned char* data, unsigned int size, unsigned int voiceCount)
{
    // The first sound under a hash stays. No lock is taken here; RegisterAudio already holds
    // m_resourceMutex around the call.
    if (m_sounds.Find(hash))
        return;
    KeAudioGroup* group = new KeAudioGroup();
    // Caps the voices a resource may ask for at k_maxVoices. A count of 0 gives a group without
    // streams.
    const unsigned int voices = voiceCount < k_maxVoices ? voiceCount : k_maxVoices;
    group->CreateStreams(voices);
    for (unsigned int i = 0; i < voices; ++i)
    {
        KeAudioStream* stream = group->GetStream(i);
        stream->SetFileData(size, data);
        stream->m_params.m_uLoop = 0;
        stream->m_uChannel = k_uiAudioChannel;
    }
    group->SetEnabled(1);
    // The data pointer is stored beside the group so that UnregisterBinary can tell which sounds
    // depend on a binary.
    if (!m_sounds.Insert(hash, Sound{group, data}))
        delete group;
}

void KeUIManager::RemoveAudio(unsigned int hash)
{
    const unsigned int index = m_sounds.FindIndex(hash);
    if (index == 0xFFFFFFFFu)
        return;
    delete m_sounds[index].m_value.m_pGroup;
    m_sounds.RemoveAtIndex(index);
}

void KeUIManager::TriggerAudio(unsigned int hash, float volume)
{
    const auto* found = m_sounds.Find(hash);
    // An unknown hash is ignored, so a control may name a sound that is not loaded.
    if (found)
        found->m_value.m_pGroup->TriggerNext(volume);
}

KeAudioGroup* KeUIManager::GetAudio(unsigned int hash)
{
    const auto* found = m_sounds.Find(hash);
    return found ? found->m_value.m_pGroup : nullptr;
}

// Uses the first two characters only, so "fr-FR" and "fr" give the same hash. Null, or a code that
// does not start with two letters, falls back to "en".
unsigned int KeUIManager::LanguageHashFromCode(const char* code)
{
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // The tests stop at the first failure, so an empty code is rejected on its terminator and the
    // character after it is never read.
    if (!code || !isLetter(code[0]) || !isLetter(code[1]))
        return KeNameHash("en");
    char language[3] = {code[0], code[1], 0};
    return KeNameHashFolded(language);
}

// ---- Layouts -------------------------------------------------------------------------------------

unsigned int KeUIManager::TypeHash(const KeStringT<char>& typeName)
{
    // An empty type name gets a fixed value instead of a string hash, and a node without a match
    // in the factory becomes a plain KeUIControlBase.
    if (typeName.IsEmpty())
        return 0xFFFFFFFFu;
    KeStringT<char> lower(typeName.GetText());
    lower.SetToLower();
    return lower.GetHash();
}

// Builds a tree for each layout of this name that has a root, and the one registered last is
// returned. The result is null when no layout matches or the root is excluded. The excluded list
// holds name hashes and must end with 0.
KeCoreRefPtr<KeUIControlBase> KeUIManager::CreateFromLayout(const KeStringT<char>& layoutName,
                                                            const unsigned int* excluded)
{
    KeCoreRefPtr<KeUIControlBase> result;
    for (unsigned int i = 0; i < m_layouts.GetCount(); ++i)
    {
        const KeUIResourceLayout* layout = m_layouts[i].Get();
        if (!(layout->GetName() == layoutName) || !layout->GetRoot())
            continue;
        // An earlier tree of the same name is taken apart, not merely dropped:
        // its counted sibling links would otherwise keep it alive.
        if (result)
            result->RemoveFromParent(1);
        result = CreateFromResourceRecurse(nullptr, *layout->GetRoot(), excluded);
    }
    // Runs once the whole tree exists, so the caller receives controls that have been through one
    // update.
    if (result)
        result->StartTraverseUpdate(0.0f);
    return result;
}

// Builds a node, then its children, then calls OnCreate. For a root with children A and B,
// OnCreate runs for A, B and then the root, so each control finds its subtree complete.
KeCoreRefPtr<KeUIControlBase> KeUIManager::CreateFromResourceRecurse(KeUIControlBase* parent,
                                                                     const KeUIResourceLayout::HierarchyNode& node,
                                                                     const unsigned int* excluded)
{
    if (excluded)
    {
        // A node's name may be present as text or only as a stored hash; either form can be
        // matched against the list.
        const unsigned int nameHash = node.m_name.m_pData ? node.m_name.GetHash() : node.m_name.m_uHash;
        for (const unsigned int* entry = excluded; *entry; ++entry)
        {
            // Returning before the children are visited leaves out the entire subtree, not just
            // this node.
            if (*entry == nameHash)
                return KeCoreRefPtr<KeUIControlBase>();
        }
    }
    // An unknown type still yields a base control, so the children beneath it keep their place in
    // the tree.
    const auto* creation = m_controlFactory.Find(TypeHash(node.m_type));
    KeCoreRefPtr<KeUIControlBase> control =
        creation ? creation->m_value() : KeCoreRefPtr<KeUIControlBase>(KeCoreAllocator::New<KeUIControlBase>());
    if (!control)
        return control;
    // Linked before its children are built, so during creation every control can already reach its
    // ancestors. Adding at the tail keeps the order of the layout.
    if (parent)
        parent->AddChildTail(control);
    // The returned child is not stored here; its link to the parent, made inside the call, is what
    // keeps it.
    for (unsigned int i = 0; i < node.m_uChildCount; ++i)
        CreateFromResourceRecurse(control.Get(), node.m_pChildren[i], excluded);
    control->OnCreate(node);
    return control;
}
