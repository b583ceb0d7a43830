#pragma once

#include "engine/core/KeVector4.h"

struct KeQuaternion;

// 4 by 4 row-vector transform: rows 0 to 2 are the X, Y and Z axes and row 3
// the translation. A point p maps to p.x*row0 + p.y*row1 + p.z*row2 + row3, and
// a child's world matrix is its local matrix times its parent's (local * parent).
struct alignas(16) KeMatrix4
{
    KeVector4 r[4];

    constexpr KeMatrix4() : r{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}} {}
    constexpr KeMatrix4(const KeVector4& xAxis, const KeVector4& yAxis, const KeVector4& zAxis, const KeVector4& pos)
        : r{xAxis, yAxis, zAxis, pos} {}

    KeVector4& operator[](unsigned int i) { return r[i]; }
    const KeVector4& operator[](unsigned int i) const { return r[i]; }

    KeVector4& XAxis() { return r[0]; }
    KeVector4& YAxis() { return r[1]; }
    KeVector4& ZAxis() { return r[2]; }
    KeVector4& Pos() { return r[3]; }
    const KeVector4& XAxis() const { return r[0]; }
    const KeVector4& YAxis() const { return r[1]; }
    const KeVector4& ZAxis() const { return r[2]; }
    const KeVector4& Pos() const { return r[3]; }

    // this * o (apply this first, then o): the world matrix of a child is child * parent.
    KeMatrix4 operator*(const KeMatrix4& o) const
    {
        KeMatrix4 m;
        for (int i = 0; i < 4; ++i)
            m.r[i] = o.r[0] * r[i].x + o.r[1] * r[i].y + o.r[2] * r[i].z + o.r[3] * r[i].w;
        return m;
    }
    bool operator==(const KeMatrix4& o) const { return r[0] == o.r[0] && r[1] == o.r[1] && r[2] == o.r[2] && r[3] == o.r[3]; }

    // Point (w treated as 1) and direction (w treated as 0); results have w = 1 and 0.
    KeVector4 TransformPoint(const KeVector4& p) const
    {
        KeVector4 v = r[0] * p.x + r[1] * p.y + r[2] * p.z + r[3];
        v.w = 1.0f;
        return v;
    }
    KeVector4 TransformDirection(const KeVector4& d) const
    {
        KeVector4 v = r[0] * d.x + r[1] * d.y + r[2] * d.z;
        v.w = 0.0f;
        return v;
    }
    // Full four-component product v * M.
    KeVector4 Transform4(const KeVector4& v) const { return r[0] * v.x + r[1] * v.y + r[2] * v.z + r[3] * v.w; }
    // Inverse rotation of a direction, valid for orthonormal axes (dot with each axis).
    KeVector4 InverseTransformDirection(const KeVector4& d) const
    {
        return {d.Dot3(r[0]), d.Dot3(r[1]), d.Dot3(r[2]), 0.0f};
    }
    KeVector4 InverseTransformPoint(const KeVector4& p) const
    {
        KeVector4 v = InverseTransformDirection(p - r[3]);
        v.w = 1.0f;
        return v;
    }

    KeMatrix4 Transposed() const;
    // Inverse of a rigid transform (orthonormal axes plus translation).
    KeMatrix4 OrthoInverse() const;
    // General inverse; returns 0 and leaves outMatrix untouched when singular.
    int Inverse(KeMatrix4& outMatrix) const;
    float Determinant3() const;

    void SetIdentity() { *this = KeMatrix4(); }
    // Rotation about a unit axis by an angle in radians (right-handed), no translation.
    static KeMatrix4 RotationAxisAngle(const KeVector4& axis, float angle);
    static KeMatrix4 RotationX(float angle);
    static KeMatrix4 RotationY(float angle);
    static KeMatrix4 RotationZ(float angle);
    static KeMatrix4 Translation(const KeVector4& pos);
    static KeMatrix4 Scale(float sx, float sy, float sz);
    static KeMatrix4 FromQuaternion(const KeQuaternion& q, const KeVector4& pos);
    // Camera-style frame: Z along (target - eye), Y as close to up as possible.
    static KeMatrix4 LookAt(const KeVector4& eye, const KeVector4& target, const KeVector4& up);
    // Re-orthonormalises the axes (Gram-Schmidt from Z then Y), keeping the translation.
    void Orthonormalise();
};

extern const KeMatrix4 KeMatrix4Identity;
extern const KeMatrix4 KeMatrix4Zero;
