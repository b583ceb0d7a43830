#pragma once

#include "engine/core/KeStringT.h"
#include "engine/online/KeLeaderboardManager.h"
#include "engine/online/KeLeaderboardTypes.h"
#include "engine/online/KeSocialManager.h"

#include <string>
#include <vector>

// The developer front end's two test benches for the online services: a
// social test that calls one social-network operation at a time, and a
// leaderboard test that drives the leaderboard service with a fixed set of
// test users and scores. The developer picks a mode on the menu, presses the
// test's button (Run...Test) and reads the outcome on the same menu line
// (GetModeText: the mode's name and its result text), which the listener
// callbacks below write when the service answers.
//
// The result texts belong to the program and keep their last value between
// visits of the front end; the test data and its three walking indexes are
// rebuilt with each bench. The bench is a listener of both services while it
// is attached (the front end attaches it while it is the running state) and
// never after it is destroyed.
//
// Game thread: the buttons, and the services' answers (they arrive through the
// game thread's online queue). None of the modes asks the leaderboard service
// whether it is idle first: a test may overlap another on purpose.
class DebugOnlineTests : public KeSocialListener, public KeLeaderboardListener
{
public:
    static constexpr unsigned int k_SOCIAL_MODE_COUNT = 8;
    static constexpr unsigned int k_LEADERBOARD_MODE_COUNT = 5;
    static constexpr unsigned int k_SCORE_COUNT = 200;
    static constexpr unsigned int k_SCORES_ASKED = 10;

    static const char* const k_FacebookTestModeNames[k_SOCIAL_MODE_COUNT];
    static const char* const k_LeaderboardTestModeNames[k_LEADERBOARD_MODE_COUNT];
    static KeStringT<char> facebookTestResultStrings[k_SOCIAL_MODE_COUNT];
    static KeStringT<char> leaderboardTestResultStrings[k_LEADERBOARD_MODE_COUNT];
    // What a share post of the social test carries besides the fixed test texts.
    struct ShareDetails
    {
        KeStringT<char> m_title;     // the application's name
        KeStringT<char> m_link;      // the product's web page
        KeStringT<char> m_imageUrl;  // its icon picture
    };

    DebugOnlineTests();
    ~DebugOnlineTests();
    DebugOnlineTests(const DebugOnlineTests&) = delete;
    DebugOnlineTests& operator=(const DebugOnlineTests&) = delete;

    // Joins (or leaves) the listener lists of whichever of the two services is
    // open; each is joined at most once.
    void Attach();
    void Detach();
    unsigned int IsAttached() const { return m_uAttached; }

    // The test users and their scores, the walking indexes back to 0.
    void InitLeaderboardTestData();
    void SetShareDetails(const ShareDetails& details) { m_share = details; }

    // The button actions; a mode out of range does nothing. Each first sets
    // the mode's text back to "None". A closed service is not called.
    void RunSocialTest(unsigned int mode);
    void RunLeaderboardTest(unsigned int mode);

    // "%s - %s": the mode's name and its result text; empty for a mode out of range.
    static void GetSocialModeText(unsigned int mode, KeStringT<char>& out);
    static void GetLeaderboardModeText(unsigned int mode, KeStringT<char>& out);
    // Every result text back to "None" (a new program; tests).
    static void ResetResults();

    // ---- The test data, as the modes send it (tests) -----------------------------
    const std::vector<ScoreId>& GetScoreIds() const { return m_scoreIds; }
    const std::vector<std::string>& GetUserIdTypes() const { return m_userIdTypes; }
    const std::vector<std::string>& GetUserIds() const { return m_userIds; }
    const std::vector<UserLeaderboardData>& GetUsers() const { return m_users; }

    // ---- Social listener ----------------------------------------------------------
    void OnSessionCloseSuccess(const KeStringT<char>& idType) override;
    void OnSessionOpenSuccess(const KeStringT<char>& idType) override;
    void OnSessionOpenFailure(const KeStringT<char>& idType, const KeStringT<char>& reason) override;
    void OnRequestFriendsSuccess(const std::vector<KeSocialUser>& friends) override;
    void OnRequestFriendsFailure(const KeStringT<char>& reason) override;
    void OnRequestUserSuccess(const KeSocialUser& user) override;
    void OnRequestUserFailure(const KeStringT<char>& reason) override;
    void OnSessionRequestProfilePictureSuccess(const KeSocialProfilePicture& picture) override;
    void OnSessionRequestProfilePictureFailure(const KeStringT<char>& id, const KeStringT<char>& idType,
                                               const KeStringT<char>& reason) override;

    // ---- Leaderboard listener -----------------------------------------------------
    void OnLeaderboardSetScoresSuccess(const std::string& idType, const std::string& userId,
                                       const std::vector<ScoreId>& savedScores) override;
    void OnLeaderboardSetScoresFailure(const std::string& idType, const std::string& userId) override;
    void OnLeaderboardGetScoresSuccess(const std::string& idType, const std::vector<UserLeaderboardData>& rows) override;
    void OnLeaderboardGetScoresFailure() override;
    void OnLeaderboardGetScoresForLeaderboardSuccess(const std::vector<UserLeaderboardData>& rows) override;
    void OnLeaderboardGetScoresForLeaderboardFailure() override;
    // Shows the attachment's first five bytes; a shorter one shows the bytes it has.
    void OnLeaderboardGetAttachmentSuccess(const std::string& idType, const std::string& userId,
                                           const std::string& scoreName, LeaderboardAttachment& attachment) override;
    void OnLeaderboardGetAttachmentFailure(const std::string& idType, const std::string& userId,
                                           const std::string& scoreName) override;

private:
    // index + 1, or 0 when that is not below count.
    static unsigned int Advance(unsigned int index, size_t count);

    std::vector<ScoreId> m_scoreIds;
    std::vector<std::string> m_userIdTypes;
    std::vector<std::string> m_userIds;
    std::vector<UserLeaderboardData> m_users;
    unsigned int m_leaderboardDataGetIndex;
    unsigned int m_leaderboardScoreIdIndex;
    unsigned int m_leaderboardDataSetIndex;
    ShareDetails m_share;
    // The services joined, so that a service opened or closed in between is
    // never left with the bench in its list.
    KeSocialManager* m_pSocial;
    KeLeaderboardManager* m_pLeaderboard;
    unsigned int m_uAttached;
};
