#pragma once

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreMap.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "engine/ui/KeUIResourceStringTable.h"
#include "engine/ui/KeUIResourceTextureTable.h"
#include "engine/ui/KeUITouch.h"

#include <cstdint>

class KeAudioGroup;
struct KeUIResourceAudio;
struct KeUIResourceFont;

// The UI framework's singleton (g_pKeUIManager). It files the UI chunks of
// loaded packs (layouts, texture tables, fonts, string tables, UI sounds)
// under their name hashes through resource-database handlers, keeps what code
// supplies at run time (dynamic strings and textures, the value table),
// chooses texts by the current language, plays UI sounds, owns the control
// factory and carries the frame's touches.
//
// Threads: Open and Close under ms_safeMutex. m_resourceMutex (recursive)
// guards the layouts' registration, fonts, strings, dynamic strings, textures
// and dynamic textures; it is taken on the game thread (handlers, controls,
// font strings) and on the render thread (dynamic textures of downloaded
// pictures). The layouts as read by CreateFromLayout, the factory, the
// sounds, the value table and the touches are game thread only.
class KeUIManager
{
public:
    typedef KeUIResourceTextureTable::TextureEntry TextureEntry;
    typedef KeCoreRefPtr<KeUIControlBase> (*ControlCreateFunc)();

    static void Open();
    static void Close();

    // ---- Resource handlers (the database's handler signature) -----------------------
    static void RegisterLayout(void* data, uint32_t size, void* gpu, uint32_t gpuSize, void* user);
    static void UnregisterLayout(void* data, uint32_t size, void* gpu, uint32_t gpuSize, void* user);
    static void RegisterTextureTable(void* data, uint32_t size, void* gpu, uint32_t gpuSize, void* user);
    static void UnregisterTextureTable(void* data, uint32_t size, void* gpu, uint32_t gpuSize, void* user);
    static void RegisterFont(void* data, uint32_t size, void* gpu, uint32_t gpuSize, void* user);
    static void UnregisterFont(void* data, uint32_t size, void* gpu, uint32_t gpuSize, void* user);
    static void RegisterStringTable(void* data, uint32_t size, void* gpu, uint32_t gpuSize, void* user);
    static void UnregisterStringTable(void* data, uint32_t size, void* gpu, uint32_t gpuSize, void* user);
    static void RegisterAudio(void* data, uint32_t size, void* gpu, uint32_t gpuSize, void* user);
    static void UnregisterAudio(void* data, uint32_t size, void* gpu, uint32_t gpuSize, void* user);
    // A WAV binary going away takes the sounds made from it along, so that no
    // stream plays freed data.
    static void UnregisterBinary(void* data, uint32_t size, void* gpu, uint32_t gpuSize, void* user);

    // ---- Textures and fonts ---------------------------------------------------------
    // First registration under a hash wins.
    void AddTexture(unsigned int hash, TextureEntry* entry);
    // A code-made entry for a texture (and an optional separate alpha texture).
    void AddTexture(unsigned int hash, const KeCoreRefPtr<KeRenderTexture>& texture,
                    const KeCoreRefPtr<KeRenderTexture>& alphaTexture);
    void RemoveTexture(unsigned int hash);
    // Dynamic textures first, then the texture tables; null when none.
    TextureEntry* GetTexture(unsigned int hash);
    const KeUIResourceFont* GetFont(unsigned int hash);
    // Goes up whenever a texture entry or a font is removed: font strings that
    // borrowed page materials before that re-fetch them instead of drawing with
    // freed ones.
    unsigned int GetRemovalCount() const { return m_uRemovalCount; }

    // ---- Strings ----------------------------------------------------------------------
    // Dynamic strings first, then the string tables (current language, else the
    // entry's first text); the empty text for an unknown id.
    const KeStringT<unsigned short>& GetString(unsigned int id);
    // The string tables only (current language, else the entry's first text),
    // for a format entry whose id is also a dynamic string's.
    const KeStringT<unsigned short>& GetTableString(unsigned int id);
    void AddDynamicString(unsigned int id, const unsigned short* text);
    // Only changes an id that exists.
    void ChangeDynamicString(unsigned int id, unsigned int stringId);
    // Replaces the text of a registered id; an id that is not registered is left
    // alone (nothing is added). The 8-bit form widens each byte, through the shared
    // conversion text under m_mutex.
    void SetDynamicString(unsigned int id, const unsigned short* text);
    void SetDynamicString(unsigned int id, const char* text);
    // Takes the id out of the dynamic strings; an absent id is ignored.
    void RemoveDynamicString(unsigned int id);
    unsigned int GetDynamicStringCount() const { return m_dynamicStrings.GetCount(); }
    unsigned int GetDynamicTextureCount() const { return m_dynamicTextures.GetCount(); }

