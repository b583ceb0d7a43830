#include "tools/kepack/KePackCarModel.h"
#include "tools/kepack/KePackSource.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexDeclarationStream.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "tools/kepack/KePackShader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

const char* const KePackCarModel::k_wheelNames[4] = {"ke_model_wheelfl", "ke_model_wheelfr", "ke_model_wheelrl",
                                                     "ke_model_wheelrr"};
const char* const KePackCarModel::k_strutNames[4] = {"ke_model_strutfl", "ke_model_strutfr", "ke_model_strutrl",
                                                     "ke_model_strutrr"};
const char* const KePackCarModel::k_wishboneNames[4] = {"ke_model_wishbonefl", "ke_model_wishbonefr",
                                                        "ke_model_wishbonerl", "ke_model_wishbonerr"};

namespace
{
typedef KePackModel::Vertex Vertex;
typedef KePackModel::Mesh Mesh;

constexpr float k_pi = 3.14159265358979f;
constexpr uint32_t k_wheelSegments = 10;
// Wall thickness of the trailer's load box (m).
constexpr float k_trailerWall = 0.05f;
// How far inside the tyre the alloy disc ends, as a share of the radius.
constexpr float k_rimShare = 0.62f;
// Model material flags: visible, casts and receives shadows.
constexpr uint32_t k_materialFlags = 1u | 4u | 8u;
// The outline draws only in the views that ask for custom passes (and only
// while its entity's custom-pass switch is set), never in ordinary lists.
constexpr uint32_t k_outlineFlags = 0x40u;

struct P
{
    float x, y, z;
};

uint32_t PartIndex(Mesh& mesh, const char* material)
{
    for (uint32_t i = 0; i < mesh.m_partNames.size(); ++i)
    {
        if (mesh.m_partNames[i] == material)
            return i;
    }
    mesh.m_partNames.push_back(material);
    return uint32_t(mesh.m_partNames.size() - 1);
}

void AddTriangle(Mesh& mesh, uint32_t part, const P& a, const P& b, const P& c, const float* n, const float uv[3][2])
{
    const P* corners[3] = {&a, &b, &c};
    for (uint32_t k = 0; k < 3; ++k)
    {
        Vertex v{{corners[k]->x, corners[k]->y, corners[k]->z}, {n[0], n[1], n[2]}, {uv[k][0], uv[k][1]}};
        mesh.m_corners.push_back(v);
    }
    mesh.m_triangleParts.push_back(part);
}

// A flat polygon a, b, c(, d) wound counter-clockwise seen from the side it
// faces; its normal is that of its first three corners.
void AddFace(Mesh& mesh, const char* material, const P& a, const P& b, const P& c, const P* d = nullptr)
{
    const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0f))
        return;
    for (float& x : n)
        x /= length;
    const uint32_t part = PartIndex(mesh, material);
    const float uv1[3][2] = {{0, 0}, {1, 0}, {1, 1}};
    AddTriangle(mesh, part, a, b, c, n, uv1);
    if (d)
    {
        const float uv2[3][2] = {{0, 0}, {1, 1}, {0, 1}};
        AddTriangle(mesh, part, a, c, *d, n, uv2);
    }
}

