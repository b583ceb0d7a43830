/*
 * Answers the rule readers' questions from the global resource manager and from resources that are
 * already loaded. The lookups turn a name into a definition, a texture or raw document bytes and
 * report a miss as null or 0, so the caller can carry on without the resource. The other queries
 * take a definition or texture the caller already holds and read its box, size or model names. The
 * class keeps no state of its own.
 */
#include "game/track/TSOResources.h"

#include "engine/core/KeAABB.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "game/track/TrackResourceLookup.h"

#include <cstdio>
#include <cstring>

KeSceneNodeDefEntity* TSOResources::FindEntity(const char* name) const
{
    if (!name || !g_pKeResourceManager)
        return nullptr;
    KeCoreRefPtr<KeSceneNodeBase> node = KeSceneNodeImage::FindDefinition(g_pKeResourceManager->GetDatabase(), name);
    // A name may belong to another kind of node, so the type is tested before the downcast; such a
    // node counts as not found.
    if (!node || !node->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI))
        return nullptr;
    // The definition table keeps the definition alive while its pack is loaded.
    return static_cast<KeSceneNodeDefEntity*>(node.Get());
}

KeRenderTexture* TSOResources::FindTexture(const char* name) const
{
    return FindTrackResource<KeRenderTexture>(name);
}

unsigned int TSOResources::FindDocument(const char* name, const unsigned char*& outBytes, unsigned int& outSize) const
{
    const KeResourceBinary* binary = FindTrackResource<KeResourceBinary>(name);
    if (!binary)
        return 0;
    outBytes = binary->GetData();
    outSize = binary->GetSize();
    return 1;
}

void TSOResources::GetEntityBox(const KeSceneNodeDefEntity& entity, KeVector4& outMin, KeVector4& outMax) const
{
    KeAABB_MinMax box;
    entity.GetLocalAABB(box);
    outMin = box.min;
    outMax = box.max;
}

void TSOResources::GetTextureSize(const KeRenderTexture& texture, unsigned int& outWidth,
                                  unsigned int& outHeight) const
{
    outWidth = texture.GetWidth();
    outHeight = texture.GetHeight();
}

unsigned int TSOResources::FindModelIndex(const KeSceneNodeDefEntity& entity, const char* name) const
{
    if (!name)
        return 0xFFFFFFFFu;
    for (unsigned int r = 0; r < entity.GetRecordCount(); ++r)
    {
        // A record without a model is skipped but still counted, because the result is the
        // record's own index.
        const KeModelResourceModel* model = entity.GetModel(r, 0);
        if (!model)
            continue;
        const char* text = model->GetName().GetText();
        // The compare is case-sensitive: a model called "a.b.post" matches "post", and a name
        // without a dot is compared whole.
        const char* dot = text ? std::strrchr(text, '.') : nullptr;
        if (text && std::strcmp(dot ? dot + 1 : text, name) == 0)
            return r;
    }
    return 0xFFFFFFFFu;
}

void TSOResources::Report(const char* message) const
{
    std::fprintf(stderr, "Track side objects: %s\n", message ? message : "");
}
