#include "game/savedata/GameSaveDataLeaderboard.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "game/flow/GameParams.h"
#include "game/savedata/EncodedScore.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataProfiles.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace
{
const EncodedScorePart k_STAGE_PARTS[2] = {{3, 7}, {5, 31}};
const EncodedScorePart k_CHAMP_PARTS[2] = {{6, 63}, {5, 31}};

// Rows without a time sort after every timed row.
const float k_NO_TIME_KEY = 3.4028235e37f;

float KeyOf(float time)
{
    return time == 0.0f ? k_NO_TIME_KEY : time;
}

// Rows name the same few players over and over (the AI drivers and we are on
// every stage's boards), and a save restores a few hundred rows: a row's id is
// a view of one shared copy of its text rather than a buffer of its own. The
// copies are never freed, so views stay good for the life of the process; past
// k_MAX_SHARED_IDS different texts (a long run of made-up ids) rows own their
// text as before. Any change to a view, or a copy of it, makes an owned text.
class SharedIds
{
public:
    static constexpr size_t k_MAX_SHARED_IDS = 4096;

    // Makes out the same text as id; false (out unchanged) when it is not shared.
    static bool AssignView(KeStringT<char>& out, const KeStringT<char>& id)
    {
        if (id.GetLength() == 0 || id.GetData() == nullptr)
            return false;
        const std::string_view text(id.GetData(), id.GetLength());
        // A profile's id keeps its hash once worked out, so this is mostly a lookup.
        const unsigned int hash = id.GetHash();
        // A load makes a row for every board a player is on, so each thread keeps
        // the copies it found last: a copy never changes or goes away, so one
        // remembered needs no lock, only its text compared.
        thread_local Recent t_recent[k_RECENT_COUNT] = {};
        Recent& recent = t_recent[hash % k_RECENT_COUNT];
        const std::string* shared = recent.m_hash == hash && recent.m_pText && *recent.m_pText == text
                                        ? recent.m_pText
                                        : Find(hash, text);
        if (!shared)
            return false;
        recent = Recent{hash, shared};
        out.IntDeleteAll();
        out.m_pData = const_cast<char*>(shared->c_str());
        out.m_uLength = unsigned(shared->size());
        out.m_uCapacity = 0;
        out.m_uHash = hash;
        return true;
    }

private:
    static constexpr unsigned k_RECENT_COUNT = 64;
    struct Recent
    {
        unsigned int m_hash;
        const std::string* m_pText;
    };

    // The shared copy of text, made when there is none yet; null when the
    // table is full or the text cannot be one (a zero byte inside).
    static const std::string* Find(unsigned int hash, std::string_view text)
    {
        static SharedIds* const s_pIds = new SharedIds();  // reachable, never destroyed
        const std::string* shared = nullptr;
        {
            std::lock_guard<std::mutex> lock(s_pIds->m_mutex);
            const auto range = s_pIds->m_texts.equal_range(hash);
            for (auto it = range.first; it != range.second && !shared; ++it)
                shared = it->second == text ? &it->second : nullptr;
            if (!shared)
            {
                if (s_pIds->m_texts.size() >= k_MAX_SHARED_IDS || text.find('\0') != std::string_view::npos)
                    return nullptr;
                shared = &s_pIds->m_texts.emplace(hash, std::string(text))->second;
            }
        }
        return shared;
    }

    std::mutex m_mutex;
    // Name hash to text; a node never moves, so neither does its text.
    std::unordered_multimap<unsigned int, std::string> m_texts;
};
}  // namespace

const EncodedScore EncodedScores::k_STAGE_DATA_SCORE(k_STAGE_PARTS);
const EncodedScore EncodedScores::k_CHAMP_DATA_SCORE(k_CHAMP_PARTS);

bool GameSaveDataLeaderboard::IsLocal(const Profile& profile) const
{
    return &profile == &m_pProfiles->GetMyProfile();
}

bool GameSaveDataLeaderboard::Matches(const Entry& entry, const ProfileId& id)
{
    return entry.m_id == id.m_id && (id.m_id.IsEmpty() || entry.m_uIdTypeHash == id.m_pType->GetHash());
}

uint32_t GameSaveDataLeaderboard::FindFirstMatch(const ProfileId& id) const
{
    uint32_t i = 0;
    while (i < m_entries.size() && !Matches(m_entries[i], id))
        ++i;
    return i;
}

void GameSaveDataLeaderboard::RemoveFirstMatch(const ProfileId& id)
{
    const uint32_t i = FindFirstMatch(id);
    if (i < m_entries.size())
        m_entries.erase(m_entries.begin() + i);
}

