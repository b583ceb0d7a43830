#include "engine/render/KeRenderManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderPassTimings.h"
#include "engine/render/KeRenderResourceRegistration.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/resource/KeResourceManager.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace
{
// Pass states of the debug materials: alpha blending, no culling, colour writes
// on, no depth writes; the 3-D one depth-tests with less-or-equal.
constexpr uint64_t k_debugState2D = 0x0002A054003E6646ull;
constexpr uint64_t k_debugState3D = 0x0002A054003E674Eull;
// Glyph buffer of the manager's own debug text, in vertices.
const unsigned int k_debugTextCapacity = 12000;

struct DeferredFreeRecord
{
    void (*m_free)(void*);
    void* m_object;
};

void RenderThreadDeferredFree(KeRenderContext&, DeferredFreeRecord* record)
{
    if (!record || !record->m_free)
        return;
    record->m_free(record->m_object);
    if (g_pRenderManager)
        g_pRenderManager->RenderThreadNotePackFreed();
}

// The resource manager's frees of unloaded packs: the release tasks of their
// textures and streams, queued by the unload, read the pack's bytes, so the
// bytes go in a task queued behind them.
uint32_t DeferResourceFree(void (*freeFunction)(void*), void* object)
{
    KeRenderManager* manager = g_pRenderManager;
    if (!manager)
        return 0;
    const DeferredFreeRecord record = {freeFunction, object};
    if (manager->AddTaskStatic(&RenderThreadDeferredFree, record))
        return 1;
    // No memory for the task: let everything queued run, then the caller frees.
    manager->Flush();
    return 0;
}
} // namespace

KeRenderManager* g_pRenderManager = nullptr;
std::atomic<int> KeRenderManager::ms_overrideAlphaRef{-1};

namespace
{
const unsigned int k_registerWVP = 0;
const unsigned int k_registerWV = 4;
const unsigned int k_registerW = 8;
const unsigned int k_registerViewInverse = 12;
const unsigned int k_registerVP = 16;
const unsigned int k_registerV = 20;
const unsigned int k_registerYLockedView = 24;
const unsigned int k_registerP = 28;
const unsigned int k_registerInstances = 32;
const unsigned int k_instanceCount = 32;
const unsigned int k_registerYSign = 160;

// Vertex register blocks the manager owns, in reservation order: {first, count}.
const unsigned int k_ownedVertexBlocks[][2] = {{k_registerWVP, 4}, {k_registerWV, 4},         {k_registerW, 4},
                                               {k_registerInstances, 4 * k_instanceCount},  {k_registerViewInverse, 4},
                                               {k_registerVP, 4},  {k_registerV, 4},          {k_registerYLockedView, 4},
                                               {k_registerP, 4},   {k_registerYSign, 1}};

// Records smaller than this never make sense: a header and one task object.
const uint32_t k_minimumRingSize = 4096;
} // namespace

KeRenderManager::KeRenderManager()
    : m_cullSwap(0), m_depthTextureExt(0), m_floatTextureExt(0), m_halfFloatColourBufferExt(0), m_occlusionQueryExt(0),
      m_renderTextureOrientation(0), m_clearOnFirstBindCap(0), m_clearOnFirstBindArmed(0), m_2dQuadWord(1),
      m_toneMapWords{0, 1}, m_textureUnits(16), m_maxTextureSize(0), m_display(*this), m_pCurrentTarget(nullptr),
      m_quit(0), m_threaded(0), m_submittedCount(0), m_executedCount(0), m_handshakeRecordIndex(0),
      m_inlineHandshakesQueued(0), m_inlineHandshakesRun(0),
      m_overflowCount(0), m_pRingStart(nullptr), m_pRingLimit(nullptr), m_ringSize(0), m_pRead(nullptr),
      m_pWrite(nullptr), m_bytesThisFrame(0), m_peakBytes(0), m_parity(0), m_frameCounter(0), m_packFreed(0),
      m_heapReturnCount(0), m_pOverflowHead(nullptr),
      m_pOverflowTail(nullptr), m_pSpilling(nullptr), m_overflowPending(0), m_spillCount(0), m_lastRingPosition(0),
      m_running(0), m_renderThreadHeld(0)
{
}

KeRenderManager::~KeRenderManager() {}

unsigned int KeRenderManager::Open(const KeRenderManagerInitParams& initParams,
                                   const KeRenderDisplayParams& displayParams)
{
    if (g_pRenderManager)
        return 1;
    KeRenderManager* manager = KeCoreAllocator::New<KeRenderManager>();
    if (!manager)
        return 0;
    g_pRenderManager = manager;
    if (!manager->Init(initParams, displayParams))
    {
        Close();
        return 0;
    }
    KeResourceManager::SetDeferredFree(&DeferResourceFree);
    return 1;
}

void KeRenderManager::Close()
{
    KeRenderManager* manager = g_pRenderManager;
    if (!manager)
        return;
    manager->Shutdown();
    g_pRenderManager = nullptr;
    KeCoreAllocator::Delete(manager);
}

