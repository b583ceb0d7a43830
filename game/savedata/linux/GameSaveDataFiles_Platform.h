#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The save data's files in the documents directory, by exact name (the
// engine's file handles fold names to lower case, which would miss a save
// chosen as "backup.KR"). Every write goes to name + ".temp", is flushed, then
// renamed over the name, and the directory itself is flushed after the rename
// so that a save reported done survives a power cut. Any thread; no state.
class GameSaveDataFiles_Platform
{
public:
    struct Entry
    {
        std::string m_name;
        uint64_t m_size = 0;
        uint32_t m_isFile = 0;
    };

    // The directory's entries sorted by name (never "." or "..").
    static void List(const std::string& directory, std::vector<Entry>& outEntries);
    // 1 with the whole file in outBytes (empty for an empty file); 0 when it
    // cannot be read (absent, not a regular file, too large, read error). Never
    // blocks on a FIFO or device under the name.
    static uint32_t Read(const std::string& directory, const std::string& name, std::vector<uint8_t>& outBytes);
    // Makes the folder and any missing parent, owner-only. 1 when it is a folder
    // of this user; 0 with a reason in outError (cannot be made, not a folder,
    // owned by someone else).
    static uint32_t MakeDirectory(const std::string& directory, std::string& outError);
    // 1 once the bytes are on disk under name; 0 with a reason in outError,
    // the old file under name untouched. Makes the folder first (MakeDirectory).
    static uint32_t WriteSafely(const std::string& directory, const std::string& name, const uint8_t* bytes,
                                uint32_t size, std::string& outError);
    // Renames name to name + suffix (then + ".1", ".2" ... when taken); 1 on
    // success with the new name in outName.
    static uint32_t MoveAside(const std::string& directory, const std::string& name, const std::string& suffix,
                              std::string& outName);
    // Writes bytes to a free name + suffix (numbered like MoveAside).
    static uint32_t WriteAside(const std::string& directory, const std::string& name, const std::string& suffix,
                               const uint8_t* bytes, uint32_t size, std::string& outName);
    static uint32_t SyncDirectory(const std::string& directory);
    // When the file was last written, in nanoseconds since 1970; 0 when absent.
    static uint64_t ModifiedTime(const std::string& directory, const std::string& name);
};