void GameSaveDataLeaderboard::RemoveLocalRows(const Profile& profile)
{
    // The order of Profile::GetProfileIds, without copying the ids.
    const ProfileId& facebook = profile.GetProfileId(ProfileIdType::FACEBOOK);
    if (facebook.IsSet())
        RemoveFirstMatch(facebook);
    const ProfileId& ios = profile.GetProfileId(ProfileIdType::IOS);
    if (ios.IsSet())
        RemoveFirstMatch(ios);
    RemoveFirstMatch(ProfileId::ZERO);
}

namespace
{
bool SameText(const KeStringT<char>& a, const KeStringT<char>& b)
{
    if (!a.GetData() || !b.GetData())
        return a.GetData() == b.GetData();
    return a.GetLength() == b.GetLength() && std::memcmp(a.GetData(), b.GetData(), a.GetLength()) == 0;
}

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}
}  // namespace

bool GameSaveDataLeaderboard::IsInPlace(uint32_t index, const Entry& entry) const
{
    const Entry& row = m_entries[index];
    if (!SameText(row.m_id, entry.m_id) || row.m_uUpdateTime != entry.m_uUpdateTime ||
        !SameBits(row.m_fTime, entry.m_fTime) || row.m_uCoins != entry.m_uCoins ||
        !SameBits(row.m_fPackedTime, entry.m_fPackedTime) || row.m_uFlag != entry.m_uFlag ||
        row.m_uIdTypeHash != entry.m_uIdTypeHash || row.m_uCarIndex != entry.m_uCarIndex ||
        !SameBits(row.m_fKey, entry.m_fKey))
        return false;
    // Insert would walk the rows left after the removal and stop at the first
    // whose key is not below the entry's: that must be position index.
    for (uint32_t i = 0; i < index; ++i)
    {
        if (!(m_entries[i].m_fKey < entry.m_fKey))
            return false;
    }
    return index + 1 == m_entries.size() || !(m_entries[index + 1].m_fKey < entry.m_fKey);
}

void GameSaveDataLeaderboard::Insert(Entry&& entry)
{
    // Boards are filled a row at a time (a new record's own row, the rally
    // totals): room for sixteen at once, then doubling, instead of a block
    // for one, two, four and eight rows on the way.
    if (m_entries.capacity() == 0)
        m_entries.reserve(16);
    auto it = m_entries.begin();
    while (it != m_entries.end() && it->m_fKey < entry.m_fKey)
        ++it;
    m_entries.insert(it, std::move(entry));
}

bool GameSaveDataLeaderboard::MakeEntry(uint32_t idTypeHash, const Profile& profile, float packedTime,
                                        uint64_t updateTime, uint32_t flag, uint32_t carIndex, Entry& outEntry) const
{
    // One lookup for HasIdType and GetProfileId: a load makes a row per stored row.
    const auto found = profile.m_ids.find(idTypeHash);
    if (found == profile.m_ids.end())
        return false;
    const ProfileId& id = IsLocal(profile) ? ProfileId::ZERO : found->second;
    if (!SharedIds::AssignView(outEntry.m_id, id.m_id))
        outEntry.m_id = id.m_id;
    outEntry.m_uIdTypeHash = id.m_pType->GetHash();
    SetValues(packedTime, updateTime, flag, carIndex, outEntry);
    return true;
}

void GameSaveDataLeaderboard::SetValues(float packedTime, uint64_t updateTime, uint32_t flag, uint32_t carIndex,
                                        Entry& outEntry)
{
    outEntry.m_uUpdateTime = updateTime;
    outEntry.m_fTime = GameParams::TimeGetActualTime(packedTime);
    outEntry.m_uCoins = GameParams::TimeGetCoins(packedTime);
    outEntry.m_fPackedTime = packedTime;
    outEntry.m_uFlag = flag;
    outEntry.m_uCarIndex = carIndex;
    outEntry.m_fKey = KeyOf(outEntry.m_fTime);
}

void GameSaveDataLeaderboard::UpdateEntry(uint32_t idTypeHash, const Profile& profile, float packedTime,
                                          uint64_t updateTime, uint32_t flag, uint32_t carIndex)
{
    Entry entry;
    if (!MakeEntry(idTypeHash, profile, packedTime, updateTime, flag, carIndex, entry))
        return;
    const bool local = IsLocal(profile);
    const uint32_t index = FindFirstMatch(local ? ProfileId::ZERO : profile.GetProfileId(idTypeHash));
    // Rebuilding totals and loads sets many rows to what they already hold;
    // then nothing moves and no row need be removed and made again.
    if (!local && index < m_entries.size() && IsInPlace(index, entry))
        return;
    if (index < m_entries.size())
        m_entries.erase(m_entries.begin() + index);
    if (local)
        RemoveLocalRows(profile);
    Insert(std::move(entry));
}

