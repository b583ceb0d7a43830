// Merging a queue of reported friends (what the online services' callbacks
// hand over) against inserting the same friends straight into the list: the
// cost of the queue, its duplicate check and the picture request over the
// list insertion both share.
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataServices.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Every id is distinct, so no friend repeats another: steps of 7919 from 100000 give 100000,
// 107919, 115838 and, for 1000 friends, 8011081 as the last.
std::vector<KeSocialUser> Friends(uint32_t count)
{
    std::vector<KeSocialUser> users(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const std::string id = std::to_string(100000 + i * 7919);
        users[i].m_id = id.c_str();
        users[i].m_name = ("Friend " + id).c_str();
        users[i].m_pictureUrl = ("http://localhost/" + id + ".png").c_str();
        users[i].m_idTypeName = "Facebook";
    }
    return users;
}

// Times the queueing and the Update that merges it as one figure, on a fresh profile store each
// iteration, so each pass inserts into an empty list instead of updating friends already there.
void BM_GameSaveDataProfiles_MergeQueue(benchmark::State& state)
{
    const std::vector<KeSocialUser> users = Friends(uint32_t(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<GameSaveDataProfiles> profiles(new GameSaveDataProfiles());
        // The request list belongs to the services singleton and outlives each profile store, so
        // it is emptied here; otherwise requests from earlier iterations would still be in it.
        GameSaveDataServices::Get().m_pictureRequests.clear();
        state.ResumeTiming();
        profiles->QueueUpdateProfiles(GameSaveDataProfiles::PROFILE_FRIEND, users);
        profiles->Update();
        benchmark::DoNotOptimize(profiles->GetListCount(GameSaveDataProfiles::PROFILE_FRIEND));
        state.PauseTiming();
        // Destroyed by hand while the timer is paused; left to the end of the scope, the teardown
        // would be timed.
        profiles.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Same friends, fresh store and untimed teardown as the merge run, so the two differ only in how
// the friends reach the list.
void BM_GameSaveDataProfiles_InsertStraight(benchmark::State& state)
{
    const std::vector<KeSocialUser> users = Friends(uint32_t(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<GameSaveDataProfiles> profiles(new GameSaveDataProfiles());
        state.ResumeTiming();
        for (const KeSocialUser& user : users)
            profiles->CreateOrUpdateProfileFromSocialUser(GameSaveDataProfiles::PROFILE_FRIEND, user);
        benchmark::DoNotOptimize(profiles->GetListCount(GameSaveDataProfiles::PROFILE_FRIEND));
        state.PauseTiming();
        profiles.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
}  // namespace

BENCHMARK(BM_GameSaveDataProfiles_MergeQueue)->Arg(1000);
BENCHMARK(BM_GameSaveDataProfiles_InsertStraight)->Arg(1000);
