#pragma once

#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeCoreStack.h"
#include "engine/core/KeMatrix4.h"
#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderCullPlanes.h"
#include "engine/render/KeRenderDisplay.h"
#include "engine/render/KeRenderDisplayParams.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShaderManager.h"
#include "engine/render/KeRenderTarget.h"
#include "engine/render/KeRenderTargetManager.h"
#include "engine/render/KeRenderTask.h"
#include "engine/render/KeRenderTaskRefPtr.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderViewport.h"
#include "engine/render/linux/KeRenderManager_Internal.h"
#include "engine/render/linux/KeRenderManager_Platform.h"

#include <atomic>
#include <cstdint>
#include <cstring>

class KeMemorySmallBlock;
class KeRenderDebugText;
struct KeRenderTargetClear;

// Start-up record of the render manager: whether to run a render thread, and the
// size of the task ring in bytes (the application passes 1 and 2 MiB).
struct KeRenderManagerInitParams
{
    uint32_t m_threaded = 1;
    uint32_t m_taskBufferSize = 2097152;
    // Directory where linked shader programs are kept between runs, so that the
    // next run builds them from the driver's binaries instead of their GLSL; null
    // or empty keeps none. Copied by Open.
    const char* m_pProgramCacheDirectory = nullptr;
};

// The one object through which the game thread talks to the GPU. Game code never
// calls GL: it queues render tasks (KeRenderTask.h) into a byte ring, and the
// render thread ".KeRenderThread" executes them in queue order, one frame behind,
// handing each the render context. Once per frame the two threads meet in
// Synchronise. Opened without a thread, the manager runs the same tasks inline
// on the game thread inside Synchronise (tests use that mode), in the threaded
// order: the hand-shake first, then the frame's tasks up to the new hand-shake
// task, so both modes read the same double-buffered halves in every frame.
//
// Singleton g_pRenderManager, made by Open and destroyed by Close on the game
// thread. Threads: the AddTask family from any thread (the render thread too, as
// long as the ring has room); Synchronise, Flush, StartRender, EndRender, Present,
// OnResizeWindow and OnSetActive on the game thread; RenderThread... functions on
// the render thread only.
//
// Lock order: the queue mutex may be taken while holding the listener mutex, never
// the other way round; the managed-resource registry's mutex is taken inside either.
class KeRenderManager
{
public:
    // Something that runs at the frame hand-shake. Listeners are not owned; add and
    // remove on the game thread (the list is guarded, so any thread works).
    class SyncListener
    {
    public:
        virtual ~SyncListener() {}
        // Game thread, inside the hand-shake, while the render thread is stopped.
        virtual void OnSynchronise() {}
        // Render thread, inside the hand-shake, while the game thread waits.
        virtual void RenderThreadOnSynchronise(KeRenderContext&) {}
        virtual void RenderThreadBeginFrame(KeRenderContext&) {}
        virtual void RenderThreadEndFrame(KeRenderContext&) {}
        virtual void RenderThreadPrePresent(KeRenderContext&) {}
        virtual void RenderThreadPostPresent(KeRenderContext&) {}
        // May replace the framebuffer name bound as the back buffer.
        virtual void RenderThreadGetOpenGLESReplaceBackBufferID(KeRenderContext&, unsigned int&) {}
        virtual void RenderThreadCreateOpenGLESBackBuffer(KeRenderContext&, unsigned int) {}
        virtual void RenderThreadDestroyOpenGLESBackBuffer(KeRenderContext&) {}
    };

    // Bytes of a record header; task objects start here.
    static constexpr uint32_t k_recordHeaderSize = 32;
    // Smallest record: header plus a 32-byte task object.
    static constexpr uint32_t k_minimumRecordSize = 64;
    // The wrap record; the ring limit keeps this much free at the end of the ring.
    static constexpr uint32_t k_wrapRecordSize = 40;
    // Room that ordinary tasks leave free so that the hand-shake's own three records
    // always fit and Synchronise can never be starved by a full ring.
    static constexpr uint32_t k_handshakeReserve = 3 * k_minimumRecordSize;

