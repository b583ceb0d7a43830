/*
 * Keeps the inbox as a vector with the newest message at the front and hands out ids from a
 * running counter. The Add functions share one helper that stamps and inserts a record, then fill
 * in two values whose meaning depends on the message type. Filling the list resolves those values
 * against the profiles and rally data reached through the save root, so a message whose friend or
 * rally cannot be found gives empty text and no row. The chunk functions write and read the
 * counter and the records, and restoring parses into a local vector that is swapped in at the end.
 */
#include "game/savedata/GameSaveDataMessages.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataServices.h"

#include <algorithm>
#include <utility>

// The counter starts at 0, so the welcome message takes id 0 and the next message added takes id
// 1. A successful RestoreChunks replaces both the welcome message and the counter.
GameSaveDataMessages::GameSaveDataMessages(GameSaveData& root) : m_uNextId(0), m_pRoot(&root)
{
    AddInfoMessage(k_WELCOME_PICTURE, k_WELCOME_TEXT);
}

// The caller must hold m_mutex until it has filled in the values: the returned reference points
// into m_messages and goes stale as soon as another insert or erase moves the elements. The id
// needs a type, because m_pType is dereferenced.
GameSaveDataMessages::Message& GameSaveDataMessages::InternalGetNewMessage(eType type, const ProfileId& id)
{
    Message message;
    message.m_uTime = GameSaveDataServices::Get().GetTimeNow();
    message.m_uType = type;
    message.m_uId = m_uNextId++;
    message.m_uRead = 0;
    message.m_uIdTypeHash = id.m_pType->GetHash();
    message.m_id = id.m_id;
    // Inserting at the front keeps the newest-first order the list shows, at the price of moving
    // the messages already there.
    m_messages.insert(m_messages.begin(), message);
    return m_messages.front();
}

void GameSaveDataMessages::AddInfoMessage(uint32_t picture, uint32_t text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Message& message = InternalGetNewMessage(TYPE_INFO, ProfileId::ZERO);
    message.m_uValueA = text;
    message.m_uValueB = picture;
}

void GameSaveDataMessages::AddRallyUnlockedMessage(uint32_t picture, uint32_t rallyNameHash)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Message& message = InternalGetNewMessage(TYPE_RALLY_UNLOCKED, ProfileId::ZERO);
    message.m_uValueA = rallyNameHash;
    message.m_uValueB = picture;
}

void GameSaveDataMessages::AddBeatenMessage(const ProfileId& friendId, uint32_t rallyShortNameHash, uint32_t stageId)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Message& message = InternalGetNewMessage(TYPE_BEATEN, friendId);
    message.m_uValueA = rallyShortNameHash;
    message.m_uValueB = stageId;
}

uint32_t GameSaveDataMessages::GetNumUnreadMessages() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return uint32_t(std::count_if(m_messages.begin(), m_messages.end(), [](const Message& m) { return !m.m_uRead; }));
}

void GameSaveDataMessages::RemoveByID(uint32_t id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = std::find_if(m_messages.begin(), m_messages.end(), [id](const Message& m) { return m.m_uId == id; });
    if (it != m_messages.end())
        m_messages.erase(it);
}

void GameSaveDataMessages::OpenMessageDialog()
{
    PopulateMessageDialog(GameSaveDataServices::Get().ShowMessages());
}

namespace
{
void Widen(const char* text, KeStringT<unsigned short>& out)
{
    KeStringtoKeString16(text ? text : "", out);
}
}  // namespace

