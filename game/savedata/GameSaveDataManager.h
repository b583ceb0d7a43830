#pragma once

#include "engine/core/KeStringT.h"
#include "engine/online/KeSocialUser.h"
#include "engine/resource/KeFileManagerCloudListener.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveDataChunkReader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class GameSaveData;

// The one owner of what the game keeps between runs: the player's save-data
// tree ("savedata.kr" and its cloud copy) and the device's graphics settings
// ("globaldata.dat" and its cloud copy keyed by the device model). Chooses the
// save file at start, loads both, writes both once per requested save, hands
// queued records from other threads to the tree, and reloads after an outside
// cloud change. Singleton g_pGameSaveDataManager; Open and Close under
// ms_safeMutex on the game thread.
//
// Stored bytes are never lost to a bad copy: a copy that is not a readable
// save (no main chunk, wrong tag, version outside 12 to 30, a refused chunk) is
// moved aside as "<name>.unreadable" (numbered when taken) with the reason
// logged, and the next copy in precedence (cloud, file, ".temp") is tried, so
// the last good copy loads; such a file is never chosen as the save file.
// Writes that fail are logged and reported by the save functions, never
// counted as saved.
//
// Threads: RequestSave, QueueRecordChange and the two profile queues may be
// called from any thread (the queues under ms_safeMutex); OnCloudDataSynced
// from the platform's thread; everything else on the game thread. Lock order,
// where locks nest: ms_safeMutex, then the profiles mutex, then the picture
// mutex g_picMutex (GameSaveDataProfilePictures::GetMutex), then the render
// task queue's lock or the UI's mutex; the stage ghost mutex and the messages
// mutex are taken after ms_safeMutex and hold no other save-data lock.
class GameSaveDataManager final : public KeFileManagerCloudListener
{
public:
    static void Open();
    // For tools that only look: loads as Open does but never moves, writes or
    // rewrites a file (an unreadable copy is reported and left in place).
    static void OpenReadOnly();
    static void Close();

    // "savedata." + the application's short id.
    void GetSaveFileName(KeStringT<char>& outName) const;
    // The largest readable save file of the documents folder (extension = the
    // short id in any case), the first in sorted order among equal sizes;
    // "savedata.kr" when none qualifies.
    void GetLatestUsedSaveFile(KeStringT<char>& outName);
    KeStringT<char> GetGlobalDataCloudName() const;

    void LoadGlobalData();
    // Rebuilds the save-data tree from the first readable copy; 1 when stored
    // bytes were found, 0 when the game starts from new data. valid (when
    // given and bytes were found) gets 1 when the loaded copy had a readable
    // main chunk.
    uint32_t LoadLocalData(uint32_t* valid);
    // 1 once the file and the cloud copy are both written; 0 otherwise (logged).
    uint32_t SaveLocalData();
    uint32_t SaveGlobalData();
    // Any thread: the next Update saves; any number of requests make one save.
    void RequestSave();
    // 1 while a requested save waits for the next Update to write it.
    uint32_t GetSaveRequested() const { return m_uSaveRequest.load(); }
    // The per-frame work on the game thread.
    void Update(float dt);
    void OnCloudDataSynced() override;
    void QueueUpdateOurFacebookProfile(const KeSocialUser& user);
    void QueueUpdateOurPlatformProfile(const KeSocialUser& user);
    // Any thread: a change to the records (stage, rally, leaderboard) that the
    // next Update applies on the game thread, in the order queued.
    void QueueRecordChange(std::function<void(GameSaveData&)> change);

    // Replaces the tree with new data (what a first start has), nothing saved yet.
    void ResetSaveData();
    // Restores a tree from bytes as a load would, without touching any file.
    // READ_FULL, READ_PARTIAL or READ_NONE; the report names what was refused.
    uint32_t RestoreFromBytes(const std::vector<uint8_t>& bytes, GameSaveDataLoadReport& outReport);

    GameGlobalData& GetGlobalData() { return m_globalData; }
    GameSaveData* GetSaveData() const { return m_pSaveData.get(); }
    const KeStringT<char>& GetSaveFileNameInUse() const { return m_saveFileName; }
    // The chunk file of the current tree, built as SaveLocalData would write it.
    void BuildLocalBytes(std::vector<uint8_t>& outBytes) const;
    void BuildGlobalBytes(std::vector<uint8_t>& outBytes) const;
    // What the last load refused or moved aside, one line each.
    const std::vector<std::string>& GetLog() const { return m_log; }
    uint32_t GetSaveCount() const { return m_uSaveCount; }

    static std::recursive_mutex ms_safeMutex;

private:
    explicit GameSaveDataManager(uint32_t readOnly);
    ~GameSaveDataManager();

public:
    enum eReadable : uint32_t
    {
        READ_NONE = 0,     // not a save at all: nothing taken
        READ_PARTIAL = 1,  // a main chunk, but a chunk below it was refused
        READ_FULL = 2,
    };

private:
    // A fresh tree restored from bytes; how much of it was readable.
    eReadable TryRestore(const std::vector<uint8_t>& bytes, std::unique_ptr<GameSaveData>& outData,
                         GameSaveDataLoadReport& outReport) const;
    std::string GetDocumentsPath() const;
    void Log(const std::string& line);
    void KeepAside(const std::string& source, const std::string& name, const std::vector<uint8_t>& bytes);
    // True when both copies exist, differ, and the cloud copy was written before
    // the file (a save whose cloud write failed or was cut short).
    bool IsCloudCopyOlder(const std::string& cloudKey, const std::string& fileName,
                          const std::vector<uint8_t>& cloudBytes, const std::vector<uint8_t>& fileBytes) const;
    // Brings the cloud copy level with the file that stood against it.
    void RewriteCloudCopy(const std::string& cloudKey, const std::vector<uint8_t>& bytes);

    GameGlobalData m_globalData;
    std::unique_ptr<GameSaveData> m_pSaveData;
    KeStringT<char> m_saveFileName;
    std::atomic<uint32_t> m_uSaveRequest;
    KeSocialUser m_queuedUsers[2];
    std::atomic<uint32_t> m_uCloudChanged;
    std::vector<std::function<void(GameSaveData&)>> m_recordChanges;
    std::vector<std::string> m_log;
    uint32_t m_uSaveCount;
    uint32_t m_uReadOnly;
};

extern GameSaveDataManager* g_pGameSaveDataManager;
