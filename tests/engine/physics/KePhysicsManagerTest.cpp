/*
 * Walks the physics manager through nested Open and Close calls, checking that the count decides
 * when the shared worlds appear and go.
 */
#include "engine/physics/KePhysicsManager.h"

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionManager.h"
#include "engine/physics/KePhysicsWorld.h"

TEST(KePhysicsManagerTest, OpenAndCloseAreCountedAndOwnTheSharedWorlds)
{
    // The count is global, so the test depends on nothing before it having left the manager open.
    ASSERT_EQ(nullptr, g_pPhysicsManager);
    ASSERT_EQ(1u, KePhysicsManager::Open());
    ASSERT_NE(nullptr, g_pPhysicsManager);
    ASSERT_NE(nullptr, g_pCollisionManager);
    KePhysicsWorld* world = g_pPhysicsManager->GetWorld();
    ASSERT_NE(nullptr, world);
    EXPECT_EQ(static_cast<KeCollisionWorld*>(g_pCollisionManager), &world->GetCollisionWorld());

    ASSERT_EQ(1u, KePhysicsManager::Open());
    EXPECT_EQ(2u, g_uPhysicsManagerRefCount);
    EXPECT_EQ(world, g_pPhysicsManager->GetWorld()) << "a second Open shares the world";

    g_pPhysicsManager->Update(1.0f / 60.0f);
    KePhysicsManager::Close();
    // Two opens need two closes: the first takes the count from 2 to 1 and the manager has to
    // survive it.
    EXPECT_NE(nullptr, g_pPhysicsManager);
    KePhysicsManager::Close();
    EXPECT_EQ(nullptr, g_pPhysicsManager);
    EXPECT_EQ(nullptr, g_pCollisionManager) << "the last Close closes the collision manager too";
    KePhysicsManager::Close();
    EXPECT_EQ(0u, g_uPhysicsManagerRefCount) << "Close at 0 does nothing";
}