    // Makes the singleton and opens the device; by return the render thread has run
    // every opening task. Returns 1 when the manager is open (also when it already
    // was), 0 when it could not be made or no GL ES device could be created (the
    // manager is closed again and g_pRenderManager stays null).
    static unsigned int Open(const KeRenderManagerInitParams& initParams, const KeRenderDisplayParams& displayParams);
    // Runs every queued task, stops and joins the render thread, destroys the singleton.
    static void Close();

    // ---- Frame, game thread -------------------------------------------------------
    // The per-frame hand-shake: returns once the render thread has run the previous
    // frame's tasks and both sides' listeners have run while the other side waited.
    // Inline, this frame's tasks have run too, after the hand-shake as threaded.
    void Synchronise();
    // Three hand-shakes: every task queued before the call has run and left the ring.
    void Flush();
    void StartRender();
    void EndRender();
    void Present();
    // The statistics overlay is not drawn on this platform.
    void RenderStats(float, unsigned int, const KeMemorySmallBlock*) {}

    // Application window events (game thread): flags 1 restore, 2 resized, 4 background.
    void OnResizeWindow(unsigned int width, unsigned int height, unsigned int flags);
    void OnSetActive(unsigned int active);

    // Returns 1, or 0 when the list could not grow. A listener added during a frame
    // is called from the next hand-shake on.
    unsigned int AddSyncListener(SyncListener* listener);
    void RemoveSyncListener(SyncListener* listener);
    unsigned int GetSyncListenerCount() const;

    // ---- Queueing (KeRenderManager.inl) ------------------------------------------
    // Every entry point returns 1 when the task is queued and 0 when it could not be
    // (the manager is not open, or memory ran out; nothing is queued and the
    // overflow count goes up). A task is never dropped for want of ring space: when
    // the ring is full and the render thread can still drain it, the writer waits;
    // when it cannot (no render thread, the render thread parked in the hand-shake,
    // or the render thread itself is queuing), the task goes to an overflow chain
    // on the heap that runs in queue order with the ring's records.
    template <class T>
    unsigned int AddTask(T* object, void (T::*member)(KeRenderContext&));
    template <class T>
    unsigned int AddTask(T* object, void (T::*member)(KeRenderContext&, void*));
    // Copies size bytes from data into the record; the task gets the copy.
    template <class T, class P>
    unsigned int AddTaskCopy(T* object, void (T::*member)(KeRenderContext&, P*), const void* data, unsigned int size);
    // The task gets the caller's pointer, which must stay valid until it has run.
    template <class T, class P>
    unsigned int AddTaskPassPointer(T* object, void (T::*member)(KeRenderContext&, P*), P* data);
    template <class P>
    unsigned int AddTaskStatic(void (*function)(KeRenderContext&, P*), const P& value);
    template <class M>
    unsigned int AddTaskCopyObject(void (*function)(KeRenderContext&, M&), const M& object);
    // Kinds that hold a counted reference on the target until the task is destroyed
    // on the render thread (T derives from KeCoreRefCounted).
    template <class T>
    unsigned int AddTaskRefPtr(T* object, void (T::*member)(KeRenderContext&));
    template <class T>
    unsigned int AddTaskRefPtr(T* object, void (T::*member)(KeRenderContext&, void*));
    template <class T, class P>
    unsigned int AddTaskRefPtr(T* object, void (T::*member)(KeRenderContext&, P*), const void* data,
                               unsigned int size);
    // Pass-reference kinds: the argument is held too, and handed over counted.
    template <class T, class U>
    unsigned int AddTask(T* object, void (T::*member)(KeRenderContext&, KeCoreRefPtr<U>), const KeCoreRefPtr<U>& argument);
    template <class T, class U>
    unsigned int AddTaskRefPtr(T* object, void (T::*member)(KeRenderContext&, KeCoreRefPtr<U>),
                               const KeCoreRefPtr<U>& argument);
    // Holds obj; the task reads the caller's U, which must outlive the task.
    template <class T, class U>
    unsigned int AddTaskRefPtrPassPointer(T* object, void (T::*member)(KeRenderContext&, U*), U* data);
    // Writes value into *destination (a render-thread mirror inside obj) on the render thread.
    template <class T, class D>
    unsigned int AddTaskCopyDataRefPtr(T* object, const D& value, D* destination);
    template <class T, class M>
    unsigned int AddTaskRefPtrCopyObject(T* object, void (*function)(KeRenderContext&, M&), const M& copy);

