#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeStringT.h"

// A counted object with an 8-bit name after the count (scene nodes).
template <class T>
class KeCoreRefCountedName : public KeCoreRefCounted<T>
{
public:
    const KeStringT<char>& GetName() const { return m_name; }
    void SetName(const char* name) { m_name = name; }

    KeStringT<char> m_name;

protected:
    ~KeCoreRefCountedName() = default;
};
