#pragma once

#include "engine/core/KeStringT.h"

#include <cstdint>
#include <mutex>
#include <vector>

class GameSaveData;
class GameSaveDataChunk;
class GameSaveDataMessageList;
class KeSaveDataChunkBuilder;
class ProfileId;

// The player's inbox: short notices (a friend beat our result, information
// with a picture, a rally was unlocked), each with an id, a time stamp and a
// read flag. Row texts are not stored: they are built from the UI's format
// strings and the current names every time the list is filled. Owned by the
// progress, which writes its chunk.
//
// Every operation takes the messages mutex: the online services add beaten
// messages from their callback thread while the front end lists, counts and
// removes on the game thread. Lock order: the messages mutex before the UI's.
class GameSaveDataMessages
{
public:
    static constexpr uint32_t k_TYPE_ID = 0xA69444AEu;  // "MessagesChunk", also its name
    static constexpr uint32_t k_RECORD_SIZE = 48;
    static constexpr uint32_t k_WELCOME_PICTURE = 0x9709E163u;
    static constexpr uint32_t k_WELCOME_TEXT = 0x131511B1u;
    static constexpr uint32_t k_FORMAT_STAGE = 0x185B8B7Fu;        // friend, stage, rally
    static constexpr uint32_t k_FORMAT_RALLY = 0x9E3614A3u;        // friend, rally
    static constexpr uint32_t k_FORMAT_CROSS = 0x13E45541u;        // rally
    static constexpr uint32_t k_FORMAT_SKILL = 0x7F370383u;        // rally
    static constexpr uint32_t k_FORMAT_UNLOCKED = 0xA1DC8D50u;     // rally

    enum eType : uint32_t
    {
        TYPE_BEATEN = 0,
        TYPE_INFO = 1,
        TYPE_RALLY_UNLOCKED = 2,
        TYPE_RESERVED = 3,  // known to the file format only
    };

    struct Message
    {
        uint64_t m_uTime = 0;  // seconds since 1970
        uint32_t m_uType = TYPE_INFO;
        uint32_t m_uId = 0;
        uint32_t m_uRead = 0;
        uint32_t m_uIdTypeHash = 0;
        KeStringT<char> m_id;
        uint32_t m_uValueA = 0;  // beaten: rally short-name hash; info: text id; unlocked: rally name hash
        uint32_t m_uValueB = 0;  // beaten: stage id (0: the rally); info and unlocked: picture id
    };

    // One unread welcome message.
    explicit GameSaveDataMessages(GameSaveData& root);

    void AddInfoMessage(uint32_t picture, uint32_t text);
    void AddRallyUnlockedMessage(uint32_t picture, uint32_t rallyNameHash);
    void AddBeatenMessage(const ProfileId& friendId, uint32_t rallyShortNameHash, uint32_t stageId);
    uint32_t GetNumUnreadMessages() const;
    // Removes the first message with the id; other ids change nothing.
    void RemoveByID(uint32_t id);
    // Shows the modal screen's message list and fills it.
    void OpenMessageDialog();
    // One row per message that still resolves, newest first; every message is
    // marked read. A null list does nothing.
    void PopulateMessageDialog(GameSaveDataMessageList* list);

    void StoreChunks(KeSaveDataChunkBuilder& builder) const;
    // Replaces the inbox with the chunk's messages; false (inbox unchanged)
    // when the chunk is refused.
    bool RestoreChunks(uint16_t version, GameSaveDataChunk& chunk);

    // Copies under the mutex (tools and tests).
    std::vector<Message> GetMessages() const;
    uint32_t GetNextId() const;
    // The row text of a message as the list would show it (empty: no row).
    KeStringT<unsigned short> BuildText(const Message& message, uint32_t& outPicture) const;

private:
    Message& InternalGetNewMessage(eType type, const ProfileId& id);

    mutable std::recursive_mutex m_mutex;
    std::vector<Message> m_messages;  // newest first
    uint32_t m_uNextId;
    GameSaveData* m_pRoot;
};
