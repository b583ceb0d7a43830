/*
 * Gives a test its own bundle and documents folders and the file manager that reads from them.
 * Building the object creates the folders, opens the global file manager and sets its paths;
 * destroying it closes the manager before the folders go, so an instance has to outlive whatever
 * uses files.
 */
#pragma once

#include "engine/resource/KeFileManager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A fresh temporary folder holding a bundle/ and a documents/ directory, with
// the file manager open and pointed at them; everything is removed again.
class KeResourceTestDir
{
public:
    KeResourceTestDir()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/keresourcetestXXXXXX";
        const char* made = ::mkdtemp(pattern);
        m_root = made ? made : "/tmp";
        std::filesystem::create_directories(Bundle());
        std::filesystem::create_directories(Documents());
        KeFileManager::Open(KeFileManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(Bundle().c_str());
        g_pFileManager->GetPlatform().SetDocumentsPath(Documents().c_str());
    }
    ~KeResourceTestDir()
    {
        KeFileManager::Close();
        // With an error code remove_all reports failures instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::string Bundle() const { return m_root + "/bundle"; }
    std::string Documents() const { return m_root + "/documents"; }

    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_root;
};
