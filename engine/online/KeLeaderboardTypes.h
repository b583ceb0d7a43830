#pragma once

#include "engine/core/KeStringT.h"

#include <cstdint>
#include <string>
#include <vector>

// Names one score column of the leaderboard table. Type 0: the value is a
// 32-bit float (times); 1: a signed 32-bit integer (packed values); anything
// else is read back as an integer and logged.
struct ScoreId
{
    ScoreId() = default;
    ScoreId(const char* name, uint32_t type) : m_name(name), m_uType(type) {}

    std::string m_name;
    uint32_t m_uType = 0;
};

// One score of one user. The value's four bytes hold a float or an int as the
// id's type says; an empty attachment means none.
struct LeaderboardScore
{
    ScoreId m_id;
    uint32_t m_uValue = 0;
    std::vector<uint8_t> m_attachment;

    float GetFloat() const;
    int32_t GetInt() const { return static_cast<int32_t>(m_uValue); }
    void SetFloat(float value);
};

// One backend row as listeners receive it: the requested scores the row
// holds, in request order (a missing score is absent, never zero).
struct UserLeaderboardData
{
    std::string m_name;
    std::string m_userId;
    std::string m_idType;  // as the caller spelled it, or "none"
    std::vector<LeaderboardScore> m_scores;
};

// A downloaded attachment, valid only during the callback that receives it.
struct LeaderboardAttachment
{
    const uint8_t* m_pData = nullptr;
    uint32_t m_uSize = 0;
    uint32_t m_uCapacity = 0;
};

// Receives the leaderboard service's completions, always on the game thread
// (the thread that drains KeOnlineMainQueue).
class KeLeaderboardListener
{
public:
    virtual void OnLeaderboardSetScoresSuccess(const std::string& idType, const std::string& userId,
                                               const std::vector<ScoreId>& savedScores) = 0;
    virtual void OnLeaderboardSetScoresFailure(const std::string& idType, const std::string& userId) = 0;
    virtual void OnLeaderboardGetScoresSuccess(const std::string& idType, const std::vector<UserLeaderboardData>& rows) = 0;
    virtual void OnLeaderboardGetScoresFailure() = 0;
    virtual void OnLeaderboardGetScoresForLeaderboardSuccess(const std::vector<UserLeaderboardData>& rows) = 0;
    virtual void OnLeaderboardGetScoresForLeaderboardFailure() = 0;
    virtual void OnLeaderboardGetScoreRankingSuccess(const std::string&, const std::string&, const std::string&, int) {}
    virtual void OnLeaderboardGetScoreRankingFailure(const std::string&, const std::string&, const std::string&) {}
    virtual void IsBetterScore(float, float, unsigned int&) {}
    virtual void OnLeaderboardGetAttachmentSuccess(const std::string& idType, const std::string& userId,
                                                   const std::string& scoreName, LeaderboardAttachment& attachment) = 0;
    virtual void OnLeaderboardGetAttachmentFailure(const std::string& idType, const std::string& userId,
                                                   const std::string& scoreName) = 0;

protected:
    ~KeLeaderboardListener() = default;
};
