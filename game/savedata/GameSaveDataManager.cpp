#include "game/savedata/GameSaveDataManager.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "engine/resource/KeSaveDataChunkFile.h"
#include "engine/resource/KeSaveDataManager.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataGeneration.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/linux/GameSaveDataFiles_Platform.h"

#include <cstdio>
#include <utility>

GameSaveDataManager* g_pGameSaveDataManager = nullptr;
std::recursive_mutex GameSaveDataManager::ms_safeMutex;

namespace
{
const char* const k_GLOBAL_FILE = "globaldata.dat";
const char* const k_UNREADABLE = ".unreadable";
const char* const k_CLOUD_UNREADABLE = ".cloud.unreadable";

std::string SaveCloudKey()
{
    return "savedata." + GameSaveDataServices::Get().m_shortId;
}

uint32_t s_uGeneration = 0;
}  // namespace

uint32_t GameSaveDataGeneration()
{
    return s_uGeneration;
}

void GameSaveDataManager::Open()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pGameSaveDataManager)
        g_pGameSaveDataManager = new GameSaveDataManager(0);
}

void GameSaveDataManager::OpenReadOnly()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pGameSaveDataManager)
        g_pGameSaveDataManager = new GameSaveDataManager(1);
}

void GameSaveDataManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pGameSaveDataManager;
    g_pGameSaveDataManager = nullptr;
}

GameSaveDataManager::GameSaveDataManager(uint32_t readOnly)
    : m_uSaveRequest(0), m_uCloudChanged(0), m_uSaveCount(0), m_uReadOnly(readOnly)
{
    m_uSaveRequest.store(0);
    if (g_pFileManager)
        g_pFileManager->SetCloudListener(this);
    KeSaveDataManager::Open();
    LoadGlobalData();
    GetLatestUsedSaveFile(m_saveFileName);
}

GameSaveDataManager::~GameSaveDataManager()
{
    if (g_pFileManager && g_pFileManager->GetCloudListener() == this)
        g_pFileManager->SetCloudListener(nullptr);
    m_pSaveData.reset();
    ++s_uGeneration;
    KeSaveDataManager::Close();
}

void GameSaveDataManager::Log(const std::string& line)
{
    m_log.push_back(line);
    std::fprintf(stderr, "savedata: %s\n", line.c_str());
}

std::string GameSaveDataManager::GetDocumentsPath() const
{
    if (!g_pFileManager)
        return std::string();
    const char* path = g_pFileManager->GetPlatform().GetDocumentsPath().GetText();
    return path ? path : "";
}

void GameSaveDataManager::GetSaveFileName(KeStringT<char>& outName) const
{
    outName = "savedata";
    outName += ".";
    outName += GameSaveDataServices::Get().m_shortId.c_str();
}

void GameSaveDataManager::GetLatestUsedSaveFile(KeStringT<char>& outName)
{
    GetSaveFileName(outName);
    if (!g_pFileManager)
        return;
    const std::string directory = GetDocumentsPath();
    std::vector<GameSaveDataFiles_Platform::Entry> entries;
    GameSaveDataFiles_Platform::List(directory, entries);
    bool taken = false;
    uint64_t takenSize = 0;
    for (const GameSaveDataFiles_Platform::Entry& entry : entries)
    {
        if (!entry.m_isFile)
            continue;
        const size_t dot = entry.m_name.rfind('.');
        if (dot == std::string::npos)
            continue;
        const KeStringT<char> extension(entry.m_name.c_str() + dot + 1);
        if (!extension.CompareCaseInsensitive(GameSaveDataServices::Get().m_shortId.c_str()))
            continue;
        std::vector<uint8_t> bytes;
        if (!GameSaveDataFiles_Platform::Read(directory, entry.m_name, bytes))
            continue;
        if (!bytes.empty())
        {
            // A file that is no readable save would capture every later save.
            KeSaveDataChunkFile file;
            GameSaveData probe;
            if (!file.RegisterData(bytes.data(), uint32_t(bytes.size())) || file.GetUnresolved().m_found ||
                !probe.GetValidChunks(file))
            {
                Log("ignored " + entry.m_name + ": not a readable save");
                continue;
            }
        }
        if (!taken || takenSize == 0 || bytes.size() > takenSize)
        {
            outName = entry.m_name.c_str();
            takenSize = bytes.size();
            taken = true;
        }
    }
}

KeStringT<char> GameSaveDataManager::GetGlobalDataCloudName() const
{
    KeStringT<char> name(GameSaveDataServices::Get().m_deviceModel.c_str());
    name.Replace(" ", "", 0, 0);
    return name;
}

