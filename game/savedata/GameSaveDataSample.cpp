/*
 * Builds repeatable save data by writing through the tree's own objects. Fill sets options, garage
 * and progress, walks the rallies' stages with one running counter that drives times, leaderboard
 * rows and ghosts, and ends with people and history, which depend on the earlier steps. Variation
 * comes from that counter, fixed seeds and the services' tables, while time stamps derive from one
 * clock reading, so a fixed clock gives the same data again. ApplyMarkers is a separate pass that
 * overwrites fields chosen by file version, and FillGlobal touches the graphics settings alone.
 */
#include "game/savedata/GameSaveDataSample.h"

#include "engine/core/KeCoreRandom.h"
#include "engine/online/KeSocialProfilePicture.h"
#include "game/flow/GameParams.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/savedata/GameSaveDataProfilePictures.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataStats.h"

#include "engine/core/KeNameHash.h"

namespace
{
// Fills the frames byte by byte from a linear congruential generator, so equal count and seed give
// equal bytes. Unsigned arithmetic wraps modulo 2^32, which keeps the sequence well defined.
// GhostFrame has to stay trivially copyable, because the loop overwrites its raw bytes.
std::vector<GhostFrame> MakeFrames(uint32_t count, uint32_t seed)
{
    std::vector<GhostFrame> frames(count);
    uint32_t x = seed;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&frames[i]);
        for (uint32_t b = 0; b < sizeof(GhostFrame); ++b)
        {
            // The top byte is used because the low bits of such a generator have short periods;
            // with this odd multiplier and odd increment the lowest bit merely alternates.
            x = x * 1664525u + 1013904223u;
            bytes[b] = uint8_t(x >> 24);
        }
    }
    return frames;
}

// The index wraps round the driver table, so a running counter can be passed as it is: with 10
// drivers, 12 gives the driver at 2. The table must not be empty, or the modulo divides by zero.
ProfileId Driver(uint32_t i)
{
    const auto& drivers = GameSaveDataServices::Get().m_tables.m_aiDrivers;
    return ProfileId(&ProfileIdType::AI_DRIVER, KeStringT<char>(drivers[i % drivers.size()].m_name.c_str()));
}