// Takes no lock itself; PopulateMessageDialog calls it with m_mutex held. When the text comes back
// empty, outPicture may hold something that is no picture, such as the stage id of a beaten
// message.
KeStringT<unsigned short> GameSaveDataMessages::BuildText(const Message& message, uint32_t& outPicture) const
{
    const GameSaveDataServices& services = GameSaveDataServices::Get();
    GameSaveDataProgress& progress = *m_pRoot->GetProgress();
    KeStringT<unsigned short> text;
    outPicture = message.m_uValueB;
    switch (message.m_uType)
    {
    case TYPE_BEATEN:
    {
        GameSaveDataRally* rally = progress.GetRallyDataFromShortNameHash(message.m_uValueA);
        const Profile* profile = m_pRoot->GetProfiles()->GetProfile(
            ProfileId(ProfileIdType::GetIdType(message.m_uIdTypeHash), message.m_id));
        if (!rally || !profile)
            return text;
        // For a beaten message m_uValueB is a stage id, so the value set before the switch is
        // replaced by the friend's picture.
        outPicture = profile->m_uPictureId;
        KeStringT<unsigned short> friendName, rallyName;
        Widen(profile->m_name.GetText(), friendName);
        Widen(rally->GetDef().m_name.c_str(), rallyName);
        if (message.m_uValueB != 0)
        {
            const GameSaveDataStage* stage = rally->GetStageData(message.m_uValueB);
            const KeStringT<unsigned short> format = services.GetString(k_FORMAT_STAGE);
            // The format comes from the string table and Sprintf relies on it to match the
            // arguments. A text that does not take three strings drops the row instead of being
            // printed.
            if (!stage || !GameSaveDataServices::FormatTakes(format, "sss"))
                return text;
            KeStringT<unsigned short> stageName;
            Widen(stage->GetDef().m_name.c_str(), stageName);
            text.Sprintf(format.GetText(), friendName.GetText(), stageName.GetText(), rallyName.GetText());
            return text;
        }
        const KeStringT<unsigned short> format = services.GetString(k_FORMAT_RALLY);
        if (GameSaveDataServices::FormatTakes(format, "ss"))
            text.Sprintf(format.GetText(), friendName.GetText(), rallyName.GetText());
        return text;
    }
    case TYPE_INFO:
        return services.GetString(message.m_uValueA);
    case TYPE_RALLY_UNLOCKED:
    {
        // This lookup goes by the rally's name hash, while the beaten case uses the short-name
        // hash.
        const GameSaveDataRally* rally = progress.GetRallyData(message.m_uValueA);
        if (!rally)
            return text;
        const SaveDataRallyDef& def = rally->GetDef();
        // A cross id wins over a skill id: a rally with both gets k_FORMAT_CROSS, and one with
        // neither gets k_FORMAT_UNLOCKED.
        const uint32_t id = !def.m_crossId.empty() ? k_FORMAT_CROSS : !def.m_skillId.empty() ? k_FORMAT_SKILL
                                                                                            : k_FORMAT_UNLOCKED;
        const KeStringT<unsigned short> format = services.GetString(id);
        if (!GameSaveDataServices::FormatTakes(format, "s"))
            return text;
        KeStringT<unsigned short> rallyName;
        Widen(def.m_name.c_str(), rallyName);
        text.Sprintf(format.GetText(), rallyName.GetText());
        return text;
    }
    default:
        return text;
    }
}

void GameSaveDataMessages::PopulateMessageDialog(GameSaveDataMessageList* list)
{
    if (!list)
        return;
    list->Clear();
    // Held over the whole loop, so that an Add on another thread cannot shift the vector during
    // the iteration.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (Message& message : m_messages)
    {
        uint32_t picture = 0;
        const KeStringT<unsigned short> text = BuildText(message, picture);
        if (!text.IsEmpty())
            list->AddItem(message.m_uId, picture, text, message.m_uTime);
        // Set even when the message got no row. Otherwise a message that no longer resolves would
        // keep GetNumUnreadMessages above zero with nothing for the player to see.
        message.m_uRead = 1;
    }
}

std::vector<GameSaveDataMessages::Message> GameSaveDataMessages::GetMessages() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_messages;
}

uint32_t GameSaveDataMessages::GetNextId() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_uNextId;
}