void GameSaveDataManager::KeepAside(const std::string& source, const std::string& name,
                                    const std::vector<uint8_t>& bytes)
{
    if (m_uReadOnly)
    {
        Log("left the " + source + " copy of " + name + " in place (read-only)");
        return;
    }
    const std::string directory = GetDocumentsPath();
    std::string aside;
    if (source == "cloud")
    {
        if (GameSaveDataFiles_Platform::WriteAside(directory, name, k_CLOUD_UNREADABLE, bytes.data(),
                                                   uint32_t(bytes.size()), aside))
            Log("kept the cloud copy of " + name + " as " + aside);
        else
            Log("could not keep the cloud copy of " + name + " aside");
        return;
    }
    if (GameSaveDataFiles_Platform::MoveAside(directory, name, k_UNREADABLE, aside))
        Log("moved " + name + " aside as " + aside);
    else
        Log("could not move " + name + " aside");
}

bool GameSaveDataManager::IsCloudCopyOlder(const std::string& cloudKey, const std::string& fileName,
                                           const std::vector<uint8_t>& cloudBytes,
                                           const std::vector<uint8_t>& fileBytes) const
{
    // Every save writes the file first and the cloud copy after it, so a cloud
    // copy older than the file is one whose write failed or was cut short.
    if (cloudBytes.empty() || fileBytes.empty() || cloudBytes == fileBytes || !g_pFileManager)
        return false;
    const uint64_t cloudTime = g_pFileManager->GetPlatform().GetCloudDataTime(KeStringT<char>(cloudKey.c_str()));
    const uint64_t fileTime = GameSaveDataFiles_Platform::ModifiedTime(GetDocumentsPath(), fileName);
    return cloudTime != 0 && fileTime != 0 && cloudTime < fileTime;
}

void GameSaveDataManager::RewriteCloudCopy(const std::string& cloudKey, const std::vector<uint8_t>& bytes)
{
    if (m_uReadOnly)
        return;
    if (g_pFileManager &&
        g_pFileManager->GetPlatform().SetCloudData(KeStringT<char>(cloudKey.c_str()), bytes.data(), uint32_t(bytes.size())))
        Log("rewrote the cloud copy " + cloudKey + " from the file");
    else
        Log("could not rewrite the cloud copy " + cloudKey);
}

void GameSaveDataManager::LoadGlobalData()
{
    if (!g_pFileManager)
        return;
    const std::string directory = GetDocumentsPath();
    struct Source
    {
        const char* m_kind;
        std::vector<uint8_t> m_bytes;
    } sources[2] = {{"cloud", {}}, {"file", {}}};
    KeCoreArray<uint8_t> cloud;
    g_pFileManager->GetPlatform().GetCloudData(GetGlobalDataCloudName(), cloud);
    sources[0].m_bytes.assign(cloud.GetData(), cloud.GetData() + cloud.GetCount());
    GameSaveDataFiles_Platform::Read(directory, k_GLOBAL_FILE, sources[1].m_bytes);
    const std::string cloudKey = GetGlobalDataCloudName().GetText() ? GetGlobalDataCloudName().GetText() : "";
    const bool cloudOlder = IsCloudCopyOlder(cloudKey, k_GLOBAL_FILE, sources[0].m_bytes, sources[1].m_bytes);
    if (cloudOlder)
        std::swap(sources[0], sources[1]);
    for (Source& source : sources)
    {
        if (source.m_bytes.empty())
            continue;
        std::vector<uint8_t> copy = source.m_bytes;
        KeSaveDataChunkFile file;
        GameSaveDataLoadReport report;
        GameGlobalData data = m_globalData;
        if (!file.RegisterData(copy.data(), uint32_t(copy.size())) || file.GetUnresolved().m_found)
            report.RefuseFile(file);
        else if (data.RestoreChunks(file, &report))
        {
            m_globalData = data;
            if (cloudOlder && std::string(source.m_kind) == "file")
                RewriteCloudCopy(cloudKey, source.m_bytes);
            return;
        }
        Log(std::string("the ") + source.m_kind + " copy of " + k_GLOBAL_FILE + " is not readable" +
            (report.GetLines().empty() ? std::string(": not a chunk file") : ": " + report.GetLines()[0]));
        KeepAside(source.m_kind, k_GLOBAL_FILE, source.m_bytes);
    }
}

GameSaveDataManager::eReadable GameSaveDataManager::TryRestore(const std::vector<uint8_t>& bytes,
                                                               std::unique_ptr<GameSaveData>& outData,
                                                               GameSaveDataLoadReport& outReport) const
{
    outData.reset(new GameSaveData());
    outData->CreateNew();
    // The chunk file relocates in place: work on a copy so the stored bytes
    // stay as read, ready to be kept aside.
    std::vector<uint8_t> copy = bytes;
    KeSaveDataChunkFile file;
    if (!file.RegisterData(copy.data(), uint32_t(copy.size())) || file.GetUnresolved().m_found)
    {
        outReport.RefuseFile(file);
        return READ_NONE;
    }
    if (!outData->GetValidChunks(file))
    {
        outData->RestoreChunks(file, &outReport);
        return READ_NONE;
    }
    const uint32_t full = outData->RestoreChunks(file, &outReport);
    return full && outReport.GetRefusedCount() == 0 ? READ_FULL : READ_PARTIAL;
}