unsigned int KeRenderManager::Init(const KeRenderManagerInitParams& initParams,
                                   const KeRenderDisplayParams& displayParams)
{
    m_blendMaskStack.Push(0xFFFFFFFFu);
    m_samplerMaskStack.Push(0xFFFFFFFFu);

    const uint32_t ringSize = initParams.m_taskBufferSize & ~15u;
    if (ringSize < k_minimumRingSize)
    {
        std::fprintf(stderr, "KeRenderManager: task buffer of %u bytes is too small\n", initParams.m_taskBufferSize);
        return 0;
    }
    m_pRingStart = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(ringSize, 16));
    if (!m_pRingStart)
        return 0;
    m_ringSize = ringSize;
    m_pRingLimit = m_pRingStart + ringSize - k_wrapRecordSize;
    m_pRead.store(m_pRingStart);
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->RegisterResource(&m_targetManager, 1);
    m_pWrite = m_pRingStart;
    m_bytesThisFrame = 0;
    m_parity = 0;
    m_submittedCount.store(0);
    m_executedCount.store(0);
    m_handshakeRecordIndex = 0;
    m_inlineHandshakesQueued = 0;
    m_inlineHandshakesRun = 0;
    m_threaded = initParams.m_threaded ? 1u : 0u;
    m_cullSwap = 0;
    m_quit.store(0);

    KeRenderManager_Platform::SetProgramCacheDirectory(initParams.m_pProgramCacheDirectory);
    m_display.SetWindowSize(displayParams.m_width, displayParams.m_height);
    if (!m_display.PrepareWindow(displayParams))
        return 0;
    if (m_threaded)
    {
        if (!m_internal.CreateSemaphores())
            return 0;
        if (!m_internal.StartThread(&KeRenderManager::ThreadExecute, this, ".KeRenderThread"))
        {
            std::fprintf(stderr, "KeRenderManager: cannot start the render thread\n");
            return 0;
        }
        // The first hand-shake task is queued below, before any Synchronise posts.
        m_internal.Post(KeRenderManager_Internal::k_start);
    }
    m_running = 1;
    if (g_pKeResourceManager)
        KeRenderResourceRegistration::InstallHandlers(g_pKeResourceManager->GetDatabase());

    QueueHandshake();
    AddTask(this, &KeRenderManager::RenderThreadCreateWindow);
    AddTask(&m_targetManager, &KeRenderTargetManager::RenderThreadOpen);
    AddTaskCopy(&m_display, &KeRenderDisplay::RenderThreadOpen, &displayParams, sizeof(displayParams));
    AddTask(this, &KeRenderManager::RenderThreadOpen);
    Synchronise();
    Synchronise();
    Synchronise();
    if (!m_display.IsDeviceReady())
        return 0;
    // The engine's shaders register now; their programs are built on first use.
    m_shaderManager.Open();
    if (g_pKeResourceManager)
    {
        KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
        KeCoreRefPtr<KeRenderShader> shader2D = database.FindResourceByName<KeRenderShader>("shaderposcol2d.shader");
        KeCoreRefPtr<KeRenderShader> shader3D = database.FindResourceByName<KeRenderShader>("shaderposcol.shader");
        if (shader2D)
            m_debugMaterial2D = KeCoreAllocator::New<KeRenderMaterial>(shader2D.Get());
        if (shader3D)
            m_debugMaterial3D = KeCoreAllocator::New<KeRenderMaterial>(shader3D.Get());
    }
    AddTask(this, &KeRenderManager::RenderThreadPostOpen);
    return 1;
}

void KeRenderManager::SetDebugText(KeRenderDebugText* text)
{
    if (text == m_pDebugText)
        return;
    if (m_pDebugText)
    {
        // Its draw may still be queued.
        Flush();
        KeCoreAllocator::Delete(m_pDebugText);
    }
    m_pDebugText = text;
    if (text)
        AddTaskCopy<KeRenderDebugText, unsigned int>(text, &KeRenderDebugText::RenderThreadCreate, &k_debugTextCapacity,
                                                     sizeof(k_debugTextCapacity));
}

void KeRenderManager::RenderThreadPostOpen(KeRenderContext&)
{
    if (m_debugMaterial2D && m_debugMaterial2D->GetPassCount() > 0)
        m_debugMaterial2D->SetPassState(0, KeRenderBlendState(k_debugState2D));
    if (m_debugMaterial3D && m_debugMaterial3D->GetPassCount() > 0)
        m_debugMaterial3D->SetPassState(0, KeRenderBlendState(k_debugState3D));
}

