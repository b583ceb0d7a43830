#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionResult.h"
#include "engine/collision/KeCollisionResultPairManager.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsTestScene.h"
#include "engine/physics/KePhysicsWorld.h"

namespace
{
// Points held between two objects, over all their results (a box on the
// ground mesh has one result per triangle it touches).
unsigned int MostPointsOfAPair(KePhysicsTestScene& scene)
{
    KeCollisionResultPairManager& manager = scene.GetCollisionWorld().GetResultPairManager();
    std::map<std::pair<const void*, const void*>, unsigned int> perObjects;
    unsigned int most = 0;
    for (unsigned int i = 0; i < manager.GetPairCount(); ++i)
        if (const KeCollisionResult* result = manager.GetResultOfPair(i))
        {
            unsigned int& points = perObjects[{result->GetObjectA(), result->GetObjectB()}];
            points += result->GetNumPoints();
            most = std::max(most, points);
        }
    return most;
}
}

// The 500-box pile: five layers of a hundred boxes dropped in columns onto
// the triangle ground. It must come to rest, columns standing, without
// throwing boxes about, and stay at rest.
TEST(KePhysicsPileTest, FiveHundredBoxesSettleInColumnsAndStayAsleep)
{
    KePhysicsTestScene scene;
    ASSERT_EQ(1u, scene.Create());
    ASSERT_EQ(1u, scene.CreatePile(500));
    const unsigned int boxes = scene.GetBodyCount() - 1;   // the ground is the first body
    ASSERT_EQ(500u, boxes);
    auto Box = [&scene](unsigned int i) { return scene.GetBody(i + 1); };
    std::vector<KeVector4> start(boxes);
    for (unsigned int i = 0; i < boxes; ++i) start[i] = Box(i)->m_frame.r[3];

    // The top layer lands within 0.8 s and the columns take their weight
    // within the next second; from then on a box may be nudged but never
    // thrown.
    const int landedStep = 2 * 60;
    float fastestAfterLanding = 0.0f;
    unsigned int mostPoints = 0;
    int allAsleepAt = -1;
    unsigned int wokenAfterRest = 0;
    const int steps = 12 * 60;
    for (int step = 1; step <= steps; ++step)
    {
        scene.Step(1);
        mostPoints = std::max(mostPoints, MostPointsOfAPair(scene));
        for (unsigned int i = 0; i < boxes && step > landedStep; ++i)
            if (!Box(i)->IsAsleep())
                fastestAfterLanding = std::max(fastestAfterLanding, Box(i)->m_velocity.m_linear.Length3());
        const unsigned int asleep = scene.CountAsleep();
        if (allAsleepAt < 0 && asleep == boxes) allAsleepAt = step;
        if (allAsleepAt >= 0) wokenAfterRest = std::max(wokenAfterRest, boxes - asleep);
    }

    ASSERT_GE(allAsleepAt, 0) << "every box asleep";
    EXPECT_LE(allAsleepAt, 10 * 60) << "within 10 s";
    EXPECT_EQ(0u, wokenAfterRest) << "at rest, nothing starts moving again";
    EXPECT_LT(fastestAfterLanding, 1.0f) << "m/s";
    EXPECT_LE(mostPoints, KeCollisionResult::k_maxPoints);

    unsigned int standing = 0;
    for (unsigned int column = 0; column < 100; ++column)
    {
        bool stands = true;
        for (unsigned int i = column; i < boxes; i += 100)
        {
            const KePhysicsRigidBody* box = Box(i);
            const KeVector4 p = box->m_frame.r[3];
            stands = stands && box->m_frame.r[1].y >= 0.99f &&
                     std::hypot(p.x - start[i].x, p.z - start[i].z) < 0.25f &&
                     std::fabs(p.y - (0.5f + (float)(i / 100))) < 0.05f;
        }
        standing += stands ? 1u : 0u;
    }
    EXPECT_EQ(100u, standing) << "columns of five, upright, within a quarter of a box of their place, stacked";
}
