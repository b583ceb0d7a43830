#pragma once

#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceChunkHeader.h"

#include <cstdint>

class KeResourceDatabase;

// The resource database's handlers for the renderer's GPU resource chunks. A
// chunk's type id is the KeNameHash of its class name and its image is the
// object itself; the handlers only queue the class's render-thread work, so the
// thread that registers packs never touches GL. Register and unregister tasks of
// one image run in the order they were queued (the task queue is FIFO).
//
// Each class T of the table provides, public:
//   void RegisterResource(KeRenderContext&, void*);    render thread
//   void UnRegisterResource(KeRenderContext&, void*);  render thread
//   static uint32_t ValidateResource(const void* payload, uint32_t payloadSize,
//                                    const void* gpu, uint32_t gpuSize);
// An image must stay in memory until its unregister task has run: code that
// unloads rendered content flushes the render manager first.
//
// Static; InstallHandlers and RemoveHandlers on the game thread (the render
// manager calls them when it opens and closes); the handlers on whichever thread
// drives resource registration.
class KeRenderResourceRegistration
{
public:
    // Adds the register handlers (version 0), then the unregister handlers, then a
    // validator per class, in the table's order. Installing twice installs twice:
    // pair every call with RemoveHandlers.
    static void InstallHandlers(KeResourceDatabase& database);
    static void RemoveHandlers(KeResourceDatabase& database);
    // Rows of the table (tests check the handlers against it).
    static uint32_t GetClassCount();
    static const char* GetClassName(uint32_t index);
};

// Says which task could not be queued (the render manager refuses one only when
// memory runs out); the object is then left as it was.
void ReportRefusedRegistrationTask(const char* what, const void* payload);

// Register handler of class T: queues T::RegisterResource on the image. The size
// arguments, the .gpu address and the user pointer are not used. Nothing is
// queued for a null image or without a render manager.
template <class T>
void RegisterRenderResource(void* payload, uint32_t, void*, uint32_t, void*)
{
    if (payload && g_pRenderManager && !g_pRenderManager->AddTask(static_cast<T*>(payload), &T::RegisterResource))
        ReportRefusedRegistrationTask("register", payload);
}

// Unregister handler of class T: queues T::UnRegisterResource on the image.
// The database calls unregister handlers for every chunk of the type, also for
// chunks that never registered (another version, or loaded while no handler
// was installed). Such an image was never relocated nor validated, and its
// words are whatever the file says: only chunks whose relocations were applied
// are handed on.
template <class T>
void UnRegisterRenderResource(void* payload, uint32_t, void*, uint32_t, void*)
{
    if (!payload || !g_pRenderManager)
        return;
    const KeResourceChunkHeader* header = static_cast<const KeResourceChunkHeader*>(payload) - 1;
    if (!header->m_fixedUp)
        return;
    if (!g_pRenderManager->AddTask(static_cast<T*>(payload), &T::UnRegisterResource))
        ReportRefusedRegistrationTask("unregister", payload);
}