// A picture of w x h with a gradient and a disc, so a decoded PNG shows
// whether rows, channels and the block order came through.
KeSocialProfilePicture MakePicture(const char* id, const char* type, uint32_t w, uint32_t h, uint32_t tint)
{
    KeSocialProfilePicture picture;
    picture.m_ownerId = id;
    picture.m_ownerIdTypeName = type;
    picture.m_uWidth = w;
    picture.m_uHeight = h;
    // Four bytes a pixel with no padding between rows. Widening to size_t first keeps the product
    // out of 32-bit arithmetic.
    picture.m_pixels.resize(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
    {
        for (uint32_t x = 0; x < w; ++x)
        {
            uint8_t* p = &picture.m_pixels[(size_t(y) * w + x) * 4];
            const int dx = int(x) - int(w / 2), dy = int(y) - int(h / 2);
            // Compares squares to avoid a root: the disc's radius is a third of the width. At
            // width 63 the limit is 3969 / 9 = 441, so pixels less than 21 from the centre are
            // inside.
            const bool disc = uint32_t(dx * dx + dy * dy) * 9 < w * w;
            // Red grows to the right and green downwards, so swapped axes or channels are visible.
            // At width 64 the last column gets 63 * 255 / 64 = 251.
            p[0] = uint8_t(disc ? 240 : x * 255 / (w ? w : 1));
            p[1] = uint8_t(disc ? tint : y * 255 / (h ? h : 1));
            p[2] = uint8_t(disc ? 40 : 255 - tint);
            p[3] = 255;
        }
    }
    return picture;
}

KeSocialUser User(const char* id, const char* name, const char* url, const char* type)
{
    KeSocialUser user;
    user.m_id = id;
    user.m_name = name;
    user.m_pictureUrl = url;
    user.m_idTypeName = type;
    return user;
}

// Sets our own profile, queues three friends and one other person, and calls Update before the
// pictures are handed over. The ids below repeat those of the queued friends, and FillHistory uses
// the first friend's id again, so they have to change together.
void FillPeople(GameSaveData& data)
{
    GameSaveDataProfiles& profiles = *data.GetProfiles();
    profiles.UpdateMyProfile(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("100200300")),
                             KeStringT<char>("Sample Driver"), KeStringT<char>("http://localhost/me.png"), 0);
    profiles.QueueUpdateProfiles(GameSaveDataProfiles::PROFILE_FRIEND,
                                 {User("555001", "Lumi Harjo", "http://localhost/lumi.png", "Facebook"),
                                  User("555002", "Otto Rask", "http://localhost/otto.png", "Facebook"),
                                  User("G:7788", "Pia Norell", "", "iOS")});
    profiles.QueueUpdateProfiles(GameSaveDataProfiles::PROFILE_OTHER,
                                 {User("555900", "Ville Stromberg", "http://localhost/ville.png", "Facebook")});
    profiles.Update();
    GameSaveDataProfilePictures& pictures = profiles.GetPictures();
    const ProfileId lumi(&ProfileIdType::FACEBOOK, KeStringT<char>("555001"));
    const ProfileId otto(&ProfileIdType::FACEBOOK, KeStringT<char>("555002"));
    const ProfileId pia(&ProfileIdType::IOS, KeStringT<char>("G:7788"));
    // The sizes cover a multiple of four, a width and height that are not (63 x 50), and a picture
    // smaller than four pixels each way.
    pictures.ThreadUpdateProfilePictureData(lumi, MakePicture("555001", "Facebook", 64, 64, 60));
    pictures.ThreadUpdateProfilePictureData(otto, MakePicture("555002", "Facebook", 63, 50, 180));
    pictures.ThreadUpdateProfilePictureData(pia, MakePicture("G:7788", "iOS", 2, 2, 120));
    profiles.UpdateProfilePictureUrl(lumi, KeStringT<char>("http://localhost/lumi.png"));
    profiles.UpdateProfilePictureUrl(otto, KeStringT<char>("http://localhost/otto.png"));
}

// Indexes rallies 1 to 3 directly, without the range check of RallyAt, so the tables need at least
// four rallies, and rally 1 at least one stage.
void FillHistory(GameSaveData& data)
{
    const GameSaveDataTables& tables = GameSaveDataServices::Get().m_tables;
    GameSaveDataProgress& progress = *data.GetProgress();
    GameSaveDataMessages& messages = progress.GetMessages();
    const ProfileId lumi(&ProfileIdType::FACEBOOK, KeStringT<char>("555001"));
    messages.AddBeatenMessage(lumi, tables.m_rallies[1].GetShortNameHash(), tables.m_rallies[1].m_stages[0].m_uId);
    messages.AddBeatenMessage(lumi, tables.m_rallies[2].GetShortNameHash(), 0);
    // The first id is also one of the table textures that GameSaveDataServices::MakeDefaultUI
    // registers.
    messages.AddRallyUnlockedMessage(0x2DA9D593u, tables.m_rallies[3].GetNameHash());

    GameSaveDataStats& stats = progress.GetStats();
    // The driving time equals the time on the road plus the time off it, 1700 + 100.5 = 1800.5;
    // change the three together.
    const struct
    {
        GameSaveDataStats::Type m_type;
        float m_fAmount;
    } k_AMOUNTS[] = {
        {GameSaveDataStats::STAT_PLAY_TIME, 3725.9f},   {GameSaveDataStats::STAT_DRIVING_TIME, 1800.5f},
        {GameSaveDataStats::STAT_FUEL_SPENT, 12.0f},    {GameSaveDataStats::STAT_DISTANCE, 165000.0f},
        {GameSaveDataStats::STAT_DRIFT_DISTANCE, 9000.0f}, {GameSaveDataStats::STAT_TURBOS, 42.0f},
        {GameSaveDataStats::STAT_TIME_ON_ROAD, 1700.0f}, {GameSaveDataStats::STAT_TIME_OFF_ROAD, 100.5f},
        {GameSaveDataStats::STAT_DONUTS, 3.0f},         {GameSaveDataStats::STAT_COLLISIONS, 120.0f},
        {GameSaveDataStats::STAT_STARS, 77.0f},         {GameSaveDataStats::STAT_STAGES_PASSED, 3.0f},
        {GameSaveDataStats::STAT_STAGES_FAILED, 1.0f},
    };
    for (const auto& a : k_AMOUNTS)
        stats.IncValue(a.m_type, a.m_fAmount);

    GameSaveDataAchievements& achievements = progress.GetAchievements();
    achievements.CompleteAchievement(1, GameSaveDataAchievements::PRESENT_SILENT);
    achievements.CompleteAchievement(9, GameSaveDataAchievements::PRESENT_SILENT);
    achievements.Update(0.0f);

    GameSaveDataChampionship& championship = *data.GetChampionship();
    KeCoreRandom random;
    // The fixed seed makes whatever StartNew draws repeatable.
    random.init_genrand(2026);
    championship.StartNew(2, &random);
    // Written after StartNew, so its set-up cannot overwrite these fields. The car comes from the
    // garage, so Fill has to choose the current car before calling here.
    championship.m_uStarted = 1;
    championship.m_uCarHash = data.GetGarage()->m_uCurrentCar;
    championship.PostTime(245.5f, 3, 1);
    championship.ProgressChampionship();
    championship.m_damage.CommitEngineTotal(0.25f);
}

