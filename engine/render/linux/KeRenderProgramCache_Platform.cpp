/*
 * Keeps linked GL programs on disk as driver binaries, one file per key, so that a later run can
 * load them instead of linking again. SetDirectory arms the cache, and the first RenderThreadKey
 * after it probes the driver. RenderThreadLoad and RenderThreadStore depend on that probe, so a
 * key must be asked for before either is used. Both return 0 on failure, which leaves the program
 * to be built the usual way. The mutex guards the shared CacheState and is released before cache
 * files are read or written.
 */
#include "engine/render/linux/KeRenderProgramCache_Platform.h"

#include "engine/core/KeCoreAllocator.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
constexpr uint32_t k_magic = 0x4B505247u; // "GRPK" read little-endian
// Raise it when the header or the payload's meaning changes: Load refuses files that carry another
// number.
constexpr uint32_t k_version = 1;
constexpr uint32_t k_pathBytes = 1024;
constexpr uint32_t k_maxFormats = 8;

// What a file holds before the payload.
struct FileHeader
{
    uint32_t m_magic;
    uint32_t m_version;
    // Repeats the key in the file name, so a file copied or renamed to another key is refused.
    uint64_t m_key;
    uint32_t m_format;
    uint32_t m_length;
    uint64_t m_payloadHash;
};
// 4+4+8+4+4+8 leaves no padding, so every byte written is a field's. The byte order is the
// machine's own.
static_assert(sizeof(FileHeader) == 32, "the header is written as it lies in memory");

// FNV-1a, 64 bits: keys and payload checks, not security; a collision between
// two programs' inputs would need both their keys and their files to agree.
uint64_t Hash(uint64_t hash, const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i)
    {
        hash ^= p[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}
constexpr uint64_t k_hashStart = 0xCBF29CE484222325ull;

// Null is hashed as a lone terminator, so a driver string that GL does not return still adds a
// byte.
uint64_t HashText(uint64_t hash, const char* text)
{
    // The terminator goes in too, so that "ab"+"c" and "a"+"bc" differ.
    return Hash(hash, text ? text : "", text ? std::strlen(text) + 1 : 1);
}

// The directory and what the current context offers, found at the first key
// after the directory was set.
struct CacheState
{
    std::mutex m_mutex;
    char m_directory[k_pathBytes] = {};
    uint32_t m_probed = 0;
    uint32_t m_supported = 0;
    uint32_t m_directoryMade = 0;
    // Seed of each key, which ties the files to one driver.
    uint64_t m_driverHash = 0;
    GLint m_formats[k_maxFormats] = {};
    uint32_t m_formatCount = 0;
    PFNGLGETPROGRAMBINARYOESPROC m_getBinary = nullptr;
    PFNGLPROGRAMBINARYOESPROC m_giveBinary = nullptr;
};

// Built at the first call, which C++ makes thread-safe, so it does not depend on the order of
// static initialisation.
CacheState& State()
{
    static CacheState state;
    return state;
}

// Plain tallies that order no other data, so relaxed access is enough and they need no mutex.
std::atomic<uint64_t> s_loadCount{0};
std::atomic<uint64_t> s_storeCount{0};

// Call with the mutex held and a GL context current.
void ProbeLocked(CacheState& state)
{
    // Set before the outcome is known, so an unsupported driver is asked once per SetDirectory and
    // not at every key.
    state.m_probed = 1;
    state.m_supported = 0;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!extensions || !std::strstr(extensions, "GL_OES_get_program_binary"))
        return;
    GLint count = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS_OES, &count);
    // A driver without its own shader cache offers the extension with no format.
    if (count <= 0 || count > GLint(k_maxFormats))
        return;
    // This call takes no size and writes one value per format, so the count check above is what
    // keeps it inside m_formats.
    glGetIntegerv(GL_PROGRAM_BINARY_FORMATS_OES, state.m_formats);
    state.m_formatCount = uint32_t(count);
    state.m_getBinary = reinterpret_cast<PFNGLGETPROGRAMBINARYOESPROC>(SDL_GL_GetProcAddress("glGetProgramBinaryOES"));
    state.m_giveBinary = reinterpret_cast<PFNGLPROGRAMBINARYOESPROC>(SDL_GL_GetProcAddress("glProgramBinaryOES"));
    if (!state.m_getBinary || !state.m_giveBinary)
        return;
    // A binary is only good for the driver that made it. When one of these strings changes, every
    // key changes with it, and files from the old driver are no longer looked up.
    uint64_t hash = k_hashStart;
    hash = HashText(hash, reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    hash = HashText(hash, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    hash = HashText(hash, reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    state.m_driverHash = hash;
    // Set last, once the formats, both entry points and the driver hash are in place.
    state.m_supported = 1;
}

uint32_t FormatOffered(const CacheState& state, uint32_t format)
{
    for (uint32_t i = 0; i < state.m_formatCount; ++i)
    {
        if (uint32_t(state.m_formats[i]) == format)
            return 1;
    }
    return 0;
}

uint32_t FilePathLocked(const CacheState& state, uint64_t key, char* outPath, uint32_t pathBytes)
{
    if (!state.m_directory[0] || !outPath)
        return 0;
    // The key is padded to sixteen hex digits, so names have one length: key 42 gives
    // 000000000000002a.glprog.
    const int written = std::snprintf(outPath, pathBytes, "%s/%016llx.glprog", state.m_directory,
                                      static_cast<unsigned long long>(key));
    // snprintf returns the length it wanted, so pathBytes or more means the path was cut.
    return written > 0 && uint32_t(written) < pathBytes ? 1u : 0u;
}

// Reads the whole file at path into a fresh block of exactly its size; null when
// it cannot be read or is larger than a header and the largest payload.
uint8_t* ReadFile(const char* path, uint32_t& outSize)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info = {};
    uint8_t* bytes = nullptr;
    // The size is bounded before the allocation, so an oversized file costs no memory.
    if (fstat(fd, &info) == 0 && info.st_size > 0 &&
        uint64_t(info.st_size) <= sizeof(FileHeader) + uint64_t(KeRenderProgramCache_Platform::k_maxPayloadBytes))
    {
        const uint32_t size = uint32_t(info.st_size);
        bytes = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(size, 16));
        uint32_t got = 0;
        // read may return less than was asked, so the loop carries on from got. An error or an
        // early end leaves got short, and the block is freed below.
        while (bytes && got < size)
        {
            const ssize_t n = read(fd, bytes + got, size - got);
            if (n <= 0)
                break;
            got += uint32_t(n);
        }
        if (bytes && got != size)
        {
            KeCoreAllocator::ms_pFreeFunc(bytes);
            bytes = nullptr;
        }
        // Set even when the block is null, so callers must test the pointer and not the size.
        outSize = size;
    }
    close(fd);
    return bytes;
}