void KeRenderManager::Shutdown()
{
    // Frees already queued run in the flushes below; later ones happen at once.
    KeResourceManager::SetDeferredFree(nullptr);
    // Queued tasks may still read the debug materials and the debug text.
    if (m_running && (m_debugMaterial2D || m_debugMaterial3D || m_pDebugText))
        Flush();
    m_debugMaterial2D = nullptr;
    m_debugMaterial3D = nullptr;
    KeCoreAllocator::Delete(m_pDebugText);
    m_pDebugText = nullptr;
    // The compiled shaders leave through the handlers, whose tasks the flush below
    // runs while the device still exists.
    m_shaderManager.Close();
    if (g_pKeResourceManager)
        KeRenderResourceRegistration::RemoveHandlers(g_pKeResourceManager->GetDatabase());
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(&m_targetManager, 1);
    if (m_running)
    {
        AddTask(this, &KeRenderManager::RenderThreadReleaseWhiteTexture);
        AddTask(&m_targetManager, &KeRenderTargetManager::RenderThreadClose);
        AddTask(&m_display, &KeRenderDisplay::RenderThreadClose);
        Flush();
        AddTask(this, &KeRenderManager::RenderThreadClose);
        if (m_threaded)
        {
            // Lets the render thread leave the hand-shake task it is waiting in.
            m_internal.Post(KeRenderManager_Internal::k_start);
            m_internal.Post(KeRenderManager_Internal::k_release);
            while (m_executedCount.load() != m_submittedCount.load() || m_overflowPending.load() != 0)
                KeRenderManager_Internal::YieldSlot();
        }
        else
        {
            while (RenderThreadDoTask())
            {
            }
        }
        m_running = 0;
    }
    m_quit.store(1);
    m_internal.Join();
    KeRenderManager_Platform::SetProgramCacheDirectory(nullptr);
    DiscardOverflowChain();
    m_internal.DestroySemaphores();
    m_display.ReleaseWindow();
    if (m_pRingStart)
        KeCoreAllocator::ms_pFreeFunc(m_pRingStart);
    m_pRingStart = nullptr;
    m_pRingLimit = nullptr;
    m_pWrite = nullptr;
    m_pRead.store(nullptr);
}

// ---- Ring ------------------------------------------------------------------------

unsigned int KeRenderManager::PlanPlacement(uint8_t* read, bool empty, uint32_t size, uint32_t reserve,
                                            uint8_t** outPlace, bool* outWrap) const
{
    // Places the record, then as many minimum records as the reserve holds, on a copy
    // of the write cursor: the record is accepted only if all of them would fit
    // without the write cursor reaching the read cursor from below.
    uint8_t* write = m_pWrite;
    const uint32_t reserveRecords = reserve / k_minimumRecordSize;
    for (uint32_t i = 0; i <= reserveRecords; ++i)
    {
        const uint32_t n = i == 0 ? size : k_minimumRecordSize;
        bool wrapped = false;
        uint8_t* place;
        if (empty || write > read)
        {
            if (write + n < m_pRingLimit)
                place = write;
            else
            {
                // A wrap record goes at the write cursor; the record starts at the ring start.
                wrapped = true;
                if (!(m_pRingStart + n < read))
                    return 0;
                place = m_pRingStart;
            }
        }
        else if (write < read)
        {
            if (!(write + n < read))
                return 0;
            place = write;
        }
        else
            return 0; // write == read with records outstanding: the ring is full
        if (i == 0)
        {
            *outPlace = place;
            *outWrap = wrapped;
        }
        write = place + n;
        empty = false;
    }
    return 1;
}

uint8_t* KeRenderManager::TaskQueueAllocate(uint32_t size, uint32_t keepReserve)
{
    const uint32_t n = (size + 15u) & ~15u;
    const uint32_t reserve = keepReserve ? k_handshakeReserve : 0u;
    for (;;)
    {
        // Executed count first: the render thread moves the read cursor before it
        // counts the record, so a count that says "empty" comes with the final cursor.
        const uint32_t executed = m_executedCount.load(std::memory_order_acquire);
        uint8_t* read = m_pRead.load(std::memory_order_acquire);
        const bool empty = m_submittedCount.load(std::memory_order_relaxed) == executed;
        uint8_t* place = nullptr;
        bool wrap = false;
        if (m_pRingStart && PlanPlacement(read, empty, n, reserve, &place, &wrap))
        {
            if (wrap)
            {
                KeRenderTaskRecord* header = reinterpret_cast<KeRenderTaskRecord*>(m_pWrite);
                header->m_pData = nullptr;
                header->m_length = 0;
                // The wrap task sits over the header's padding, 24 bytes in, so the
                // whole record is 40 bytes and always fits behind the ring limit.
                header->m_pTask = new (m_pWrite + 24) KeRenderTaskFunction(&KeRenderManager::TaskBufferWrap);
                m_submittedCount.fetch_add(1, std::memory_order_release);
            }
            m_pWrite = place + n;
            m_bytesThisFrame += n;
            return place;
        }
        // Waiting helps only while the render thread still has records to run before
        // it stops in the newest hand-shake task; past that point it waits for this
        // thread, and the frame simply does not fit.
        if (!m_pRingStart)
        {
            m_overflowCount.fetch_add(1);
            return nullptr;
        }
        const bool canDrain = m_threaded && m_running.load() && !m_renderThreadHeld.load() &&
                              !m_internal.IsCurrentThread() && int32_t(m_handshakeRecordIndex - executed) > 0;
        if (!canDrain)
            return SpillAllocate(n);
        m_queueMutex.Unlock();
        KeRenderManager_Internal::YieldSlot();
        m_queueMutex.Lock();
    }
}

