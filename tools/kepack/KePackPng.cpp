#include "tools/kepack/KePackPng.h"

#include <png.h>

#include <cstdio>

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
    image.format = PNG_FORMAT_GRAY;
    if (image.width == 0 || image.height == 0 || image.width > 65535 || image.height > 65535)
    {
        png_image_free(&image);
        outError = path + ": size must be 1 to 65535 samples each way";
        return 0;
    }
    outSamples.assign(size_t(PNG_IMAGE_SIZE(image)), 0);
    if (!png_image_finish_read(&image, nullptr, outSamples.data(), 0, nullptr))
    {
        outError = path + ": " + image.message;
        png_image_free(&image);
        return 0;
    }
    outWidth = image.width;
    outHeight = image.height;
    return 1;
}
