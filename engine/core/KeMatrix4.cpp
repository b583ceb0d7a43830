/*
 * Builds, inverts and repairs row-vector transforms, and converts rotations between matrix and
 * quaternion form. A quaternion gives the same turn through Rotate as through FromQuaternion, so
 * the sign pattern in one cannot change without the other. FromQuaternion, FromAxisAngle and
 * RotationAxisAngle take unit input on trust, while FromMatrix, Nlerp and Slerp finish in
 * Normalised. The only shared data are the constants, which nothing here writes.
 */
#include "engine/core/KeMatrix4.h"

#include "engine/core/KeQuaternion.h"

#include <cmath>

// The axes and One3 have w = 0, so Transform4 treats them as directions and adds no translation.
const KeVector4 KeVector4Zero(0.0f, 0.0f, 0.0f, 0.0f);
const KeVector4 KeVector4One3(1.0f, 1.0f, 1.0f, 0.0f);
const KeVector4 KeVector4One4(1.0f, 1.0f, 1.0f, 1.0f);
const KeVector4 KeVector4MinusOne(-1.0f, -1.0f, -1.0f, -1.0f);
const KeVector4 KeVector4Half(0.5f, 0.5f, 0.5f, 0.5f);
const KeVector4 KeVector4XAxis(1.0f, 0.0f, 0.0f, 0.0f);
const KeVector4 KeVector4YAxis(0.0f, 1.0f, 0.0f, 0.0f);
const KeVector4 KeVector4ZAxis(0.0f, 0.0f, 1.0f, 0.0f);
const KeVector4 KeVector4NegXAxis(-1.0f, 0.0f, 0.0f, 0.0f);
const KeVector4 KeVector4NegYAxis(0.0f, -1.0f, 0.0f, 0.0f);
const KeVector4 KeVector4NegZAxis(0.0f, 0.0f, -1.0f, 0.0f);

const KeMatrix4 KeMatrix4Identity;
// The default constructor builds the identity, so a zero matrix has to pass its four rows.
const KeMatrix4 KeMatrix4Zero{KeVector4{}, KeVector4{}, KeVector4{}, KeVector4{}};

KeMatrix4 KeMatrix4::Transposed() const
{
    KeMatrix4 m;
    for (unsigned int i = 0; i < 4; ++i)
        for (unsigned int j = 0; j < 4; ++j) m.r[i][j] = r[j][i];
    return m;
}

// Transposing the axes undoes the rotation, and the new translation is the old one negated and
// measured along each old axis. With X = (0,1,0), Y = (-1,0,0) and position (5,0,0), row 3 becomes
// (0,5,0). Axes must be unit length: a scale of 2 would come back as 2 again, not 0.5.
KeMatrix4 KeMatrix4::OrthoInverse() const
{
    KeMatrix4 m;
    m.r[0] = {r[0].x, r[1].x, r[2].x, 0.0f};
    m.r[1] = {r[0].y, r[1].y, r[2].y, 0.0f};
    m.r[2] = {r[0].z, r[1].z, r[2].z, 0.0f};
    m.r[3] = {-r[3].Dot3(r[0]), -r[3].Dot3(r[1]), -r[3].Dot3(r[2]), 1.0f};
    return m;
}

// The signed volume spanned by the three axes: 1 for a right-handed orthonormal frame, negative
// for a mirrored one. Translation plays no part.
float KeMatrix4::Determinant3() const { return r[0].Dot3(r[1].Cross3(r[2])); }

int KeMatrix4::Inverse(KeMatrix4& outMatrix) const
{
    // Cofactor expansion of the full 4x4; plain and exact enough for the
    // handful of inverses per frame (cameras, projection).
    const float* m = &r[0].x;
    // Transposed cofactors, indexed as row * 4 + column. All sixteen are finished before any
    // output is written, so outMatrix may be this same matrix.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Row 0 times the first column of cofactors. Scale(2, 4, 5) gives inv[0] = 20 and det = 40, so
    // out[0] = 0.5.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero, an infinity or a NaN is refused; a nearly singular matrix still goes
    // through, with large entries.
    if (det == 0.0f || !std::isfinite(det)) return 0;
    const float invDet = 1.0f / det;
    float* out = &outMatrix.r[0].x;
    for (int i = 0; i < 16; ++i) out[i] = inv[i] * invDet;
    return 1;
}

