/*
 * Builds a table of colour constants by passing four levels to T::FromLevels at compile time, so T
 * must offer that function as constexpr. The byte type stores the levels unchanged, while the
 * float type turns them into exact binary fractions. GetAll still packs a given name to the same
 * number for both types, because the float type truncates c * 255: 0.5 gives 127.5 and so 127, and
 * 0.125 gives 31.875 and so 31. The entries are static and do not depend on one another.
 */
#pragma once

#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreColourU8T.h"

// Named colours for either colour type: KeCoreColourStatic<KeCoreColourU8>::RED,
// KeCoreColourStatic<KeCoreColourF32>::GREY_AOVR2 and so on. Every base colour
// has an opaque form and three see-through forms whose alpha is a half, a
// quarter and an eighth (_AOVR2, _AOVR4, _AOVR8). Values are written as 8-bit
// levels; the float type maps 127, 63, 191 and 31 to 0.5, 0.25, 0.75 and 0.125.
// Compile-time constants: safe from any thread and during static initialisation.
template <class T>
struct KeCoreColourStatic
{
    static constexpr T WHITE = T::FromLevels(255, 255, 255, 255);
    // Only alpha drops in the see-through forms; the colour channels keep their full levels and
    // are not multiplied by alpha. GetAll packs this one to 0x7FFFFFFF.
    static constexpr T WHITE_AOVR2 = T::FromLevels(255, 255, 255, 127);
    static constexpr T WHITE_AOVR4 = T::FromLevels(255, 255, 255, 63);
    static constexpr T WHITE_AOVR8 = T::FromLevels(255, 255, 255, 31);
    // Level 0 is the one level the float type does not shift up, so these channels are exactly 0
    // rather than 1/256.
    static constexpr T BLACK = T::FromLevels(0, 0, 0, 255);
    static constexpr T BLACK_AOVR2 = T::FromLevels(0, 0, 0, 127);
    static constexpr T BLACK_AOVR4 = T::FromLevels(0, 0, 0, 63);
    static constexpr T BLACK_AOVR8 = T::FromLevels(0, 0, 0, 31);
    static constexpr T GREY = T::FromLevels(127, 127, 127, 255);
    static constexpr T GREY_AOVR2 = T::FromLevels(127, 127, 127, 127);
    static constexpr T GREY_AOVR4 = T::FromLevels(127, 127, 127, 63);
    static constexpr T GREY_AOVR8 = T::FromLevels(127, 127, 127, 31);
    static constexpr T DARKGREY = T::FromLevels(63, 63, 63, 255);
    static constexpr T DARKGREY_AOVR2 = T::FromLevels(63, 63, 63, 127);
    static constexpr T DARKGREY_AOVR4 = T::FromLevels(63, 63, 63, 63);
    static constexpr T DARKGREY_AOVR8 = T::FromLevels(63, 63, 63, 31);
    static constexpr T LIGHTGREY = T::FromLevels(191, 191, 191, 255);
    static constexpr T LIGHTGREY_AOVR2 = T::FromLevels(191, 191, 191, 127);
    static constexpr T LIGHTGREY_AOVR4 = T::FromLevels(191, 191, 191, 63);
    static constexpr T LIGHTGREY_AOVR8 = T::FromLevels(191, 191, 191, 31);
    // Red sits in the low byte of GetAll, so this packs to 0xFF0000FF and BLUE to 0xFFFF0000.
    static constexpr T RED = T::FromLevels(255, 0, 0, 255);
    static constexpr T RED_AOVR2 = T::FromLevels(255, 0, 0, 127);
    static constexpr T RED_AOVR4 = T::FromLevels(255, 0, 0, 63);
    static constexpr T RED_AOVR8 = T::FromLevels(255, 0, 0, 31);
    static constexpr T GREEN = T::FromLevels(0, 255, 0, 255);
    static constexpr T GREEN_AOVR2 = T::FromLevels(0, 255, 0, 127);
    static constexpr T GREEN_AOVR4 = T::FromLevels(0, 255, 0, 63);
    static constexpr T GREEN_AOVR8 = T::FromLevels(0, 255, 0, 31);
    static constexpr T BLUE = T::FromLevels(0, 0, 255, 255);
    static constexpr T BLUE_AOVR2 = T::FromLevels(0, 0, 255, 127);
    static constexpr T BLUE_AOVR4 = T::FromLevels(0, 0, 255, 63);
    static constexpr T BLUE_AOVR8 = T::FromLevels(0, 0, 255, 31);
    static constexpr T CYAN = T::FromLevels(0, 255, 255, 255);
    static constexpr T CYAN_AOVR2 = T::FromLevels(0, 255, 255, 127);
    static constexpr T CYAN_AOVR4 = T::FromLevels(0, 255, 255, 63);
    static constexpr T CYAN_AOVR8 = T::FromLevels(0, 255, 255, 31);
    static constexpr T YELLOW = T::FromLevels(255, 255, 0, 255);
    static constexpr T YELLOW_AOVR2 = T::FromLevels(255, 255, 0, 127);
    static constexpr T YELLOW_AOVR4 = T::FromLevels(255, 255, 0, 63);
    static constexpr T YELLOW_AOVR8 = T::FromLevels(255, 255, 0, 31);
    static constexpr T MAGENTA = T::FromLevels(255, 0, 255, 255);
    static constexpr T MAGENTA_AOVR2 = T::FromLevels(255, 0, 255, 127);
    static constexpr T MAGENTA_AOVR4 = T::FromLevels(255, 0, 255, 63);
    static constexpr T MAGENTA_AOVR8 = T::FromLevels(255, 0, 255, 31);
    // The green level becomes 0.5 as a float, from (127 + 1) / 256, and the colour packs to
    // 0xFF007FFF in both types.
    static constexpr T ORANGE = T::FromLevels(255, 127, 0, 255);
    static constexpr T ORANGE_AOVR2 = T::FromLevels(255, 127, 0, 127);
    static constexpr T ORANGE_AOVR4 = T::FromLevels(255, 127, 0, 63);
    static constexpr T ORANGE_AOVR8 = T::FromLevels(255, 127, 0, 31);
    static constexpr T LIMEGREEN = T::FromLevels(127, 255, 0, 255);
    static constexpr T LIMEGREEN_AOVR2 = T::FromLevels(127, 255, 0, 127);
    static constexpr T LIMEGREEN_AOVR4 = T::FromLevels(127, 255, 0, 63);
    static constexpr T LIMEGREEN_AOVR8 = T::FromLevels(127, 255, 0, 31);
    // Equals a default-constructed value of either colour type; unlike BLACK, its alpha is 0 as
    // well.
    static constexpr T ZERO = T::FromLevels(0, 0, 0, 0);
    // Same four levels as GREY_AOVR2, so operator== cannot tell the two apart; FULL likewise
    // equals WHITE.
    static constexpr T HALF = T::FromLevels(127, 127, 127, 127);
    static constexpr T FULL = T::FromLevels(255, 255, 255, 255);
};
