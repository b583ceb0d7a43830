#pragma once

// Queueing templates of KeRenderManager; included at the end of KeRenderManager.h.

template <class K, class... Args>
K* KeRenderManager::BeginTask(uint32_t keepReserve, uint32_t paramSize, void** outData, Args&&... args)
{
    static_assert(sizeof(K) >= 16, "a task object starts with its virtual table and a target");
    const uint32_t objectSize = (uint32_t(sizeof(K)) + 15u) & ~15u;
    const uint32_t paramBytes = (paramSize + 15u) & ~15u;
    uint32_t length = k_recordHeaderSize + objectSize + paramBytes;
    if (length < k_minimumRecordSize)
        length = k_minimumRecordSize;
    m_queueMutex.Lock();
    uint8_t* record = TaskQueueAllocate(length, keepReserve);
    if (!record)
    {
        m_queueMutex.Unlock();
        return nullptr;
    }
    K* task = new (record + k_recordHeaderSize) K(static_cast<Args&&>(args)...);
    KeRenderTaskRecord* header = reinterpret_cast<KeRenderTaskRecord*>(record);
    header->m_pTask = task;
    header->m_pData = paramSize ? record + k_recordHeaderSize + objectSize : nullptr;
    header->m_length = length;
    if (outData)
        *outData = header->m_pData;
    return task;
}

template <class T>
unsigned int KeRenderManager::AddTask(T* object, void (T::*member)(KeRenderContext&))
{
    if (!BeginTask<KeRenderTaskNoArgsFunction<T> >(1, 0, nullptr, object, member))
        return 0;
    CloseTask();
    return 1;
}

template <class T>
unsigned int KeRenderManager::AddTask(T* object, void (T::*member)(KeRenderContext&, void*))
{
    if (!BeginTask<KeRenderTaskMemberFunction<T, void> >(1, 0, nullptr, object, member))
        return 0;
    CloseTask();
    return 1;
}

template <class T, class P>
unsigned int KeRenderManager::AddTaskCopy(T* object, void (T::*member)(KeRenderContext&, P*), const void* data,
                                          unsigned int size)
{
    void* block = nullptr;
    if (!BeginTask<KeRenderTaskMemberFunction<T, P> >(1, size, &block, object, member))
        return 0;
    if (block && data)
        std::memcpy(block, data, size);
    CloseTask();
    return 1;
}

template <class T, class P>
unsigned int KeRenderManager::AddTaskPassPointer(T* object, void (T::*member)(KeRenderContext&, P*), P* data)
{
    KeRenderTaskMemberFunction<T, P>* task = BeginTask<KeRenderTaskMemberFunction<T, P> >(1, 0, nullptr, object, member);
    if (!task)
        return 0;
    // No block of its own: the task reads the caller's memory when it runs.
    reinterpret_cast<KeRenderTaskRecord*>(reinterpret_cast<uint8_t*>(task) - k_recordHeaderSize)->m_pData = data;
    CloseTask();
    return 1;
}

template <class P>
unsigned int KeRenderManager::AddTaskStatic(void (*function)(KeRenderContext&, P*), const P& value)
{
    void* block = nullptr;
    if (!BeginTask<KeRenderTaskStaticFunction<P> >(1, uint32_t(sizeof(P)), &block, function))
        return 0;
    std::memcpy(block, &value, sizeof(P));
    CloseTask();
    return 1;
}

template <class M>
unsigned int KeRenderManager::AddTaskCopyObject(void (*function)(KeRenderContext&, M&), const M& object)
{
    if (!BeginTask<KeRenderTaskStaticFunctionCopyObject<M> >(1, 0, nullptr, function, object))
        return 0;
    CloseTask();
    return 1;
}

template <class T, class P>
P* KeRenderManager::OpenTask(T* object, void (T::*member)(KeRenderContext&, P*), unsigned int size,
                             unsigned int* outQueued)
{
    void* block = nullptr;
    const bool queued = BeginTask<KeRenderTaskMemberFunction<T, P> >(1, size, &block, object, member) != nullptr;
    if (outQueued)
        *outQueued = queued ? 1u : 0u;
    return static_cast<P*>(block);
}