    // Queues a member-function task and returns its uninitialised parameter block of
    // size bytes (null when size is 0) with the queue mutex held: fill the block,
    // then call CloseTask. Returns null with nothing held when the task does not fit
    // (size 0 then cannot be told from failure: check outQueued).
    template <class T, class P>
    P* OpenTask(T* object, void (T::*member)(KeRenderContext&, P*), unsigned int size, unsigned int* outQueued = nullptr);
    // Publishes the task opened last and releases the queue mutex.
    void CloseTask();

    // ---- Render thread ------------------------------------------------------------
    // Executes at most one record. Returns 1 if it ran one, 0 when none was pending.
    unsigned int RenderThreadDoTask();
    // The render thread's loop: runs records until the quit flag is set.
    static void ThreadExecute(void* manager);
    static void TaskBufferWrap(KeRenderContext&, void*) {}

    void RenderThreadSynchronise(KeRenderContext& context, void*);
    void RenderThreadStartTasks(KeRenderContext&) {}
    void RenderThreadEndTasks(KeRenderContext&) {}
    void RenderThreadStartRender(KeRenderContext&) {}
    void RenderThreadBeginScene(KeRenderContext& context);
    void RenderThreadEndScene(KeRenderContext& context);
    void RenderThreadPresent(KeRenderContext& context);
    void RenderThreadOpen(KeRenderContext& context);
    // Sets the debug materials' pass states (alpha blended, no culling, no depth
    // writes; the 3-D one depth-tests).
    void RenderThreadPostOpen(KeRenderContext& context);
    void RenderThreadCreateWindow(KeRenderContext& context);
    void RenderThreadClose(KeRenderContext& context);
    void RenderThreadRenderDebug(KeRenderContext& context);
    // Drops the white texture with its GL name while the device still exists.
    void RenderThreadReleaseWhiteTexture(KeRenderContext& context);

    void RenderThreadSetBlendState(KeRenderContext& context, const KeRenderBlendState& state, unsigned int force);
    void RenderThreadResetAllStates(KeRenderContext& context);
    void RenderThreadSetInvertY(KeRenderContext& context, unsigned int invert);
    void RenderThreadSetViewport(KeRenderContext& context, KeRenderViewport& viewport);
    // Binds the target (null keeps the current one): a description with textures
    // through the target manager's framebuffers, the display target as the frame.
    // Returns 1 when it cleared the back buffer because it was bound first after a
    // present, else 0.
    unsigned int RenderThreadSetRenderTarget(KeRenderContext& context, const KeRenderTarget* target,
                                             unsigned int* clearFlags);
    void RenderThreadClearRenderTarget(KeRenderContext& context, KeRenderTargetClear* clear);
    void RenderThreadSetWorldMatrix(KeRenderContext& context, const KeMatrix4& matrix);
    void RenderThreadSetViewMatrix(KeRenderContext& context, const KeMatrix4& matrix);
    void RenderThreadSetProjectionMatrix(KeRenderContext& context, const KeMatrix4& matrix);
    void RenderThreadSetWorldInstanceMatrix(KeRenderContext& context, const KeMatrix4& matrix, unsigned int index);
    // Calls every listener's back-buffer replacement hook in list order.
    void RenderThreadGetReplaceBackBufferID(KeRenderContext& context, unsigned int& ioFramebuffer);