// write may take only part of the bytes, so the rest is offered again; 1 means that everything was
// accepted.
uint32_t WriteAll(int fd, const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (length)
    {
        const ssize_t n = write(fd, p, length);
        if (n <= 0)
            return 0;
        p += n;
        length -= size_t(n);
    }
    return 1;
}
} // namespace

void KeRenderProgramCache_Platform::SetDirectory(const char* directory)
{
    CacheState& state = State();
    std::lock_guard<std::mutex> lock(state.m_mutex);
    // The old directory and probe are dropped first, so a null, empty or overlong argument turns
    // the cache off.
    state.m_directory[0] = 0;
    state.m_probed = 0;
    state.m_supported = 0;
    state.m_directoryMade = 0;
    // The 32 bytes held back cover what FilePathLocked adds: a slash, 16 digits, the 7 characters
    // of .glprog and the terminator, 25 in all. The longest directory accepted is 991 characters.
    if (!directory || !directory[0] || std::strlen(directory) + 32 >= k_pathBytes)
        return;
    std::strcpy(state.m_directory, directory);
}

uint64_t KeRenderProgramCache_Platform::RenderThreadKey(const char* vertexSource, uint32_t vertexLength,
                                                        const char* fragmentSource, uint32_t fragmentLength,
                                                        const char* const* attributeNames,
                                                        const uint32_t* attributeIndices, uint32_t attributeCount)
{
    CacheState& state = State();
    std::lock_guard<std::mutex> lock(state.m_mutex);
    if (!state.m_directory[0] || !vertexSource || !fragmentSource)
        return 0;
    if (!state.m_probed)
        ProbeLocked(state);
    if (!state.m_supported)
        return 0;
    // Each length goes in before its text, so moving bytes from the end of one source to the start
    // of the other gives a different key.
    uint64_t hash = Hash(state.m_driverHash, &vertexLength, sizeof(vertexLength));
    hash = Hash(hash, vertexSource, vertexLength);
    hash = Hash(hash, &fragmentLength, sizeof(fragmentLength));
    hash = Hash(hash, fragmentSource, fragmentLength);
    hash = Hash(hash, &attributeCount, sizeof(attributeCount));
    for (uint32_t i = 0; i < attributeCount; ++i)
    {
        // Attribute locations are fixed at link time, so the same name bound to index 0 and to
        // index 1 must give two keys.
        hash = Hash(hash, &attributeIndices[i], sizeof(attributeIndices[i]));
        hash = HashText(hash, attributeNames[i]);
    }
    // 0 means "no key".
    return hash ? hash : 1u;
}

