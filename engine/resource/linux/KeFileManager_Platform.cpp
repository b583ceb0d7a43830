/*
 * Turns engine-relative names into full paths under the bundle or documents root and runs the
 * directory, rename, delete and cloud calls on them. The path-taking members share
 * PrefixWithDirectory, while the cloud calls build their file name in GetCloudPath. A cloud write
 * goes to a temporary file, is flushed, renamed and finished by SyncParentDirectory, with rename
 * and fsync taken from ms_calls. The constructor gives both roots a default that the setters
 * replace whole. ReadRegularFile and SyncParentDirectory are static and use the path as given.
 */
#include "engine/resource/linux/KeFileManager_Platform.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/resource/KeFileHandle.h"
#include "engine/resource/linux/KeFileManager_Internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

KeFileManager_Platform::SystemCalls KeFileManager_Platform::ms_calls = {&::rename, &::fsync};

// The folder is whatever stands before the last slash: "a/b" flushes "a", "b" flushes "." and "/b"
// flushes "/".
uint32_t KeFileManager_Platform::SyncParentDirectory(const char* path)
{
    if (!path)
    {
        return 0;
    }
    const char* slash = std::strrchr(path, '/');
    char directory[PATH_MAX];
    if (!slash)
    {
        std::strcpy(directory, ".");
    }
    else if (slash == path)
    {
        std::strcpy(directory, "/");
    }
    else
    {
        const size_t length = size_t(slash - path);
        // An equal length is refused too, since the terminator needs a byte of its own.
        if (length >= sizeof(directory))
        {
            return 0;
        }
        std::memcpy(directory, path, length);
        directory[length] = 0;
    }
    const int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        return 0;
    }
    const int result = ms_calls.m_pFsync(fd);
    // Some file systems cannot flush a directory and say so with EINVAL.
    const bool flushed = result == 0 || errno == EINVAL;
    ::close(fd);
    return flushed ? 1u : 0u;
}

