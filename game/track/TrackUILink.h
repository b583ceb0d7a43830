#pragma once

#include "engine/core/KeStringT.h"

class KeRenderTexture;

// The track data's way to the UI manager: the display names of rallies and
// stages go there as dynamic strings, loaded road and terrain textures as
// dynamic textures, and the stage names are made from string-table texts.
//
// The game installs one link at start (Set) before the databases open and
// clears it after they close; without a link nothing is registered or looked
// up, texts read as empty and the records still keep their own display
// names. Tests install a recorder. Calls come from the game thread while the
// databases open and close, and from the front end's stage card.
class TrackUILink
{
public:
    virtual ~TrackUILink() = default;

    // The current-language text of the string-table entry id (the entry's
    // first text when the language has none); empty when no table holds it.
    // Dynamic strings are not consulted.
    virtual void GetStringTableText(unsigned int id, KeStringT<unsigned short>& outText) = 0;
    // The text the UI shows for id: a dynamic string first, then the tables.
    virtual void GetString(unsigned int id, KeStringT<unsigned short>& outText) = 0;
    // Adds the dynamic string id, or replaces its text.
    virtual void AddDynamicString(unsigned int id, const KeStringT<unsigned short>& text) = 0;
    // Removes the dynamic string id; an unknown id changes nothing.
    virtual void RemoveDynamicString(unsigned int id) = 0;
    // Shows texture under the dynamic texture id (the texture stays the pack's).
    virtual void AddDynamicTexture(unsigned int id, KeRenderTexture* texture) = 0;
    // Removes the dynamic texture id; an unknown id changes nothing.
    virtual void RemoveDynamicTexture(unsigned int id) = 0;

    // The installed link, or null.
    static TrackUILink* Get();
    static void Set(TrackUILink* link);
};