uint8_t* KeRenderManager::SpillAllocate(uint32_t size)
{
    OverflowRecord* record = static_cast<OverflowRecord*>(
        KeCoreAllocator::ms_pAllocateFunc(uint32_t(sizeof(OverflowRecord)) + size, 16));
    if (!record)
    {
        if (m_overflowCount.fetch_add(1) == 0)
            std::fprintf(stderr, "KeRenderManager: no memory for a %u-byte task beyond the full %u-byte ring; "
                                 "the task is refused\n",
                         size, m_ringSize);
        return nullptr;
    }
    record->m_pNext = nullptr;
    record->m_ringIndex = 0;
    record->m_pad = 0;
    m_pSpilling = record;
    m_bytesThisFrame += size;
    return reinterpret_cast<uint8_t*>(record + 1);
}

void KeRenderManager::CloseTask()
{
    if (m_pSpilling)
    {
        // It runs after every ring record queued so far and before any queued later.
        OverflowRecord* record = m_pSpilling;
        m_pSpilling = nullptr;
        record->m_ringIndex = m_submittedCount.load(std::memory_order_relaxed);
        if (m_pOverflowTail)
            m_pOverflowTail->m_pNext = record;
        else
            m_pOverflowHead = record;
        m_pOverflowTail = record;
        m_lastRingPosition = record->m_ringIndex;
        m_spillCount.fetch_add(1, std::memory_order_relaxed);
        m_overflowPending.fetch_add(1, std::memory_order_release);
    }
    else
    {
        m_lastRingPosition = m_submittedCount.load(std::memory_order_relaxed);
        m_submittedCount.fetch_add(1, std::memory_order_release);
    }
    m_queueMutex.Unlock();
}

unsigned int KeRenderManager::RenderThreadDoOverflowTask(uint32_t executed)
{
    OverflowRecord* record = nullptr;
    {
        KeCoreMutexLock lock(m_queueMutex);
        if (m_pOverflowHead && int32_t(m_pOverflowHead->m_ringIndex - executed) <= 0)
        {
            record = m_pOverflowHead;
            m_pOverflowHead = record->m_pNext;
            if (!m_pOverflowHead)
                m_pOverflowTail = nullptr;
        }
    }
    if (!record)
        return 0;
    KeRenderTaskRecord* header = reinterpret_cast<KeRenderTaskRecord*>(record + 1);
    KeRenderTaskFunctionBase* task = header->m_pTask;
    task->ExecuteFunction(m_context, header->m_pData);
    task->~KeRenderTaskFunctionBase();
    KeCoreAllocator::ms_pFreeFunc(record);
    m_overflowPending.fetch_sub(1, std::memory_order_release);
    return 1;
}

void KeRenderManager::DiscardOverflowChain()
{
    KeCoreMutexLock lock(m_queueMutex);
    while (m_pOverflowHead)
    {
        OverflowRecord* record = m_pOverflowHead;
        m_pOverflowHead = record->m_pNext;
        KeRenderTaskRecord* header = reinterpret_cast<KeRenderTaskRecord*>(record + 1);
        header->m_pTask->~KeRenderTaskFunctionBase();
        KeCoreAllocator::ms_pFreeFunc(record);
        m_overflowPending.fetch_sub(1);
    }
    m_pOverflowTail = nullptr;
}

unsigned int KeRenderManager::RenderThreadDoTask()
{
    const uint32_t executed = m_executedCount.load(std::memory_order_relaxed);
    // The ring count first: a chain record queued before a ring record this call
    // sees is then seen too, so it cannot be overtaken.
    const uint32_t submitted = m_submittedCount.load(std::memory_order_acquire);
    if (m_overflowPending.load(std::memory_order_acquire) != 0 && RenderThreadDoOverflowTask(executed))
        return 1;
    if (submitted == executed)
        return 0;
    uint8_t* record = m_pRead.load(std::memory_order_relaxed);
    KeRenderTaskRecord* header = reinterpret_cast<KeRenderTaskRecord*>(record);
    // Everything is read before the cursor moves: after that the writer may reuse
    // the record.
    KeRenderTaskFunctionBase* task = header->m_pTask;
    const uint32_t length = header->m_length;
    task->ExecuteFunction(m_context, header->m_pData);
    task->~KeRenderTaskFunctionBase();
    m_pRead.store(length == 0 ? m_pRingStart : record + length, std::memory_order_release);
    m_executedCount.store(executed + 1, std::memory_order_release);
    return 1;
}

void KeRenderManager::ThreadExecute(void* manager)
{
    KeRenderManager* self = static_cast<KeRenderManager*>(manager);
    while (!self->m_quit.load(std::memory_order_acquire))
    {
        if (!self->RenderThreadDoTask())
            KeRenderManager_Internal::YieldSlot();
    }
}

// ---- Hand-shake --------------------------------------------------------------------