namespace
{
void MakeDirs(const char* path)
{
    // Every level in turn; levels that exist already are harmless.
    char buffer[PATH_MAX];
    // A negative result from snprintf turns into a huge size_t, so the check below catches errors
    // as well as paths that are too long.
    const size_t length = std::snprintf(buffer, sizeof(buffer), "%s", path);
    if (length >= sizeof(buffer))
    {
        return;
    }
    // Starts at 1 so the root slash is not cut down to an empty name, and runs through the
    // terminator so the last level is made too: "/a/b" makes "/a", then "/a/b". Failures are not
    // reported; a caller that depends on the folder has to check it.
    for (size_t i = 1; i <= length; ++i)
    {
        if (buffer[i] == '/' || buffer[i] == 0)
        {
            const char saved = buffer[i];
            buffer[i] = 0;
            // Owner-only: the documents folder holds the player's saves.
            ::mkdir(buffer, 0700);
            buffer[i] = saved;
        }
    }
}

bool IsOwnFolder(const char* path)
{
    struct stat status;
    return path && ::stat(path, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

void DefaultBundlePath(KeStringT<char>& outPath)
{
    char exe[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for the one set below.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
    {
        outPath = ".";
        return;
    }
    exe[n] = 0;
    char* slash = std::strrchr(exe, '/');
    if (slash)
    {
        *slash = 0;
    }
    outPath = exe;
}

void DefaultDocumentsPath(KeStringT<char>& outPath)
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative or empty value is passed over in favour of HOME; without HOME the folder ends up
    // under the working directory.
    if (xdg && xdg[0] == '/')
    {
        outPath = xdg;
    }
    else
    {
        const char* home = std::getenv("HOME");
        outPath = home && home[0] ? home : ".";
        outPath += "/.local/share";
    }
    outPath += "/kestavuvaz2";
}
}  // namespace

KeFileManager_Platform::KeFileManager_Platform() : m_pInternal(KeCoreAllocator::New<KeFileManager_Internal>())
{
    DefaultBundlePath(m_bundlePath);
    DefaultDocumentsPath(m_documentsPath);
}

KeFileManager_Platform::~KeFileManager_Platform()
{
    KeCoreAllocator::Delete(m_pInternal);
}

void KeFileManager_Platform::SetBundlePath(const char* path)
{
    m_bundlePath = path;
}

void KeFileManager_Platform::SetDocumentsPath(const char* path)
{
    m_documentsPath = path;
}

// The root is put in front even of a path that starts with a slash. Creating in the documents
// makes only the root folder here; folders inside it need CreateDir.
void KeFileManager_Platform::PrefixWithDirectory(KeStringT<char>& ioPath, uint32_t flags) const
{
    KeStringT<char> result = (flags & KeFileHandle::FLAG_DOCUMENTS) ? m_documentsPath : m_bundlePath;
    if ((flags & KeFileHandle::FLAG_DOCUMENTS) && (flags & KeFileHandle::FLAG_CREATE))
    {
        // First write into a fresh documents directory: make it exist.
        MakeDirs(m_documentsPath.GetText());
    }
    result += "/";
    result += ioPath.GetText();
    ioPath = result;
}

uint32_t KeFileManager_Platform::CreateDir(const KeStringT<char>& path, uint32_t flags)
{
    if (path.IsEmpty())
    {
        return 0;
    }
    KeStringT<char> full = path;
    PrefixWithDirectory(full, flags);
    // Done after the root is added, so the loop below has a single separator to look for.
    full.Replace('\\', '/');
    // The loop makes a folder at each slash, so the closing slash is what gets the last level
    // made. With root "/d", the path "a\b" becomes "/d/a/b/" and makes "/d/", "/d/a/" and
    // "/d/a/b/".
    if (full[full.GetLength() - 1] != '/')
    {
        full += "/";
    }
    KeStringT<char> prefix;
    uint32_t ok = 1;
    for (uint32_t i = 0; i < full.GetLength(); ++i)
    {
        const char c[2] = {full[i], 0};
        prefix += c;
        if (c[0] == '/' && i > 0)
        {
            // A level that exists already is no failure. After a real one the loop goes on, but
            // the result stays 0.
            if (::mkdir(prefix.GetText(), 0755) != 0 && errno != EEXIST)
            {
                ok = 0;
            }
        }
    }
    return ok;
}

uint32_t KeFileManager_Platform::RenameFile(const KeStringT<char>& from, const KeStringT<char>& to, uint32_t flags)
{
    KeStringT<char> a = from;
    KeStringT<char> b = to;
    PrefixWithDirectory(a, flags);
    PrefixWithDirectory(b, flags);
    if (ms_calls.m_pRename(a.GetText(), b.GetText()) != 0)
    {
        return 0;
    }
    // A 0 from here comes after the rename took effect, so the file already has its new name.
    return SyncParentDirectory(b.GetText());
}

uint32_t KeFileManager_Platform::DeleteFile(const KeStringT<char>& path, uint32_t flags)
{
    KeStringT<char> full = path;
    PrefixWithDirectory(full, flags);
    // remove also takes an empty directory, and a missing file counts as a failure.
    return ::remove(full.GetText()) == 0 ? 1u : 0u;
}

// Appends to ioEntries without clearing it; a folder that cannot be opened adds nothing. Names are
// bare, without the folder's path.
void KeFileManager_Platform::GetDirectoryContents(const KeStringT<char>& path,
                                                  KeCoreArray<KeFileDirEnumContent>& ioEntries, uint32_t flags)
{
    KeStringT<char> full = path;
    PrefixWithDirectory(full, flags);
    DIR* dir = ::opendir(full.GetText());
    if (!dir)
    {
        return;
    }
    while (dirent* entry = ::readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
        {
            continue;
        }
        KeFileDirEnumContent content;
        content.m_name = entry->d_name;
        uint32_t isDir = entry->d_type == DT_DIR ? 1u : 0u;
        // Some file systems leave the type unknown, and a link reports only that it is a link.
        // stat follows the link to its target; a link that leads nowhere is listed as a file.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
        {
            struct stat status;
            KeStringT<char> child = full;
            child += "/";
            child += entry->d_name;
            isDir = ::stat(child.GetText(), &status) == 0 && S_ISDIR(status.st_mode) ? 1u : 0u;
        }
        content.m_isFile = isDir ? 0u : 1u;
        ioEntries.Add(content);
    }
    ::closedir(dir);
}

void KeFileManager_Platform::GetCloudPath(const KeStringT<char>& key, KeStringT<char>& outPath) const
{
    // Keys come from code ("savedata.kr", a device model), but a key is never
    // allowed to name a path outside the cloud folder.
    KeStringT<char> name = key.IsEmpty() ? KeStringT<char>("_") : key;
    name.Replace('/', '_');
    name.Replace('\\', '_');
    // Catches "." and ".." as well as hidden names. The key "../x" is ".._x" by now and becomes
    // "_.._x". The empty key was replaced above, so there is a first character to test.
    if (name[0] == '.')
    {
        KeStringT<char> safe("_");
        safe += name.GetText();
        name = safe;
    }
    outPath = m_documentsPath;
    outPath += "/cloud/";
    outPath += name.GetText();
}

// With size 0 this stores an empty file, which GetCloudData hands back the same way as a missing
// key.
uint32_t KeFileManager_Platform::SetCloudData(const KeStringT<char>& key, const uint8_t* bytes, uint32_t size)
{
    KeStringT<char> cloud = m_documentsPath;
    cloud += "/cloud";
    MakeDirs(cloud.GetText());
    // A folder someone else owns (a data folder in a shared place) could swap
    // the copies under us.
    if (!IsOwnFolder(m_documentsPath.GetText()) || !IsOwnFolder(cloud.GetText()))
    {
        return 0;
    }
    KeStringT<char> path;
    GetCloudPath(key, path);
    // The temporary file sits beside its target, because a rename replaces atomically only within
    // one file system.
    KeStringT<char> temp = path;
    temp += ".temp";

    // Made exclusively and never through a link planted under its name.
    ::unlink(temp.GetText());
    const int fd = ::open(temp.GetText(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        return 0;
    }
    uint32_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            break;
        }
        done += uint32_t(n);
    }
    // Flushed before the rename; otherwise a power cut could leave the key's name on a file whose
    // bytes never reached the disk.
    const bool flushed = ms_calls.m_pFsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // The order of the tests matters: the rename runs only when the bytes were written, flushed
    // and closed without error. Until then the old value stays in place.
    if (done < size || !flushed || !closed || ms_calls.m_pRename(temp.GetText(), path.GetText()) != 0)
    {
        ::remove(temp.GetText());
        return 0;
    }
    return SyncParentDirectory(path.GetText());
}

uint32_t KeFileManager_Platform::ReadRegularFile(const char* path, std::vector<uint8_t>& outBytes, uint32_t maxSize,
                                                 std::string* outError)
{
    outBytes.clear();
    auto fail = [&](const char* reason) {
        if (outError)
        {
            *outError = std::string(path ? path : "(no name)") + ": " + reason;
        }
        outBytes.clear();
        return 0u;
    };
    if (!path)
    {
        return fail("no file named");
    }
    int fd = -1;
    do
    {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        return fail(std::strerror(errno));
    }
    struct stat status;
    // Checks the open descriptor rather than the path, so the file examined is the one read even
    // if the name changes hands in between.
    const bool known = ::fstat(fd, &status) == 0;
    if (!known || !S_ISREG(status.st_mode))
    {
        ::close(fd);
        return fail(known && S_ISDIR(status.st_mode) ? "is a folder, not a file" : "is not a regular file");
    }
    // Tested before the resize, so an oversized file costs no memory.
    if (uint64_t(status.st_size) > maxSize)
    {
        ::close(fd);
        return fail("is too large");
    }
    outBytes.resize(size_t(status.st_size));
    size_t got = 0;
    // An empty file skips the loop and succeeds with no bytes. Bytes appended after fstat are not
    // picked up.
    while (got < outBytes.size())
    {
        const ssize_t n = ::read(fd, outBytes.data() + got, outBytes.size() - got);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            break;
        }
        got += size_t(n);
    }
    ::close(fd);
    if (got != outBytes.size())
    {
        return fail("could not be read whole");
    }
    return 1;
}

