/*
 * Decodes a PNG into one grey byte per pixel through libpng's simplified API. The two entry points
 * begin the read from a file or from memory, then share one function that checks the declared
 * size, sizes the buffer and decodes. Width and height are set only on success, whereas the sample
 * buffer may already have been overwritten when decoding fails.
 */
#include "tools/kepack/KePackPng.h"

#include <png.h>

#include <cstdio>

namespace
{
// Finishes a read whose header was taken; frees the image either way.
uint32_t FinishGrey(png_image& image, const std::string& shownPath, std::vector<uint8_t>& outSamples,
                    uint32_t& outWidth, uint32_t& outHeight, std::string& outError)
{
    // The format must be set before PNG_IMAGE_SIZE is used, which derives the byte count from it.
    // At one byte per pixel the largest accepted image takes 4096 x 4096 = 16777216 bytes.
    image.format = PNG_FORMAT_GRAY;
    if (image.width == 0 || image.height == 0 || image.width > KePackPng::k_MAX_SIDE ||
        image.height > KePackPng::k_MAX_SIDE)
    {
        outError = shownPath + ": declares " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                   " samples; the size must be 1 to " + std::to_string(KePackPng::k_MAX_SIDE) + " each way";
        png_image_free(&image);
        return 0;
    }
    // The zeros matter for images with alpha: without a background colour libpng composes onto
    // what the buffer holds, so transparent pixels come out black.
    outSamples.assign(size_t(PNG_IMAGE_SIZE(image)), 0);
    if (!png_image_finish_read(&image, nullptr, outSamples.data(), 0, nullptr))
    {
        outError = shownPath + ": " + image.message;
        png_image_free(&image);
        return 0;
    }
    outWidth = image.width;
    outHeight = image.height;
    return 1;
}
}  // namespace

uint32_t KePackPng::ReadGrey(const std::string& path, std::vector<uint8_t>& outSamples, uint32_t& outWidth,
                             uint32_t& outHeight, std::string& outError)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
    {
        outError = path + ": " + image.message;
        return 0;
    }
    return FinishGrey(image, path, outSamples, outWidth, outHeight, outError);
}

uint32_t KePackPng::ReadGreyMemory(const uint8_t* bytes, size_t size, const std::string& shownPath,
                                   std::vector<uint8_t>& outSamples, uint32_t& outWidth, uint32_t& outHeight,
                                   std::string& outError)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size))
    {
        outError = shownPath + ": " + image.message;
        return 0;
    }
    return FinishGrey(image, shownPath, outSamples, outWidth, outHeight, outError);
}