    // Tell the listeners the back buffer's framebuffer exists / is about to go.
    void RenderThreadBackBufferCreated(KeRenderContext& context, unsigned int framebuffer);
    void RenderThreadBackBufferDestroyed(KeRenderContext& context);
    // The display records the back buffer's framebuffer and size after each device build.
    void RenderThreadSetBackBuffer(uint32_t framebuffer, uint32_t width, uint32_t height);

    // Group masks for RenderThreadSetBlendState (top of the stack applies).
    unsigned int PushBlendMask(unsigned int mask) { return m_blendMaskStack.Push(mask); }
    void PopBlendMask();

    // ---- Inspection ---------------------------------------------------------------
    KeRenderContext& GetContext() { return m_context; }
    KeRenderDisplay& GetDisplay() { return m_display; }
    // Shader compile queue and the engine's compiled-in shaders (open while the device is).
    KeRenderShaderManager& GetShaderManager() { return m_shaderManager; }
    const KeRenderManager_Platform& GetPlatform() const { return m_platform; }
    uint32_t IsThreaded() const { return m_threaded; }
    uint32_t GetParity() const { return m_parity; }
    uint32_t GetRingSize() const { return m_ringSize; }
    uint32_t GetSubmittedCount() const { return m_submittedCount.load(); }
    uint32_t GetExecutedCount() const { return m_executedCount.load(); }
    uint32_t GetPeakBytes() const { return m_peakBytes; }
    // Hand-shakes that gave the heap's free pages back to the system after
    // unloaded packs were freed.
    uint32_t GetHeapReturnCount() const { return m_heapReturnCount.load(); }
    // Render thread: an unloaded pack's bytes were freed; the next hand-shake
    // may give the freed pages back (KeRenderManager_Platform says when), once
    // for every pack freed since the last.
    void RenderThreadNotePackFreed() { m_packFreed = 1; }
    // Tasks refused because no memory was left for them.
    uint32_t GetOverflowCount() const { return m_overflowCount.load(); }
    // Tasks that went to the overflow chain because the ring was full.
    uint32_t GetSpillCount() const { return m_spillCount.load(); }
    // Byte offset of the write cursor from the ring start (tests, statistics).
    uint32_t GetWriteOffset() const { return uint32_t(m_pWrite - m_pRingStart); }
    // The back buffer as a render target (the target manager's display target); its
    // size follows the drawable.
    const KeRenderTarget* GetBackBufferTarget() const { return &m_targetManager.GetDisplayTarget(); }
    // Pooled off-screen textures and framebuffers. Render thread.
    KeRenderTargetManager& GetTargetManager() { return m_targetManager; }
    // 16 x 16, every texel 0xFFFFFFFF; bound to every unit by RenderThreadResetAllStates. Render thread.
    KeRenderTexture* GetWhiteTexture() const { return m_whiteTexture.Get(); }
    // Materials over "shaderposcol2d.shader" and "shaderposcol.shader" for debug
    // geometry in screen and world space; null without those shaders.
    KeRenderMaterial* GetDebugMaterial2D() const { return m_debugMaterial2D.Get(); }
    KeRenderMaterial* GetDebugMaterial3D() const { return m_debugMaterial3D.Get(); }
    // The manager's own debug text, drawn by RenderThreadRenderDebug; empty unless
    // a caller fills it (the manager then owns and deletes it). Game thread.
    KeRenderDebugText* GetDebugText() const { return m_pDebugText; }
    void SetDebugText(KeRenderDebugText* text);
    const KeRenderTarget* GetCurrentTarget() const { return m_pCurrentTarget; }
    const KeRenderCullPlanes& GetCullPlanes() const { return m_cullPlanes; }
    const KeMatrix4& GetWorldMatrix() const { return m_world; }
    const KeMatrix4& GetViewMatrix() const { return m_view; }
    const KeMatrix4& GetViewInverseMatrix() const { return m_viewInverse; }
    const KeMatrix4& GetYLockedViewMatrix() const { return m_yLockedView; }
    const KeMatrix4& GetProjectionMatrix() const { return m_projection; }
    const KeMatrix4& GetViewProjectionMatrix() const { return m_viewProjection; }
    const KeRenderViewport& GetViewport() const { return m_viewport; }

