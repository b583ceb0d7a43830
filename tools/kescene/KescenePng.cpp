#include "tools/kescene/KescenePng.h"

#include <png.h>

#include <cstdio>

uint32_t KescenePngWriteBottomUp(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width,
                                 uint32_t height, std::string& outError)
{
    if (width == 0 || height == 0 || rgba.size() < size_t(width) * height * 4u)
    {
        outError = "no picture to write";
        return 0;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
    {
        outError = path + ": cannot create";
        return 0;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        outError = path + ": cannot write";
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(width) * 3u);
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* source = rgba.data() + size_t(height - 1 - y) * width * 4u;
        for (uint32_t x = 0; x < width; ++x)
        {
            row[x * 3u + 0] = source[x * 4u + 0];
            row[x * 3u + 1] = source[x * 4u + 1];
            row[x * 3u + 2] = source[x * 4u + 2];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    const bool closed = std::fclose(file) == 0;
    if (!closed)
        outError = path + ": cannot write";
    return closed ? 1u : 0u;
}