// An axis-aligned box lo..hi, every face outward.
void AddBox(Mesh& mesh, const char* material, const P& lo, const P& hi)
{
    auto at = [&](uint32_t i) { return P{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z}; };
    // Corner indices of each face, counter-clockwise from outside.
    static const uint8_t k_faces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
                                          {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    for (const auto& f : k_faces)
    {
        const P d = at(f[3]);
        AddFace(mesh, material, at(f[0]), at(f[1]), at(f[2]), &d);
    }
}

// One cross-section of the lower body at z: sill half width s, body half
// width w, floor y b, fender line m, belt line t, chamfer c. Ten corners
// clockwise seen from the front (+z): along the floor to the right side (-x),
// up it, over the top and down the left.
void Section(float z, float s, float w, float b, float m, float t, float c, P out[10])
{
    const P points[10] = {{s, b, z},  {-s, b, z},    {-s, m, z},    {-w, m, z},    {-w, t - c, z},
                          {-w + c, t, z}, {w - c, t, z}, {w, t - c, z}, {w, m, z}, {s, m, z}};
    for (uint32_t i = 0; i < 10; ++i)
        out[i] = points[i];
}

// The lower body lofted through sections from the rear to the front, with
// both ends capped.
void AddLoft(Mesh& mesh, const char* material, const std::vector<std::vector<P>>& sections)
{
    for (size_t k = 0; k + 1 < sections.size(); ++k)
    {
        const std::vector<P>& a = sections[k];
        const std::vector<P>& b = sections[k + 1];
        for (size_t i = 0; i < a.size(); ++i)
        {
            const size_t j = (i + 1) % a.size();
            // a is behind b and the section's corners run clockwise seen from
            // the front, so a[i] b[i] b[j] a[j] runs counter-clockwise from outside.
            const P d = a[j];
            AddFace(mesh, material, a[i], b[i], b[j], &d);
        }
    }
    auto cap = [&](const std::vector<P>& s, bool front) {
        P centre{0, 0, s[0].z};
        for (const P& p : s)
        {
            centre.x += p.x / float(s.size());
            centre.y += p.y / float(s.size());
        }
        for (size_t i = 0; i < s.size(); ++i)
        {
            const size_t j = (i + 1) % s.size();
            if (front)
                AddFace(mesh, material, centre, s[j], s[i]);
            else
                AddFace(mesh, material, centre, s[i], s[j]);
        }
    };
    cap(sections.front(), false);
    cap(sections.back(), true);
}

// A wheel about the x axis through the origin: a tyre band and on each side
// an alloy disc inside a rubber ring.
void AddWheel(Mesh& mesh, float radius, float width, uint32_t segments = k_wheelSegments)
{
    const float h = width * 0.5f;
    const float rim = radius * k_rimShare;
    for (uint32_t i = 0; i < segments; ++i)
    {
        const float a0 = 2.0f * k_pi * float(i) / float(segments);
        const float a1 = 2.0f * k_pi * float(i + 1) / float(segments);
        auto ring = [&](float r, float a, float x) { return P{x, r * std::sin(a), r * std::cos(a)}; };
        const P tread = ring(radius, a0, -h);
        AddFace(mesh, "tyre", ring(radius, a0, h), ring(radius, a1, h), ring(radius, a1, -h), &tread);
        for (int side = -1; side <= 1; side += 2)
        {
            const float x = h * float(side);
            const P c{x, 0.0f, 0.0f};
            const P i0 = ring(rim, a0, x), i1 = ring(rim, a1, x), o0 = ring(radius, a0, x), o1 = ring(radius, a1, x);
            if (side > 0)
            {
                AddFace(mesh, "wheelalloy", c, i1, i0);
                AddFace(mesh, "tyre", i0, i1, o1, &o0);
            }
            else
            {
                AddFace(mesh, "wheelalloy", c, i0, i1);
                AddFace(mesh, "tyre", i0, o0, o1, &i1);
            }
        }
    }
}

// A flat lamp facing +z (front) or -z (rear) at z, x from x0 to x1 (both
// mirrored), y from y0 to y1.
void AddLampPair(Mesh& mesh, const char* material, float z, bool front, float x0, float x1, float y0, float y1)
{
    for (int side = -1; side <= 1; side += 2)
    {
        const float a = x0 * float(side), b = x1 * float(side);
        const float lo = a < b ? a : b, hi = a < b ? b : a;
        const P p0{lo, y0, z}, p1{hi, y0, z}, p2{hi, y1, z}, p3{lo, y1, z};
        if (front)
            AddFace(mesh, material, p1, p2, p3, &p0);
        else
            AddFace(mesh, material, p0, p3, p2, &p1);
    }
}

// A ring of k_wheelSegments quads about the z axis from radius r0 at z0 to
// r1 at z1 (r1 = 0 closes it in a point), facing outward.
void AddFrustum(Mesh& mesh, const char* material, float r0, float z0, float r1, float z1)
{
    for (uint32_t i = 0; i < k_wheelSegments; ++i)
    {
        const float a0 = 2.0f * k_pi * float(i) / float(k_wheelSegments);
        const float a1 = 2.0f * k_pi * float(i + 1) / float(k_wheelSegments);
        const P p0{r0 * std::cos(a0), r0 * std::sin(a0), z0}, p1{r0 * std::cos(a1), r0 * std::sin(a1), z0};
        const P q0{r1 * std::cos(a0), r1 * std::sin(a0), z1}, q1{r1 * std::cos(a1), r1 * std::sin(a1), z1};
        if (r1 > 0.0f)
            AddFace(mesh, material, p0, p1, q1, &q0);
        else
            AddFace(mesh, material, p0, p1, q0);
    }
}

// A flat disc of radius r at z about the z axis, facing -z (back) or +z.
void AddDisc(Mesh& mesh, const char* material, float r, float z, bool back)
{
    const P c{0.0f, 0.0f, z};
    for (uint32_t i = 0; i < k_wheelSegments; ++i)
    {
        const float a0 = 2.0f * k_pi * float(i) / float(k_wheelSegments);
        const float a1 = 2.0f * k_pi * float(i + 1) / float(k_wheelSegments);
        const P p0{r * std::cos(a0), r * std::sin(a0), z}, p1{r * std::cos(a1), r * std::sin(a1), z};
        if (back)
            AddFace(mesh, material, c, p1, p0);
        else
            AddFace(mesh, material, c, p0, p1);
    }
}

KeMatrix4 At(float x, float y, float z)
{
    KeMatrix4 m;
    m.r[3] = KeVector4(x, y, z, 1.0f);
    return m;
}

bool ParseFloat(const std::string& text, float& out)
{
    return KePackSource::ParseFloat(text, out) != 0;
}

bool ParseColour(const std::string& text, uint32_t& out)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    out = uint32_t(v);
    return text.size() == 6 && !errno && !*end;
}

std::string Vec(uint32_t rgb, float alpha)
{
    std::ostringstream out;
    out << float((rgb >> 16) & 255u) / 255.0f << " " << float((rgb >> 8) & 255u) / 255.0f << " "
        << float(rgb & 255u) / 255.0f << " " << alpha;
    return out.str();
}
} // namespace

const std::vector<std::string>& KePackCarModel::GetMaterialNames()
{
    static const std::vector<std::string> k_names = {"reflectivebody", "reflectiveglass", "wheelalloy", "chrome",
                                                     "tyre",           "headlamp",        "brakelamp",  "reverselamp",
                                                     "rearlamp",       "outline",         "ghost"};
    return k_names;
}

const std::vector<std::string>& KePackCarModel::GetReflectiveNames()
{
    static const std::vector<std::string> k_names = {"reflectivebody", "reflectiveglass", "wheelalloy", "chrome"};
    return k_names;
}