void GameSaveDataLeaderboard::UpdateEntry(const ProfileId& id, float packedTime, uint64_t updateTime, uint32_t flag,
                                          uint32_t carIndex)
{
    const Profile* profile = m_pProfiles->GetProfile(id);
    if (profile)
        UpdateEntry(id.m_pType->GetHash(), *profile, packedTime, updateTime, flag, carIndex);
}

ProfileId GameSaveDataLeaderboard::GetRowId(uint32_t i) const
{
    const Entry& row = m_entries[i];
    const ProfileIdType* type = ProfileIdType::GetIdType(row.m_uIdTypeHash);
    if (row.m_id.GetCapacity() != 0 || row.m_id.GetData() == nullptr)
        return ProfileId(type, row.m_id);
    // Rows own their text or view a shared copy (MakeEntry): the copies are
    // never freed, so the view outlives the row.
    KeStringT<char> view;
    view.m_pData = row.m_id.m_pData;
    view.m_uLength = row.m_id.GetLength();
    view.m_uHash = row.m_id.m_uHash;
    return ProfileId(type, std::move(view));
}

const GameSaveDataLeaderboard::Entry* GameSaveDataLeaderboard::GetEntry(const ProfileId& id, uint32_t* outRank) const
{
    const uint32_t typeHash = id.m_pType->GetHash();
    for (uint32_t i = 0; i < m_entries.size(); ++i)
    {
        const Entry& e = m_entries[i];
        if (ProfileIdType::GetIdType(e.m_uIdTypeHash)->GetHash() == typeHash && e.m_id == id.m_id)
        {
            if (outRank)
                *outRank = i;
            return &e;
        }
    }
    if (outRank)
        *outRank = uint32_t(m_entries.size());
    return nullptr;
}

bool GameSaveDataLeaderboard::GetHasNewData(uint64_t now) const
{
    for (const Entry& e : m_entries)
    {
        const ProfileId id(ProfileIdType::GetIdType(e.m_uIdTypeHash), e.m_id);
        const Profile* profile = m_pProfiles->GetProfile(id);
        if (profile && IsLocal(*profile))
            continue;
        if (now <= e.m_uUpdateTime + 86400u)
            return true;
    }
    return false;
}

void GameSaveDataLeaderboard::StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t name) const
{
    builder.BeginChunk(k_TYPE_ID, name);
    builder.PointerTo("rows");
    builder.AddCpu4(uint32_t(m_entries.size()));
    builder.AddCpu4(0);
    builder.MarkCpu("rows");
    for (uint32_t i = 0; i < m_entries.size(); ++i)
    {
        const Entry& e = m_entries[i];
        builder.PointerTo("id%u", i);
        builder.AddCpu8(e.m_uUpdateTime);
        uint32_t bits;
        std::memcpy(&bits, &e.m_fPackedTime, 4);
        builder.AddCpu4(bits);
        builder.AddCpu4(e.m_uFlag);
        builder.AddCpu4(e.m_uIdTypeHash);
        builder.AddCpu4(e.m_uCarIndex);
    }
    for (uint32_t i = 0; i < m_entries.size(); ++i)
    {
        builder.MarkCpu("id%u", i);
        const KeStringT<char>& id = m_entries[i].m_id;
        if (id.GetLength())
            builder.AddCpuRawBytes(id.GetText(), id.GetLength());
        builder.AddCpu1(0);
    }
    builder.EndChunk();
}