unsigned int KeRenderManager::QueueHandshake()
{
    KeCoreMutexLock lock(m_queueMutex);
    AddHandshakeTask(this, &KeRenderManager::RenderThreadEndTasks);
    if (!AddHandshakeTask(this, &KeRenderManager::RenderThreadSynchronise))
        return 0;
    m_handshakeRecordIndex = m_lastRingPosition;
    ++m_inlineHandshakesQueued;
    return 1;
}

void KeRenderManager::Synchronise()
{
    if (!m_running)
        return;
    if (m_threaded)
    {
        m_internal.Post(KeRenderManager_Internal::k_start);
        QueueHandshake();
        m_internal.Wait(KeRenderManager_Internal::k_done);
        // Until the release post the render thread waits for this thread: tasks that
        // listeners queue now cannot wait for it to make room.
        m_renderThreadHeld = 1;
        GameThreadHandshake();
        m_renderThreadHeld = 0;
        m_internal.Post(KeRenderManager_Internal::k_release);
        m_internal.Wait(KeRenderManager_Internal::k_done);
    }
    else
    {
        // Inline, the frame's tasks run after the hand-shake, where the render thread
        // meets them: after the parity and the runtime primitives have flipped, they
        // read what the game thread wrote for this frame. Run before it, they would
        // read the halves of the frame before, and a scene traversed only for one
        // frame (a snapshot) would draw the lists that frame left empty. The drain
        // stops at this hand-shake's own task, as the render thread does, so tasks
        // the listeners queue now run after the next hand-shake in both modes.
        // Without its task (no memory left) everything queued runs.
        const unsigned int queued = QueueHandshake();
        GameThreadHandshake();
        RenderThreadHandshake(m_context);
        const uint32_t stop = m_inlineHandshakesQueued;
        while ((!queued || m_inlineHandshakesRun != stop) && RenderThreadDoTask())
        {
        }
    }
    AddTask(this, &KeRenderManager::RenderThreadStartTasks);
}

void KeRenderManager::GameThreadHandshake()
{
    {
        // Listeners added by a listener join from the next hand-shake on.
        KeCoreMutexLock lock(m_listenerMutex);
        const unsigned int count = m_syncListeners.GetCount();
        for (unsigned int i = 0; i < count && i < m_syncListeners.GetCount(); ++i)
            m_syncListeners[i]->OnSynchronise();
    }
    {
        KeCoreMutexLock lock(m_queueMutex);
        if (m_bytesThisFrame > m_peakBytes)
            m_peakBytes = m_bytesThisFrame;
        m_bytesThisFrame = 0;
    }
    m_parity = 1u - m_parity;
    KeRenderDebugText::FlipAllBuffers();
}

void KeRenderManager::RenderThreadHandshake(KeRenderContext& context)
{
    // A race's packs and the driver's copies of their textures are freed in
    // pieces all over the heap; left there, the pages stay resident and every
    // stage load adds its own (the next one's blocks seldom fit the holes).
    // The platform half decides whether they have added enough to go back.
    if (m_packFreed)
    {
        m_packFreed = 0;
        if (m_platform.RenderThreadReturnFreedHeap())
            m_heapReturnCount.fetch_add(1);
    }
    m_shaderManager.RenderThreadUpdate(context);
    KeRenderRuntimePrimitive::RenderThreadFlipAllBuffers(context);
    CallListeners(&SyncListener::RenderThreadOnSynchronise);
}

void KeRenderManager::Flush()
{
    Synchronise();
    Synchronise();
    Synchronise();
}

void KeRenderManager::RenderThreadSynchronise(KeRenderContext& context, void*)
{
    if (!m_threaded)
    {
        // Both halves already ran inside Synchronise, before this frame's tasks.
        ++m_inlineHandshakesRun;
        KeRenderPassTimings::RenderThreadEndFrame(context);
        return;
    }
    {
        KeRenderPassTimings::RenderThreadScope timing(context, KeRenderPassTimings::PASS_HANDSHAKE);
        m_internal.Wait(KeRenderManager_Internal::k_start);
        m_internal.Post(KeRenderManager_Internal::k_done);
        RenderThreadWaitCompiling(context, KeRenderManager_Internal::k_release);
        RenderThreadHandshake(context);
    }
    KeRenderPassTimings::RenderThreadEndFrame(context);
    m_internal.Post(KeRenderManager_Internal::k_done);
}

void KeRenderManager::RenderThreadWaitCompiling(KeRenderContext& context, KeRenderManager_Internal::Semaphore which)
{
    // The render thread waits here from the end of a frame's tasks until the
    // game thread's next hand-shake; a loading game thread spends most of that
    // waiting on other threads (packs, the stage's generation). Programs built
    // now are ones the hand-shakes no longer stop the game thread for, and a
    // hand-shake that comes meanwhile waits for one compile at most. A closed
    // semaphore is waited on as it always was (it returns at once).
    if (!m_internal.IsOpen(which))
    {
        m_internal.Wait(which);
        return;
    }
    while (!m_internal.TryWait(which))
    {
        if (m_shaderManager.RenderThreadCompileIdle(context))
            continue;
        // Nothing is queued. The game thread queues programs without waking
        // this thread, so the queue is looked at again after a short wait.
        if (m_internal.TimedWait(which, k_idleCompilePollMs))
            return;
    }
}