// The axis must be unit length, or the rows pick up scale and shear. A quarter turn about Z makes
// row 0 (0,1,0): positive angles carry X towards Y.
KeMatrix4 KeMatrix4::RotationAxisAngle(const KeVector4& a, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    // Row-vector convention: row i is the image of basis axis i.
    return KeMatrix4({t * a.x * a.x + c, t * a.x * a.y + s * a.z, t * a.x * a.z - s * a.y, 0.0f},
                     {t * a.x * a.y - s * a.z, t * a.y * a.y + c, t * a.y * a.z + s * a.x, 0.0f},
                     {t * a.x * a.z + s * a.y, t * a.y * a.z - s * a.x, t * a.z * a.z + c, 0.0f},
                     {0.0f, 0.0f, 0.0f, 1.0f});
}

KeMatrix4 KeMatrix4::RotationX(float angle) { return RotationAxisAngle(KeVector4(1, 0, 0, 0), angle); }
KeMatrix4 KeMatrix4::RotationY(float angle) { return RotationAxisAngle(KeVector4(0, 1, 0, 0), angle); }
KeMatrix4 KeMatrix4::RotationZ(float angle) { return RotationAxisAngle(KeVector4(0, 0, 1, 0), angle); }

KeMatrix4 KeMatrix4::Translation(const KeVector4& pos)
{
    KeMatrix4 m;
    // Xyz1 forces w to 1 whatever the caller passed, which keeps the last column at 0, 0, 0, 1.
    m.r[3] = pos.Xyz1();
    return m;
}

KeMatrix4 KeMatrix4::Scale(float sx, float sy, float sz)
{
    return KeMatrix4({sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, sz, 0}, {0, 0, 0, 1});
}

// Each term multiplies two components of q, so q and -q give the same matrix. For q = (0, 0,
// 0.7071, 0.7071), zz and wz are 0.5 and row 0 is (0,1,0), a quarter turn about Z.
KeMatrix4 KeMatrix4::FromQuaternion(const KeQuaternion& q, const KeVector4& pos)
{
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return KeMatrix4({1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy), 0.0f},
                     {2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx), 0.0f},
                     {2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy), 0.0f},
                     pos.Xyz1());
}

KeMatrix4 KeMatrix4::LookAt(const KeVector4& eye, const KeVector4& target, const KeVector4& up)
{
    KeVector4 z = (target - eye).Xyz0().Normalised3();
    KeVector4 x = up.Cross3(z).Normalised3();
    // When up is parallel to the view direction the cross product vanishes, so world Y stands in,
    // and then a fixed X axis if that is parallel too. Looking straight up with up = (0,1,0) ends
    // with x = (1,0,0) and y = (0,0,-1).
    if (x.LengthSquared3() == 0.0f) x = KeVector4(0, 1, 0, 0).Cross3(z).Normalised3();
    if (x.LengthSquared3() == 0.0f) x = KeVector4(1, 0, 0, 0);
    const KeVector4 y = z.Cross3(x);
    return KeMatrix4(x, y, z, eye.Xyz1());
}

// Z keeps its direction and Y stays as near as it can. The old X is discarded and rebuilt from
// them, so scale is lost and a mirrored frame comes out right-handed.
void KeMatrix4::Orthonormalise()
{
    KeVector4 z = r[2].Xyz0().Normalised3();
    KeVector4 x = r[1].Cross3(z).Normalised3();
    KeVector4 y = z.Cross3(x);
    r[0] = x;
    r[1] = y;
    r[2] = z;
}

KeQuaternion KeQuaternion::FromAxisAngle(const KeVector4& a, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
}

// The angle about Y of the rotated X axis, seen from above. The value tested is that axis's y
// component.
float KeQuaternion::Heading() const
{
    const float test = 2.0f * (w * z + x * y);
    // With the X axis vertical both arguments of the general formula are zero, so the heading
    // comes from x and w instead.
    if (test >= 1.0f)
        return 2.0f * std::atan2(x, w);
    if (test <= -1.0f)
        return -2.0f * std::atan2(x, w);
    return std::atan2(2.0f * (w * y - z * x), 1.0f - 2.0f * (y * y + z * z));
}

