#pragma once

#include "engine/core/KeCoreMapPair.h"

// Sort key of one entry of a render list: lists draw by layer, then by depth,
// both ascending. Plain value.
struct KeSceneSortKey
{
    int m_iLayer;
    float m_fDepth;
};

template <>
struct KeCoreMapKeyCompare<KeSceneSortKey>
{
    static bool Less(const KeSceneSortKey& a, const KeSceneSortKey& b)
    {
        if (a.m_iLayer != b.m_iLayer)
            return a.m_iLayer < b.m_iLayer;
        return a.m_fDepth < b.m_fDepth;
    }
    static bool Equal(const KeSceneSortKey& a, const KeSceneSortKey& b)
    {
        return a.m_iLayer == b.m_iLayer && a.m_fDepth == b.m_fDepth;
    }
};