uint32_t KePackCarModel::CheckRecipe(const Recipe& r, std::string& outError)
{
    const float sizes[] = {r.m_length, r.m_width, r.m_height, r.m_track, r.m_hardPointY, r.m_wheelRadius,
                           r.m_wheelWidth};
    for (float v : sizes)
    {
        if (!(v > 0.0f) || !std::isfinite(v))
        {
            outError = "length=, width=, height=, track=, hardpointy=, wheelradius= and wheelwidth= must be above 0";
            return 0;
        }
    }
    if (r.m_shape == KePackCarModel::SHAPE_MISSILE)
    {
        if (r.m_length < r.m_width * 4.0f)
        {
            outError = "the missile's length= must be at least four times its width=";
            return 0;
        }
        return 1;
    }
    if (!(r.m_frontAxle > r.m_rearAxle))
    {
        outError = r.m_shape == KePackCarModel::SHAPE_TRAILER
                       ? "the hitch (frontaxle=) must lie ahead of the axle (rearaxle=)"
                       : "the front axle (frontaxle=) must lie ahead of the rear axle (rearaxle=)";
        return 0;
    }
    if (r.m_shape == KePackCarModel::SHAPE_TRAILER)
    {
        // The wheels turn beside the box, and the drawbar leaves its front.
        if (r.m_track - r.m_wheelWidth * 0.5f <= r.m_width * 0.5f ||
            r.m_frontAxle <= r.m_rearAxle + r.m_length * 0.5f ||
            r.m_height <= r.m_hardPointY + 0.05f + 2.0f * k_trailerWall)
        {
            outError = "the trailer does not fit together: track= must put the tyres beside the box (width=), the "
                       "hitch (frontaxle=) lie ahead of the box's front and height= stand above the floor";
            return 0;
        }
        return 1;
    }
    // The body must cover the tyres from above and reach past both axles.
    if (r.m_track + r.m_wheelWidth * 0.5f > r.m_width * 0.5f || r.m_track <= r.m_wheelWidth * 0.5f + 0.2f ||
        r.m_length * 0.5f < (r.m_frontAxle - r.m_rearAxle) * 0.5f + r.m_wheelRadius + 0.1f ||
        r.m_height < r.m_hardPointY + r.m_wheelRadius + 0.4f)
    {
        outError = "the wheels do not fit under the body: width= must cover the track and the tyres, length= reach a "
                   "wheel radius past each axle, height= stand 0.4 m above the tyres";
        return 0;
    }
    return 1;
}

uint32_t KePackCarModel::ParseRecipe(const std::map<std::string, std::string>& options, Recipe& outRecipe,
                                     std::string& outError)
{
    Recipe r;
    const struct
    {
        const char* key;
        float* value;
    } k_floats[] = {{"length", &r.m_length},           {"width", &r.m_width},         {"height", &r.m_height},
                    {"frontaxle", &r.m_frontAxle},     {"rearaxle", &r.m_rearAxle},   {"track", &r.m_track},
                    {"hardpointy", &r.m_hardPointY},   {"wheelradius", &r.m_wheelRadius},
                    {"wheelwidth", &r.m_wheelWidth}};
    const struct
    {
        const char* key;
        uint32_t* value;
    } k_colours[] = {{"paint", &r.m_paint}, {"glass", &r.m_glass}, {"trim", &r.m_trim}};
    for (const auto& option : options)
    {
        bool known = option.first == "outline";
        if (option.first == "shape")
        {
            const char* const k_shapes[3] = {"car", "trailer", "missile"};
            known = false;
            for (uint32_t i = 0; i < 3; ++i)
            {
                if (option.second == k_shapes[i])
                {
                    r.m_shape = Shape(i);
                    known = true;
                }
            }
            if (!known)
            {
                outError = "shape= takes car, trailer or missile";
                return 0;
            }
        }
        for (const auto& f : k_floats)
        {
            if (option.first != f.key)
                continue;
            known = true;
            if (!ParseFloat(option.second, *f.value))
            {
                outError = option.first + "= takes a number of metres";
                return 0;
            }
        }
        for (const auto& c : k_colours)
        {
            if (option.first != c.key)
                continue;
            known = true;
            if (!ParseColour(option.second, *c.value))
            {
                outError = option.first + "= takes a colour RRGGBB";
                return 0;
            }
        }
        if (!known)
        {
            outError = "unknown option \"" + option.first +
                       "\" (shape=, outline=, length=, width=, height=, frontaxle=, rearaxle=, track=, hardpointy=, "
                       "wheelradius=, wheelwidth=, paint=, glass=, trim=)";
            return 0;
        }
    }
    if (r.m_shape != SHAPE_CAR && options.count("outline"))
    {
        outError = "outline= belongs to cars only (shape=car)";
        return 0;
    }
    if (!CheckRecipe(r, outError))
        return 0;
    outRecipe = r;
    return 1;
}

