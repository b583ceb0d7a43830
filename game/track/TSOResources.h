#pragma once

#include "engine/core/KeStringT.h"

class KeRenderTexture;
class KeSceneNodeDefEntity;
struct KeVector4;

// What the side-object rules look up while they are read: entity definitions
// and textures by name, XML documents by resource name, the sizes those
// resources carry, and where a refused rule or a broken document is reported.
//
// The base class answers from the loaded base packs (the resource manager's
// database and the scene's definition table) and reports on stderr; tests and
// fuzz targets derive from it to answer from tables of their own. Used on the
// track-load thread while a stage's rules are read; the lookups themselves are
// safe from any thread.
class TSOResources
{
public:
    virtual ~TSOResources() = default;

    // The definition or texture registered under the name (letter case
    // ignored), or null.
    virtual KeSceneNodeDefEntity* FindEntity(const char* name) const;
    virtual KeRenderTexture* FindTexture(const char* name) const;
    // The bytes of the binary resource of that name; 0 (outputs untouched) when
    // it is not loaded.
    virtual unsigned int FindDocument(const char* name, const unsigned char*& outBytes, unsigned int& outSize) const;
    // The definition's local box (min, max); the empty box without models.
    virtual void GetEntityBox(const KeSceneNodeDefEntity& entity, KeVector4& outMin, KeVector4& outMax) const;
    virtual void GetTextureSize(const KeRenderTexture& texture, unsigned int& outWidth, unsigned int& outHeight) const;
    // The record index of the model named name (the part after its last '.')
    // in the definition; 0xFFFFFFFF when it has none.
    virtual unsigned int FindModelIndex(const KeSceneNodeDefEntity& entity, const char* name) const;
    // A rule or document was refused or is broken; the load goes on without it.
    virtual void Report(const char* message) const;
};
