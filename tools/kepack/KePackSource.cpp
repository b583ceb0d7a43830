/*
 * Vets the words of a manifest line before its kind reads them. CheckLine runs CheckWord over the
 * source words and option values and adds a scan for zero bytes when the kind reads text; Resolve
 * runs the same CheckWord on a single word and turns it into a path. CheckWord goes from tests on
 * the spelling to tests on the file system, and reports presence apart from its result, so that
 * the caller decides whether an absent file is an error. No state is kept between calls.
 */
#include "tools/kepack/KePackSource.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// 1 when the word's ".." parts climb above the folder it is read from.
uint32_t ClimbsOut(const std::string& word)
{
    // Counts folders below the start: "a/../b" goes 1, 0, 1 and passes, while "a/../../b" goes 1,
    // 0, -1 and is refused at the second "..", whatever follows it.
    int32_t depth = 0;
    size_t start = 0;
    while (start <= word.size())
    {
        size_t end = word.find('/', start);
        if (end == std::string::npos)
        {
            end = word.size();
        }
        const std::string part = word.substr(start, end - start);
        if (part == "..")
        {
            if (--depth < 0)
            {
                return 1;
            }
        }
        else if (!part.empty() && part != ".")
        {
            ++depth;
        }
        start = end + 1;
    }
    return 0;
}

// 1 when path lies in folder or below it (both already canonical).
uint32_t IsInside(const fs::path& path, const fs::path& folder)
{
    // Compared part by part and not as strings, so that /pack2 is not taken to lie in /pack.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    {
        if (p == path.end() || *p != *f)
        {
            return 0;
        }
    }
    return 1;
}

// 0 with a message when the word is a path that leaves the pack folder or
// names something there that is not a readable regular file; outExists tells
// whether anything is there at all.
uint32_t CheckWord(const std::string& packDir, const std::string& where, const std::string& word, uint32_t& outExists,
                   std::string& outError)
{
    outExists = 0;
    // An empty word names no file (an option given without a value): the kind
    // that reads it says what is missing, not the folder the word would resolve to.
    if (word.empty())
    {
        return 1;
    }
    if (word[0] == '/')
    {
        outError = where + "\"" + word + "\" is an absolute path; sources are named inside the pack folder";
        return 0;
    }
    if (ClimbsOut(word))
    {
        outError = where + "\"" + word + "\" leaves the pack folder";
        return 0;
    }
    const fs::path path = fs::path(packDir) / word;
    std::error_code error;
    // Does not follow a link, so a link without a target still counts as present and gets its own
    // message below instead of passing as an absent file.
    const fs::file_status link = fs::symlink_status(path, error);
    if (error || !fs::exists(link))
    {
        return 1;
    }
    outExists = 1;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status))
    {
        outError = where + "\"" + word + "\" is a link to nothing";
        return 0;
    }
    // Resolves links in the middle of the path too, which the test on the spelling cannot see. The
    // second call resets error, but a failure of the first leaves real empty, and IsInside refuses
    // that.
    const fs::path real = fs::canonical(path, error);
    const fs::path root = fs::canonical(packDir, error);
    if (error || !IsInside(real, root))
    {
        outError = where + "\"" + word + "\" leads out of the pack folder";
        return 0;
    }
    // The type is settled before anything opens the file, since opening a FIFO for reading can
    // block until a writer appears.
    if (!fs::is_regular_file(status))
    {
        outError = where + "\"" + word + "\" is not a regular file";
        return 0;
    }
    if (!KePackSource::IsReadableRegularFile(path.string()))
    {
        outError = where + "\"" + word + "\" cannot be read";
        return 0;
    }
    return 1;
}

// 0 with a message naming the line when the text file holds a zero byte.
uint32_t CheckText(const std::string& path, std::string& outError)
{
    std::ifstream in(path, std::ios::binary);
    char buffer[65536];
    uint32_t line = 1;
    // The last block is usually short: read() then fails, but gcount() still gives the bytes left
    // to scan.
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0)
    {
        const std::streamsize count = in.gcount();
        for (std::streamsize i = 0; i < count; ++i)
        {
            if (buffer[i] == '\0')
            {
                outError = path + ":" + std::to_string(line) + ": a zero byte in a text source";
                return 0;
            }
            line += buffer[i] == '\n' ? 1u : 0u;
        }
    }
    return 1;
}
}  // namespace

uint32_t KePackSource::CheckLine(const std::string& packDir, const std::string& where,
                                 const std::vector<std::string>& words,
                                 const std::map<std::string, std::string>& options, std::string& outError)
{
    const bool text = !words.empty() && !IsBinaryKind(words[0]);
    uint32_t exists = 0;
    auto check = [&](const std::string& word) {
        if (!CheckWord(packDir, where, word, exists, outError))
        {
            return false;
        }
        return !exists || !text || CheckText(packDir + "/" + word, outError);
    };
    // Starts at 2: words[0] is the kind, and words[1] is not treated as a path. A word or option
    // value such as 64 passes when nothing of that name exists, but is checked as a file when
    // something does.
    for (size_t i = 2; i < words.size(); ++i)
    {
        if (!check(words[i]))
        {
            return 0;
        }
    }
    for (const auto& option : options)
    {
        if (!check(option.second))
        {
            return 0;
        }
    }
    return 1;
}

uint32_t KePackSource::Resolve(const std::string& packDir, const std::string& where, const std::string& word,
                               std::string& outPath, std::string& outError)
{
    uint32_t exists = 0;
    if (!CheckWord(packDir, where, word, exists, outError))
    {
        return 0;
    }
    // An empty word also ends here, because CheckWord accepts it with exists left at 0.
    if (!exists)
    {
        outError = where + "cannot read " + word;
        return 0;
    }
    outPath = packDir + "/" + word;
    return 1;
}

uint32_t KePackSource::IsReadableRegularFile(const std::string& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error) && !error && ::access(path.c_str(), R_OK) == 0 ? 1u : 0u;
}

uint32_t KePackSource::IsBinaryKind(const std::string& kind)
{
    return kind == "binary" || kind == "texture" || kind == "heightmap" || kind == "font" || kind == "uisound" ? 1u
                                                                                                              : 0u;
}

uint32_t KePackSource::ParseFloat(const std::string& text, float& out)
{
    if (text.empty() || text.find('\0') != std::string::npos)
    {
        return 0;
    }
    // strtof sets errno on a range error but does not clear it, so an older error would make a
    // good number fail.
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // "1.5x" stops at the x, short of the end, and is refused. "inf" and "nan" parse without an
    // error, hence the separate test for a finite value.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value))
    {
        return 0;
    }
    out = value;
    return 1;
}
