#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderTask.h"

#include <cstring>

// The render task kinds that keep their target (and, for the pass-reference kinds,
// their argument) alive with counted references until the task is destroyed on
// the render thread. Dropping the last reference there destroys the object there.
// See KeRenderTask.h for the family as a whole.

// obj->member(context); holds obj.
template <class T>
class KeRenderTaskMemberFunctionRefPtrNoParams : public KeRenderTaskFunctionBase
{
public:
    typedef void (T::*Member)(KeRenderContext&);
    KeRenderTaskMemberFunctionRefPtrNoParams(T* object, Member member) : m_object(object), m_member(member) {}
    void ExecuteFunction(KeRenderContext& context, void*) override { (m_object.Get()->*m_member)(context); }

    KeCoreRefPtr<T> m_object;
    Member m_member;
};

// obj->member(context, data) with the record's data pointer; holds obj.
template <class T, class P>
class KeRenderTaskMemberFunctionRefPtr : public KeRenderTaskFunctionBase
{
public:
    typedef void (T::*Member)(KeRenderContext&, P*);
    KeRenderTaskMemberFunctionRefPtr(T* object, Member member) : m_object(object), m_member(member) {}
    void ExecuteFunction(KeRenderContext& context, void* data) override
    {
        (m_object.Get()->*m_member)(context, static_cast<P*>(data));
    }

    KeCoreRefPtr<T> m_object;
    Member m_member;
};

// obj->member(context, argument); holds the argument but not obj.
template <class T, class U>
class KeRenderTaskMemberFunctionPassRefPtr : public KeRenderTaskFunctionBase
{
public:
    typedef void (T::*Member)(KeRenderContext&, KeCoreRefPtr<U>);
    KeRenderTaskMemberFunctionPassRefPtr(T* object, const KeCoreRefPtr<U>& argument, Member member)
        : m_pObject(object), m_argument(argument), m_member(member)
    {
    }
    // The callee gets its own counted copy, released when the call returns.
    void ExecuteFunction(KeRenderContext& context, void*) override { (m_pObject->*m_member)(context, m_argument); }

    T* m_pObject;
    KeCoreRefPtr<U> m_argument;
    Member m_member;
};

// As above, holding obj too.
template <class T, class U>
class KeRenderTaskMemberFunctionRefPtrPassRefPtr : public KeRenderTaskFunctionBase
{
public:
    typedef void (T::*Member)(KeRenderContext&, KeCoreRefPtr<U>);
    KeRenderTaskMemberFunctionRefPtrPassRefPtr(T* object, const KeCoreRefPtr<U>& argument, Member member)
        : m_object(object), m_argument(argument), m_member(member)
    {
    }
    void ExecuteFunction(KeRenderContext& context, void*) override { (m_object.Get()->*m_member)(context, m_argument); }

    KeCoreRefPtr<T> m_object;
    KeCoreRefPtr<U> m_argument;
    Member m_member;
};

// *destination = the value copied into the record; holds obj, which owns the
// destination (a render-thread mirror field).
template <class T, class D>
class KeRenderTaskMemberFunctionCopyDataRefPtr : public KeRenderTaskFunctionBase
{
public:
    KeRenderTaskMemberFunctionCopyDataRefPtr(D* destination, T* object) : m_pDestination(destination), m_object(object)
    {
    }
    void ExecuteFunction(KeRenderContext&, void* data) override { std::memcpy(m_pDestination, data, sizeof(D)); }

    D* m_pDestination;
    KeCoreRefPtr<T> m_object;
};

// function(context, copy) with M copy-constructed into the task; holds obj.
template <class T, class M>
class KeRenderTaskStaticFunctionRefPtrCopyObject : public KeRenderTaskFunctionBase
{
public:
    typedef void (*Function)(KeRenderContext&, M&);
    KeRenderTaskStaticFunctionRefPtrCopyObject(Function function, const M& copy, T* object)
        : m_function(function), m_copy(copy), m_object(object)
    {
    }
    void ExecuteFunction(KeRenderContext& context, void*) override { m_function(context, m_copy); }

    Function m_function;
    M m_copy;
    KeCoreRefPtr<T> m_object;
};