namespace
{
int32_t AddNode(std::vector<KePackCarModel::Node>& nodes, const char* name, int32_t parent, const KeMatrix4& local)
{
    KePackCarModel::Node n;
    n.m_name = name;
    n.m_parent = parent;
    n.m_local = local;
    nodes.push_back(n);
    return int32_t(nodes.size() - 1);
}

// The trailer: a painted open box with chrome rims, a drawbar to the hitch,
// mudguards over the wheels and the wheels on one axle.
void GenerateTrailer(const KePackCarModel::Recipe& r, std::vector<KePackCarModel::Node>& outNodes)
{
    const float w = r.m_width * 0.5f;
    const float zMin = r.m_rearAxle - r.m_length * 0.5f;
    const float zMax = r.m_rearAxle + r.m_length * 0.5f;
    const float bottom = r.m_hardPointY + 0.05f;
    const float top = r.m_height;
    const float t = k_trailerWall;
    {
        Mesh& mesh = outNodes[size_t(AddNode(outNodes, "ke_model_body", -1, KeMatrix4()))].m_mesh;
        AddBox(mesh, "reflectivebody", P{-w, bottom, zMin}, P{w, bottom + t, zMax});
        AddBox(mesh, "reflectivebody", P{w - t, bottom + t, zMin}, P{w, top, zMax});
        AddBox(mesh, "reflectivebody", P{-w, bottom + t, zMin}, P{-w + t, top, zMax});
        AddBox(mesh, "reflectivebody", P{-w + t, bottom + t, zMax - t}, P{w - t, top, zMax});
        AddBox(mesh, "reflectivebody", P{-w + t, bottom + t, zMin}, P{w - t, top, zMin + t});
        // A rim along the top of each wall; the box stays open.
        const float rim = 0.03f;
        AddBox(mesh, "chrome", P{w - t - 0.01f, top, zMin - 0.01f}, P{w + 0.01f, top + rim, zMax + 0.01f});
        AddBox(mesh, "chrome", P{-w - 0.01f, top, zMin - 0.01f}, P{-w + t + 0.01f, top + rim, zMax + 0.01f});
        AddBox(mesh, "chrome", P{-w + t + 0.01f, top, zMax - t - 0.01f}, P{w - t - 0.01f, top + rim, zMax + 0.01f});
        AddBox(mesh, "chrome", P{-w + t + 0.01f, top, zMin - 0.01f}, P{w - t - 0.01f, top + rim, zMin + t + 0.01f});
        const float hitchY = r.m_hardPointY + 0.2f;
        AddBox(mesh, "chrome", P{-0.04f, hitchY - 0.04f, zMax}, P{0.04f, hitchY + 0.04f, r.m_frontAxle});
        AddBox(mesh, "tyre", P{-0.06f, hitchY - 0.06f, r.m_frontAxle - 0.1f}, P{0.06f, hitchY + 0.06f, r.m_frontAxle + 0.04f});
        for (int side = -1; side <= 1; side += 2)
        {
            const float x = r.m_track * float(side);
            const float h = r.m_wheelWidth * 0.5f + 0.03f;
            const float y = r.m_hardPointY + r.m_wheelRadius + 0.06f;
            AddBox(mesh, "chrome", P{x - h, y, r.m_rearAxle - r.m_wheelRadius - 0.1f},
                   P{x + h, y + 0.02f, r.m_rearAxle + r.m_wheelRadius + 0.1f});
            // The stub axle from the box's side out to the hub.
            const float inner = side > 0 ? w : -x;
            const float outer = side > 0 ? x : -w;
            AddBox(mesh, "chrome", P{inner < outer ? inner : outer, r.m_hardPointY - 0.03f, r.m_rearAxle - 0.03f},
                   P{inner < outer ? outer : inner, r.m_hardPointY + 0.03f, r.m_rearAxle + 0.03f});
        }
    }
    const char* const wheels[2] = {"ke_model_wheelleft", "ke_model_wheelright"};
    for (uint32_t i = 0; i < 2; ++i)
    {
        const float x = i == 0 ? r.m_track : -r.m_track;
        const int32_t wheel = AddNode(outNodes, wheels[i], -1, At(x, r.m_hardPointY, r.m_rearAxle));
        // Twelve segments put a corner at the top and bottom, so the wheel
        // model is as tall as its diameter: the game reads the radius from it.
        AddWheel(outNodes[size_t(wheel)].m_mesh, r.m_wheelRadius, r.m_wheelWidth, 12);
    }
    AddNode(outNodes, "ke_transform_boxmin", -1, At(-w, bottom, zMin));
    AddNode(outNodes, "ke_transform_boxmax", -1, At(w, top, zMax));
    AddNode(outNodes, "ke_transform_boxextentwidth", -1, At(w - t, top, zMax));
    AddNode(outNodes, "ke_transform_hinge", -1, At(0.0f, r.m_hardPointY + 0.2f, r.m_frontAxle));
}

// The missile: a painted tube with a chrome nose cone and a dark tail, four
// fins at the back, its trail leaving from the tail.
void GenerateMissile(const KePackCarModel::Recipe& r, std::vector<KePackCarModel::Node>& outNodes)
{
    const float radius = r.m_width * 0.5f;
    const float tail = -r.m_length * 0.5f;
    const float nose = r.m_length * 0.5f;
    const float shoulder = nose - r.m_width * 2.0f;
    Mesh& mesh = outNodes[size_t(AddNode(outNodes, "ke_model_missile", -1, KeMatrix4()))].m_mesh;
    AddFrustum(mesh, "reflectivebody", radius, tail, radius, shoulder);
    AddFrustum(mesh, "chrome", radius, shoulder, 0.0f, nose);
    AddDisc(mesh, "tyre", radius, tail, true);
    const float span = radius * 2.5f;
    const float root = r.m_length * 0.18f;
    for (uint32_t i = 0; i < 4; ++i)
    {
        // A thin box turned about z by 45 degrees plus a quarter turn per fin.
        const float a = k_pi * 0.25f + k_pi * 0.5f * float(i);
        const float c = std::cos(a), s = std::sin(a);
        const float half = 0.01f;
        auto at = [&](float out, float side, float z) { return P{out * c - side * s, out * s + side * c, z}; };
        const P lo0 = at(radius * 0.8f, -half, tail), lo1 = at(radius * 0.8f, -half, tail + root);
        const P hi0 = at(span, -half, tail), hi1 = at(span, -half, tail + root * 0.4f);
        const P lo0b = at(radius * 0.8f, half, tail), lo1b = at(radius * 0.8f, half, tail + root);
        const P hi0b = at(span, half, tail), hi1b = at(span, half, tail + root * 0.4f);
        AddFace(mesh, "wheelalloy", lo0, hi0, hi1, &lo1);
        AddFace(mesh, "wheelalloy", lo0b, lo1b, hi1b, &hi0b);
        AddFace(mesh, "wheelalloy", hi0, hi0b, hi1b, &hi1);
        AddFace(mesh, "wheelalloy", lo0, lo0b, hi0b, &hi0);
        AddFace(mesh, "wheelalloy", lo1, hi1, hi1b, &lo1b);
    }
    AddNode(outNodes, "ke_transform_particles", -1, At(0.0f, 0.0f, tail - 0.05f));
}
} // namespace

