#include "game/savedata/linux/GameSaveDataFiles_Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string Join(const std::string& directory, const std::string& name)
{
    return directory.empty() ? name : directory + "/" + name;
}

bool Exists(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

uint32_t FreeName(const std::string& directory, const std::string& base, std::string& outName)
{
    for (uint32_t n = 0; n < 10000; ++n)
    {
        std::string name = base;
        if (n)
        {
            name += '.';
            name += std::to_string(n);
        }
        if (!Exists(Join(directory, name)))
        {
            outName = name;
            return 1;
        }
    }
    return 0;
}
}  // namespace

void GameSaveDataFiles_Platform::List(const std::string& directory, std::vector<Entry>& outEntries)
{
    outEntries.clear();
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        Entry e;
        e.m_name = entry->d_name;
        struct stat status;
        if (::stat(Join(directory, e.m_name).c_str(), &status) == 0)
        {
            e.m_isFile = S_ISDIR(status.st_mode) ? 0u : 1u;
            e.m_size = S_ISREG(status.st_mode) ? uint64_t(status.st_size) : 0u;
        }
        outEntries.push_back(e);
    }
    ::closedir(dir);
    std::sort(outEntries.begin(), outEntries.end(), [](const Entry& a, const Entry& b) { return a.m_name < b.m_name; });
}

uint32_t GameSaveDataFiles_Platform::Read(const std::string& directory, const std::string& name,
                                         std::vector<uint8_t>& outBytes)
{
    outBytes.clear();
    const int fd = ::open(Join(directory, name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || uint64_t(status.st_size) > 0x7FFFFFFFull)
    {
        ::close(fd);
        return 0;
    }
    outBytes.resize(size_t(status.st_size));
    size_t got = 0;
    while (got < outBytes.size())
    {
        const ssize_t n = ::read(fd, outBytes.data() + got, outBytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    if (got != outBytes.size())
    {
        outBytes.clear();
        return 0;
    }
    return 1;
}

uint32_t GameSaveDataFiles_Platform::SyncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced ? 1u : 0u;
}

uint32_t GameSaveDataFiles_Platform::WriteSafely(const std::string& directory, const std::string& name,
                                                 const uint8_t* bytes, uint32_t size, std::string& outError)
{
    const std::string path = Join(directory, name);
    const std::string temp = path + ".temp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        outError = std::string("cannot create ") + temp + ": " + std::strerror(errno);
        return 0;
    }
    uint32_t done = 0;
    int error = 0;
    while (done < size)
    {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += uint32_t(n);
    }
    if (done == size && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (done < size || error)
    {
        outError = std::string("cannot write ") + temp + ": " + std::strerror(error ? error : EIO);
        // The old file under name is untouched; the partial temporary goes.
        ::unlink(temp.c_str());
        return 0;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0)
    {
        outError = std::string("cannot rename ") + temp + ": " + std::strerror(errno);
        return 0;
    }
    if (!SyncDirectory(directory))
    {
        outError = std::string("cannot flush the folder of ") + path + ": " + std::strerror(errno);
        return 0;
    }
    return 1;
}

uint32_t GameSaveDataFiles_Platform::MoveAside(const std::string& directory, const std::string& name,
                                               const std::string& suffix, std::string& outName)
{
    if (!FreeName(directory, name + suffix, outName))
        return 0;
    if (::rename(Join(directory, name).c_str(), Join(directory, outName).c_str()) != 0)
        return 0;
    SyncDirectory(directory);
    return 1;
}

uint32_t GameSaveDataFiles_Platform::WriteAside(const std::string& directory, const std::string& name,
                                                const std::string& suffix, const uint8_t* bytes, uint32_t size,
                                                std::string& outName)
{
    std::string error;
    if (!FreeName(directory, name + suffix, outName))
        return 0;
    return WriteSafely(directory, outName, bytes, size, error);
}