    // ---- Dynamic textures ---------------------------------------------------------------
    void AddDynamicTexture(unsigned int id, unsigned int textureHash);
    void ChangeDynamicTexture(unsigned int id, unsigned int textureHash);
    void AddDynamicTexture(unsigned int id, KeCoreRefPtr<KeRenderTexture> texture);
    void ChangeDynamicTexture(unsigned int id, KeCoreRefPtr<KeRenderTexture> texture);
    void RemoveDynamicTexture(unsigned int id);

    // ---- Sounds -----------------------------------------------------------------------------
    // A sound from a WAV file in memory (the data stays owned by its resource).
    // An existing hash keeps its sound. Voice counts above k_maxVoices are cut.
    void AddAudio(unsigned int hash, const unsigned char* data, unsigned int size, unsigned int voiceCount);
    void RemoveAudio(unsigned int hash);
    void TriggerAudio(unsigned int hash, float volume);
    // The sound's group, or null (tests and statistics).
    KeAudioGroup* GetAudio(unsigned int hash);

    // ---- Language ------------------------------------------------------------------------
    unsigned int GetCurrentLanguage() const { return m_uCurrentLanguage; }
    void SetCurrentLanguage(unsigned int languageHash) { m_uCurrentLanguage = languageHash; }
    // The language hash of a locale or language code ("fr_FR.UTF-8", "pt-BR",
    // "RU"): the KeNameHash of its first two letters folded to lower case; the
    // hash of "en" when the code does not start with two letters.
    static unsigned int LanguageHashFromCode(const char* code);

    // ---- Layouts and the control factory ------------------------------------------------
    // Registers T under the hash of a lower-case type name; the first class
    // registered under a name stays.
    template <class T>
    void AddControlCreation(const KeStringT<char>& typeName)
    {
        const unsigned int hash = typeName.GetHash();
        if (!m_controlFactory.Find(hash))
            m_controlFactory.Insert(hash, &CreateControl<T>);
    }
    template <class T>
    static KeCoreRefPtr<KeUIControlBase> CreateControl()
    {
        return KeCoreRefPtr<KeUIControlBase>(KeCoreAllocator::New<T>());
    }
    // Builds the tree of the named layout (the last registered of that name)
    // and runs its first update with a time step of 0; null when no layout has
    // the name or its root is excluded. excluded: node-name hashes ended by 0,
    // or null.
    KeCoreRefPtr<KeUIControlBase> CreateFromLayout(const KeStringT<char>& layoutName, const unsigned int* excluded);
    // One node and its subtree: attached to the parent before its children
    // exist, given its OnCreate after them.
    KeCoreRefPtr<KeUIControlBase> CreateFromResourceRecurse(KeUIControlBase* parent,
                                                            const KeUIResourceLayout::HierarchyNode& node,
                                                            const unsigned int* excluded);
    // The factory's type hash of a type name (A to Z folded); 0xFFFFFFFF for none.
    static unsigned int TypeHash(const KeStringT<char>& typeName);

    unsigned int GetLayoutCount() const { return m_layouts.GetCount(); }
    KeUIResourceLayout* GetLayout(unsigned int index) const { return m_layouts[index].Get(); }

    static constexpr unsigned int k_maxVoices = 16;

    KeStringT<unsigned short> m_emptyText;
    KeStringT<unsigned short> m_conversionText;   // callers hold m_mutex while they use it
    KeCoreMap<unsigned int, float> m_valueTable;
    KeCoreArray<KeUITouch> m_touches;
    KeCoreMap<unsigned int, ControlCreateFunc> m_controlFactory;
    KeCoreMutex m_mutex;

    static KeCoreMutex ms_safeMutex;
    static KeCoreMutex m_resourceMutex;

private:
    struct Sound
    {
        KeAudioGroup* m_pGroup = nullptr;
        const unsigned char* m_pData = nullptr;
    };

    KeUIManager();
    ~KeUIManager();
    KeUIManager(const KeUIManager&) = delete;
    friend class KeCoreAllocator;
    KeUIManager& operator=(const KeUIManager&) = delete;

    void AddHandlers();
    void AddEngineControls();
    void RemoveHandlers();
    TextureEntry* NewCodeMadeEntry(const KeCoreRefPtr<KeRenderTexture>& texture);
    static void FreeEntry(TextureEntry* entry);

    KeCoreArray<KeCoreRefPtr<KeUIResourceLayout>> m_layouts;
    KeCoreMap<unsigned int, const KeUIResourceFont*> m_fonts;
    KeCoreMap<unsigned int, const KeUIResourceStringTable::StringEntry*> m_strings;
    KeCoreMap<unsigned int, KeStringT<unsigned short>> m_dynamicStrings;
    KeCoreMap<unsigned int, TextureEntry*> m_textures;
    KeCoreMap<unsigned int, TextureEntry*> m_dynamicTextures;
    KeCoreMap<unsigned int, Sound> m_sounds;
    unsigned int m_uCurrentLanguage;
    unsigned int m_uRemovalCount;
};

extern KeUIManager* g_pKeUIManager;