void KeRenderManager::StartRender()
{
    AddTask(this, &KeRenderManager::RenderThreadStartRender);
    AddTask(this, &KeRenderManager::RenderThreadBeginScene);
}

void KeRenderManager::EndRender()
{
    AddTask(this, &KeRenderManager::RenderThreadEndScene);
}

void KeRenderManager::Present()
{
    AddTask(this, &KeRenderManager::RenderThreadPresent);
}

unsigned int KeRenderManager::AddSyncListener(SyncListener* listener)
{
    if (!listener)
        return 0;
    KeCoreMutexLock lock(m_listenerMutex);
    return m_syncListeners.Add(listener);
}

void KeRenderManager::RemoveSyncListener(SyncListener* listener)
{
    KeCoreMutexLock lock(m_listenerMutex);
    m_syncListeners.Remove(listener);
}

unsigned int KeRenderManager::GetSyncListenerCount() const
{
    KeCoreMutexLock lock(m_listenerMutex);
    return m_syncListeners.GetCount();
}

void KeRenderManager::CallListeners(void (SyncListener::*hook)(KeRenderContext&))
{
    KeCoreMutexLock lock(m_listenerMutex);
    const unsigned int count = m_syncListeners.GetCount();
    for (unsigned int i = 0; i < count && i < m_syncListeners.GetCount(); ++i)
        (m_syncListeners[i]->*hook)(m_context);
}

void KeRenderManager::RenderThreadGetReplaceBackBufferID(KeRenderContext& context, unsigned int& ioFramebuffer)
{
    KeCoreMutexLock lock(m_listenerMutex);
    for (unsigned int i = 0; i < m_syncListeners.GetCount(); ++i)
        m_syncListeners[i]->RenderThreadGetOpenGLESReplaceBackBufferID(context, ioFramebuffer);
}

void KeRenderManager::RenderThreadBeginScene(KeRenderContext& context)
{
    m_display.RenderThreadBeginScene(context, nullptr);
    CallListeners(&SyncListener::RenderThreadBeginFrame);
}

void KeRenderManager::RenderThreadEndScene(KeRenderContext&)
{
    CallListeners(&SyncListener::RenderThreadEndFrame);
}

void KeRenderManager::RenderThreadPresent(KeRenderContext& context)
{
    m_targetManager.RenderThreadDiscardUnusedBuffers(context);
    KeRenderPassTimings::RenderThreadScope timing(context, KeRenderPassTimings::PASS_PRESENT);
    CallListeners(&SyncListener::RenderThreadPrePresent);
    m_display.RenderThreadPresent(context, nullptr);
    CallListeners(&SyncListener::RenderThreadPostPresent);
    ++m_frameCounter;
    m_context.m_vertexConstants.SetCurrentStamp(m_frameCounter);
    m_context.m_pixelConstants.SetCurrentStamp(m_frameCounter);
    // In the background there is no context to send state to; the rebuild re-applies
    // everything with force anyway.
    if (context.m_platform.m_glContext)
        RenderThreadResetAllStates(context);
    if (m_clearOnFirstBindCap)
        m_clearOnFirstBindArmed = 1;
}

// ---- Window events -------------------------------------------------------------------

void KeRenderManager::OnResizeWindow(unsigned int width, unsigned int height, unsigned int flags)
{
    m_display.SetWindowSize(width, height);
    KeRenderDisplaySizeMessage message;
    message.m_width = width;
    message.m_height = height;
    message.m_flags = flags;
    AddTaskCopy(&m_display, &KeRenderDisplay::RenderThreadResize, &message, sizeof(message));
}

void KeRenderManager::OnSetActive(unsigned int active)
{
    if (!active)
        return;
    KeRenderDisplaySizeMessage message;
    message.m_width = m_display.GetWindowWidth();
    message.m_height = m_display.GetWindowHeight();
    message.m_flags = KeRenderDisplaySizeMessage::k_resize;
    AddTaskCopy(&m_display, &KeRenderDisplay::RenderThreadResize, &message, sizeof(message));
}

// ---- Opening and closing on the render thread -------------------------------------

void KeRenderManager::RenderThreadCreateWindow(KeRenderContext& context)
{
    for (const auto& block : k_ownedVertexBlocks)
        context.m_vertexConstants.SetRegisterUse(block[0], block[1]);
    context.m_pixelConstants.SetRegisterUse(0, 1);
}