uint32_t GameSaveDataManager::LoadLocalData(uint32_t* valid)
{
    m_log.clear();
    const std::string directory = GetDocumentsPath();
    const std::string fileName = m_saveFileName.GetText() ? m_saveFileName.GetText() : "";
    struct Source
    {
        std::string m_kind;
        std::string m_name;
        std::vector<uint8_t> m_bytes;
    };
    std::vector<Source> sources;
    bool cloudOlder = false;
    if (g_pFileManager)
    {
        Source cloud{"cloud", fileName, {}};
        KeCoreArray<uint8_t> bytes;
        g_pFileManager->GetPlatform().GetCloudData(KeStringT<char>(SaveCloudKey().c_str()), bytes);
        cloud.m_bytes.assign(bytes.GetData(), bytes.GetData() + bytes.GetCount());
        Source file{"file", fileName, {}};
        GameSaveDataFiles_Platform::Read(directory, fileName, file.m_bytes);
        cloudOlder = IsCloudCopyOlder(SaveCloudKey(), fileName, cloud.m_bytes, file.m_bytes);
        if (cloudOlder)
            Log("the cloud copy of " + fileName + " is older than the file: the file stands");
        sources.push_back(cloudOlder ? file : cloud);
        sources.push_back(cloudOlder ? cloud : file);
        Source temp{"temp", fileName + ".temp", {}};
        GameSaveDataFiles_Platform::Read(directory, temp.m_name, temp.m_bytes);
        sources.push_back(temp);
    }

    bool found = false;
    std::unique_ptr<GameSaveData> chosen;
    uint32_t chosenValid = 0;
    std::unique_ptr<GameSaveData> partial;
    for (uint32_t i = 0; i < sources.size() && !chosen; ++i)
    {
        const Source& source = sources[i];
        if (source.m_bytes.empty())
            continue;
        // Reached only while no copy before it was fully readable: the
        // temporary file stands in for a missing, empty or unreadable file.
        found = true;
        std::unique_ptr<GameSaveData> data;
        GameSaveDataLoadReport report;
        const eReadable readable = TryRestore(source.m_bytes, data, report);
        if (readable == READ_FULL)
        {
            chosen = std::move(data);
            chosenValid = 1;
            if (cloudOlder && source.m_kind == "file")
                RewriteCloudCopy(SaveCloudKey(), source.m_bytes);
            break;
        }
        for (const std::string& line : report.GetLines())
            Log(source.m_kind + " copy of " + fileName + ": " + line);
        if (readable == READ_PARTIAL && !partial)
            partial = std::move(data);
        if (source.m_kind != "temp")
            KeepAside(source.m_kind, source.m_name, source.m_bytes);
    }
    if (!chosen && partial)
    {
        chosen = std::move(partial);
        chosenValid = 1;
        Log("loaded in part; the refused chunks keep their defaults");
    }
    if (!chosen)
    {
        chosen.reset(new GameSaveData());
        chosen->CreateNew();
    }
    m_pSaveData = std::move(chosen);
    ++s_uGeneration;
    if (found && valid)
        *valid = chosenValid;
    GameSaveDataGarage& garage = *m_pSaveData->GetGarage();
    garage.m_uCurrentCar = GameSaveDataServices::Get().m_tables.GetUnlockedVehicleHash(garage.m_uCurrentCar);
    return found ? 1u : 0u;
}

void GameSaveDataManager::ResetSaveData()
{
    m_pSaveData.reset(new GameSaveData());
    ++s_uGeneration;
    m_pSaveData->CreateNew();
}

uint32_t GameSaveDataManager::RestoreFromBytes(const std::vector<uint8_t>& bytes, GameSaveDataLoadReport& outReport)
{
    std::unique_ptr<GameSaveData> data;
    const eReadable readable = TryRestore(bytes, data, outReport);
    m_pSaveData = std::move(data);
    ++s_uGeneration;
    return readable;
}

void GameSaveDataManager::BuildLocalBytes(std::vector<uint8_t>& outBytes) const
{
    outBytes.clear();
    if (!m_pSaveData)
        return;
    KeSaveDataChunkBuilder builder;
    m_pSaveData->StoreChunks(builder);
    builder.FixupPointers();
    outBytes.assign(builder.GetData(), builder.GetData() + builder.GetDataSize());
}

