/*
 * Shoots rays at one sphere and runs each through both the length-limited query and the one that
 * accepts a hit at any distance in front. The sphere spans z = 8 to z = 12 on its axis, which
 * gives the expected hit points. A ray of length 7.5 from the origin therefore misses in the first
 * query but still hits at 8 in the second.
 */
#include "engine/render/KeRenderCullSphere.h"

#include <gtest/gtest.h>

TEST(KeRenderCullSphereTest, RayIntersections)
{
    const KeRenderCullSphere sphere(KeVector4(0, 0, 10, 2));
    const KeVector4 forward(0, 0, 1, 0);
    const KeVector4 back(0, 0, -1, 0);
    struct Case
    {
        const char* what;
        KeVector4 origin;
        KeVector4 direction;
        float length;
        unsigned int hit;
        unsigned int hitInFront;
        float hitZ;
    } cases[] = {
        {"from outside towards it", {0, 0, 0, 1}, forward, 100, 1, 1, 8},
        {"from outside pointing away", {0, 0, 0, 1}, back, 100, 0, 0, 0},
        {"length shorter than the hit", {0, 0, 0, 1}, forward, 7.5f, 0, 1, 8},
        {"from inside returns the exit point along the ray", {0, 0, 10, 1}, forward, 100, 1, 1, 12},
        {"from inside backwards", {0, 0, 11, 1}, back, 100, 1, 1, 8},
        {"passing beside it", {3, 0, 0, 1}, forward, 100, 0, 0, 0},
        {"grazing it exactly", {2, 0, 0, 1}, forward, 100, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A value no case can produce, so a miss that writes to the output is noticed.
        KeVector4 hit(-1, -1, -1, -1);
        EXPECT_EQ(sphere.RayIntersection(c.origin, c.direction, c.length, &hit), c.hit);
        if (c.hit)
        {
            EXPECT_NEAR(hit.z, c.hitZ, 1e-5f);
        }
        else
        {
            EXPECT_EQ(hit, KeVector4(-1, -1, -1, -1));
        }
        KeVector4 hitInFront;
        EXPECT_EQ(sphere.RayIntersectionInFront(c.origin, c.direction, &hitInFront), c.hitInFront);
        if (c.hitInFront)
        {
            EXPECT_NEAR(hitInFront.z, c.hitZ, 1e-5f);
        }
        // The hit point is optional: passing null must not change the answer.
        EXPECT_EQ(sphere.RayIntersectionInFront(c.origin, c.direction, nullptr), c.hitInFront);
    }
}
