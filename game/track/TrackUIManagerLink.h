#pragma once

#include "game/track/TrackUILink.h"

// The track data's link to the game's UI manager (g_pKeUIManager): texts from
// its string tables in the player's language, display names as its dynamic
// strings, road and terrain textures as its dynamic textures. Every call does
// nothing while the UI manager is closed. The racing application installs one
// before the game database opens.
//
// Known limitation: the UI manager has no way to remove a dynamic string, so
// a removed stage or rally name stays registered (with its last text) until
// the UI manager closes; nothing reads the id of a stage that is gone.
class TrackUIManagerLink : public TrackUILink
{
public:
    // Looked up with the UI manager's own rule, dynamic strings first: no
    // dynamic string uses the ids of the naming formats or game-type names.
    void GetStringTableText(unsigned int id, KeStringT<unsigned short>& outText) override;
    void GetString(unsigned int id, KeStringT<unsigned short>& outText) override;
    void AddDynamicString(unsigned int id, const KeStringT<unsigned short>& text) override;
    void RemoveDynamicString(unsigned int id) override;
    void AddDynamicTexture(unsigned int id, KeRenderTexture* texture) override;
    void RemoveDynamicTexture(unsigned int id) override;
};