uint32_t KeRenderProgramCache_Platform::RenderThreadLoad(uint32_t program, uint64_t key)
{
    CacheState& state = State();
    char path[k_pathBytes];
    PFNGLPROGRAMBINARYOESPROC giveBinary = nullptr;
    {
        // The path and the entry point are copied out under the lock, so the disk and driver work
        // below does not hold up other users of the state.
        std::lock_guard<std::mutex> lock(state.m_mutex);
        if (!key || !program || !state.m_supported || !FilePathLocked(state, key, path, k_pathBytes))
            return 0;
        giveBinary = state.m_giveBinary;
    }
    uint32_t size = 0;
    uint8_t* bytes = ReadFile(path, size);
    if (!bytes)
        return 0;
    FileHeader header;
    uint32_t linked = 0;
    if (size >= sizeof(header))
    {
        std::memcpy(&header, bytes, sizeof(header));
        const uint8_t* payload = bytes + sizeof(header);
        uint32_t offered = 0;
        {
            std::lock_guard<std::mutex> lock(state.m_mutex);
            offered = FormatOffered(state, header.m_format);
        }
        // The order matters: the length is matched to the file before the payload is hashed, so
        // the hash stays inside the block. A file of 1032 bytes must state a length of 1000.
        if (header.m_magic == k_magic && header.m_version == k_version && header.m_key == key && offered &&
            header.m_length != 0 && header.m_length == size - sizeof(header) &&
            Hash(k_hashStart, payload, header.m_length) == header.m_payloadHash)
        {
            giveBinary(program, GLenum(header.m_format), payload, GLint(header.m_length));
            GLint status = GL_FALSE;
            // The driver may still refuse a binary that passed these checks; the link status is
            // what tells.
            glGetProgramiv(program, GL_LINK_STATUS, &status);
            linked = status == GL_TRUE ? 1u : 0u;
        }
    }
    KeCoreAllocator::ms_pFreeFunc(bytes);
    if (linked)
        s_loadCount.fetch_add(1, std::memory_order_relaxed);
    return linked;
}

uint32_t KeRenderProgramCache_Platform::RenderThreadStore(uint32_t program, uint64_t key)
{
    CacheState& state = State();
    char path[k_pathBytes];
    char temporary[k_pathBytes];
    PFNGLGETPROGRAMBINARYOESPROC getBinary = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.m_mutex);
        if (!key || !program || !state.m_supported || !FilePathLocked(state, key, path, k_pathBytes))
            return 0;
        // Tried once per SetDirectory, whatever the result. mkdir makes only the last part of the
        // path, so its parents must exist.
        if (!state.m_directoryMade)
        {
            // An existing directory is fine; any other failure shows at the open below.
            mkdir(state.m_directory, 0755);
            state.m_directoryMade = 1;
        }
        getBinary = state.m_getBinary;
    }
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH_OES, &length);
    if (status != GL_TRUE || length <= 0 || uint32_t(length) > k_maxPayloadBytes)
        return 0;
    // The process id keeps two processes that store the same key out of each other's temporary
    // file. Extending path keeps it in the same directory, as rename needs a single file system.
    const int written = std::snprintf(temporary, sizeof(temporary), "%s.%d.tmp", path, int(getpid()));
    if (written <= 0 || uint32_t(written) >= sizeof(temporary))
        return 0;
    uint8_t* payload = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(uint32_t(length), 16));
    if (!payload)
        return 0;
    GLsizei got = 0;
    GLenum format = 0;
    // The driver reports in got what it really wrote, which may be less than length; the header,
    // the hash and the file all use got.
    getBinary(program, length, &got, &format, payload);
    uint32_t stored = 0;
    if (got > 0 && got <= length)
    {
        FileHeader header;
        header.m_magic = k_magic;
        header.m_version = k_version;
        header.m_key = key;
        header.m_format = uint32_t(format);
        header.m_length = uint32_t(got);
        header.m_payloadHash = Hash(k_hashStart, payload, size_t(got));
        const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            stored = WriteAll(fd, &header, sizeof(header)) && WriteAll(fd, payload, size_t(got)) ? 1u : 0u;
            // Closed whether or not the writes worked, and a failed close counts, since a write
            // error can surface only there.
            stored = close(fd) == 0 ? stored : 0u;
            // rename swaps the file in as one step, so a reader finds the old file or the complete
            // new one, not a partly written one.
            if (stored)
                stored = rename(temporary, path) == 0 ? 1u : 0u;
            if (!stored)
                unlink(temporary);
        }
    }
    KeCoreAllocator::ms_pFreeFunc(payload);
    if (stored)
        s_storeCount.fetch_add(1, std::memory_order_relaxed);
    return stored;
}

uint64_t KeRenderProgramCache_Platform::GetLoadCount()
{
    return s_loadCount.load(std::memory_order_relaxed);
}

uint64_t KeRenderProgramCache_Platform::GetStoreCount()
{
    return s_storeCount.load(std::memory_order_relaxed);
}

// Needs a directory but no probe, so it also answers for a key that has no file. On 0, outPath may
// be untouched or hold a cut path.
uint32_t KeRenderProgramCache_Platform::GetFilePath(uint64_t key, char* outPath, uint32_t pathBytes)
{
    CacheState& state = State();
    std::lock_guard<std::mutex> lock(state.m_mutex);
    return FilePathLocked(state, key, outPath, pathBytes);
}