uint64_t KeFileManager_Platform::GetCloudDataTime(const KeStringT<char>& key) const
{
    KeStringT<char> path;
    GetCloudPath(key, path);
    struct stat status;
    if (::stat(path.GetText(), &status) != 0 || !S_ISREG(status.st_mode))
    {
        return 0;
    }
    // Seconds and nanoseconds go into one number, so times compare directly: 2 s and 5 ns give
    // 2000000005.
    return uint64_t(status.st_mtim.tv_sec) * 1000000000ull + uint64_t(status.st_mtim.tv_nsec);
}

void KeFileManager_Platform::GetCloudData(const KeStringT<char>& key, KeCoreArray<uint8_t>& outBytes)
{
    // Emptied first, so the early returns below report no value.
    outBytes.RemoveAll();
    KeStringT<char> path;
    GetCloudPath(key, path);
    // Without waiting: a FIFO under the copy's name would block the open for ever.
    const int fd = ::open(path.GetText(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        return;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        uint64_t(status.st_size) > 0x7FFFFFFFull)
    {
        ::close(fd);
        return;
    }
    const uint32_t size = uint32_t(status.st_size);
    if (!outBytes.GrowTo(size))
    {
        ::close(fd);
        return;
    }
    uint32_t got = 0;
    while (got < size)
    {
        const ssize_t n = ::read(fd, outBytes.GetData() + got, size - got);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            break;
        }
        got += uint32_t(n);
    }
    ::close(fd);
    // A value that changed size under us is not handed out half read.
    if (got != size)
    {
        return;
    }
    // The bytes were read straight into the storage; adding them one by one raises the count, and
    // only after a whole read.
    for (uint32_t i = 0; i < size; ++i)
    {
        outBytes.Add(outBytes.GetData()[i]);
    }
}

void KeFileManager_Platform::SyncCloudData()
{
}
