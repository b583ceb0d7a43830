#pragma once

#include "engine/resource/KeResourceHandler.h"

#include <cstdint>

// Loads a resource as one file read whole (any extension but "res"). The
// global g_binaryResourceHandler is the manager's fallback handler.
class KeResourceBinaryHandler : public KeResourceHandler
{
public:
    explicit KeResourceBinaryHandler(const char* extension = "*") : KeResourceHandler(extension) {}

    // Re-reads an entry whose load failed or whose first file came out empty.
    void OnReload(KeResourceDataBaseEntry* entry) override;
    void OnLoad(KeResourceDataBaseEntry* entry) override;
    void OnUnload(KeResourceDataBaseEntry* entry) override;
    uint32_t OnIsLoading(KeResourceDataBaseEntry* entry) override;
    void OnLoaded(KeResourceDataBaseEntry* entry, uint32_t failed) override;

protected:
    // Opens file index (an empty name reuses its earlier path), allocates its
    // buffer and queues the whole-file read and the close.
    void SetupLoadFile(KeResourceDataBaseEntry* entry, uint32_t index, const KeStringT<char>& name);
};

extern KeResourceBinaryHandler g_binaryResourceHandler;
