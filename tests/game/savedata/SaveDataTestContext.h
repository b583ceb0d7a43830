#pragma once

#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "engine/resource/KeSaveDataChunkFile.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/vehicle/VehicleCamera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// A documents folder of the test's own, the built-in tables, a fixed clock
// and the product's camera set, with the file manager open on that folder.
// Methods say what they build.
class SaveDataTestContext : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::string(KE_TEST_BUILD_DIR) + "/savedata-test/" + info->test_suite_name() + "." + info->name();
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_services.SetFixedTime(1700000000);
        GameSaveDataServices::SetCurrent(&m_services);
        for (uint32_t i = 0; i < VehicleCamera::k_TYPE_COUNT; ++i)
            VehicleCamera::ms_bSupported[i] = (i == 2 || i == 3 || i == 4) ? 1u : 0u;
        VehicleCamera::ms_eDefaultGameType = 3;
        GameSaveData::ms_writeOptions = GameSaveDataWriteOptions();
        KeFileManager::Open(KeFileManagerParams());
        g_pFileManager->GetPlatform().SetDocumentsPath(m_dir.c_str());
    }

    void TearDown() override
    {
        GameSaveDataManager::Close();
        KeFileManager::Close();
        GameSaveDataServices::SetCurrent(nullptr);
        GameSaveData::ms_writeOptions = GameSaveDataWriteOptions();
    }

    // A manager opened on the folder as it now stands, with the save loaded.
    GameSaveDataManager& OpenManager(uint32_t* outFound = nullptr, uint32_t* outValid = nullptr)
    {
        GameSaveDataManager::Close();
        GameSaveDataManager::Open();
        const uint32_t found = g_pGameSaveDataManager->LoadLocalData(outValid);
        if (outFound)
            *outFound = found;
        return *g_pGameSaveDataManager;
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    std::vector<uint8_t> ReadFile(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

    // The bytes of a new tree changed by change (the sample, a marker ...).
    template <class F>
    std::vector<uint8_t> BuildSave(F change)
    {
        GameSaveData data;
        data.CreateNew();
        change(data);
        KeSaveDataChunkBuilder builder;
        data.StoreChunks(builder);
        builder.FixupPointers();
        return std::vector<uint8_t>(builder.GetData(), builder.GetData() + builder.GetDataSize());
    }

    // The bytes the writer makes of a tree.
    static std::vector<uint8_t> Bytes(const GameSaveData& data)
    {
        KeSaveDataChunkBuilder builder;
        data.StoreChunks(builder);
        builder.FixupPointers();
        return std::vector<uint8_t>(builder.GetData(), builder.GetData() + builder.GetDataSize());
    }
    // A new tree restored from bytes as a load does (RestoreChunks' result in outOk).
    static std::unique_ptr<GameSaveData> Reload(const std::vector<uint8_t>& bytes, GameSaveDataLoadReport& outReport,
                                                uint32_t* outOk = nullptr)
    {
        std::unique_ptr<GameSaveData> data(new GameSaveData());
        data->CreateNew();
        std::vector<uint8_t> copy = bytes;
        KeSaveDataChunkFile file;
        uint32_t ok = 0;
        if (!copy.empty() && file.RegisterData(copy.data(), uint32_t(copy.size())))
            ok = data->RestoreChunks(file, &outReport);
        if (outOk)
            *outOk = ok;
        return data;
    }
    // The payload offset of the first chunk of that type in bytes (0 when none).
    static size_t ChunkPayload(const std::vector<uint8_t>& bytes, uint32_t typeId)
    {
        size_t at = 0;
        while (at + 16 <= bytes.size())
        {
            uint32_t type, next, relocNext;
            std::memcpy(&type, &bytes[at], 4);
            std::memcpy(&next, &bytes[at + 8], 4);
            if (type == typeId)
                return at + 16;
            if (at + next + 12 > bytes.size())
                return 0;
            std::memcpy(&relocNext, &bytes[at + next + 8], 4);
            at += size_t(next) + relocNext;
        }
        return 0;
    }
    // The version in the last main chunk header of a built file (0 when none).
    static uint32_t MainVersion(const std::vector<uint8_t>& bytes)
    {
        uint32_t version = 0;
        for (size_t at = 0; at + 20 <= bytes.size(); at += 8)
        {
            uint32_t type, name;
            std::memcpy(&type, &bytes[at], 4);
            std::memcpy(&name, &bytes[at + 12], 4);
            if (type == GameSaveData::k_MAIN_TYPE_ID && name == GameSaveData::k_MAIN_TYPE_ID)
                version = bytes[at + 18] | bytes[at + 19] << 8;
        }
        return version;
    }

    std::string m_dir;
    GameSaveDataServices m_services;
};
