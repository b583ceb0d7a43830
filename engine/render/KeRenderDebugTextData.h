#pragma once

#include "engine/render/KeRenderDebugTextFont.h"

#include <cstdint>

// The debug text's atlas: 256 x 256 pixels stored blue, green, red, alpha, rows
// of 1024 bytes top row first; rendered from DejaVu Sans at build time by
// kepack_debugfont (the definition is generated into the build tree).
extern const uint8_t g_TextTextureData[KeRenderDebugTextFont::k_atlasBytes];