template <class T>
unsigned int KeRenderManager::AddHandshakeTask(T* object, void (T::*member)(KeRenderContext&))
{
    if (!BeginTask<KeRenderTaskNoArgsFunction<T> >(0, 0, nullptr, object, member))
        return 0;
    CloseTask();
    return 1;
}

template <class T>
unsigned int KeRenderManager::AddHandshakeTask(T* object, void (T::*member)(KeRenderContext&, void*))
{
    if (!BeginTask<KeRenderTaskMemberFunction<T, void> >(0, 0, nullptr, object, member))
        return 0;
    CloseTask();
    return 1;
}

template <class T>
unsigned int KeRenderManager::AddTaskRefPtr(T* object, void (T::*member)(KeRenderContext&))
{
    if (!BeginTask<KeRenderTaskMemberFunctionRefPtrNoParams<T> >(1, 0, nullptr, object, member))
        return 0;
    CloseTask();
    return 1;
}

template <class T>
unsigned int KeRenderManager::AddTaskRefPtr(T* object, void (T::*member)(KeRenderContext&, void*))
{
    if (!BeginTask<KeRenderTaskMemberFunctionRefPtr<T, void> >(1, 0, nullptr, object, member))
        return 0;
    CloseTask();
    return 1;
}

template <class T, class P>
unsigned int KeRenderManager::AddTaskRefPtr(T* object, void (T::*member)(KeRenderContext&, P*), const void* data,
                                            unsigned int size)
{
    void* block = nullptr;
    if (!BeginTask<KeRenderTaskMemberFunctionRefPtr<T, P> >(1, size, &block, object, member))
        return 0;
    if (block && data)
        std::memcpy(block, data, size);
    CloseTask();
    return 1;
}

template <class T, class U>
unsigned int KeRenderManager::AddTask(T* object, void (T::*member)(KeRenderContext&, KeCoreRefPtr<U>),
                                      const KeCoreRefPtr<U>& argument)
{
    if (!BeginTask<KeRenderTaskMemberFunctionPassRefPtr<T, U> >(1, 0, nullptr, object, argument, member))
        return 0;
    CloseTask();
    return 1;
}

template <class T, class U>
unsigned int KeRenderManager::AddTaskRefPtr(T* object, void (T::*member)(KeRenderContext&, KeCoreRefPtr<U>),
                                            const KeCoreRefPtr<U>& argument)
{
    if (!BeginTask<KeRenderTaskMemberFunctionRefPtrPassRefPtr<T, U> >(1, 0, nullptr, object, argument, member))
        return 0;
    CloseTask();
    return 1;
}

template <class T, class U>
unsigned int KeRenderManager::AddTaskRefPtrPassPointer(T* object, void (T::*member)(KeRenderContext&, U*), U* data)
{
    KeRenderTaskMemberFunctionRefPtr<T, U>* task =
        BeginTask<KeRenderTaskMemberFunctionRefPtr<T, U> >(1, 0, nullptr, object, member);
    if (!task)
        return 0;
    reinterpret_cast<KeRenderTaskRecord*>(reinterpret_cast<uint8_t*>(task) - k_recordHeaderSize)->m_pData = data;
    CloseTask();
    return 1;
}

template <class T, class D>
unsigned int KeRenderManager::AddTaskCopyDataRefPtr(T* object, const D& value, D* destination)
{
    void* block = nullptr;
    if (!BeginTask<KeRenderTaskMemberFunctionCopyDataRefPtr<T, D> >(1, uint32_t(sizeof(D)), &block, destination,
                                                                     object))
        return 0;
    std::memcpy(block, &value, sizeof(D));
    CloseTask();
    return 1;
}

template <class T, class M>
unsigned int KeRenderManager::AddTaskRefPtrCopyObject(T* object, void (*function)(KeRenderContext&, M&), const M& copy)
{
    if (!BeginTask<KeRenderTaskStaticFunctionRefPtrCopyObject<T, M> >(1, 0, nullptr, function, copy, object))
        return 0;
    CloseTask();
    return 1;
}