// Writes a 16-byte head (next id, count, record pointer), then the records, then the id texts.
// With two welcome-style messages the records start at 16 and 64. RestoreChunks reads by these
// offsets, so the two must change together.
void GameSaveDataMessages::StoreChunks(KeSaveDataChunkBuilder& builder) const
{
    builder.BeginChunk(k_TYPE_ID, k_TYPE_ID);
    // The count, the records and the id labels must describe the same state of the inbox, so one
    // lock covers them.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    builder.AddCpu4(m_uNextId);
    builder.AddCpu4(uint32_t(m_messages.size()));
    if (m_messages.empty())
        builder.AddCpuNullPointer();
    else
        builder.PointerTo("records");
    if (!m_messages.empty())
        builder.MarkCpu("records");
    for (uint32_t i = 0; i < m_messages.size(); ++i)
    {
        const Message& m = m_messages[i];
        builder.AlignCpu(8);
        builder.AddCpu8(m.m_uTime);
        // The text itself follows after the records. The label is made from the index, and the
        // second loop must mark the same labels for the same messages.
        if (m.m_id.IsEmpty())
            builder.AddCpuNullPointer();
        else
            builder.PointerTo("id%u", i);
        builder.AddCpu4(m.m_uType);
        builder.AddCpu4(m.m_uId);
        builder.AddCpu4(m.m_uRead);
        builder.AddCpu4(0);
        builder.AddCpu4(m.m_uIdTypeHash);
        builder.AddCpu4(0);
        // Types 0 to 3 make a record of 48 bytes, while an unknown type ends after 40.
        // RestoreChunks chooses its step by the same rule.
        if (m.m_uType <= TYPE_INFO || m.m_uType == TYPE_RALLY_UNLOCKED)
        {
            builder.AddCpu4(m.m_uValueA);
            builder.AddCpu4(m.m_uValueB);
        }
        else if (m.m_uType == TYPE_RESERVED)
        {
            builder.AddCpu4(m.m_uValueA);
            builder.AddCpu4(0);
        }
    }
    for (uint32_t i = 0; i < m_messages.size(); ++i)
    {
        const KeStringT<char>& id = m_messages[i].m_id;
        if (id.IsEmpty())
            continue;
        builder.MarkCpu("id%u", i);
        builder.AddCpuRawBytes(id.GetText(), id.GetLength());
        builder.AddCpu1(0);
    }
    builder.EndChunk();
}

bool GameSaveDataMessages::RestoreChunks(uint16_t, GameSaveDataChunk& chunk)
{
    if (!chunk.Require(16))
        return false;
    const uint32_t nextId = chunk.U32(0);
    const uint32_t count = chunk.U32(4);
    uint32_t at = 0;
    bool isNull = true;
    // Each record is at least 40 bytes, so a count the chunk cannot hold is
    // refused before anything is allocated for it.
    if (!chunk.Pointer(8, uint64_t(count) * 40, at, isNull))
        return false;
    // A null pointer fits an empty inbox alone, which is when StoreChunks writes one.
    if (isNull && count)
    {
        chunk.Refuse("message records missing");
        return false;
    }
    std::vector<Message> stored;
    stored.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Follows the writer's alignment to 8: an offset of 40 stays 40, and 44 becomes 48.
        at = (at + 7u) & ~7u;
        Message m;
        m.m_uTime = chunk.U64(at);
        chunk.Text(at + 8, m.m_id);
        m.m_uType = chunk.U32(at + 16);
        m.m_uId = chunk.U32(at + 20);
        m.m_uRead = chunk.U32(at + 24);
        m.m_uIdTypeHash = chunk.U32(at + 32);
        // StoreChunks writes a null pointer for an empty id, so such a message comes back with the
        // id "0".
        if (m.m_id.IsEmpty())
            m.m_id = "0";
        uint32_t step = 40;
        if (m.m_uType <= TYPE_RALLY_UNLOCKED)
        {
            m.m_uValueA = chunk.U32(at + 40);
            m.m_uValueB = chunk.U32(at + 44);
            step = 48;
        }
        else if (m.m_uType == TYPE_RESERVED)
        {
            m.m_uValueA = chunk.U32(at + 40);
            step = 48;
        }
        // The reads of a record are checked together here. Returning leaves the inbox as it was,
        // since the records so far are in a local vector.
        if (chunk.Failed())
            return false;
        stored.push_back(std::move(m));
        at += step;
    }
    // Locked just for the exchange. The lock is declared after the vector and so is released
    // first, and the old messages are freed once the mutex is open again.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_messages.swap(stored);
    m_uNextId = nextId;
    return true;
}
