#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/KeCoreMutex.h"

class KeRenderManager;
class KeResourceDatabase;

// One compiled-in resource container: its name (for messages) and its bytes as
// the blob generator writes them.
struct KeRenderCompiledBlob
{
    const char* m_name;
    const uint8_t* m_cpu;
    const uint32_t* m_cpuSize;
};

// A library's set of compiled-in containers, registered in table order on the
// resource manager's database with no chunk limit. Registration relocates in
// place and the compiled bytes are read-only, so each container is registered
// from a 16-aligned heap copy. The renderer, the scene and the UI each keep one
// set as a function-local static behind their Register/UnRegister pair.
//
// Game thread. Nothing happens without a resource manager; registering twice
// without unregistering in between does nothing the second time.
class KeRenderCompiledBlobSet
{
public:
    // tag prefixes the messages ("kerender", "kescene", ...); blobs must outlive the set.
    KeRenderCompiledBlobSet(const char* tag, const KeRenderCompiledBlob* blobs, uint32_t count);
    ~KeRenderCompiledBlobSet();

    // Registers every container; one the database refuses is reported on stderr and left out.
    void Register();
    // Unregisters them from the database they went into. Their copies stay alive
    // until the unregister tasks this queued have run on the render thread; they
    // are freed by a later registration or at exit.
    void Unregister();

private:
    // A registered copy. Copies come from the C heap rather than the engine's
    // allocation hooks: the last ones are freed by a static destructor, after the
    // application may have taken its allocator down.
    struct Copy
    {
        uint8_t* m_bytes = nullptr;
        uint32_t m_size = 0;
    };
    // A copy whose unregister tasks may still be queued: freed once the render
    // manager that queued them has executed past them, or has gone.
    struct Retired
    {
        uint8_t* m_bytes;
        const KeRenderManager* m_pManager;
        uint32_t m_submitted;
    };

    static void Free(uint8_t* bytes);
    void FreeFinished();

    const char* m_tag;
    const KeRenderCompiledBlob* m_blobs;
    KeCoreMutex m_mutex;
    KeResourceDatabase* m_pDatabase = nullptr;
    std::vector<Copy> m_copies;
    // 1 for a container the database has accepted once: the compiled bytes never
    // change, so the copies registered later skip the structural check.
    std::vector<uint8_t> m_accepted;
    std::vector<Retired> m_retired;
};