void KeRenderManager::RenderThreadOpen(KeRenderContext& context)
{
    m_samplerMaskStack.Push(0xFFFFFFFBu);
    m_platform.RenderThreadOpen(context);
    m_renderTextureOrientation = 1;
    m_clearOnFirstBindCap = 1;
    m_2dQuadWord = 0;
    const KeVector4 ySign(1.0f, 1.0f, 1.0f, 1.0f);
    // Textures a material leaves empty sample white.
    m_whiteTexture = KeCoreAllocator::New<KeRenderTexture>();
    if (m_whiteTexture)
    {
        KeRenderTextureCreationParams params;
        params.m_width = 16;
        params.m_height = 16;
        params.m_format = 0x21;
        m_whiteTexture->RenderThreadCreate(context, &params);
        KeRenderTextureLock lock;
        m_whiteTexture->RenderThreadLock(context, 0, 0, lock);
        for (uint32_t row = 0; lock.m_pData && row < 16; ++row)
            std::memset(lock.m_pData + row * lock.m_pitch, 0xFF, 16 * 4);
        m_whiteTexture->RenderThreadUnlock(context, 0, 0, lock);
    }
    context.m_vertexConstants.SetConstant(k_registerYSign, &ySign, 1, 1);
    RenderThreadResetAllStates(context);
}

void KeRenderManager::RenderThreadReleaseWhiteTexture(KeRenderContext& context)
{
    if (m_whiteTexture)
        m_whiteTexture->m_platform.RenderThreadRelease(context);
    m_whiteTexture = nullptr;
}

void KeRenderManager::RenderThreadClose(KeRenderContext& context)
{
    for (const auto& block : k_ownedVertexBlocks)
        context.m_vertexConstants.SetUnRegisterUse(block[0], block[1]);
    context.m_pixelConstants.SetUnRegisterUse(0, 1);
    m_platform.RenderThreadClose(context);
    m_samplerMaskStack.Pop();
}

void KeRenderManager::RenderThreadRenderDebug(KeRenderContext& context)
{
    RenderThreadSetWorldMatrix(context, KeMatrix4Identity);
    if (m_pDebugText)
        m_pDebugText->RenderThreadRender(context);
}

// ---- State -----------------------------------------------------------------------------

void KeRenderManager::PopBlendMask()
{
    // The bottom entry (everything) stays: an unbalanced pop must not leave the
    // state code without a mask.
    if (m_blendMaskStack.GetCount() > 1)
        m_blendMaskStack.Pop();
}

void KeRenderManager::RenderThreadSetBlendState(KeRenderContext& context, const KeRenderBlendState& state,
                                                unsigned int force)
{
    KeRenderBlendState word = state;
    const int overrideRef = ms_overrideAlphaRef.load(std::memory_order_relaxed);
    if (overrideRef >= 0)
        word.SetAlphaRef(unsigned(overrideRef) & 255u);
    const unsigned int mask = m_blendMaskStack.GetCount() ? m_blendMaskStack.Top() : 0xFFFFFFFFu;
    m_platform.RenderThreadSetBlendState(context, word, mask, m_cullSwap, force);
    const KeVector4 alphaRef(float(word.GetAlphaRef()) / 255.0f, 0.0f, 0.0f, 0.0f);
    context.m_pixelConstants.SetConstant(0, &alphaRef, 1, 0);
}

void KeRenderManager::RenderThreadResetAllStates(KeRenderContext& context)
{
    RenderThreadSetBlendState(context, KeRenderBlendState(), 1);
    for (unsigned int unit = 0; unit < KeRenderContext_Platform::k_maxTextureUnits; ++unit)
    {
        m_platform.RenderThreadSetSamplerState(context);
        if (m_whiteTexture)
            m_whiteTexture->RenderThreadSet(context, KeRenderSamplerState(), unit);
    }
    RenderThreadSetWorldMatrix(context, m_world);
}

void KeRenderManager::RenderThreadSetInvertY(KeRenderContext& context, unsigned int invert)
{
    const KeVector4 ySign(1.0f, invert ? -1.0f : 1.0f, 1.0f, 1.0f);
    context.m_vertexConstants.SetConstant(k_registerYSign, &ySign, 1, 0);
}

void KeRenderManager::RenderThreadSetViewport(KeRenderContext& context, KeRenderViewport& viewport)
{
    m_viewport = viewport;
    m_platform.RenderThreadSetViewport(context, viewport);
}

unsigned int KeRenderManager::RenderThreadSetRenderTarget(KeRenderContext& context, const KeRenderTarget* target,
                                                          unsigned int* clearFlags)
{
    m_platform.RenderThreadResolveRenderTarget(context);
    // A null target keeps the current one: nothing here reads through it.
    if (!target)
        return 0;
    if (target->m_colour[0].m_texture || target->m_depth)
        m_targetManager.GetPlatform().RenderThreadSetRenderTarget(context, *target);
    else
    {
        // A description without textures names the frame (the display target
        // before the target manager has opened).
        unsigned int framebuffer = target->m_framebuffer;
        if (target->m_isBackBuffer)
            RenderThreadGetReplaceBackBufferID(context, framebuffer);
        m_platform.RenderThreadBindFramebuffer(context, framebuffer);
    }
    m_pCurrentTarget = target;
    if (!(m_clearOnFirstBindArmed && target->m_isBackBuffer))
        return 0;
    KeRenderViewport whole;
    whole.m_width = int32_t(target->m_width);
    whole.m_height = int32_t(target->m_height);
    RenderThreadSetViewport(context, whole);
    KeRenderTargetClear clear;
    clear.m_flags = clearFlags ? *clearFlags : KeRenderTargetClear::k_colour;
    RenderThreadClearRenderTarget(context, &clear);
    m_clearOnFirstBindArmed = 0;
    return 1;
}