bool GameSaveDataLeaderboard::RestoreChunk(uint16_t version, GameSaveDataChunk& chunk, float minValidTime)
{
    if (!chunk.Require(16))
        return false;
    const uint32_t count = chunk.U32(8);
    uint32_t rows = 0;
    bool isNull = true;
    if (!chunk.Pointer(0, uint64_t(count) * k_ROW_SIZE, rows, isNull))
        return false;
    if (isNull && count)
    {
        chunk.Refuse("rows missing");
        return false;
    }
    // What UpdateEntry would make of each row, in saved order; the rows change
    // only once every row has read cleanly, so a refused chunk changes nothing.
    // The ids are looked up through views of the file's text; each row then
    // takes its profile's id.
    std::vector<Entry> made;
    // The profile of each made row. A board holds a handful of rows, so the
    // list is mostly on the stack rather than one more allocation per board.
    const Profile* ownersInline[32];
    std::vector<const Profile*> ownersHeap;
    if (count > 32)
        ownersHeap.resize(count);
    const Profile** const owners = count > 32 ? ownersHeap.data() : ownersInline;
    size_t ownerCount = 0;
    made.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t at = rows + i * k_ROW_SIZE;
        KeStringT<char> text;
        if (!chunk.TextView(at, text))
            return false;
        const ProfileIdType* type = ProfileIdType::GetIdType(chunk.U32(at + 24));
        const ProfileId id(type, std::move(text));
        GameSaveDataProfiles::RowId* rowId = nullptr;
        const Profile* profile = m_pProfiles->GetRowOwner(id, rowId);
        if (!profile || (rowId && rowId->m_eState == GameSaveDataProfiles::RowId::NO_ROW))
            continue;
        const uint32_t car = version >= 25 ? chunk.U32(at + 28) : 0u;
        float packed = chunk.F32(at + 16);
        uint64_t update = chunk.U64(at + 8);
        uint32_t flag = chunk.U32(at + 20);
        if (!GameParams::GetIsPackedTimeReadable(packed))
            packed = 0.0f;
        if (minValidTime > 0.0f && GameParams::TimeGetActualTime(packed) < minValidTime)
        {
            packed = 0.0f;
            update = 0;
            flag = 0;
        }
        made.emplace_back();
        Entry& entry = made.back();
        if (rowId && rowId->m_eState == GameSaveDataProfiles::RowId::SHARED)
        {
            // The id MakeEntry gave this owner's first row: the same view of
            // the same shared text.
            entry.m_id.m_pData = const_cast<char*>(rowId->m_pText);
            entry.m_id.m_uLength = rowId->m_uLength;
            entry.m_id.m_uHash = rowId->m_uHash;
            entry.m_uIdTypeHash = rowId->m_uTypeHash;
            SetValues(packed, update, flag, car, entry);
        }
        else if (!MakeEntry(type->GetHash(), *profile, packed, update, flag, car, entry))
        {
            if (rowId)
                rowId->m_eState = GameSaveDataProfiles::RowId::NO_ROW;
            made.pop_back();
            continue;
        }
        else if (rowId && entry.m_id.GetCapacity() == 0 && entry.m_id.GetData())
        {
            // Only a shared text is remembered; an owned copy (the shared
            // table full) is made again for each row.
            *rowId = GameSaveDataProfiles::RowId{GameSaveDataProfiles::RowId::SHARED, entry.m_id.GetLength(),
                                                 entry.m_id.m_uHash, entry.m_uIdTypeHash, entry.m_id.GetData()};
        }
        owners[ownerCount++] = profile;
    }
    if (chunk.Failed())
        return false;
    // A board as this writer saves it (in key order, one row per player) comes
    // back in the same order. Rows are added last to first, each in front of
    // equal keys, so then nothing is removed and every row lands in front:
    // the saved order is the result, taken without the row-by-row inserts.
    bool inOrder = true;
    for (size_t i = 1; i < made.size() && inOrder; ++i)
        inOrder = !(made[i].m_fKey < made[i - 1].m_fKey);
    // Whether adding row i would take away row j (RemoveFirstMatch of the
    // row's own id and, for the local player, of each of its ids and "0").
    const auto replaces = [&made, owners, this](size_t i, size_t j) {
        const Entry& later = made[j];
        if (later.m_id == made[i].m_id && (made[i].m_id.IsEmpty() || later.m_uIdTypeHash == made[i].m_uIdTypeHash))
            return true;
        if (!IsLocal(*owners[i]))
            return false;
        if (Matches(later, ProfileId::ZERO))
            return true;
        for (const auto& own : owners[i]->m_ids)
        {
            if (Matches(later, own.second))
                return true;
        }
        return false;
    };
    for (size_t i = 0; i < made.size() && inOrder; ++i)
    {
        // Row i is added after every row below it: none of those may be one
        // it would replace.
        for (size_t j = i + 1; j < made.size() && inOrder; ++j)
            inOrder = !replaces(i, j);
    }
    if (inOrder)
    {
        m_entries.swap(made);
        return true;
    }
    // Last to first: each row goes in front of rows with an equal key, so this
    // order keeps the saved order of equal times instead of reversing it on
    // every load (which made two saves of one tree differ).
    m_entries.clear();
    m_entries.reserve(count);
    for (size_t i = made.size(); i-- > 0;)
    {
        RemoveFirstMatch(ProfileId(ProfileIdType::GetIdType(made[i].m_uIdTypeHash), made[i].m_id));
        if (IsLocal(*owners[i]))
            RemoveLocalRows(*owners[i]);
        Insert(std::move(made[i]));
    }
    return true;
}
