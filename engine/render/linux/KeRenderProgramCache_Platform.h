#pragma once

#include <cstdint>

// Linked GL programs kept between runs as driver program binaries
// (GL_OES_get_program_binary), one file per program in a directory the program
// names (the documents directory's "programs" folder). Building a program from
// its GLSL costs the driver tens of times what loading its binary does, even
// with the driver's own compile cache warm, and a race's entry builds about
// fifty of them.
//
// A file is named by a key over the driver's identity (vendor, renderer and
// version strings), both sources as given to the compiler and the attribute
// bindings, and holds that key, the driver's binary format, the payload's length
// and a hash of the payload. Anything that does not match (a short or corrupt
// file, another driver's, a format the context does not offer) is not handed to
// GL, and a binary GL refuses (a driver update) leaves the program to be
// compiled as without a cache; the compiled program's binary then replaces the
// file. Files are written whole under a temporary name and renamed, so a reader
// never meets half a file, whatever other process shares the directory.
//
// Threads: SetDirectory on the game thread while no program is being built
// (the render manager's Init and Shutdown); the rest on the render thread with
// a GL ES context current. Without a directory, or on a context without program
// binaries, Load finds nothing and Store keeps nothing.
class KeRenderProgramCache_Platform
{
public:
    // Largest payload read or written, bytes; a bigger one is not kept.
    static constexpr uint32_t k_maxPayloadBytes = 16u * 1024u * 1024u;

    // The directory (made when first written to); null or empty turns the cache
    // off. The text is copied; a path too long for the copy also turns it off.
    static void SetDirectory(const char* directory);

    // Identifies a program's inputs on this driver; 0 when the cache is off or the
    // context has no program binaries (then Load and Store do nothing).
    static uint64_t RenderThreadKey(const char* vertexSource, uint32_t vertexLength, const char* fragmentSource,
                                    uint32_t fragmentLength, const char* const* attributeNames,
                                    const uint32_t* attributeIndices, uint32_t attributeCount);
    // Gives the kept binary for key to program; returns 1 when GL linked it, 0 when
    // there is none, it does not pass the checks or GL refused it (the program is
    // then as glCreateProgram made it, or unlinked after a refusal).
    static uint32_t RenderThreadLoad(uint32_t program, uint64_t key);
    // Keeps the binary of the linked program under key; returns 1 when written.
    // Nothing is kept for a program that did not link.
    static uint32_t RenderThreadStore(uint32_t program, uint64_t key);

    // Programs given from kept binaries and binaries written, over all caches so far.
    static uint64_t GetLoadCount();
    static uint64_t GetStoreCount();

    // The file's path for key in the current directory into outPath (zero-terminated);
    // returns 0 when the cache is off or the path does not fit.
    static uint32_t GetFilePath(uint64_t key, char* outPath, uint32_t pathBytes);
};
