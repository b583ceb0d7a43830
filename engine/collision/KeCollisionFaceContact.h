#pragma once

#include <cstdint>

#include "engine/core/KeVector4.h"

class KeCollisionShape;

// The contact points of two flat faces pressed together. GJK and EPA find one
// point of deepest penetration per step; a box resting on a box or on mesh
// triangles then carries a single point per step, so its support is built up
// over several steps and a tall stack, whose weight must reach the ground
// within the solver's few passes, sinks and tips. Given EPA's normal, this
// finds the touching face of each shape, clips the incident face to the
// sides of the reference face (the one facing most squarely along the
// normal; a mesh triangle always) and returns the clipped corners that lie
// below the reference face, so every face contact is whole from its first
// step. The contact results keep at most four of them (KeCollisionResult).
// Stateless; any thread.
class KeCollisionFaceContact
{
public:
    // Clipping a quadrilateral to four sides gives at most eight corners.
    static constexpr uint32_t k_maxPoints = 8;
    // Corners up to this far above the reference face (m) still count, so a
    // face resting a hair off level keeps all four corners.
    static constexpr float k_margin = 0.005f;

    // The face axis of two boxes along which they overlap least: the unit
    // direction from B towards A, and the overlap along it (m; a gap is
    // negative). Build, BuildTouching and BoxesApart each need it for the
    // same pair in one step, so a caller may work it out once and hand it on.
    struct BoxAxis
    {
        KeVector4 m_towardsA;
        float m_overlap = 0.0f;
        // The boxes' unit axes and their half sizes along them (m), which
        // FaceAxisIsLeast takes from here.
        KeVector4 m_axesA[3];
        KeVector4 m_axesB[3];
        float m_halfA[3] = {};
        float m_halfB[3] = {};
        // The lengths of the boxes' transform rows the unit axes were made
        // from, which the faces' normals are made from again.
        float m_lengthA[3] = {};
        float m_lengthB[3] = {};
    };
    // False, with nothing written, unless both shapes are boxes.
    static bool LeastOverlapBoxAxis(const KeCollisionShape* shapeA, const KeCollisionShape* shapeB, BoxAxis& out);

    // For boxes and triangles only (shape types 0 and 1, in either order):
    // normal is EPA's unit normal from shape B towards shape A and depth its
    // penetration (m). Writes the
    // points on A and on B (world space) and the normal of the faces (from B
    // towards A) and returns the number of points; 0 for any other pair of
    // shapes, a triangle without vertices, or faces that do not overlap
    // (the caller then reports EPA's own point). boxAxis, when given, is the
    // two boxes' LeastOverlapBoxAxis.
    static uint32_t Build(const KeCollisionShape* shapeA, const KeCollisionShape* shapeB, const KeVector4& normal,
                          float depth, KeVector4* outPointsOnA, KeVector4* outPointsOnB, KeVector4& outNormal,
                          const BoxAxis* boxAxis = nullptr);

    // The points of two boxes that GJK found apart but whose faces are at
    // most k_touchDistance apart (m), with their gap as a negative depth;
    // 0 for any other shapes or a wider gap. Boxes placed face to face touch
    // exactly, which GJK may call apart: a column placed touching was found
    // one level per step, each box only once it had sunk into the one under
    // it, and the column fell into itself.
    static uint32_t BuildTouching(const KeCollisionShape* shapeA, const KeCollisionShape* shapeB,
                                  KeVector4* outPointsOnA, KeVector4* outPointsOnB, KeVector4& outNormal,
                                  const BoxAxis* boxAxis = nullptr);
    static constexpr float k_touchDistance = 0.001f;

    // True for two boxes that one of their face axes holds more than
    // k_touchDistance apart, which GJK would only confirm; false for any
    // other pair of shapes.
    static bool BoxesApart(const KeCollisionShape* shapeA, const KeCollisionShape* shapeB);
    static bool BoxesApart(const BoxAxis& axis) { return axis.m_overlap < -k_touchDistance; }

    // True when none of the boxes' edge-by-edge axes (an edge of A crossed
    // with an edge of B) overlaps less than the face axis by more than
    // k_faceAxisTolerance. The face and edge axes are every direction along
    // which two boxes can be parted, so the least of them is EPA's depth
    // without EPA's tolerances: then Build takes the face axis whatever GJK
    // and EPA would say. False for a face axis more than k_touchDistance
    // apart or not finite. Near-parallel edges are skipped: their axis is
    // one of the face axes in the limit, and its direction is lost in
    // rounding before.
    static bool FaceAxisIsLeast(const KeCollisionShape* shapeA, const KeCollisionShape* shapeB, const BoxAxis& axis);

    // Two boxes' face axes are trusted over EPA's normal when one of them
    // overlaps no more than EPA's depth plus this (m): EPA's answer is only
    // as good as its tolerances, and a deeper genuine edge contact keeps it.
    static constexpr float k_faceAxisTolerance = 0.001f;
};