void KePackCarModel::Generate(const Recipe& r, std::vector<Node>& outNodes, Node& outOutline)
{
    outNodes.clear();
    outOutline = Node();
    if (r.m_shape == SHAPE_TRAILER)
    {
        GenerateTrailer(r, outNodes);
        return;
    }
    if (r.m_shape == SHAPE_MISSILE)
    {
        GenerateMissile(r, outNodes);
        return;
    }
    const float mid = (r.m_frontAxle + r.m_rearAxle) * 0.5f;
    const float front = mid + r.m_length * 0.5f;
    const float rear = mid - r.m_length * 0.5f;
    const float w = r.m_width * 0.5f;
    // The sills run between the tyres' inner faces; above the fender line the
    // body is full width and covers the wheels.
    const float sill = r.m_track - r.m_wheelWidth * 0.5f - 0.03f;
    const float floorY = r.m_hardPointY - 0.05f;
    const float fender = r.m_hardPointY + r.m_wheelRadius + 0.04f;
    const float belt = fender + 0.22f;
    const float roof = r.m_height;
    auto node = [&](const char* name, int32_t parent, const KeMatrix4& local) {
        Node n;
        n.m_name = name;
        n.m_parent = parent;
        n.m_local = local;
        outNodes.push_back(n);
        return int32_t(outNodes.size() - 1);
    };

    // Body: lower shell lofted through five sections, ends pulled in; the
    // cabin a frustum on its middle with the windows in glass and the roof in
    // paint; chrome bumpers.
    {
        const int32_t body = node("ke_model_body", -1, KeMatrix4());
        Mesh& mesh = outNodes[body].m_mesh;
        const float zs[5] = {rear, rear + 0.15f, mid, front - 0.2f, front};
        const float pull[5] = {0.07f, 0.0f, 0.0f, 0.0f, 0.09f};
        std::vector<std::vector<P>> sections;
        for (uint32_t k = 0; k < 5; ++k)
        {
            P s[10];
            Section(zs[k], sill - pull[k], w - pull[k], floorY + pull[k], fender, belt - pull[k] * 1.5f, 0.08f, s);
            sections.emplace_back(s, s + 10);
        }
        AddLoft(mesh, "reflectivebody", sections);
        const float cabinRear = r.m_rearAxle + 0.15f;
        const float cabinFront = r.m_frontAxle - 0.75f;
        const float bw = w - 0.06f, tw = w - 0.2f;
        const P b0{bw, belt, cabinRear - 0.3f}, b1{-bw, belt, cabinRear - 0.3f}, b2{-bw, belt, cabinFront + 0.55f},
            b3{bw, belt, cabinFront + 0.55f};
        const P t0{tw, roof, cabinRear}, t1{-tw, roof, cabinRear}, t2{-tw, roof, cabinFront}, t3{tw, roof, cabinFront};
        AddFace(mesh, "reflectiveglass", t3, t2, b2, &b3);  // windscreen
        AddFace(mesh, "reflectiveglass", t1, t0, b0, &b1);  // rear window
        AddFace(mesh, "reflectiveglass", t0, t3, b3, &b0);  // left windows
        AddFace(mesh, "reflectiveglass", t2, t1, b1, &b2);  // right windows
        AddFace(mesh, "reflectivebody", t1, t2, t3, &t0);   // roof
        AddBox(mesh, "chrome", P{-w + 0.04f, floorY + 0.03f, front - 0.02f}, P{w - 0.04f, floorY + 0.17f, front + 0.06f});
        AddBox(mesh, "chrome", P{-w + 0.04f, floorY + 0.03f, rear - 0.06f}, P{w - 0.04f, floorY + 0.17f, rear + 0.02f});
    }

    // Wheels hang from their struts at the hard points; each wishbone runs from
    // its pivot under the body out to the foot of its strut. The wishbone's x
    // axis points along the arm except on the front left, whose arm runs along
    // +x: the game tilts an arm by adding (drop / length) to its first row's y,
    // negated on the front left, so every arm's outer end follows its wheel down.
    const float arm = r.m_track - sill + 0.25f;
    for (uint32_t i = 0; i < 4; ++i)
    {
        const float side = (i & 1) ? -1.0f : 1.0f;  // left wheels at +x
        const float z = i < 2 ? r.m_frontAxle : r.m_rearAxle;
        const float x = r.m_track * side;
        const int32_t strut = node(k_strutNames[i], -1, At(x, r.m_hardPointY, z));
        const float inner = -side * (r.m_wheelWidth * 0.5f + 0.04f);
        AddBox(outNodes[strut].m_mesh, "chrome", P{inner - 0.03f, -0.05f, -0.03f}, P{inner + 0.03f, 0.32f, 0.03f});
        const int32_t wheel = node(k_wheelNames[i], strut, KeMatrix4());
        AddWheel(outNodes[wheel].m_mesh, r.m_wheelRadius, r.m_wheelWidth);
        KeMatrix4 pivot = At(x - side * arm, r.m_hardPointY - 0.08f, z);
        float dir = -1.0f;  // the arm along local -x
        if (i == 0)
            dir = 1.0f;
        else if (i == 2)
        {
            // Turned half a turn about y, so local -x points out to the left.
            pivot.r[0] = KeVector4(-1.0f, 0.0f, 0.0f, 0.0f);
            pivot.r[2] = KeVector4(0.0f, 0.0f, -1.0f, 0.0f);
        }
        const int32_t wishbone = node(k_wishboneNames[i], -1, pivot);
        const float a = dir * (arm - 0.05f);
        AddBox(outNodes[wishbone].m_mesh, "chrome", P{a < 0.0f ? a : 0.0f, -0.025f, -0.05f},
               P{a < 0.0f ? 0.0f : a, 0.025f, 0.05f});
    }

    // Lamps: flat lenses just proud of the front and rear faces (the ends are
    // pulled in by their section's pull).
    const float frontFace = front + 0.005f;
    const float rearFace = rear - 0.005f;
    const float lampLo = fender - 0.02f, lampHi = fender + 0.1f;
    AddLampPair(outNodes[node("ke_model_headlights", -1, KeMatrix4())].m_mesh, "headlamp", frontFace, true, 0.42f,
                w - 0.2f, lampLo, lampHi);
    AddLampPair(outNodes[node("ke_model_rearlights", -1, KeMatrix4())].m_mesh, "rearlamp", rearFace, false, 0.5f,
                w - 0.18f, lampLo, lampHi);
    // The brake lamps cover the rear lamps when lit.
    AddLampPair(outNodes[node("ke_model_brakes", -1, KeMatrix4())].m_mesh, "brakelamp", rearFace - 0.004f, false, 0.5f,
                w - 0.18f, lampLo, lampHi);
    AddLampPair(outNodes[node("ke_model_reverse", -1, KeMatrix4())].m_mesh, "reverselamp", rearFace, false, 0.3f, 0.46f,
                lampLo, lampHi);

    // Wipers rest along the foot of the windscreen and sweep about y.
    const float screenFoot = r.m_frontAxle - 0.75f + 0.5f;
    for (uint32_t i = 0; i < 2; ++i)
    {
        const float x = i == 0 ? 0.45f : -0.05f;
        const int32_t wiper = node(i == 0 ? "ke_model_wiper1" : "ke_model_wiper2", -1, At(x, belt + 0.03f, screenFoot));
        AddBox(outNodes[wiper].m_mesh, "chrome", P{-0.45f, -0.01f, -0.015f}, P{0.0f, 0.015f, 0.015f});
    }

    // Reference points.
    node("ke_transform_headlight", -1, At(0.0f, fender + 0.04f, front));
    node("ke_transform_bonnetcamera", -1, At(0.0f, belt + 0.15f, r.m_frontAxle - 0.65f));
    node("ke_transform_flare1", -1, At(w - 0.31f, fender + 0.04f, frontFace + 0.01f));
    node("ke_transform_flare2", -1, At(-(w - 0.31f), fender + 0.04f, frontFace + 0.01f));
    node("ke_transform_exhaust1", -1, At(0.35f, floorY + 0.06f, rear - 0.08f));
    node("ke_transform_exhaust2", -1, At(-0.35f, floorY + 0.06f, rear - 0.08f));
    node("ke_transform_hinge", -1, At(0.0f, floorY + 0.1f, rear - 0.15f));

    // Outline: the lower body a little larger all round, drawn from inside.
    outOutline = Node();
    outOutline.m_name = "ke_model_outline";
    std::vector<std::vector<P>> sections;
    const float grow = 0.03f;
    const float zs[4] = {rear - grow, rear + 0.15f, front - 0.2f, front + grow};
    for (uint32_t k = 0; k < 4; ++k)
    {
        P s[10];
        Section(zs[k], sill + grow, w + grow, floorY - grow, fender, roof + grow, 0.3f, s);
        sections.emplace_back(s, s + 10);
    }
    AddLoft(outOutline.m_mesh, "outline", sections);
}

