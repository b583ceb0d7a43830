#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeStringT.h"
#include "engine/resource/KeFileDirEnumContent.h"

#include <cstdint>
#include <string>
#include <vector>

class KeFileManager_Internal;

// Linux half of KeFileManager: the two directory roots and every call into
// the file system. The application bundle is the directory of the running
// executable (the built data folder sits beside it); the documents directory
// is $XDG_DATA_HOME/kestavuvaz2 (default ~/.local/share/kestavuvaz2). Both can
// be replaced (the application passes --data-dir; tests point them at their
// own folders). The cloud key-value store is the folder "cloud/" under the
// documents directory, one file per key.
//
// Directory and cloud calls run on the caller's thread (the game thread);
// PrefixWithDirectory also runs on the file thread, so the roots are set
// before files are opened.
class KeFileManager_Platform
{
public:
    KeFileManager_Platform();
    ~KeFileManager_Platform();

    // Makes path absolute: documents root with FLAG_DOCUMENTS, else the bundle root.
    void PrefixWithDirectory(KeStringT<char>& ioPath, uint32_t flags) const;

    void SetBundlePath(const char* path);
    void SetDocumentsPath(const char* path);
    const KeStringT<char>& GetBundlePath() const { return m_bundlePath; }
    const KeStringT<char>& GetDocumentsPath() const { return m_documentsPath; }

    // Each returns 1 on success, 0 on a failure of the system call. A rename
    // also flushes the target's directory, and fails when that flush does.
    uint32_t CreateDir(const KeStringT<char>& path, uint32_t flags);
    uint32_t RenameFile(const KeStringT<char>& from, const KeStringT<char>& to, uint32_t flags);
    uint32_t DeleteFile(const KeStringT<char>& path, uint32_t flags);
    void GetDirectoryContents(const KeStringT<char>& path, KeCoreArray<KeFileDirEnumContent>& ioEntries,
                              uint32_t flags);

    // Cloud key-value store. SetCloudData replaces the key's value atomically
    // (temporary file, flush, rename) and returns 1 on success.
    uint32_t SetCloudData(const KeStringT<char>& key, const uint8_t* bytes, uint32_t size);
    // outBytes gets the key's value, or is left empty (count 0).
    void GetCloudData(const KeStringT<char>& key, KeCoreArray<uint8_t>& outBytes);
    // When the key's value was last written, in nanoseconds since 1970; 0 when
    // it has none. Lets a reader tell a copy left behind by a failed write.
    uint64_t GetCloudDataTime(const KeStringT<char>& key) const;
    // The store is local and always in step; nothing to do.
    void SyncCloudData();

    KeFileManager_Internal* GetInternal() const { return m_pInternal; }

    // The calls a saved file's durability rests on. The file layer reaches
    // them through this table so a test can see their order; the defaults are
    // the plain system calls. Set before any file is opened.
    struct SystemCalls
    {
        int (*m_pRename)(const char* from, const char* to);
        int (*m_pFsync)(int descriptor);
    };
    static SystemCalls ms_calls;

    // Reads the whole of a named file for a caller that needs it at once (tools,
    // save files). Opens without waiting, so a FIFO or device under the name
    // cannot block, and takes only a regular file of at most maxSize bytes.
    // Returns 1 with the bytes in outBytes; 0 with a reason in outError (when
    // given) and outBytes empty.
    static uint32_t ReadRegularFile(const char* path, std::vector<uint8_t>& outBytes, uint32_t maxSize = 0x7FFFFFFFu,
                                    std::string* outError = nullptr);

    // Flushes the directory that holds path, so that a rename into it
    // survives a power cut. Returns 1 on success, and also where the file
    // system cannot flush a directory (nothing more can be done there).
    static uint32_t SyncParentDirectory(const char* path);

private:
    // The key's file; characters that could leave the cloud folder become '_'.
    void GetCloudPath(const KeStringT<char>& key, KeStringT<char>& outPath) const;

    KeStringT<char> m_bundlePath;
    KeStringT<char> m_documentsPath;
    KeFileManager_Internal* m_pInternal;
};