// Gives null for an index past the table as well as when the progress has no such rally, so
// callers test one pointer for both.
GameSaveDataRally* RallyAt(GameSaveData& data, uint32_t index)
{
    const auto& rallies = GameSaveDataServices::Get().m_tables.m_rallies;
    return index < rallies.size() ? data.GetProgress()->GetRallyData(rallies[index].GetNameHash()) : nullptr;
}
}  // namespace

void GameSaveDataSample::Fill(GameSaveData& data)
{
    // Read once, so that all stamps below share one instant. The offsets are subtracted from an
    // unsigned value, so a fixed clock has to be larger than the largest of them.
    const uint64_t now = GameSaveDataServices::Get().GetTimeNow();
    GameSaveDataOptions& options = *data.GetOptions();
    options.m_fMusicVolume = 65.0f;
    options.m_fEffectsVolume = 70.0f;
    options.m_fEngineVolume = 60.0f;
    options.m_fButtonSize = 48.0f;
    options.m_uControlScheme = 2;
    options.m_uLanguage = KeNameHash("de");
    options.m_uCamera = 3;
    options.m_fSensitivity = 0.7f;
    options.m_uSwitches[GameSaveDataOptions::OPTION_LAYOUT_SWAP] = 1;
    options.m_uSwitches[GameSaveDataOptions::OPTION_RACING_LINE] = 2;
    options.m_uSwitches[GameSaveDataOptions::OPTION_MAP] = 0;
    options.m_fButtonOpacity = 0.6f;

    const GameSaveDataTables& tables = GameSaveDataServices::Get().m_tables;
    GameSaveDataGarage& garage = *data.GetGarage();
    for (uint32_t c = 0; c < tables.m_cars.size(); ++c)
    {
        const uint32_t car = tables.m_cars[c].GetNameHash();
        // Edits a copy and stores it back through SetSetup. Values depend on the car's index: the
        // second car gets colour 0x204060, parameter 6 at 4.25 and parameter 22 at 8.
        VehicleSetup setup = *garage.AccessSetup(car);
        setup.m_uColour = 0x102030u * (c + 1);
        setup.SetParamF32(6, 3.25f + float(c));
        setup.m_uParams[22] = 7 + c;
        garage.SetSetup(setup, car);
        garage.UpdateCarDistance(car, 1200.0f * float(c + 1));
    }
    garage.m_uCurrentCar = tables.m_cars.back().GetNameHash();

    GameSaveDataProgress& progress = *data.GetProgress();
    progress.m_uLastRally = 2;
    progress.m_uLastStage = 1;
    progress.SetLastDifficulty(2);
    progress.m_uLastGameType = 3;
    progress.m_uFlags = 0x84u | 0x20000u | 0x100000u;
    progress.m_lastUploadTimes[ProfileIdType::FACEBOOK.GetHash()] = now - 3600;
    progress.m_lastDownloadTimes[ProfileIdType::PLATFORM->GetHash()] = now - 60;
    progress.SetForceReUploadScores(ProfileIdType::FACEBOOK, 1);
    progress.m_fuel.m_uLastRefillTime = now - 100;

    // Times and coins across the rallies, AI rows beside ours, ghosts.
    const float times[] = {98.5f, 121.25f, 64.0f, 233.75f, 0.0f, 185.5f, 77.125f};
    // Counts stages across all rallies and is not reset per rally, so stages at the same place in
    // two rallies still get different data.
    uint32_t t = 0;
    for (uint32_t r = 0; r < tables.m_rallies.size(); ++r)
    {
        GameSaveDataRally* rally = RallyAt(data, r);
        if (!rally)
            continue;
        for (uint32_t s = 0; s < rally->GetStageCount(); ++s, ++t)
        {
            GameSaveDataStage& stage = *rally->GetStage(s);
            stage.m_uPlayCount = 3 + t;
            // Sample times sit above the stage's bound of possible times, or a
            // load would rightly clear them.
            const float bound = GameSaveDataStage::GetTimeValidityBound(stage.GetDef());
            // Cycles through seven times. The fifth is 0, so stages 4, 11, 18 and so on stay
            // without a time or ghost of ours.
            float time = times[t % (sizeof(times) / sizeof(times[0]))];
            // With a bound of 100, stage 0 moves from 98.5 to 100 + 15 + 0 = 115. A time of 0 is
            // left alone, as it means not driven.
            if (time > 0.0f && time < bound)
                time = bound + 15.0f + float(t);
            // A stage without our time still gets rows, based 200 above its bound, or at 200 when
            // the bound is not positive.
            const float rowBase = time > 0.0f ? time : (bound > 0.0f ? bound : 0.0f) + 200.0f;
            if (time > 0.0f)
                stage.PostTime(time, t % 4, 1 + t % 5, t % 3);
            for (uint32_t d = 0; d < 2; ++d)
            {
                // Friends lie 3.5 and 7 behind the base, carrying 1 and 2 coins. They are drivers
                // t and t + 1 while the world rows use t + 2 and t + 3, so with four or more
                // drivers no one is in both boards.
                stage.m_friends.UpdateEntry(Driver(t + d), GameParams::TimeAddCoins(rowBase + 3.5f * float(d + 1), d + 1),
                                            now - 1000 * d, 1, d);
                stage.m_world.UpdateEntry(Driver(t + d + 2), GameParams::TimeAddCoins(rowBase + 1.25f * float(d), 3),
                                          0, 0, 2);
            }
            stage.m_uWorldTime = now - 500 * t;
            if (time > 0.0f && stage.GetDef().GetGhostAllowed())
            {
                // The whole time comes first, then the quarter, half and three-quarter marks: 64
                // gives 64, 16, 32, 48.
                const float split[4] = {time, time * 0.25f, time * 0.5f, time * 0.75f};
                // Even stages get the long ghost and odd ones the 3-frame one, each seeded with t.
                // The car index runs from 0 to 2, so three cars are needed.
                stage.StoreOurGhostIfBetter(MakeFrames(t % 2 ? 3 : 2400, t), tables.m_cars[t % 3].GetNameHash(),
                                            split, *garage.AccessSetup(tables.m_cars[t % 3].GetNameHash()));
            }
            // One stage also holds a downloaded ghost. Its owner, driver 1, is the first friend
            // row of this same stage.
            if (t == 1)
            {
                GameSaveDataGhost downloaded;
                const float split[4] = {110.0f, 30.0f, 60.0f, 90.0f};
                downloaded.StoreData(MakeFrames(3, 99), tables.m_cars[0].GetNameHash(), split,
                                     tables.m_cars[0].m_defaultSetup);
                downloaded.m_uUploaded = 1;
                stage.SetDownloadedGhost(Driver(1), downloaded);
            }
        }
        // The totals derive from the stage records, so this has to follow the stage loop.
        rally->UpdateLeaderboard();
    }
    // Our 612.5 is slower than both the championship row and the world row. ApplyMarkers writes to
    // this same rally.
    if (GameSaveDataRally* rally = RallyAt(data, 1))
    {
        rally->PostChampionshipResult(612.5f, 1, 2);
        rally->m_championship.UpdateEntry(Driver(0), 600.25f, now - 10, 0, 1);
        rally->m_worldRanking.UpdateEntry(Driver(2), 590.0f, 0, 0, 0);
        rally->m_uWorldRankingTime = now - 7200;
    }
    // The history names a friend from FillPeople and reads the garage's current car, so both calls
    // stay at the end and in this order.
    FillPeople(data);
    FillHistory(data);
}