namespace
{
uint32_t WriteModel(KeResourceChunkWriter& writer, const std::string& name, const std::string& materialPrefix,
                    const Mesh& mesh, uint32_t flags, std::string& outError)
{
    KePackModel::Layout layout;
    if (!KePackModel::BuildLayout(mesh, 1, 65536, layout, outError))
        return 0;
    KeModelResourceModel::ChunkDesc desc;
    desc.m_pName = name.c_str();
    desc.m_boundsCentre = layout.m_centre;
    desc.m_boundsHalfExtents = layout.m_halfExtents;
    desc.m_vertexStride = layout.m_stride;
    desc.m_vertices = layout.m_vertices;
    desc.m_indices = layout.m_indices;
    for (uint32_t i = 0; i < layout.m_segments.size(); ++i)
    {
        const KePackModel::Layout::Segment& s = layout.m_segments[i];
        KeModelResourceModel::ChunkDesc::Segment segment;
        segment.m_boundingSphere = s.m_sphere;
        segment.m_sortKey = 0;
        segment.m_materialIndex = i;
        segment.m_triangleCount = s.m_triangleCount;
        segment.m_vertexCount = s.m_vertexCount;
        segment.m_instanceCopies = 1;
        segment.m_baseVertex = s.m_baseVertex;
        segment.m_firstIndex = s.m_firstIndex;
        desc.m_segments.push_back(segment);
        const std::string material = materialPrefix + mesh.m_partNames[s.m_part];
        desc.m_materialHashes.push_back(KeNameHash(KeResourceChunkWriter::FoldName(material.c_str()).c_str()));
        desc.m_materialFlags.push_back(flags);
    }
    if (!KeModelResourceModel::WriteChunk(writer, desc))
    {
        outError = writer.GetError().empty() ? "model " + name + " not written" : writer.GetError();
        return 0;
    }
    return 1;
}

uint32_t WriteEntity(KeResourceChunkWriter& writer, const std::string& name, const std::string& modelPrefix,
                     const std::vector<KePackCarModel::Node>& nodes, std::string& outError)
{
    std::vector<KeSceneNodeDefEntity::Record> records(nodes.size());
    std::vector<KeSceneNodeDefEntity::Reference> references(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        KeSceneNodeDefEntity::Record& record = records[i];
        record.m_local = nodes[i].m_local;
        record.m_entity = nodes[i].m_local;
        record.m_name = nodes[i].m_name.c_str();
        if (nodes[i].m_parent >= 0)
        {
            record.m_uParent = uint32_t(nodes[i].m_parent);
            record.m_entity = record.m_local * records[size_t(nodes[i].m_parent)].m_entity;
        }
        // A reference point carries no resource: kind 2 is an empty record.
        references[i].m_uKind = 2;
        if (!nodes[i].m_mesh.m_triangleParts.empty())
        {
            references[i].m_uKind = KeSceneNodeDefEntity::KIND_MODEL;
            references[i].m_uNameHash =
                KeNameHash(KeResourceChunkWriter::FoldName((modelPrefix + nodes[i].m_name).c_str()).c_str());
        }
    }
    KeCoreRefPtr<KeSceneNodeDefEntity> entity(KeCoreAllocator::New<KeSceneNodeDefEntity>());
    if (!entity || !entity->SetRecords(records.data(), uint32_t(records.size()), references.data(), 1))
    {
        outError = "the entity's records could not be set";
        return 0;
    }
    KeSceneNodeTransform::TraverseUpdateWorldTransforms(entity.Get());
    entity->SetNodeName(name.c_str());
    if (!KeSceneNodeImage::WriteChunk(writer, name.c_str(), *entity, nullptr, "KeSceneNodeTransform"))
    {
        outError = writer.GetError().empty() ? "entity " + name + " not written" : writer.GetError();
        return 0;
    }
    return 1;
}

// A solid texture of size x size, or a cube of a day sky: blue overhead
// fading to a pale horizon and a dark ground below.
std::vector<uint8_t> Texels(uint32_t size, uint32_t rgba, uint32_t cube)
{
    std::vector<uint8_t> texels;
    for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face)
    {
        for (uint32_t y = 0; y < size; ++y)
        {
            for (uint32_t x = 0; x < size; ++x)
            {
                uint8_t c[4] = {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba)};
                if (cube)
                {
                    // Height of the texel's direction: faces +x, -x, +y, -y, +z, -z.
                    const float u = (float(x) + 0.5f) / float(size) * 2.0f - 1.0f;
                    const float v = (float(y) + 0.5f) / float(size) * 2.0f - 1.0f;
                    float dir[3] = {0, 0, 0};
                    const uint32_t axis = face / 2;
                    dir[axis] = (face & 1) ? -1.0f : 1.0f;
                    dir[(axis + 1) % 3] = u;
                    dir[(axis + 2) % 3] = -v;
                    const float up = dir[1] / std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                    const float sky = up > 0.0f ? up : 0.0f;
                    const float ground = up < 0.0f ? -up : 0.0f;
                    c[0] = uint8_t(200.0f - 110.0f * sky - 120.0f * ground);
                    c[1] = uint8_t(214.0f - 70.0f * sky - 130.0f * ground);
                    c[2] = uint8_t(230.0f - 10.0f * sky - 150.0f * ground);
                    c[3] = 255;
                }
                texels.insert(texels.end(), c, c + 4);
            }
        }
    }
    return texels;
}

