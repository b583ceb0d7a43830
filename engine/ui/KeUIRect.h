#pragma once

// A rectangle in canvas units (y grows downwards). A value type; the virtual
// destructor lets controls keep derived rectangles, nothing else is virtual.
class KeUIRect
{
public:
    KeUIRect() : x(0.0f), y(0.0f), width(0.0f), height(0.0f) {}
    KeUIRect(float inX, float inY, float inWidth, float inHeight) : x(inX), y(inY), width(inWidth), height(inHeight) {}
    KeUIRect(const KeUIRect&) = default;
    KeUIRect& operator=(const KeUIRect&) = default;
    virtual ~KeUIRect() {}

    // Scales width and height about the centre, which stays put.
    void Scale(float sx, float sy)
    {
        const float newWidth = width * sx;
        const float newHeight = height * sy;
        x -= (newWidth - width) * 0.5f;
        y -= (newHeight - height) * 0.5f;
        width = newWidth;
        height = newHeight;
    }
    // Moves every edge inwards by dx and dy (negative values grow the rectangle).
    void Shrink(float dx, float dy)
    {
        x += dx;
        width -= 2.0f * dx;
        y += dy;
        height -= 2.0f * dy;
    }

    bool operator==(const KeUIRect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const KeUIRect& o) const { return !(*this == o); }

    float x;
    float y;
    float width;
    float height;
};