    // Alpha reference override: 0-255 replaces the reference of every state word
    // applied, -1 leaves words alone. Tuning value, any thread.
    static std::atomic<int> ms_overrideAlphaRef;

    // Public render-thread words read by other renderers.
    uint32_t m_cullSwap;
    uint32_t m_depthTextureExt;
    uint32_t m_floatTextureExt;
    uint32_t m_halfFloatColourBufferExt;
    // "GL_EXT_color_buffer_float": float targets are drawable with a sized format.
    uint32_t m_floatColourBufferExt = 0;
    uint32_t m_occlusionQueryExt;
    uint32_t m_renderTextureOrientation;
    uint32_t m_clearOnFirstBindCap;
    uint32_t m_clearOnFirstBindArmed;
    uint32_t m_2dQuadWord;
    uint32_t m_toneMapWords[2];
    uint32_t m_textureUnits;
    uint32_t m_maxTextureSize;

private:
    KeRenderManager();
    ~KeRenderManager();
    friend class KeCoreAllocator;

    unsigned int Init(const KeRenderManagerInitParams& initParams, const KeRenderDisplayParams& displayParams);
    void Shutdown();

    // Reserves a record of size bytes (rounded up to 16) in the ring, or on the heap
    // for the overflow chain (CloseTask links it). The caller holds the queue mutex
    // exactly once; it may be released and re-taken while waiting for the render
    // thread. Returns null only without a ring or without memory.
    uint8_t* TaskQueueAllocate(uint32_t size, uint32_t keepReserve);
    // The heap record of a task that does not fit in the ring now. Queue mutex held.
    uint8_t* SpillAllocate(uint32_t size);
    // Runs the chain's head when its turn has come (after the ring records queued
    // before it). Returns 1 if it ran one.
    unsigned int RenderThreadDoOverflowTask(uint32_t executed);
    // Frees chain records that never ran (the manager is closing), destroying their tasks.
    void DiscardOverflowChain();
    // Where a record of size bytes would go now (and whether a wrap record must go
    // first), given the render thread's read cursor. Returns 0 when it, followed by
    // the reserve, does not fit.
    unsigned int PlanPlacement(uint8_t* read, bool empty, uint32_t size, uint32_t reserve, uint8_t** outPlace,
                               bool* outWrap) const;
    // Queues the end-of-tasks and hand-shake records and remembers where the render
    // thread will stop. Returns 1, or 0 when the hand-shake task could not be queued.
    unsigned int QueueHandshake();
    // The game thread's half of the hand-shake (its listeners, the statistics, the
    // parity and debug-text flips), run while the render thread runs no task (it
    // may be compiling a queued program, which touches nothing of this half).
    void GameThreadHandshake();
    // The render thread's half (shader compiles, the runtime-primitive flip, its
    // listeners), run while the game thread waits.
    void RenderThreadHandshake(KeRenderContext& context);
    // Milliseconds between looks at the compile queue while the render thread
    // waits for the game thread's hand-shake with nothing queued.
    static constexpr unsigned int k_idleCompilePollMs = 2;
    // Waits on the hand-shake semaphore, compiling queued programs one at a
    // time (and looking for more every k_idleCompilePollMs) until it is taken.
    void RenderThreadWaitCompiling(KeRenderContext& context, KeRenderManager_Internal::Semaphore which);
    // Places a task of kind K with a parameter block of paramSize bytes. On success
    // the queue mutex is held and outData receives the record's data pointer.
    // keepReserve 0 lets the record use the hand-shake reserve.
    template <class K, class... Args>
    K* BeginTask(uint32_t keepReserve, uint32_t paramSize, void** outData, Args&&... args);
    // The hand-shake's own records, which may use the reserve.
    template <class T>
    unsigned int AddHandshakeTask(T* object, void (T::*member)(KeRenderContext&));
    template <class T>
    unsigned int AddHandshakeTask(T* object, void (T::*member)(KeRenderContext&, void*));