KeQuaternion KeQuaternion::FromMatrix(const KeMatrix4& m)
{
    // Shepperd's method on the transposed (column-vector) rotation, choosing the
    // largest diagonal term so the square root never sees a tiny argument.
    const float m00 = m.r[0].x, m01 = m.r[1].x, m02 = m.r[2].x;
    const float m10 = m.r[0].y, m11 = m.r[1].y, m12 = m.r[2].y;
    const float m20 = m.r[0].z, m21 = m.r[1].z, m22 = m.r[2].z;
    const float trace = m00 + m11 + m22;
    KeQuaternion q;
    if (trace > 0.0f)
    {
        // For a rotation the trace is 4ww - 1, so s is 4w, and each off-diagonal difference, such
        // as 4wx, divides down to one component. The identity has trace 3, s = 4 and w = 1.
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    }
    else if (m00 > m11 && m00 > m22)
    {
        // Here s is four times x. A half turn about X has diagonal 1, -1, -1, giving s = 4, x = 1
        // and w = 0.
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    }
    else if (m11 > m22)
    {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    }
    else
    {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.Normalised();
}

KeQuaternion KeQuaternion::operator*(const KeQuaternion& o) const
{
    // a * b applies a first, then b (matches KeMatrix4 row-vector products):
    // this is the Hamilton product o ⊗ this.
    const KeQuaternion& a = o;
    const KeQuaternion& b = *this;
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

KeQuaternion KeQuaternion::Normalised() const
{
    const float len = std::sqrt(Dot(*this));
    // Written as a negated test so that a NaN length is caught along with zero.
    if (!(len > 0.0f) || !std::isfinite(len)) return KeQuaternion();
    const float inv = 1.0f / len;
    return {x * inv, y * inv, z * inv, w * inv};
}

KeVector4 KeQuaternion::Rotate(const KeVector4& v) const
{
    // v' = v + 2w (q × v) + 2 q × (q × v)
    const KeVector4 q(x, y, z, 0.0f);
    // Needs a unit quaternion. For a quarter turn about Z and v = (1,0,0), t is (0, 1.414, 0); t *
    // w adds (0,1,0) and the last cross product adds (-1,0,0), leaving (0,1,0).
    const KeVector4 t = q.Cross3(v) * 2.0f;
    KeVector4 out = v.Xyz0() + t * w + q.Cross3(t);
    out.w = v.w;
    return out;
}

KeQuaternion KeQuaternion::Nlerp(const KeQuaternion& a, const KeQuaternion& b, float t)
{
    // q and -q are the same rotation, so b is negated when the dot product is negative and the
    // blend takes the shorter way round.
    const float sign = a.Dot(b) < 0.0f ? -1.0f : 1.0f;
    const float s = 1.0f - t, u = t * sign;
    return KeQuaternion(a.x * s + b.x * u, a.y * s + b.y * u, a.z * s + b.z * u, a.w * s + b.w * u).Normalised();
}

KeQuaternion KeQuaternion::Slerp(const KeQuaternion& a, const KeQuaternion& b, float t)
{
    float d = a.Dot(b);
    float sign = 1.0f;
    if (d < 0.0f) { d = -d; sign = -1.0f; }
    // Near-equal rotations would divide by a sine close to zero, and rounding could push d above
    // 1, where acos gives NaN. Nlerp gets the unflipped inputs because it works out the sign
    // itself.
    if (d > 0.9995f) return Nlerp(a, b, t);
    const float theta = std::acos(d);
    const float sinTheta = std::sin(theta);
    // The weights give constant turning speed: at d = 0.5 and t = 0.5 both are sin 30 / sin 60 =
    // 0.577 before the sign.
    const float wa = std::sin((1.0f - t) * theta) / sinTheta;
    const float wb = std::sin(t * theta) / sinTheta * sign;
    return KeQuaternion(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb).Normalised();
}