void GameSaveDataSample::FillGlobal(GameGlobalData& data)
{
    data.m_gfx.m_uConfigured = 1;
    data.m_gfx.m_uConfirmed = 1;
    data.m_gfx.m_fResolutionScale = 0.75f;
    // A larger level count would leave the added levels at 0; a smaller one would not compile.
    const uint32_t levels[GameGlobalDataGFX::k_LEVEL_COUNT] = {2, 1, 0, 1, 3, 2};
    for (uint32_t i = 0; i < GameGlobalDataGFX::k_LEVEL_COUNT; ++i)
        data.m_gfx.m_uLevels[i] = levels[i];
}

// Each test names the first version that holds the fields in its block, so older files collect
// more markers. Version 24 gets the blocks for 25, 26, 27 and 30, and version 30 or later gets
// none. A missing rally or stage skips its markers without failing. A new versioned field needs
// its own block here.
void GameSaveDataSample::ApplyMarkers(GameSaveData& data, uint16_t version)
{
    GameSaveDataOptions& options = *data.GetOptions();
    GameSaveDataRally* championship = RallyAt(data, 1);
    GameSaveDataRally* first = RallyAt(data, 0);
    GameSaveDataStage* stage = first && first->GetStageCount() ? first->GetStage(0) : nullptr;
    if (version < 13)
    {
        data.GetProgress()->m_uLastGameType = 2;
        if (championship)
        {
            championship->m_uBestChampionshipPosition = 1;
            championship->m_fBestChampionshipTime = 321.5f;
        }
    }
    // 0 is the state in which our result still waits for upload.
    if (version < 15 && championship)
        championship->m_uploaded[ProfileIdType::FACEBOOK.GetHash()] = 0;
    if (version < 16 && championship)
        championship->m_championship.UpdateEntry(Driver(1), 333.0f, 0, 0, 0);
    if (version < 18)
    {
        options.m_uSwitches[GameSaveDataOptions::OPTION_RACING_LINE] = 2;
        options.m_uSwitches[GameSaveDataOptions::OPTION_ASSIST] = 1;
    }
    if (version < 22)
    {
        options.m_uSwitches[GameSaveDataOptions::OPTION_MAP] = 0;
        options.m_uSwitches[GameSaveDataOptions::OPTION_NAV_ICONS] = 0;
    }
    if (version < 23)
        options.m_fSensitivity = 0.9f;
    if (version < 24 && stage)
        stage->m_uCarIndex = 7;
    // On a tree from Fill this adds a row instead of changing one, given at least four drivers:
    // stage 0 has drivers 0 and 1 as friends.
    if (version < 25 && stage)
        stage->m_friends.UpdateEntry(Driver(3), 150.0f, 0, 1, 9);
    if (version < 26 && championship)
    {
        championship->m_uWorldRankingTime = 12345;
        // Same driver as the world row Fill writes, but with 444 in place of 590.
        championship->m_worldRanking.UpdateEntry(Driver(2), 444.0f, 0, 0, 0);
    }
    if (version < 27 && championship)
        championship->m_uChampionshipCar = 5;
    if (version < 30)
        options.m_fButtonOpacity = 0.25f;
}
