#include "tools/kepack/KePackSource.h"

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// 1 when the word's ".." parts climb above the folder it is read from.
uint32_t ClimbsOut(const std::string& word)
{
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
    const fs::path real = fs::canonical(path, error);
    const fs::path root = fs::canonical(packDir, error);
    if (error || !IsInside(real, root))
    {
        outError = where + "\"" + word + "\" leads out of the pack folder";
        return 0;
    }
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
}  // namespace

uint32_t KePackSource::CheckLine(const std::string& packDir, const std::string& where,
                                 const std::vector<std::string>& words,
                                 const std::map<std::string, std::string>& options, std::string& outError)
{
    uint32_t exists = 0;
    for (size_t i = 2; i < words.size(); ++i)
    {
        if (!CheckWord(packDir, where, words[i], exists, outError))
        {
            return 0;
        }
    }
    for (const auto& option : options)
    {
        if (!CheckWord(packDir, where, option.second, exists, outError))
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
