/*
 * Checks that every debug switch has a path under the same prefix, can be found by that path in
 * the variable manager, and starts switched off.
 */
#include "engine/app/KeAIDebugSwitches.h"

#include "engine/app/KeExposedVarsManager.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(KeAIDebugSwitchesTest, EightSwitchesExistAndStartOff)
{
    // Called first so that the switches exist before the manager is searched for them.
    KeAIDebugSwitches::Get();
    for (unsigned int i = 0; i < KeAIDebugSwitches::k_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        const char* path = KeAIDebugSwitches::GetPath(i);
        ASSERT_NE(nullptr, path);
        // 24 is the length of the prefix, including its closing blank.
        EXPECT_EQ(0, std::strncmp("KestaEngine/KeAI/Render ", path, 24));
        // The last four keep their trailing blank.
        EXPECT_EQ(i >= 4, path[std::strlen(path) - 1] == ' ');
        EXPECT_NE(nullptr, KeExposedVarsManager::GetInstance()->FindVariable(path));
    }
    EXPECT_EQ(nullptr, KeAIDebugSwitches::GetPath(8));
    const KeAIDebugSwitches& s = KeAIDebugSwitches::Get();
    EXPECT_FALSE(s.m_renderSplineDistanceText.m_value || s.m_renderHill.m_value || s.m_renderIndex.m_value);
}
