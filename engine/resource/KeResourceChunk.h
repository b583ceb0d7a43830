#pragma once

#include "engine/resource/KeResourceBinaryHandler.h"

// Loads a chunk pack "name.res" as its two files "name.cpu" and "name.gpu"
// and hands them to the resource database; the entry is loaded once the
// database has registered the last chunk, or failed when a file is missing
// or the pack is malformed.
class KeResourceChunk : public KeResourceBinaryHandler
{
public:
    KeResourceChunk() : KeResourceBinaryHandler("res") {}

    void OnLoad(KeResourceDataBaseEntry* entry) override;
    void OnUnload(KeResourceDataBaseEntry* entry) override;
    void OnLoaded(KeResourceDataBaseEntry* entry, uint32_t failed) override;
};

extern KeResourceChunk g_chunkResourceHandler;
