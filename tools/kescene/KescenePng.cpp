/*
 * Flips a bottom-up RGBA picture and drops its alpha while handing it to libpng one row at a time.
 * The outer function checks the size, owns the file and the row buffer and words the errors; the
 * inner one owns the libpng state and destroys it on success and failure alike.
 */
#include "tools/kescene/KescenePng.h"

#include <png.h>

#include <cstdio>

namespace
{
// libpng reports a failure by a longjmp back into the function that called
// setjmp, which skips destructors: that function owns nothing that needs one
// (the row buffer is the caller's).
bool EncodeBottomUpAsRgb(FILE* file, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height,
                         std::vector<uint8_t>& row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp gives 0 at first; a later libpng error comes back here with another value, so failed
    // creation and failed writing share this branch. The destroy call accepts null pointers.
    if (!png || !info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
    {
        // With a height of 720, y 0 reads row 719 and y 719 reads row 0.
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
    return true;
}
}  // namespace

uint32_t KescenePngWriteBottomUp(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width,
                                 uint32_t height, std::string& outError)
{
    // Keeps the row reads inside the buffer; a larger buffer is accepted.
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
    std::vector<uint8_t> row(size_t(width) * 3u);
    if (!EncodeBottomUpAsRgb(file, rgba, width, height, row))
    {
        std::fclose(file);
        outError = path + ": cannot write";
        return 0;
    }
    // Closing flushes the buffered bytes, so a full disk may show only here.
    const bool closed = std::fclose(file) == 0;
    if (!closed)
        outError = path + ": cannot write";
    return closed ? 1u : 0u;
}
