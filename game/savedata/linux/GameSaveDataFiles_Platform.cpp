/*
 * Looks after save files through direct POSIX calls, with names used exactly as given. WriteSafely
 * is the centre: it makes the folder, fills a temporary, flushes it, renames it over the target
 * and then flushes the directory, and that order is what keeps a whole file under the name at each
 * moment. MoveAside and WriteAside first pick an unused name, then rename to it or write through
 * WriteSafely. Nothing is kept between calls; results travel as 1 or 0 plus out parameters.
 */
#include "game/savedata/linux/GameSaveDataFiles_Platform.h"

#include "engine/resource/linux/KeFileManager_Platform.h"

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
    // An empty directory means the current one; adding "/" to it would point at the root instead.
    return directory.empty() ? name : directory + "/" + name;
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a link whose target is gone still counts as a taken name.
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

uint32_t FreeName(const std::string& directory, const std::string& base, std::string& outName)
{
    // The bare base is tried first, then numbers: with "a.bad" and "a.bad.1" present the result is
    // "a.bad.2". After ".9999" it gives up and outName keeps its old value.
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
    // A folder that cannot be opened gives an empty list, the same as an empty folder.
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
        // stat follows links, so a link to a folder is listed as a folder. When it fails the entry
        // is still listed, with size 0 and m_isFile 0.
        if (::stat(Join(directory, e.m_name).c_str(), &status) == 0)
        {
            e.m_isFile = S_ISDIR(status.st_mode) ? 0u : 1u;
            e.m_size = S_ISREG(status.st_mode) ? uint64_t(status.st_size) : 0u;
        }
        outEntries.push_back(e);
    }
    ::closedir(dir);
    // readdir promises no order; sorting by bytes makes the list repeatable.
    std::sort(outEntries.begin(), outEntries.end(), [](const Entry& a, const Entry& b) { return a.m_name < b.m_name; });
}

uint32_t GameSaveDataFiles_Platform::Read(const std::string& directory, const std::string& name,
                                         std::vector<uint8_t>& outBytes)
{
    return KeFileManager_Platform::ReadRegularFile(Join(directory, name).c_str(), outBytes);
}

uint64_t GameSaveDataFiles_Platform::ModifiedTime(const std::string& directory, const std::string& name)
{
    struct stat status;
    // A folder or device under the name also gives 0, as an absent file does.
    if (::stat(Join(directory, name).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return uint64_t(status.st_mtim.tv_sec) * 1000000000ull + uint64_t(status.st_mtim.tv_nsec);
}

uint32_t GameSaveDataFiles_Platform::SyncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // Flushing a file does not cover its directory entry; a rename needs this flush of the folder
    // to last.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced ? 1u : 0u;
}

uint32_t GameSaveDataFiles_Platform::MakeDirectory(const std::string& directory, std::string& outError)
{
    // Empty is the current directory: there is nothing to make, and the owner test below is not
    // applied.
    if (directory.empty())
        return 1;
    // Every missing level, owner-only: saves and profiles are the player's alone.
    for (size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1))
    {
        // The search starts at 1 to pass over a leading slash. "/a/b" makes "/a" on the first
        // turn, then "/a/b" when find returns npos, which ends the loop.
        const std::string level = directory.substr(0, slash);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
        {
            outError = "cannot make the folder " + level + ": " + std::strerror(errno);
            return 0;
        }
        if (slash == std::string::npos)
            break;
    }
    // EEXIST also comes back when a plain file has the name, so the final path is checked for
    // being a folder.
    struct stat status;
    if (::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    {
        outError = directory + " is not a folder";
        return 0;
    }
    // Someone else's folder (a shared /tmp path) could swap the files under us.
    if (status.st_uid != ::geteuid())
    {
        outError = "the folder " + directory + " belongs to another user";
        return 0;
    }
    return 1;
}

uint32_t GameSaveDataFiles_Platform::WriteSafely(const std::string& directory, const std::string& name,
                                                 const uint8_t* bytes, uint32_t size, std::string& outError)
{
    if (!MakeDirectory(directory, outError))
        return 0;
    const std::string path = Join(directory, name);
    const std::string temp = path + ".temp";
    // A temporary left by a crash goes first; the new one is made exclusively and
    // never through a link, so a link planted under its name writes nowhere else.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        outError = std::string("cannot create ") + temp + ": " + std::strerror(errno);
        return 0;
    }
    uint32_t done = 0;
    int error = 0;
    while (done < size)
    {
        // write may take only part of the bytes, so the loop goes on from done; a call interrupted
        // by a signal is simply repeated.
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write of 0 bytes sets no errno, so it is reported as a full disk rather than
            // looping for ever.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += uint32_t(n);
    }
    // Flushed before the rename: otherwise the new name could reach the disk ahead of its
    // contents.
    if (done == size && ::fsync(fd) != 0)
        error = errno;
    // close runs on each path but must not replace an earlier error, which names the real cause.
    if (::close(fd) != 0 && !error)
        error = errno;
    if (done < size || error)
    {
        outError = std::string("cannot write ") + temp + ": " + std::strerror(error ? error : EIO);
        // The old file under name is untouched; the partial temporary goes.
        ::unlink(temp.c_str());
        return 0;
    }
    // Both names are in one directory, so rename replaces the old file in a single step.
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
    // If the folder does not exist yet, no name in it is taken and the plain one is chosen;
    // WriteSafely then makes the folder. Its reason text stays in the local error and is not
    // passed on.
    if (!FreeName(directory, name + suffix, outName))
        return 0;
    return WriteSafely(directory, outName, bytes, size, error);
}
