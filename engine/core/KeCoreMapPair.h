#pragma once

#include <cstdint>
#include <type_traits>

// One entry of KeCoreMap and KeCoreMultiMap: the key, then the value at its own
// alignment.
template <class K, class V>
struct KeCoreMapPair
{
    K m_key;
    V m_value;
};

// Key order of the sorted maps. Keys compare with < and ==; addresses compare as
// unsigned integers. Other key types (strings) specialise this.
template <class K>
struct KeCoreMapKeyCompare
{
    static bool Less(const K& a, const K& b)
    {
        if constexpr (std::is_pointer_v<K>)
            return (uintptr_t)a < (uintptr_t)b;
        else
            return a < b;
    }
    static bool Equal(const K& a, const K& b) { return a == b; }
};