    void CallListeners(void (SyncListener::*hook)(KeRenderContext&));
    void WriteMatrixConstants(unsigned int reg, const KeMatrix4& matrix, unsigned int force);

    KeRenderManager_Platform m_platform;
    KeRenderContext m_context;
    KeRenderDisplay m_display;
    KeRenderTargetManager m_targetManager; // after the display: gone before the registry is
    KeRenderShaderManager m_shaderManager;
    KeRenderViewport m_viewport;
    const KeRenderTarget* m_pCurrentTarget;
    KeCoreStack<unsigned int> m_blendMaskStack;
    KeCoreStack<unsigned int> m_samplerMaskStack;
    KeCoreRefPtr<KeRenderTexture> m_whiteTexture; // made and dropped on the render thread
    KeCoreRefPtr<KeRenderMaterial> m_debugMaterial2D;
    KeCoreRefPtr<KeRenderMaterial> m_debugMaterial3D;
    KeRenderDebugText* m_pDebugText = nullptr;

    KeMatrix4 m_world;
    KeMatrix4 m_worldView;
    KeMatrix4 m_projection;
    KeMatrix4 m_view;
    KeMatrix4 m_yLockedView;
    KeMatrix4 m_viewInverse;
    KeMatrix4 m_viewProjection;
    KeMatrix4 m_worldViewProjection;
    KeRenderCullPlanes m_cullPlanes;

    KeCorePtrArray<SyncListener> m_syncListeners;
    mutable KeCoreMutex m_listenerMutex;

    KeRenderManager_Internal m_internal; // render thread and the three semaphores
    std::atomic<uint32_t> m_quit;
    KeCoreMutex m_queueMutex;
    uint32_t m_threaded;
    std::atomic<uint32_t> m_submittedCount;
    std::atomic<uint32_t> m_executedCount;
    // Records that precede the newest queued hand-shake task: the render thread
    // stops there until the next Synchronise, so it can free nothing beyond it.
    uint32_t m_handshakeRecordIndex;
    // Unthreaded only (game thread): hand-shake tasks queued and run, so that the
    // inline drain stops where the render thread would.
    uint32_t m_inlineHandshakesQueued;
    uint32_t m_inlineHandshakesRun;
    std::atomic<uint32_t> m_overflowCount;
    uint8_t* m_pRingStart;
    uint8_t* m_pRingLimit;
    uint32_t m_ringSize;
    std::atomic<uint8_t*> m_pRead;
    uint8_t* m_pWrite;
    uint32_t m_bytesThisFrame;
    uint32_t m_peakBytes;
    uint32_t m_parity;
    uint32_t m_frameCounter;
    uint32_t m_packFreed; // render thread
    std::atomic<uint32_t> m_heapReturnCount;
    // One record of the overflow chain; the task record follows it (16 bytes on).
    struct OverflowRecord
    {
        OverflowRecord* m_pNext;
        uint32_t m_ringIndex; // ring records queued before it: it runs after them
        uint32_t m_pad;
    };
    OverflowRecord* m_pOverflowHead; // queue mutex
    OverflowRecord* m_pOverflowTail; // queue mutex
    OverflowRecord* m_pSpilling;     // the record between BeginTask and CloseTask; queue mutex
    // Chain records not yet run; the render thread looks at the chain only when nonzero.
    std::atomic<uint32_t> m_overflowPending;
    std::atomic<uint32_t> m_spillCount;
    // Ring records queued before the task CloseTask published last (queue mutex).
    uint32_t m_lastRingPosition;
    // 1 from a started render thread (or unthreaded set-up) until Shutdown. Written
    // by the game thread, read by any queuing thread.
    std::atomic<uint32_t> m_running;
    // 1 while Synchronise holds the render thread in the hand-shake. Written by the
    // game thread, read by any queuing thread.
    std::atomic<uint32_t> m_renderThreadHeld;
};

extern KeRenderManager* g_pRenderManager;

#include "engine/render/KeRenderManager.inl"
