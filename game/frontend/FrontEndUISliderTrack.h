#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/ui/KeUIControlBase.h"

class KeUIRenderer;

// The slider track that the tuning and repair panels draw for each row: end
// caps, the track and its fill in segments with corner colours. Both panels
// use the same six-texture scheme, so the drawing lives here once.
class FrontEndUISliderTrack
{
public:
    typedef KeUIControlBase::Colour Colour;

    enum eTexture : unsigned int
    {
        k_LEFT_CAP = 0,
        k_RIGHT_CAP,
        k_TRACK,
        k_TRACK_FILL,
        k_LEFT_CAP_FILL,
        k_RIGHT_CAP_FILL,
        k_TEXTURE_COUNT,
    };
    // Slider set 0, the ordinary rows.
    static const unsigned int k_set0[k_TEXTURE_COUNT];
    // Slider set 1, the colour ramp.
    static const unsigned int k_set1[k_TEXTURE_COUNT];

    // The track split into segmentCount equal parts, each filled with four corner
    // colours (colours holds four per segment) up to the fill point (fill 0..1
    // along the whole track); caps capWidth wide outside the track when non-zero.
    // Every quad is trimmed to clip when one is given.
    static void Draw(KeUIRenderer& renderer, const KeMatrix4& matrix, const unsigned int* textures, float capWidth,
                     const Colour& controlColour, const Colour* colours, unsigned int segmentCount,
                     const KeUIRect& track, float fill, const KeUIRect* clip = nullptr);
    // Where a value stands on a track from min to max: 1 above max, 0 at or
    // below min (and for an empty range).
    static float KnobFromValue(float value, float min, float max);
    // The pixel sizes the slider rows take from their textures: the info icon's
    // height (0 when missing), the left cap's width (0) and the default
    // marker's width (16).
    static void MeasureTextures(unsigned int infoTexture, unsigned int leftCapTexture, unsigned int markerTexture,
                                unsigned int& outInfoSize, float& outCapWidth, float& outMarkerWidth);
    // The row a focus sub-area of a slider panel stands for (its user value);
    // 0xFFFFFFFF for an index or row that does not exist.
    static unsigned int RowOfFocusRegion(const KeUIControlBase& panel, unsigned int index, unsigned int rowCount);
};
