#pragma once

#include <cstdint>
#include <new>

class KeRenderContext;

// Render tasks: small typed messages constructed in place inside a record of the
// render manager's ring and executed once, in queue order, on the render thread
// (or inline inside KeRenderManager::Synchronise when the manager runs without a
// thread). The kinds differ in whether they hold a counted reference on their
// target and in how a parameter crosses the thread boundary: copied into the
// record, copied into the task object, or passed as a pointer the caller keeps
// alive. Kinds that hold no reference rely on the caller to keep the target alive
// until the task has run (KeRenderManager::Flush, or a long-lived singleton).
//
// Every kind is built under the queue mutex on the queuing thread and destroyed
// in place on the executing thread right after ExecuteFunction.

// The abstract base every task derives from. The destructor is the first virtual
// operation because the executor destroys tasks in place, never through delete.
class KeRenderTaskFunctionBase
{
public:
    virtual ~KeRenderTaskFunctionBase() {}
    virtual void ExecuteFunction(KeRenderContext& context, void* data) = 0;
};

// The layout of one ring record: the header, then the task object at offset 32,
// then the copied parameter block (if any) at 32 + the task object rounded up to 16.
struct KeRenderTaskRecord
{
    KeRenderTaskFunctionBase* m_pTask;
    void* m_pData;
    uint32_t m_length; // bytes; 0 marks the wrap record
    uint32_t m_pad[3];
};
static_assert(sizeof(KeRenderTaskRecord) == 32, "task objects start 32 bytes into their record");

// A plain function with the record's data pointer; only the wrap record uses it.
class KeRenderTaskFunction : public KeRenderTaskFunctionBase
{
public:
    typedef void (*Function)(KeRenderContext&, void*);
    explicit KeRenderTaskFunction(Function function) : m_function(function) {}
    void ExecuteFunction(KeRenderContext& context, void* data) override { m_function(context, data); }

    Function m_function;
};

// A static function with a parameter block copied into the record.
template <class P>
class KeRenderTaskStaticFunction : public KeRenderTaskFunctionBase
{
public:
    typedef void (*Function)(KeRenderContext&, P*);
    explicit KeRenderTaskStaticFunction(Function function) : m_function(function) {}
    void ExecuteFunction(KeRenderContext& context, void* data) override { m_function(context, static_cast<P*>(data)); }

    Function m_function;
};

// obj->member(context); holds no reference on obj.
template <class T>
class KeRenderTaskNoArgsFunction : public KeRenderTaskFunctionBase
{
public:
    typedef void (T::*Member)(KeRenderContext&);
    KeRenderTaskNoArgsFunction(T* object, Member member) : m_pObject(object), m_member(member) {}
    void ExecuteFunction(KeRenderContext& context, void*) override { (m_pObject->*m_member)(context); }

    T* m_pObject;
    Member m_member;
};

// obj->member(context, data) with the data pointer of the record (a copied block,
// a caller's pointer, or null); holds no reference on obj.
template <class T, class P>
class KeRenderTaskMemberFunction : public KeRenderTaskFunctionBase
{
public:
    typedef void (T::*Member)(KeRenderContext&, P*);
    KeRenderTaskMemberFunction(T* object, Member member) : m_pObject(object), m_member(member) {}
    void ExecuteFunction(KeRenderContext& context, void* data) override
    {
        (m_pObject->*m_member)(context, static_cast<P*>(data));
    }

    T* m_pObject;
    Member m_member;
};

// function(context, copy) with M copy-constructed into the task object; M's own
// counted members keep their objects alive until the task is destroyed.
template <class M>
class KeRenderTaskStaticFunctionCopyObject : public KeRenderTaskFunctionBase
{
public:
    typedef void (*Function)(KeRenderContext&, M&);
    KeRenderTaskStaticFunctionCopyObject(Function function, const M& object) : m_function(function), m_object(object) {}
    void ExecuteFunction(KeRenderContext& context, void*) override { m_function(context, m_object); }

    Function m_function;
    M m_object;
};