// A soft dark ellipse filling the square, for the blob shadow.
std::vector<uint8_t> ShadowTexels(uint32_t size)
{
    std::vector<uint8_t> texels;
    for (uint32_t y = 0; y < size; ++y)
    {
        for (uint32_t x = 0; x < size; ++x)
        {
            const float u = (float(x) + 0.5f) / float(size) * 2.0f - 1.0f;
            const float v = (float(y) + 0.5f) / float(size) * 2.0f - 1.0f;
            const float d = std::sqrt(u * u + v * v);
            const float a = d < 0.7f ? 1.0f : (d < 1.0f ? (1.0f - d) / 0.3f : 0.0f);
            const uint8_t t[4] = {0, 0, 0, uint8_t(a * 200.0f)};
            texels.insert(texels.end(), t, t + 4);
        }
    }
    return texels;
}

uint32_t WriteTexture(KeResourceChunkWriter& writer, const std::string& name, const char* second, uint32_t size,
                      const std::vector<uint8_t>& texels, uint32_t cube, std::string& outError)
{
    if (!KeRenderTexture::WriteChunk(writer, name.c_str(), size, size, KE_RENDER_TEXTURE_FORMAT_RGBA8, 1, cube,
                                     texels.data(), uint32_t(texels.size()), second))
    {
        outError = writer.GetError().empty() ? "texture " + name + " not written" : writer.GetError();
        return 0;
    }
    return 1;
}