void GameSaveDataManager::BuildGlobalBytes(std::vector<uint8_t>& outBytes) const
{
    KeSaveDataChunkBuilder builder;
    m_globalData.StoreChunks(builder);
    builder.FixupPointers();
    outBytes.assign(builder.GetData(), builder.GetData() + builder.GetDataSize());
}

namespace
{
uint32_t WriteBoth(const std::string& directory, const std::string& name, const std::string& cloudKey,
                   const std::vector<uint8_t>& bytes, std::string& outError)
{
    uint32_t ok = 1;
    if (!GameSaveDataFiles_Platform::WriteSafely(directory, name, bytes.data(), uint32_t(bytes.size()), outError))
        ok = 0;
    if (!g_pFileManager->GetPlatform().SetCloudData(KeStringT<char>(cloudKey.c_str()), bytes.data(),
                                                     uint32_t(bytes.size())) ||
        !GameSaveDataFiles_Platform::SyncDirectory(directory + "/cloud"))
    {
        if (ok)
            outError = "cannot write the cloud copy " + cloudKey;
        ok = 0;
    }
    g_pFileManager->GetPlatform().SyncCloudData();
    return ok;
}
}  // namespace

uint32_t GameSaveDataManager::SaveLocalData()
{
    if (!g_pFileManager || !m_pSaveData)
    {
        Log("nothing saved: no file manager or no save data");
        return 0;
    }
    std::vector<uint8_t> bytes;
    BuildLocalBytes(bytes);
    std::string error;
    const std::string name = m_saveFileName.GetText();
    if (!WriteBoth(GetDocumentsPath(), name, SaveCloudKey(), bytes, error))
    {
        Log("save of " + name + " failed: " + error);
        return 0;
    }
    ++m_uSaveCount;
    return 1;
}

uint32_t GameSaveDataManager::SaveGlobalData()
{
    if (!g_pFileManager)
        return 0;
    std::vector<uint8_t> bytes;
    BuildGlobalBytes(bytes);
    std::string error;
    const KeStringT<char> key = GetGlobalDataCloudName();
    if (!WriteBoth(GetDocumentsPath(), k_GLOBAL_FILE, key.GetText() ? key.GetText() : "", bytes, error))
    {
        Log(std::string("save of ") + k_GLOBAL_FILE + " failed: " + error);
        return 0;
    }
    return 1;
}

void GameSaveDataManager::RequestSave()
{
    m_uSaveRequest.exchange(1, std::memory_order_seq_cst);
}

void GameSaveDataManager::OnCloudDataSynced()
{
    m_uCloudChanged.store(1);
}

void GameSaveDataManager::QueueUpdateOurFacebookProfile(const KeSocialUser& user)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    m_queuedUsers[0] = user;
}

void GameSaveDataManager::QueueUpdateOurPlatformProfile(const KeSocialUser& user)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    m_queuedUsers[1] = user;
}

void GameSaveDataManager::QueueRecordChange(std::function<void(GameSaveData&)> change)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    m_recordChanges.push_back(std::move(change));
}

void GameSaveDataManager::Update(float dt)
{
    if (m_uSaveRequest.load() == 1)
    {
        m_uSaveRequest.store(0);
        SaveLocalData();
        SaveGlobalData();
    }
    for (uint32_t slot = 0; slot < 2; ++slot)
    {
        KeSocialUser user;
        {
            std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
            if (m_queuedUsers[slot].m_id.IsEmpty())
                continue;
            user = m_queuedUsers[slot];
            m_queuedUsers[slot].m_id = "";
        }
        if (m_pSaveData)
            m_pSaveData->GetProfiles()->UpdateMyProfileFromSocialUser(user.m_id, user.m_name, user.m_pictureUrl,
                                                                      user.m_idTypeName);
        const uint32_t hash = KeNameHash(user.m_idTypeName.GetText());
        if (hash == ProfileIdType::FACEBOOK.GetHash())
            GameSaveDataServices::Get().RequestFriends("Facebook");
        else if (hash == ProfileIdType::GOOGLE.GetHash())
            GameSaveDataServices::Get().RequestFriends("Google");
        else if (hash == ProfileIdType::IOS.GetHash())
            GameSaveDataServices::Get().RequestFriends("iOS");
    }
    std::vector<std::function<void(GameSaveData&)>> changes;
    {
        std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
        changes.swap(m_recordChanges);
    }
    if (m_pSaveData)
    {
        for (auto& change : changes)
            change(*m_pSaveData);
        m_pSaveData->Update(dt);
    }
    if (m_uCloudChanged.load() == 1)
    {
        LoadGlobalData();
        LoadLocalData(nullptr);
        m_uCloudChanged.store(0);
    }
}
