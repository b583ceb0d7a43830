#include "tools/kepack/KePackHudTextures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace
{
constexpr float k_PI = 3.14159265f;

struct Colour
{
    float r, g, b;
};
constexpr Colour k_WHITE{1.0f, 1.0f, 1.0f};
constexpr Colour k_GOLD{1.0f, 0.8f, 0.2f};
constexpr Colour k_GREEN{0.2f, 0.9f, 0.3f};
constexpr Colour k_RED{0.95f, 0.3f, 0.25f};
constexpr Colour k_CYAN{0.4f, 0.9f, 1.0f};
constexpr Colour k_ORANGE{1.0f, 0.55f, 0.1f};

// Coverage of a distance field: 1 inside, 0 outside, a soft pixel at the edge.
float Inside(float distance, float pixel)
{
    return std::clamp(0.5f - distance / pixel, 0.0f, 1.0f);
}

float Circle(float u, float v, float cx, float cy, float r)
{
    return std::hypot(u - cx, v - cy) - r;
}

float Ring(float u, float v, float cx, float cy, float r, float thickness)
{
    return std::fabs(Circle(u, v, cx, cy, r)) - thickness;
}

// Distance to the segment a-b, less a half thickness.
float Segment(float u, float v, float ax, float ay, float bx, float by, float thickness)
{
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    const float t = len2 > 0.0f ? std::clamp(((u - ax) * dx + (v - ay) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(u - (ax + t * dx), v - (ay + t * dy)) - thickness;
}

float Box(float u, float v, float cx, float cy, float hx, float hy)
{
    const float dx = std::fabs(u - cx) - hx, dy = std::fabs(v - cy) - hy;
    return std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f);
}

// Inside a triangle (a signed distance good enough for soft edges), either winding.
float Triangle(float u, float v, const float p[6])
{
    const float area = (p[2] - p[0]) * (p[5] - p[1]) - (p[3] - p[1]) * (p[4] - p[0]);
    const float sign = area > 0.0f ? 1.0f : -1.0f;
    float d = -1e9f;
    for (int i = 0; i < 3; ++i)
    {
        const float ax = p[i * 2], ay = p[i * 2 + 1];
        const float bx = p[(i * 2 + 2) % 6], by = p[(i * 2 + 3) % 6];
        const float nx = by - ay, ny = ax - bx;
        const float len = std::hypot(nx, ny);
        d = std::max(d, sign * ((u - ax) * nx + (v - ay) * ny) / (len > 0.0f ? len : 1.0f));
    }
    return d;
}

// An arrow: a shaft from the bottom that bends through angle (radians, sign
// gives the side) and a head at its end.
float CornerArrow(float u, float v, float angle, float pixel)
{
    const float thickness = 0.11f;
    float d = Segment(u, v, 0.0f, 0.85f, 0.0f, 0.2f, thickness);
    // The bend: an arc of radius r from (0, 0.2) turning by angle.
    const float r = 0.45f;
    const float side = angle < 0.0f ? -1.0f : 1.0f;
    const float a = std::fabs(angle);
    const float cx = -side * r, cy = 0.2f;
    const int steps = 12;
    float px = 0.0f, py = 0.2f;
    for (int i = 1; i <= steps; ++i)
    {
        const float t = a * float(i) / float(steps);
        const float x = cx + side * r * std::cos(t);
        const float y = cy - r * std::sin(t);
        d = std::min(d, Segment(u, v, px, py, x, y, thickness));
        px = x;
        py = y;
    }
    // The head points along the arc's tangent at its end.
    const float tx = -side * std::sin(a), ty = -std::cos(a);
    const float nx = -ty, ny = tx;
    const float head[6] = {px + tx * 0.3f, py + ty * 0.3f, px + nx * 0.25f, py + ny * 0.25f,
                           px - nx * 0.25f, py - ny * 0.25f};
    d = std::min(d, Triangle(u, v, head));
    return Inside(d, pixel);
}

// The coverage and colour of icon index at cell coordinates u, v (-1..1, y down).
float Icon(unsigned int index, float u, float v, float pixel, Colour& outColour)
{
    outColour = k_WHITE;
    switch (index)
    {
    case 0:   // time: a clock
        return std::max({Inside(Ring(u, v, 0, 0, 0.75f, 0.08f), pixel), Inside(Segment(u, v, 0, 0, 0, -0.5f, 0.07f), pixel),
                         Inside(Segment(u, v, 0, 0, 0.35f, 0.15f, 0.07f), pixel)});
    case 1:   // target: a bullseye
        outColour = k_GOLD;
        return std::max({Inside(Ring(u, v, 0, 0, 0.75f, 0.08f), pixel), Inside(Ring(u, v, 0, 0, 0.42f, 0.08f), pixel),
                         Inside(Circle(u, v, 0, 0, 0.14f), pixel)});
    case 2:   // no target: a crossed circle
        return std::max(Inside(Ring(u, v, 0, 0, 0.7f, 0.09f), pixel),
                        Inside(Segment(u, v, -0.5f, 0.5f, 0.5f, -0.5f, 0.09f), pixel));
    case 3:   // picture: a head and shoulders
        outColour = k_CYAN;
        return std::max(Inside(Circle(u, v, 0, -0.3f, 0.32f), pixel),
                        Inside(std::max(Circle(u, v, 0, 0.9f, 0.65f), v - 0.85f), pixel));
    case 4:   // position: a podium
        return std::max({Inside(Box(u, v, 0, 0.25f, 0.25f, 0.55f), pixel), Inside(Box(u, v, -0.55f, 0.45f, 0.25f, 0.35f), pixel),
                         Inside(Box(u, v, 0.55f, 0.55f, 0.25f, 0.25f), pixel)});
    case 5:   // championship: a cup
        outColour = k_GOLD;
        return std::max({Inside(std::max(Circle(u, v, 0, -0.35f, 0.55f), -(v + 0.35f)), pixel),
                         Inside(Box(u, v, 0, 0.4f, 0.08f, 0.25f), pixel), Inside(Box(u, v, 0, 0.72f, 0.4f, 0.08f), pixel)});
    case 6:   // split ahead: an arrow up
    case 7:   // split behind: an arrow down
    {
        outColour = index == 6 ? k_GREEN : k_RED;
        const float s = index == 6 ? 1.0f : -1.0f;
        const float head[6] = {0.0f, -0.8f * s, 0.6f, -0.1f * s, -0.6f, -0.1f * s};
        return std::max(Inside(Triangle(u, v, head), pixel), Inside(Box(u, v, 0, 0.35f * s, 0.2f, 0.45f), pixel));
    }
    case 8:   // gap: two bars and a span
        return std::max({Inside(Box(u, v, -0.65f, 0, 0.08f, 0.6f), pixel), Inside(Box(u, v, 0.65f, 0, 0.08f, 0.6f), pixel),
                         Inside(Segment(u, v, -0.55f, 0, 0.55f, 0, 0.07f), pixel)});
    case 9:   // lead: a double chevron
        outColour = k_GREEN;
        return std::max(Inside(std::min(Segment(u, v, -0.6f, 0.1f, 0, -0.5f, 0.1f), Segment(u, v, 0, -0.5f, 0.6f, 0.1f, 0.1f)), pixel),
                        Inside(std::min(Segment(u, v, -0.6f, 0.6f, 0, 0.0f, 0.1f), Segment(u, v, 0, 0.0f, 0.6f, 0.6f, 0.1f)), pixel));
    case 10:  // penalty: a plus
        outColour = k_RED;
        return std::max(Inside(Box(u, v, 0, 0, 0.65f, 0.14f), pixel), Inside(Box(u, v, 0, 0, 0.14f, 0.65f), pixel));
    case 11:  // bonus: a minus in a ring
        outColour = k_CYAN;
        return std::max(Inside(Box(u, v, 0, 0, 0.45f, 0.12f), pixel), Inside(Ring(u, v, 0, 0, 0.75f, 0.07f), pixel));
    case 12:  // wrong way: a U-turn
    {
        outColour = k_RED;
        float d = std::max(Ring(u, v, 0, -0.1f, 0.4f, 0.1f), v + 0.1f);
        d = std::min(d, Segment(u, v, 0.4f, -0.1f, 0.4f, 0.6f, 0.1f));
        d = std::min(d, Segment(u, v, -0.4f, -0.1f, -0.4f, 0.3f, 0.1f));
        const float head[6] = {-0.4f, 0.8f, -0.72f, 0.3f, -0.08f, 0.3f};
        return std::max(Inside(d, pixel), Inside(Triangle(u, v, head), pixel));
    }
    case 13:  // drift: a swirl of three arcs
    {
        outColour = k_ORANGE;
        float d = 1e9f;
        for (int i = 0; i < 3; ++i)
            d = std::min(d, std::max(Ring(u, v, 0, 0, 0.25f + 0.22f * float(i), 0.06f), u - 0.3f * float(i - 1)));
        return Inside(d, pixel);
    }
    case 14:  // turbo: a lightning bolt
    {
        outColour = k_GOLD;
        const float upper[6] = {0.2f, -0.9f, -0.45f, 0.15f, 0.1f, 0.05f};
        const float lower[6] = {-0.15f, 0.9f, 0.45f, -0.15f, -0.1f, -0.05f};
        return std::max(Inside(Triangle(u, v, upper), pixel), Inside(Triangle(u, v, lower), pixel));
    }
    case 15:  // coin: a disc with a rim
        outColour = k_GOLD;
        return std::max(Inside(Ring(u, v, 0, 0, 0.72f, 0.08f), pixel), Inside(Circle(u, v, 0, 0, 0.48f), pixel));
    default:
        break;
    }
    if (index >= 16 && index < 26)
    {
        // Corner calls: 0 to 4 left, 5 to 9 right, each step bending further.
        const unsigned int call = index - 16;
        const float severity = float(call % 5);
        const float angle = (0.45f + 0.45f * severity) * (call < 5 ? 1.0f : -1.0f);
        return CornerArrow(u, v, angle, pixel);
    }
    switch (index)
    {
    case 26:  // gate: two posts under a banner
        outColour = k_CYAN;
        return std::max({Inside(Box(u, v, -0.55f, 0.2f, 0.09f, 0.65f), pixel), Inside(Box(u, v, 0.55f, 0.2f, 0.09f, 0.65f), pixel),
                         Inside(Box(u, v, 0, -0.55f, 0.7f, 0.16f), pixel)});
    case 27:  // road works: a cone on its base with a white band
    {
        const float cone[6] = {0.0f, -0.85f, 0.5f, 0.6f, -0.5f, 0.6f};
        const float body = Inside(std::max(Triangle(u, v, cone), -Box(u, v, 0, 0.05f, 1.0f, 0.12f)), pixel);
        const float band = Inside(std::max(Triangle(u, v, cone), Box(u, v, 0, 0.05f, 1.0f, 0.12f)), pixel);
        const float base = Inside(Box(u, v, 0, 0.7f, 0.75f, 0.1f), pixel);
        const float orange = std::max(body, base);
        outColour = orange >= band ? k_ORANGE : k_WHITE;
        return std::max(orange, band);
    }
    case 28:  // slalom: a weaving line through three poles
    {
        float d = std::min({Segment(u, v, -0.7f, 0.75f, 0.3f, 0.25f, 0.08f), Segment(u, v, 0.3f, 0.25f, -0.3f, -0.25f, 0.08f),
                            Segment(u, v, -0.3f, -0.25f, 0.7f, -0.75f, 0.08f)});
        d = std::min({d, Circle(u, v, -0.45f, 0.25f, 0.12f), Circle(u, v, 0.45f, -0.25f, 0.12f)});
        return Inside(d, pixel);
    }
    case 29:  // trailer: a box on a wheel with its tow bar
        return std::max({Inside(Box(u, v, 0.15f, -0.1f, 0.6f, 0.35f), pixel), Inside(Circle(u, v, 0.15f, 0.45f, 0.2f), pixel),
                         Inside(Segment(u, v, -0.45f, 0.15f, -0.85f, 0.15f, 0.06f), pixel)});
    case 30:  // graphics check: a screen on a stand
        return std::max({Inside(std::max(Box(u, v, 0, -0.2f, 0.75f, 0.5f), -Box(u, v, 0, -0.2f, 0.62f, 0.37f)), pixel),
                         Inside(Box(u, v, 0, 0.45f, 0.08f, 0.15f), pixel), Inside(Box(u, v, 0, 0.65f, 0.4f, 0.07f), pixel)});
    case 31:  // demo and lessons: a play mark in a ring
    {
        outColour = k_GREEN;
        const float play[6] = {-0.25f, -0.4f, 0.45f, 0.0f, -0.25f, 0.4f};
        return std::max(Inside(Ring(u, v, 0, 0, 0.75f, 0.08f), pixel), Inside(Triangle(u, v, play), pixel));
    }
    default:
        return 0.0f;
    }
}

constexpr Colour k_BLUE{0.35f, 0.6f, 1.0f};
constexpr Colour k_GREY{0.7f, 0.72f, 0.78f};

// A five-pointed star of outer radius r about (cx, cy).
float Star(float u, float v, float cx, float cy, float r)
{
    float d = Circle(u, v, cx, cy, r * 0.38f);
    for (int i = 0; i < 5; ++i)
    {
        const float a = -k_PI * 0.5f + float(i) * 2.0f * k_PI / 5.0f;
        const float side = 2.0f * k_PI / 10.0f;
        const float spike[6] = {cx + r * std::cos(a), cy + r * std::sin(a),
                                cx + r * 0.4f * std::cos(a + side), cy + r * 0.4f * std::sin(a + side),
                                cx + r * 0.4f * std::cos(a - side), cy + r * 0.4f * std::sin(a - side)};
        d = std::min(d, Triangle(u, v, spike));
    }
    return d;
}

// A car from the side: body, cabin and two wheels.
float CarSide(float u, float v)
{
    const float cabin[6] = {-0.35f, -0.05f, 0.35f, -0.05f, 0.1f, -0.45f};
    return std::min({Box(u, v, 0, 0.1f, 0.8f, 0.2f), Triangle(u, v, cabin), Box(u, v, -0.08f, -0.25f, 0.3f, 0.2f),
                     Circle(u, v, -0.45f, 0.35f, 0.18f), Circle(u, v, 0.45f, 0.35f, 0.18f)});
}

// The ghost buttons' car: the side view shrunk into the cell's upper half.
float GhostCar(float u, float v)
{
    const float k_SCALE = 1.6f;
    return CarSide(u * k_SCALE, (v + 0.35f) * k_SCALE) / k_SCALE;
}

// A cloud: three discs on a flat base, raised by lift.
float Cloud(float u, float v, float lift)
{
    return std::min({Circle(u, v, -0.35f, -0.05f - lift, 0.3f), Circle(u, v, 0.1f, -0.25f - lift, 0.38f),
                     Circle(u, v, 0.45f, -0.02f - lift, 0.27f), Box(u, v, 0.05f, 0.12f - lift, 0.65f, 0.15f)});
}

// A crescent moon in the top left corner of a night cell.
float Moon(float u, float v)
{
    return std::max(Circle(u, v, -0.55f, -0.55f, 0.32f), -Circle(u, v, -0.42f, -0.65f, 0.28f));
}

// The menus' icon sheet: row 0 the boxes' and cards' icons, row 1 the bar's
// shortcuts (and two pressed ghost buttons), row 2 the weathers, row 3 the
// difficulties, row 4 the four modes and the ghost buttons.
float MenuIcon(unsigned int index, float u, float v, float pixel, Colour& outColour)
{
    outColour = k_WHITE;
    switch (index)
    {
    case 0:   // the game's own mark: a chequered flag on its pole
    {
        const float flag = Box(u, v, 0.1f, -0.35f, 0.55f, 0.35f);
        const int cu = int(std::floor((u + 0.45f) / 0.275f)), cv = int(std::floor((v + 0.7f) / 0.233f));
        const float dark = ((cu + cv) & 1) ? 1.0f : 0.0f;
        const float cover = std::max(Inside(flag, pixel) * (1.0f - 0.75f * dark), Inside(Box(u, v, -0.55f, 0.1f, 0.06f, 0.8f), pixel));
        return cover;
    }
    case 1:   // coin
        outColour = k_GOLD;
        return std::max(Inside(Ring(u, v, 0, 0, 0.72f, 0.08f), pixel), Inside(Circle(u, v, 0, 0, 0.48f), pixel));
    case 2:   // tip: an i in a ring
        outColour = k_CYAN;
        return std::max({Inside(Ring(u, v, 0, 0, 0.75f, 0.08f), pixel), Inside(Circle(u, v, 0, -0.38f, 0.11f), pixel),
                         Inside(Box(u, v, 0, 0.15f, 0.09f, 0.32f), pixel)});
    case 3:   // question: a hook, its stem and a dot in a ring
    {
        outColour = k_GOLD;
        // The ring's top half and its right side down to the stem.
        const float hook = std::max(Ring(u, v, 0, -0.2f, 0.28f, 0.08f), std::min(v + 0.2f, -u));
        return std::max({Inside(Ring(u, v, 0, 0, 0.75f, 0.07f), pixel), Inside(hook, pixel),
                         Inside(Segment(u, v, 0.05f, 0.08f, 0.0f, 0.25f, 0.08f), pixel), Inside(Circle(u, v, 0, 0.45f, 0.09f), pixel)});
    }
    case 4:   // lock: a padlock
        outColour = k_GREY;
        return std::max(Inside(Box(u, v, 0, 0.25f, 0.55f, 0.42f), pixel),
                        Inside(std::max(Ring(u, v, 0, -0.2f, 0.35f, 0.09f), v + 0.2f), pixel));
    case 5:   // trophy: a cup
        outColour = k_GOLD;
        return std::max({Inside(std::max(Circle(u, v, 0, -0.35f, 0.55f), -(v + 0.35f)), pixel),
                         Inside(Box(u, v, 0, 0.4f, 0.08f, 0.25f), pixel), Inside(Box(u, v, 0, 0.72f, 0.4f, 0.08f), pixel)});
    case 6:   // a new car: the car with a star over it
        outColour = k_GREEN;
        return std::max(Inside(CarSide(u, v + -0.2f), pixel), Inside(Star(u, v, 0.55f, -0.6f, 0.3f), pixel));
    case 7:   // a badge: a plain disc the layouts colour
        return Inside(Circle(u, v, 0, 0, 0.85f), pixel);
    case 8:   // options: a cog
    {
        float d = std::max(Circle(u, v, 0, 0, 0.52f), -Circle(u, v, 0, 0, 0.2f));
        for (int i = 0; i < 8; ++i)
        {
            const float a = float(i) * k_PI / 4.0f;
            d = std::min(d, std::max(Segment(u, v, 0.4f * std::cos(a), 0.4f * std::sin(a), 0.72f * std::cos(a),
                                             0.72f * std::sin(a), 0.13f), -Circle(u, v, 0, 0, 0.2f)));
        }
        return Inside(d, pixel);
    }
    case 9:   // profile: a head and shoulders
        outColour = k_CYAN;
        return std::max(Inside(Circle(u, v, 0, -0.3f, 0.32f), pixel),
                        Inside(std::max(Circle(u, v, 0, 0.9f, 0.65f), v - 0.85f), pixel));
    case 10:  // messages: an envelope
    {
        const float outline = std::max(Box(u, v, 0, 0, 0.75f, 0.5f), -Box(u, v, 0, 0, 0.63f, 0.38f));
        const float flap = std::min(Segment(u, v, -0.7f, -0.45f, 0, 0.1f, 0.06f), Segment(u, v, 0, 0.1f, 0.7f, -0.45f, 0.06f));
        return Inside(std::min(outline, flap), pixel);
    }
    case 11:  // inbox: a tray with an arrow into it
    {
        outColour = k_GOLD;
        const float tray = std::min({Box(u, v, 0, 0.6f, 0.75f, 0.08f), Box(u, v, -0.7f, 0.4f, 0.07f, 0.27f),
                                     Box(u, v, 0.7f, 0.4f, 0.07f, 0.27f)});
        const float head[6] = {0.0f, 0.35f, 0.35f, -0.05f, -0.35f, -0.05f};
        return Inside(std::min({tray, Triangle(u, v, head), Box(u, v, 0, -0.4f, 0.1f, 0.38f)}), pixel);
    }
    case 12:  // garage: a car from the side
        return Inside(CarSide(u, v), pixel);
    case 13:  // credits: a star
        outColour = k_GOLD;
        return Inside(Star(u, v, 0, 0.05f, 0.8f), pixel);
    case 16:  // clear: a sun
    case 20:  // night clear: a moon and a star
    {
        if (index == 20)
        {
            outColour = k_GREY;
            return std::max(Inside(Moon(u * 0.6f - 0.1f, v * 0.6f - 0.1f) / 0.6f, pixel), Inside(Star(u, v, 0.45f, 0.35f, 0.25f), pixel));
        }
        outColour = k_GOLD;
        float d = Circle(u, v, 0, 0, 0.38f);
        for (int i = 0; i < 8; ++i)
        {
            const float a = float(i) * k_PI / 4.0f;
            d = std::min(d, Segment(u, v, 0.52f * std::cos(a), 0.52f * std::sin(a), 0.78f * std::cos(a), 0.78f * std::sin(a), 0.06f));
        }
        return Inside(d, pixel);
    }
    case 17:  // rain: a cloud and drops
    case 21:
    {
        outColour = index == 21 ? k_GREY : k_BLUE;
        float d = Cloud(u, v, 0.2f);
        for (int i = 0; i < 3; ++i)
            d = std::min(d, Segment(u, v, -0.35f + 0.35f * float(i), 0.3f, -0.45f + 0.35f * float(i), 0.7f, 0.06f));
        return std::max(Inside(d, pixel), index == 21 ? Inside(Moon(u, v), pixel) : 0.0f);
    }
    case 18:  // snow: a cloud and flakes
    case 22:
    {
        outColour = index == 22 ? k_GREY : k_WHITE;
        float d = Cloud(u, v, 0.2f);
        for (int i = 0; i < 3; ++i)
            d = std::min(d, Circle(u, v, -0.4f + 0.4f * float(i), 0.55f + 0.1f * float(i & 1), 0.1f));
        return std::max(Inside(d, pixel), index == 22 ? Inside(Moon(u, v), pixel) : 0.0f);
    }
    case 19:  // storm: a cloud and a bolt
    case 23:
    {
        outColour = index == 23 ? k_GREY : k_GOLD;
        const float upper[6] = {0.15f, 0.05f, -0.25f, 0.5f, 0.05f, 0.45f};
        const float lower[6] = {-0.05f, 0.9f, 0.3f, 0.35f, 0.0f, 0.4f};
        const float d = std::min({Cloud(u, v, 0.3f), Triangle(u, v, upper), Triangle(u, v, lower)});
        return std::max(Inside(d, pixel), index == 23 ? Inside(Moon(u, v), pixel) : 0.0f);
    }
    default:
        break;
    }
    if (index >= 24 && index < 32)
    {
        // Difficulties: one to four bars rising left to right, solid once the
        // level is done, outlined while it is open.
        const unsigned int level = (index - 24) % 4;
        const unsigned int done = index < 28 ? 1u : 0u;
        outColour = done ? k_GREEN : k_GREY;
        float d = 1e9f;
        for (unsigned int i = 0; i <= level; ++i)
        {
            const float x = -0.6f + 0.4f * float(i);
            const float h = 0.2f + 0.18f * float(i);
            const float bar = Box(u, v, x, 0.7f - h, 0.13f, h);
            d = std::min(d, done ? bar : std::max(bar, -Box(u, v, x, 0.7f - h, 0.05f, h - 0.08f)));
        }
        return Inside(d, pixel);
    }
    switch (index)
    {
    case 32:  // stage rallies: a chequered flag
        return MenuIcon(0, u, v, pixel, outColour);
    case 33:  // skill challenges: a cone
    {
        outColour = k_ORANGE;
        const float cone[6] = {0.0f, -0.85f, 0.5f, 0.6f, -0.5f, 0.6f};
        return std::max(Inside(Triangle(u, v, cone), pixel), Inside(Box(u, v, 0, 0.7f, 0.75f, 0.1f), pixel));
    }
    case 34:  // rallycross: a loop with an arrow
    {
        outColour = k_CYAN;
        // A ring with a gap at its upper right, the arrow head in the gap.
        const float head[6] = {0.62f, 0.05f, 0.32f, -0.4f, 0.92f, -0.4f};
        return std::max(Inside(std::max(Ring(u, v, 0, 0, 0.62f, 0.1f), -Box(u, v, 0.5f, -0.45f, 0.3f, 0.25f)), pixel),
                        Inside(Triangle(u, v, head), pixel));
    }
    case 35:  // championship: a cup
        return MenuIcon(5, u, v, pixel, outColour);
    // The tables' ghost buttons: a small car over a sign of where its ghost
    // is; a pressed button is the same picture in green.
    case 36:  // a friend's ghost to download: an arrow down under the car
    case 14:
    {
        outColour = index == 14 ? k_GREEN : k_WHITE;
        const float head[6] = {0.0f, 0.9f, 0.35f, 0.5f, -0.35f, 0.5f};
        return Inside(std::min({GhostCar(u, v), Triangle(u, v, head), Box(u, v, 0, 0.38f, 0.1f, 0.14f)}), pixel);
    }
    case 37:  // a ghost held here: the car on a shelf
    case 15:
        outColour = index == 15 ? k_GREEN : k_WHITE;
        return Inside(std::min(GhostCar(u, v), Box(u, v, 0, 0.62f, 0.8f, 0.1f)), pixel);
    case 38:  // the ghost the next race runs: the car with a ring under it
        outColour = k_GOLD;
        return Inside(std::min(GhostCar(u, v), Ring(u, v, 0, 0.55f, 0.3f, 0.09f)), pixel);
    case 39:  // a ghost on its way: the car over three dots
    {
        outColour = k_CYAN;
        float d = GhostCar(u, v);
        for (int i = 0; i < 3; ++i)
            d = std::min(d, Circle(u, v, -0.5f + 0.5f * float(i), 0.6f, 0.13f));
        return Inside(d, pixel);
    }
    default:
        return 0.0f;
    }
}
// The welcome picture: a white steering wheel, rim, hub and three spokes, on
// a blue disc; coverage in outAlpha, the colour by how much of it is wheel.
void WelcomeIcon(float u, float v, float pixel, Colour& outColour, float& outAlpha)
{
    const float wheel = std::min({Ring(u, v, 0, 0, 0.56f, 0.1f), Circle(u, v, 0, 0, 0.16f),
                                  Segment(u, v, -0.56f, -0.05f, 0.56f, -0.05f, 0.08f),
                                  Segment(u, v, 0.0f, 0.0f, 0.0f, 0.56f, 0.08f)});
    const float white = Inside(wheel, pixel);
    const float disc = Inside(Circle(u, v, 0, 0, 0.9f), pixel);
    const Colour blue{0.15f, 0.4f, 0.85f};
    outColour = {blue.r + (1.0f - blue.r) * white, blue.g + (1.0f - blue.g) * white, blue.b + (1.0f - blue.b) * white};
    outAlpha = std::max(disc, white);
}

// The slider panels' info button: a white i on a disc of colour. The value
// text beside it may run over the square's left 15 of 44 units (its rectangle
// ends there), so the disc keeps to the right three fifths and the left stays
// clear.
void InfoIcon(float u, float v, float pixel, const Colour& disc, Colour& outColour, float& outAlpha)
{
    const float cx = 0.36f;
    const float white = Inside(std::min(Circle(u, v, cx, -0.27f, 0.1f), Box(u, v, cx, 0.14f, 0.085f, 0.25f)), pixel);
    outColour = {disc.r + (1.0f - disc.r) * white, disc.g + (1.0f - disc.g) * white, disc.b + (1.0f - disc.b) * white};
    outAlpha = std::max(Inside(Circle(u, v, cx, 0.0f, 0.58f), pixel), white);
}

// The rays a won trophy turns on: twelve white spokes and a glow at the
// centre, all in the alpha, fading to nothing at the edge of the inscribed
// circle, so the corners stay clear whatever the picture is tinted and turned.
void Rays(float u, float v, float, Colour& outColour, float& outAlpha)
{
    outColour = k_WHITE;
    const float r = std::hypot(u, v);
    const float spoke = std::pow(0.5f + 0.5f * std::cos(12.0f * std::atan2(v, u)), 3.0f);
    const float fade = std::clamp(1.0f - r, 0.0f, 1.0f);
    const float glow = std::clamp(1.0f - r / 0.4f, 0.0f, 1.0f);
    outAlpha = std::max(spoke * fade * (0.4f + 0.6f * fade), 0.8f * glow * glow);
}

// One picture over the whole texture, u and v from -1 to 1 (y down).
template <typename Picture>
uint32_t DrawPicture(const std::string& pattern, uint32_t width, uint32_t height, Picture picture,
                     KePackTexture::Image& outImage, std::string& outError)
{
    if (width < 8 || height < 8 || width > 4096 || height > 4096)
    {
        outError = pattern + " takes width= and height= of 8 to 4096 texels";
        return 0;
    }
    outImage.m_width = width;
    outImage.m_height = height;
    outImage.m_rgba.assign(size_t(width) * height * 4, 0);
    const float pixel = 2.0f / float(std::min(width, height));
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            Colour colour{0.0f, 0.0f, 0.0f};
            float a = 0.0f;
            picture((float(x) + 0.5f) / float(width) * 2.0f - 1.0f, (float(y) + 0.5f) / float(height) * 2.0f - 1.0f,
                    pixel, colour, a);
            uint8_t* texel = &outImage.m_rgba[(size_t(y) * width + x) * 4];
            texel[0] = uint8_t(colour.r * 255.0f + 0.5f);
            texel[1] = uint8_t(colour.g * 255.0f + 0.5f);
            texel[2] = uint8_t(colour.b * 255.0f + 0.5f);
            texel[3] = uint8_t(std::clamp(a, 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    }
    return 1;
}
} // namespace

bool KePackHudTextures::IsHudPattern(const std::string& pattern)
{
    return pattern == "hudicons" || pattern == "menuicons" || pattern == "welcomeicon" || pattern == "infoicon" ||
           pattern == "infoheld" || pattern == "rays";
}

uint32_t KePackHudTextures::Draw(const std::string& pattern, uint32_t width, uint32_t height,
                                 KePackTexture::Image& outImage, std::string& outError)
{
    if (pattern == "welcomeicon")
        return DrawPicture(pattern, width, height, WelcomeIcon, outImage, outError);
    if (pattern == "rays")
        return DrawPicture(pattern, width, height, Rays, outImage, outError);
    if (pattern == "infoicon" || pattern == "infoheld")
    {
        const Colour disc = pattern == "infoicon" ? Colour{0.18f, 0.43f, 0.72f} : Colour{0.25f, 0.7f, 0.3f};
        return DrawPicture(
            pattern, width, height,
            [&disc](float u, float v, float pixel, Colour& outColour, float& outAlpha) {
                InfoIcon(u, v, pixel, disc, outColour, outAlpha);
            },
            outImage, outError);
    }
    const unsigned int menu = pattern == "menuicons" ? 1u : 0u;
    const unsigned int rows = menu ? k_MENU_ROWS : k_ROWS;
    if (!IsHudPattern(pattern) || width < k_COLUMNS * 8 || height < rows * 8 || width > 4096 || height > 4096 ||
        width % k_COLUMNS || height % rows)
    {
        outError = pattern + " takes width= a multiple of 8 and height= a multiple of " + std::to_string(rows) +
                   ", cells of 8 to 512 texels";
        return 0;
    }
    const uint32_t cellW = width / k_COLUMNS, cellH = height / rows;
    outImage.m_width = width;
    outImage.m_height = height;
    outImage.m_rgba.assign(size_t(width) * height * 4, 0);
    const float pixel = 2.0f / float(std::min(cellW, cellH));
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            const unsigned int index = (y / cellH) * k_COLUMNS + x / cellW;
            // A margin of a tenth keeps neighbours' edges out of a filtered cell.
            const float u = (((float(x % cellW) + 0.5f) / float(cellW)) * 2.0f - 1.0f) * 1.1f;
            const float v = (((float(y % cellH) + 0.5f) / float(cellH)) * 2.0f - 1.0f) * 1.1f;
            Colour colour;
            const float a = menu ? MenuIcon(index, u, v, pixel * 1.1f, colour) : Icon(index, u, v, pixel * 1.1f, colour);
            uint8_t* texel = &outImage.m_rgba[(size_t(y) * width + x) * 4];
            texel[0] = uint8_t(colour.r * 255.0f + 0.5f);
            texel[1] = uint8_t(colour.g * 255.0f + 0.5f);
            texel[2] = uint8_t(colour.b * 255.0f + 0.5f);
            texel[3] = uint8_t(std::clamp(a, 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    }
    return 1;
}