// The material source of one car material (the shader pack's material text).
std::string MaterialSource(const std::string& pack, const std::string& material, bool full,
                           const KePackCarModel::Recipe& r)
{
    struct Look
    {
        const char* name;
        const char* texture;
        uint32_t rgb;
        float reflect[2]; // head-on and grazing reflectance of the full twin
    };
    const Look looks[] = {{"reflectivebody", "colour", 0xFFFFFFu, {0.06f, 0.7f}},
                          {"reflectiveglass", "white", r.m_glass, {0.15f, 0.9f}},
                          {"wheelalloy", "white", r.m_trim, {0.3f, 0.6f}},
                          {"chrome", "white", 0xC8CACEu, {0.5f, 0.9f}},
                          {"tyre", "white", 0x202022u, {0.0f, 0.0f}},
                          {"headlamp", "white", 0xFFF6D8u, {0.0f, 0.0f}},
                          {"brakelamp", "white", 0xFF2010u, {0.0f, 0.0f}},
                          {"reverselamp", "white", 0xF4F4F4u, {0.0f, 0.0f}},
                          {"rearlamp", "white", 0x8A1810u, {0.0f, 0.0f}},
                          {"outline", "outline", 0xFFFFFFu, {0.0f, 0.0f}},
                          {"ghost", "white", 0xFFFFFFu, {0.0f, 0.0f}}};
    const Look* look = &looks[0];
    for (const Look& l : looks)
    {
        if (material == l.name)
            look = &l;
    }
    std::ostringstream out;
    out << "name2 " << material << (full ? "full" : "") << "\n";
    out << "declaration " << pack << ".vertexdecl.carmodel\n";
    out << "texture 0 " << pack << ".texture." << look->texture << "\n";
    if (material != "outline" && material != "ghost")
        out << "texture 1 " << pack << ".texture." << (full ? "day_cube_env" : "cubeenv") << "\n";
    if (material == "outline")
        out << "modelpasses carmodel cull=front blend=on src=4 dst=5 depthwrite=off\n";
    // The ghost car is swapped onto every part of a played-back car; its one
    // texture holds the tint with the opacity already multiplied in.
    else if (material == "ghost")
        out << "modelpasses carmodel cull=back blend=on src=1 dst=5 depthwrite=off\n";
    else
        out << "modelpasses " << (full ? "carmodelenv" : "carmodel") << " cull=back\n";
    out << "const pixel 0 " << Vec(look->rgb, 1.0f) << "\n";
    if (full)
        out << "const pixel 2 " << look->reflect[0] << " " << look->reflect[1] << " 0 0\n";
    return out.str();
}
} // namespace

uint32_t KePackCarModel::WriteDaySkyCube(KeResourceChunkWriter& writer, const std::string& name, uint32_t size,
                                         std::string& outError)
{
    return WriteTexture(writer, name, nullptr, size, Texels(size, 0, 1), 1, outError);
}

uint32_t KePackCarModel::AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& pack,
                                  KePackShader& shaders, const std::vector<std::string>& words,
                                  const std::map<std::string, std::string>& options, uint32_t& outHandled,
                                  std::string& outError)
{
    outHandled = words[0] == "carmodel";
    if (!outHandled)
        return 1;
    Recipe recipe;
    std::string error;
    if (words.size() != 3 || words[2] != "generate")
    {
        outError = where + "expected: carmodel ENTITY generate [recipe options]";
        return 0;
    }
    if (!ParseRecipe(options, recipe, error))
    {
        outError = where + error;
        return 0;
    }
    const std::string base = pack + "." + pack + ".";
    // Textures, then the declaration and materials that name them, then the
    // models and entities that name those: a chunk may only refer back.
    const uint32_t paint = (recipe.m_paint << 8) | 0xFFu;
    const struct
    {
        const char* name;
        uint32_t size;
        uint32_t rgba;
        uint32_t cube;
    } k_textures[] = {{"colour", 16, paint, 0},   {"outline", 16, 0xFFFFFF2Du, 0},    {"white", 4, 0xFFFFFFFFu, 0},
                      {"cubeenv", 8, 0, 1},       {"day_cube_env", 8, 0, 1}};
    for (const auto& t : k_textures)
    {
        if (!WriteTexture(writer, pack + ".texture." + t.name, t.name, t.size, Texels(t.size, t.rgba, t.cube), t.cube,
                          error))
        {
            outError = where + error;
            return 0;
        }
    }
    if (!WriteTexture(writer, pack + ".texture.shadow", nullptr, 32, ShadowTexels(32), 0, error))
    {
        outError = where + error;
        return 0;
    }
    KeRenderVertexDeclarationStream elements[3];
    elements[0].Create(0, 0, 5, 3, 0, 0);  // position
    elements[1].Create(0, 12, 5, 3, 3, 0); // normal
    elements[2].Create(0, 24, 5, 2, 5, 0); // texture coordinate
    if (!KeRenderVertexDeclaration::WriteChunk(writer, (pack + ".vertexdecl.carmodel").c_str(), elements, 3))
    {
        outError = where + writer.GetError();
        return 0;
    }
    for (const std::string& material : GetMaterialNames())
    {
        for (uint32_t full = 0; full < 2; ++full)
        {
            bool reflective = false;
            for (const std::string& name : GetReflectiveNames())
                reflective = reflective || name == material;
            if (full && !reflective)
                continue;
            std::istringstream source(MaterialSource(pack, material, full != 0, recipe));
            const std::string name = base + "material." + material + (full ? "full" : "");
            if (!shaders.AddMaterial(writer, source, where + " (generated " + name + ")", name, error))
            {
                outError = error;
                return 0;
            }
        }
    }
    std::vector<Node> nodes;
    Node outline;
    Generate(recipe, nodes, outline);
    for (const Node& n : nodes)
    {
        if (!n.m_mesh.m_triangleParts.empty() && !WriteModel(writer, base + "model." + n.m_name, base + "material.", n.m_mesh, k_materialFlags, error))
        {
            outError = where + error;
            return 0;
        }
    }
    if ((recipe.m_shape == SHAPE_CAR && !WriteModel(writer, base + "model." + outline.m_name, base + "material.",
                                                    outline.m_mesh, k_outlineFlags, error)) ||
        !WriteEntity(writer, base + "node." + words[1], base + "model.", nodes, error))
    {
        outError = where + error;
        return 0;
    }
    auto outlineName = options.find("outline");
    if (outlineName != options.end() && recipe.m_shape == SHAPE_CAR &&
        !WriteEntity(writer, base + "node." + outlineName->second, base + "model.", std::vector<Node>{outline}, error))
    {
        outError = where + error;
        return 0;
    }
    return 1;
}