void KeRenderManager::RenderThreadClearRenderTarget(KeRenderContext& context, KeRenderTargetClear* clear)
{
    if (clear)
        m_platform.RenderThreadClearRenderTarget(context, *clear);
}

void KeRenderManager::RenderThreadBackBufferCreated(KeRenderContext& context, unsigned int framebuffer)
{
    KeCoreMutexLock lock(m_listenerMutex);
    const unsigned int count = m_syncListeners.GetCount();
    for (unsigned int i = 0; i < count && i < m_syncListeners.GetCount(); ++i)
        m_syncListeners[i]->RenderThreadCreateOpenGLESBackBuffer(context, framebuffer);
}

void KeRenderManager::RenderThreadBackBufferDestroyed(KeRenderContext&)
{
    CallListeners(&SyncListener::RenderThreadDestroyOpenGLESBackBuffer);
}

void KeRenderManager::RenderThreadSetBackBuffer(uint32_t framebuffer, uint32_t width, uint32_t height)
{
    KeRenderTarget& display = m_targetManager.GetDisplayTarget();
    display.m_framebuffer = framebuffer;
    display.m_width = width;
    display.m_height = height;
    // The display textures have the frame's size (views compare their own to it).
    for (KeRenderTexture* texture : {m_targetManager.GetDisplayColourTexture(), m_targetManager.GetDisplayDepthTexture()})
    {
        if (!texture)
            continue;
        texture->m_width = width;
        texture->m_height = height;
    }
    m_context.m_platform.m_backBufferFramebuffer = framebuffer;
}

// ---- Matrices ----------------------------------------------------------------------------

void KeRenderManager::WriteMatrixConstants(unsigned int reg, const KeMatrix4& matrix, unsigned int force)
{
    m_context.m_vertexConstants.SetConstant(reg, matrix.r, 4, force);
}

void KeRenderManager::RenderThreadSetWorldMatrix(KeRenderContext&, const KeMatrix4& matrix)
{
    m_world = matrix;
    m_worldView = m_world * m_view;
    m_worldViewProjection = m_worldView * m_projection;
    WriteMatrixConstants(k_registerW, m_world, 1);
    WriteMatrixConstants(k_registerWVP, m_worldViewProjection, 1);
    WriteMatrixConstants(k_registerWV, m_worldView, 1);
}

void KeRenderManager::RenderThreadSetViewMatrix(KeRenderContext&, const KeMatrix4& matrix)
{
    m_view = matrix;
    // A singular view keeps the previous inverse rather than filling it with infinities.
    m_view.Inverse(m_viewInverse);
    m_worldView = m_world * m_view;
    m_viewProjection = m_view * m_projection;
    m_worldViewProjection = m_worldView * m_projection;
    if (std::fabs(m_view.r[1].y) > 0.00001f)
    {
        // The Y-locked view turns with the camera's heading only (billboards that
        // stay upright): Y stays world up, X and Z are rebuilt around it.
        KeMatrix4 locked = matrix;
        locked.r[1] = KeVector4YAxis;
        KeVector4 xAxis = KeVector4YAxis.Cross3(matrix.r[2]).Normalised3();
        xAxis.w = 0.0f;
        KeVector4 zAxis = xAxis.Cross3(KeVector4YAxis);
        zAxis.w = 0.0f;
        locked.r[0] = xAxis;
        locked.r[2] = zAxis;
        m_yLockedView = locked;
    }
    m_cullPlanes.CalculateCullingPlanes(m_viewProjection);
    WriteMatrixConstants(k_registerWVP, m_worldViewProjection, 0);
    WriteMatrixConstants(k_registerVP, m_viewProjection, 0);
    WriteMatrixConstants(k_registerWV, m_worldView, 0);
    WriteMatrixConstants(k_registerViewInverse, m_viewInverse, 0);
    WriteMatrixConstants(k_registerV, m_view, 0);
    WriteMatrixConstants(k_registerYLockedView, m_yLockedView, 0);
}

void KeRenderManager::RenderThreadSetProjectionMatrix(KeRenderContext&, const KeMatrix4& matrix)
{
    m_projection = matrix;
    m_viewProjection = m_view * m_projection;
    m_worldViewProjection = m_worldView * m_projection;
    m_cullPlanes.CalculateCullingPlanes(m_viewProjection);
    WriteMatrixConstants(k_registerWVP, m_worldViewProjection, 0);
    WriteMatrixConstants(k_registerVP, m_viewProjection, 0);
    WriteMatrixConstants(k_registerP, m_projection, 0);
}

void KeRenderManager::RenderThreadSetWorldInstanceMatrix(KeRenderContext&, const KeMatrix4& matrix, unsigned int index)
{
    if (index >= k_instanceCount)
        return;
    WriteMatrixConstants(k_registerInstances + 4 * index, matrix, 1);
}
