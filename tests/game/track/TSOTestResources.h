/*
 * Stands in for the game's resource database with in-memory tables that a test or fuzz target
 * fills through the Add methods and SetModelIndex. The rule readers then query the same tables
 * through the const TSOResources interface. Resource names are folded by Lower on both insert and
 * lookup, and the returned pointers are borrowed from the tables.
 */
#pragma once

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "game/track/TSOResources.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Side-object rule lookups answered from tables the test fills: entities with
// a box, textures with a size, XML documents by resource name, and a log of
// what was reported. Names are matched without letter case, as the resource
// database matches them. Free of test-framework headers, so that fuzz
// targets use it too.
namespace TSOTest
{
// Folds ASCII letters only, so the result doesn't depend on the locale. A null name becomes the
// empty string and is looked up like any other key.
inline std::string Lower(const char* text)
{
    std::string s(text ? text : "");
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

class Resources : public TSOResources
{
public:
    KeSceneNodeDefEntity* AddEntity(const char* name, KeVector4 lo, KeVector4 hi)
    {
        // Adding a name again, in whatever letter case, updates the box but keeps the definition,
        // so pointers handed out earlier stay valid.
        Entity& e = m_entities[Lower(name)];
        if (!e.m_def)
            e.m_def = KeCoreRefPtr<KeSceneNodeDefEntity>(KeCoreAllocator::New<KeSceneNodeDefEntity>());
        e.m_min = lo;
        e.m_max = hi;
        return e.m_def.Get();
    }
    KeRenderTexture* AddTexture(const char* name, unsigned int width, unsigned int height)
    {
        Texture& t = m_textures[Lower(name)];
        if (!t.m_texture)
            t.m_texture = std::make_unique<KeRenderTexture>();
        t.m_width = width;
        t.m_height = height;
        return t.m_texture.get();
    }
    void AddDocument(const char* name, const std::string& text) { m_documents[Lower(name)] = text; }

    KeSceneNodeDefEntity* FindEntity(const char* name) const override
    {
        auto it = m_entities.find(Lower(name));
        return it == m_entities.end() ? nullptr : it->second.m_def.Get();
    }
    KeRenderTexture* FindTexture(const char* name) const override
    {
        auto it = m_textures.find(Lower(name));
        return it == m_textures.end() ? nullptr : it->second.m_texture.get();
    }
    // Returns 1 with a view into the stored text, not a copy, so the bytes last until that
    // document is replaced or the table is destroyed. On 0 the outputs are left untouched.
    unsigned int FindDocument(const char* name, const unsigned char*& outBytes, unsigned int& outSize) const override
    {
        auto it = m_documents.find(Lower(name));
        if (it == m_documents.end())
            return 0;
        outBytes = reinterpret_cast<const unsigned char*>(it->second.data());
        outSize = unsigned(it->second.size());
        return 1;
    }
    void GetEntityBox(const KeSceneNodeDefEntity& entity, KeVector4& outMin, KeVector4& outMax) const override
    {
        // The table is keyed by name, so an entity is found by comparing addresses. One that was
        // never added gets an all-zero box, which means a size of zero on each axis.
        for (const auto& [name, e] : m_entities)
            if (e.m_def.Get() == &entity)
            {
                outMin = e.m_min;
                outMax = e.m_max;
                return;
            }
        outMin = outMax = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    void GetTextureSize(const KeRenderTexture& texture, unsigned int& outWidth, unsigned int& outHeight) const override
    {
        // Zeroed first, so a texture from elsewhere reports 0 by 0; callers deriving an aspect
        // ratio have to cope with that.
        outWidth = outHeight = 0;
        for (const auto& [name, t] : m_textures)
            if (t.m_texture.get() == &texture)
            {
                outWidth = t.m_width;
                outHeight = t.m_height;
            }
    }
    void SetModelIndex(const KeSceneNodeDefEntity* entity, const char* name, unsigned int index)
    {
        m_models[{entity, name}] = index;
    }
    unsigned int FindModelIndex(const KeSceneNodeDefEntity& entity, const char* name) const override
    {
        // Model names are compared exactly as written, unlike the resource names above. A missing
        // pair gives 0xFFFFFFFF, because 0 is a valid index.
        auto it = m_models.find({&entity, name ? name : ""});
        return it == m_models.end() ? 0xFFFFFFFFu : it->second;
    }
    void Report(const char* message) const override { m_reports.push_back(message ? message : ""); }

    // Mutable because Report is const in the interface, yet tests need to count and read the
    // messages.
    mutable std::vector<std::string> m_reports;

private:
    struct Entity
    {
        // Counted: entities instanced from a definition hold it too.
        KeCoreRefPtr<KeSceneNodeDefEntity> m_def;
        KeVector4 m_min;
        KeVector4 m_max;
    };
    struct Texture
    {
        std::unique_ptr<KeRenderTexture> m_texture;
        unsigned int m_width = 0;
        unsigned int m_height = 0;
    };
    std::map<std::string, Entity> m_entities;
    std::map<std::string, Texture> m_textures;
    std::map<std::string, std::string> m_documents;
    // The entity pointer serves purely as an identity in the key and holds no reference.
    std::map<std::pair<const KeSceneNodeDefEntity*, std::string>, unsigned int> m_models;
};
}  // namespace TSOTest
