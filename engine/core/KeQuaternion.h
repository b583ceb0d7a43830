#pragma once

#include "engine/core/KeVector4.h"

struct KeMatrix4;

// Rotation quaternion (x, y, z, w), w the scalar part. Composition follows the
// row-vector matrices: ToMatrix(a * b) == ToMatrix(a) * ToMatrix(b), i.e. a then b.
struct alignas(16) KeQuaternion
{
    float x, y, z, w;

    constexpr KeQuaternion() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr KeQuaternion(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    static KeQuaternion FromAxisAngle(const KeVector4& unitAxis, float angle);
    // From the rotation part of a matrix with orthonormal axes.
    static KeQuaternion FromMatrix(const KeMatrix4& m);

    KeQuaternion operator*(const KeQuaternion& o) const;
    constexpr KeQuaternion Conjugate() const { return {-x, -y, -z, w}; }
    constexpr float Dot(const KeQuaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    // Unit length; a zero quaternion becomes the identity.
    KeQuaternion Normalised() const;
    KeVector4 Rotate(const KeVector4& v) const;
    // Turn about +y in radians (the yaw of a yaw-pitch-roll split); at straight
    // up or down, where yaw and roll mix, the roll-free answer.
    float Heading() const;
    // Normalised linear blend along the shorter arc.
    static KeQuaternion Nlerp(const KeQuaternion& a, const KeQuaternion& b, float t);
    static KeQuaternion Slerp(const KeQuaternion& a, const KeQuaternion& b, float t);
};
