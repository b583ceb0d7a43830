/*
 * Runs single operations on the social and leaderboard services and keeps one line of result text
 * for each. A Run call sets the mode's text to "None", then calls the service if it is open; a few
 * modes write their answer at once, while others are answered through the listener callbacks,
 * which arrive only while the bench is attached. The Get...ModeText functions join a mode's name
 * to its current text. The texts are static and shared by all benches, while the test users,
 * scores and walking indexes belong to each bench and are built by its constructor.
 */
#include "game/debug/DebugOnlineTests.h"

#include <cstdio>

// Indexed by mode, so the order must match eSocialMode; the result texts use the same index.
const char* const DebugOnlineTests::k_FacebookTestModeNames[k_SOCIAL_MODE_COUNT] = {
    "Login",
    "IsLoggedIn",
    "RequestUser",
    "Request Friends",
    "HasPublishPermissions",
    "RequestPublishPermissions",
    "SharePost",
    "Logout",
};

// Same order as eLeaderboardMode.
const char* const DebugOnlineTests::k_LeaderboardTestModeNames[k_LEADERBOARD_MODE_COUNT] = {
    "Get Scores For User Ids",
    "Get Scores For Leaderboard",
    "Set Scores For User Id",
    "Get Score Attachment For User Id",
    "Set All Test Scores",
};

// The constructor does not touch these texts, so a new bench shows the results of the one before
// it until ResetResults or a new run.
KeStringT<char> DebugOnlineTests::facebookTestResultStrings[k_SOCIAL_MODE_COUNT] = {
    "None", "None", "None", "None", "None", "None", "None", "None",
};

KeStringT<char> DebugOnlineTests::leaderboardTestResultStrings[k_LEADERBOARD_MODE_COUNT] = {
    "None", "None", "None", "None", "None",
};

namespace
{
// The callbacks use these values to find the line they write, so a changed number must move in the
// name table as well.
enum eSocialMode : unsigned int
{
    SOCIAL_LOGIN = 0,
    SOCIAL_IS_LOGGED_IN = 1,
    SOCIAL_REQUEST_USER = 2,
    SOCIAL_REQUEST_FRIENDS = 3,
    SOCIAL_HAS_PUBLISH = 4,
    SOCIAL_REQUEST_PUBLISH = 5,
    SOCIAL_SHARE_POST = 6,
    SOCIAL_LOGOUT = 7,
};

enum eLeaderboardMode : unsigned int
{
    LEADERBOARD_GET_USER_SCORES = 0,
    LEADERBOARD_GET_LEADERBOARD = 1,
    LEADERBOARD_SET_USER_SCORES = 2,
    LEADERBOARD_GET_ATTACHMENT = 3,
    LEADERBOARD_SET_ALL = 4,
};

// Each id type is combined with each user id, which gives 3 x 4 = 12 test users.
const char* const k_ID_TYPES[] = {"Facebook", "Google", "iOS"};
const char* const k_USER_IDS[] = {"T12", "T34", "T56", "T78"};
// Runs parallel to k_USER_IDS: "T12" is "Tester 1". An id added there needs a name here.
const char* const k_USER_NAMES[] = {"Tester 1", "Tester 2", "Tester 3", "Tester 4"};
// Both value tables must keep four entries, because the walks in InitLeaderboardTestData wrap at
// 4.
const int32_t k_INT_VALUES[] = {0, -1, 999999, 1024};
const float k_FLOAT_VALUES[] = {1.0f, 0.0f, 12345.6789f, 123.456f};
const char k_SHARE_USER_ID[] = "1234";
const char k_SHARE_DESCRIPTION[] = "A test post from the developer front end.";

const char* TrueFalse(bool value)
{
    return value ? "True" : "False";
}
} // namespace

DebugOnlineTests::DebugOnlineTests()
    : m_leaderboardDataGetIndex(0), m_leaderboardScoreIdIndex(0), m_leaderboardDataSetIndex(0), m_pSocial(nullptr),
      m_pLeaderboard(nullptr), m_uAttached(0)
{
    InitLeaderboardTestData();
}

DebugOnlineTests::~DebugOnlineTests()
{
    // Leaves the listener lists, so that no open service keeps a pointer to a destroyed bench.
    Detach();
}

void DebugOnlineTests::Attach()
{
    if (m_uAttached)
        return;
    m_pSocial = g_pKeSocialManager;
    m_pLeaderboard = g_pKeLeaderboardManager;
    if (m_pSocial)
        m_pSocial->AddListener(this);
    if (m_pLeaderboard)
        m_pLeaderboard->AddListener(this);
    // Set even when neither service was open. A service that opens later is joined by the next
    // Attach that follows a Detach.
    m_uAttached = 1;
}

void DebugOnlineTests::Detach()
{
    if (!m_uAttached)
        return;
    // A service closed since (and perhaps opened again) holds no list with us in it.
    if (m_pSocial && m_pSocial == g_pKeSocialManager)
        m_pSocial->RemoveListener(this);
    if (m_pLeaderboard && m_pLeaderboard == g_pKeLeaderboardManager)
        m_pLeaderboard->RemoveListener(this);
    // With the pointers and the flag cleared, a second Detach does nothing, so the destructor may
    // follow an explicit one.
    m_pSocial = nullptr;
    m_pLeaderboard = nullptr;
    m_uAttached = 0;
}

void DebugOnlineTests::InitLeaderboardTestData()
{
    m_leaderboardDataGetIndex = 0;
    m_leaderboardScoreIdIndex = 0;
    m_leaderboardDataSetIndex = 0;

    // The lists are cleared or assigned afresh, so calling this again rebuilds the data instead of
    // adding to it.
    m_scoreIds.clear();
    char name[16];
    for (unsigned int i = 0; i < k_SCORE_COUNT; ++i)
    {
        std::snprintf(name, sizeof(name), "test%u", i);
        // Even numbers get type 1 and odd numbers type 0, so "test0" holds an integer and "test1"
        // a float. The longest name, "test199", fits the buffer with its terminator.
        m_scoreIds.emplace_back(name, (i & 1u) ? 0u : 1u);
    }
    m_userIdTypes.assign(std::begin(k_ID_TYPES), std::end(k_ID_TYPES));
    m_userIds.assign(std::begin(k_USER_IDS), std::end(k_USER_IDS));

    // The two value walks run on from score to score across every user.
    unsigned int nextInt = 0;
    // Each user takes 100 integers and 100 floats, both multiples of 4, so both walks are back at
    // 0 for the next user and all users get the same values: test0 is 0, test1 is 1.0, test2 is
    // -1, test3 is 0.0.
    unsigned int nextFloat = 0;
    m_users.clear();
    // Type is the outer loop, so users 0 to 3 share the first id type, 4 to 7 the second and 8 to
    // 11 the third.
    for (const std::string& idType : m_userIdTypes)
    {
        for (size_t u = 0; u < m_userIds.size(); ++u)
        {
            UserLeaderboardData user;
            user.m_name = k_USER_NAMES[u];
            user.m_userId = m_userIds[u];
            user.m_idType = idType;
            for (const ScoreId& id : m_scoreIds)
            {
                LeaderboardScore score;
                score.m_id = id;
                if (id.m_uType == 1)
                {
                    // The score stores raw unsigned bits, so -1 goes in as 0xFFFFFFFF.
                    score.m_uValue = static_cast<uint32_t>(k_INT_VALUES[nextInt]);
                    nextInt = (nextInt + 1) % 4;
                }
                else
                {
                    score.SetFloat(k_FLOAT_VALUES[nextFloat]);
                    nextFloat = (nextFloat + 1) % 4;
                }
                user.m_scores.push_back(score);
            }
            m_users.push_back(user);
        }
    }
}

unsigned int DebugOnlineTests::Advance(unsigned int index, size_t count)
{
    // With 12 users, 10 gives 11 and 11 gives 0. A count of 0 also gives 0.
    return index + 1u < count ? index + 1u : 0u;
}

void DebugOnlineTests::RunSocialTest(unsigned int mode)
{
    if (mode >= k_SOCIAL_MODE_COUNT)
        return;
    // Reset before the service is called, so an answer that comes during the call is not
    // overwritten. With the service closed the line stays at "None".
    facebookTestResultStrings[mode] = "None";
    KeSocialManager* social = g_pKeSocialManager;
    if (!social)
        return;
    switch (mode)
    {
    case SOCIAL_LOGIN:
        social->Login();
        break;
    case SOCIAL_IS_LOGGED_IN:
        // Answered at once by the return value, as is SOCIAL_HAS_PUBLISH; no callback is involved.
        facebookTestResultStrings[mode] = TrueFalse(social->IsLoggedIn());
        break;
    case SOCIAL_REQUEST_USER:
        social->RequestUser();
        break;
    case SOCIAL_REQUEST_FRIENDS:
        social->RequestFriends();
        break;
    case SOCIAL_HAS_PUBLISH:
        facebookTestResultStrings[mode] = TrueFalse(social->HasPublishPermissions());
        break;
    case SOCIAL_REQUEST_PUBLISH:
        // No callback below writes the line for this mode or for SOCIAL_SHARE_POST, so both keep
        // "None" after the call.
        social->RequestPublishPermissions();
        break;
    case SOCIAL_SHARE_POST:
    {
        // The title, link and picture come from SetShareDetails, so that must be called before
        // this mode if the post is to carry them.
        KeSocialFeed feed;
        feed.m_applicationId = social->GetParams().m_applicationId;
        feed.m_userId = k_SHARE_USER_ID;
        feed.m_link = m_share.m_link;
        feed.m_title = m_share.m_title;
        feed.m_description = k_SHARE_DESCRIPTION;
        feed.m_imageUrl = m_share.m_imageUrl;
        feed.m_uFlag = 1;
        social->PostFeed(feed);
        break;
    }
    case SOCIAL_LOGOUT:
        social->Logout();
        break;
    default:
        break;
    }
}

void DebugOnlineTests::RunLeaderboardTest(unsigned int mode)
{
    if (mode >= k_LEADERBOARD_MODE_COUNT)
        return;
    leaderboardTestResultStrings[mode] = "None";
    KeLeaderboardManager* leaderboard = g_pKeLeaderboardManager;
    // The indexes are used unchecked below, so empty lists must stop here.
    if (!leaderboard || m_users.empty() || m_scoreIds.empty())
        return;
    const UserLeaderboardData& getUser = m_users[m_leaderboardDataGetIndex];
    switch (mode)
    {
    case LEADERBOARD_GET_USER_SCORES:
        // Asks for all four user ids and all 200 scores under one id type. As users are grouped by
        // type, four presses in a row from index 0 use the same type before it changes.
        leaderboard->GetLeaderboardScores(getUser.m_idType, m_userIds, m_scoreIds);
        m_leaderboardDataGetIndex = Advance(m_leaderboardDataGetIndex, m_users.size());
        break;
    case LEADERBOARD_GET_LEADERBOARD:
        // Every user holds the score ids in the same order, so the score index alone decides which
        // leaderboard is asked for. The user index still moves on, which also shifts the other two
        // get modes.
        leaderboard->GetScoresForLeaderboard(m_userIdTypes, getUser.m_scores[m_leaderboardScoreIdIndex].m_id,
                                             k_SCORES_ASKED, 0);
        m_leaderboardDataGetIndex = Advance(m_leaderboardDataGetIndex, m_users.size());
        m_leaderboardScoreIdIndex = Advance(m_leaderboardScoreIdIndex, m_scoreIds.size());
        break;
    case LEADERBOARD_SET_USER_SCORES:
    {
        // Setting has an index of its own, so the get modes do not disturb which user is sent
        // next.
        const UserLeaderboardData& setUser = m_users[m_leaderboardDataSetIndex];
        leaderboard->SetLeaderboardScores(setUser.m_name, setUser.m_idType, setUser.m_userId, setUser.m_scores);
        m_leaderboardDataSetIndex = Advance(m_leaderboardDataSetIndex, m_users.size());
        break;
    }
    case LEADERBOARD_GET_ATTACHMENT:
        // User and score step together: user 0 with test0, then user 1 with test1. With 12 users
        // and 200 scores, the pairs repeat after 600 steps if no other mode moves the user index.
        leaderboard->GetLeaderboardAttachment(getUser.m_idType, getUser.m_userId,
                                              getUser.m_scores[m_leaderboardScoreIdIndex].m_id);
        m_leaderboardDataGetIndex = Advance(m_leaderboardDataGetIndex, m_users.size());
        m_leaderboardScoreIdIndex = Advance(m_leaderboardScoreIdIndex, m_scoreIds.size());
        break;
    case LEADERBOARD_SET_ALL:
        // One call per user, 12 in all. The set callbacks write to the line of
        // LEADERBOARD_SET_USER_SCORES, whichever mode sent the scores.
        for (const UserLeaderboardData& user : m_users)
            leaderboard->SetLeaderboardScores(user.m_name, user.m_idType, user.m_userId, user.m_scores);
        // The next single set starts again from the first user.
        m_leaderboardDataSetIndex = 0;
        break;
    default:
        break;
    }
}

void DebugOnlineTests::GetSocialModeText(unsigned int mode, KeStringT<char>& out)
{
    // Cleared first, so a bad mode leaves no old text behind. A fresh mode 0 reads "Login - None".
    out.IntDeleteAll();
    if (mode < k_SOCIAL_MODE_COUNT)
        out.Sprintf("%s - %s", k_FacebookTestModeNames[mode], facebookTestResultStrings[mode].GetText());
}

void DebugOnlineTests::GetLeaderboardModeText(unsigned int mode, KeStringT<char>& out)
{
    out.IntDeleteAll();
    if (mode < k_LEADERBOARD_MODE_COUNT)
        out.Sprintf("%s - %s", k_LeaderboardTestModeNames[mode], leaderboardTestResultStrings[mode].GetText());
}

void DebugOnlineTests::ResetResults()
{
    for (KeStringT<char>& text : facebookTestResultStrings)
        text = "None";
    for (KeStringT<char>& text : leaderboardTestResultStrings)
        text = "None";
}

void DebugOnlineTests::OnSessionCloseSuccess(const KeStringT<char>&)
{
    facebookTestResultStrings[SOCIAL_LOGOUT] = "Log out success";
}

void DebugOnlineTests::OnSessionOpenSuccess(const KeStringT<char>&)
{
    // The session callbacks do not check who asked, so a login or logout started elsewhere also
    // changes these lines while the bench is attached.
    facebookTestResultStrings[SOCIAL_LOGIN] = "Log in success";
}

void DebugOnlineTests::OnSessionOpenFailure(const KeStringT<char>&, const KeStringT<char>& reason)
{
    facebookTestResultStrings[SOCIAL_LOGIN].Sprintf("Log in failure : %s", reason.GetText());
}

void DebugOnlineTests::OnRequestFriendsSuccess(const std::vector<KeSocialUser>& friends)
{
    // The cast matches %d, which expects an int and not a size_t.
    facebookTestResultStrings[SOCIAL_REQUEST_FRIENDS].Sprintf("Request friends success : %d friends",
                                                              int(friends.size()));
}

void DebugOnlineTests::OnRequestFriendsFailure(const KeStringT<char>&)
{
    facebookTestResultStrings[SOCIAL_REQUEST_FRIENDS] = "Request friends failure";
}

void DebugOnlineTests::OnRequestUserSuccess(const KeSocialUser& user)
{
    facebookTestResultStrings[SOCIAL_REQUEST_USER].Sprintf("Request user succcess : %s", user.m_name.GetText());
}

void DebugOnlineTests::OnRequestUserFailure(const KeStringT<char>& reason)
{
    facebookTestResultStrings[SOCIAL_REQUEST_USER].Sprintf("Request user failure : %s", reason.GetText());
}

// No mode asks for a profile picture, so both picture answers are ignored.
void DebugOnlineTests::OnSessionRequestProfilePictureSuccess(const KeSocialProfilePicture&)
{
}

void DebugOnlineTests::OnSessionRequestProfilePictureFailure(const KeStringT<char>&, const KeStringT<char>&,
                                                             const KeStringT<char>&)
{
}

void DebugOnlineTests::OnLeaderboardSetScoresSuccess(const std::string&, const std::string&,
                                                     const std::vector<ScoreId>& savedScores)
{
    // Counts the scores the service reports as saved, which may differ from the 200 sent. The user
    // is not shown, so with several sets under way the last answer stays on the line.
    leaderboardTestResultStrings[LEADERBOARD_SET_USER_SCORES].Sprintf("Success - %d scores set",
                                                                      int(savedScores.size()));
}

void DebugOnlineTests::OnLeaderboardSetScoresFailure(const std::string&, const std::string&)
{
    leaderboardTestResultStrings[LEADERBOARD_SET_USER_SCORES] = "Failed";
}

void DebugOnlineTests::OnLeaderboardGetScoresSuccess(const std::string&, const std::vector<UserLeaderboardData>& rows)
{
    // Counts the rows, each a user's whole set, and not the single scores inside them.
    leaderboardTestResultStrings[LEADERBOARD_GET_USER_SCORES].Sprintf("Success - %d user scores retrieved",
                                                                      int(rows.size()));
}

void DebugOnlineTests::OnLeaderboardGetScoresFailure()
{
    leaderboardTestResultStrings[LEADERBOARD_GET_USER_SCORES] = "Failed";
}

void DebugOnlineTests::OnLeaderboardGetScoresForLeaderboardSuccess(const std::vector<UserLeaderboardData>& rows)
{
    leaderboardTestResultStrings[LEADERBOARD_GET_LEADERBOARD].Sprintf("Success - %d scores retrieved",
                                                                      int(rows.size()));
}

void DebugOnlineTests::OnLeaderboardGetScoresForLeaderboardFailure()
{
    leaderboardTestResultStrings[LEADERBOARD_GET_LEADERBOARD] = "Failed";
}

void DebugOnlineTests::OnLeaderboardGetAttachmentSuccess(const std::string&, const std::string&, const std::string&,
                                                         LeaderboardAttachment& attachment)
{
    // Five bytes when there are five; a shorter attachment shows only its own.
    KeStringT<char>& text = leaderboardTestResultStrings[LEADERBOARD_GET_ATTACHMENT];
    text = "Success - data ";
    // A null data pointer counts as no bytes, whatever the size says, and the text then ends after
    // "data ".
    const uint32_t shown = attachment.m_pData ? (attachment.m_uSize < 5 ? attachment.m_uSize : 5u) : 0u;
    char number[8];
    for (uint32_t i = 0; i < shown; ++i)
    {
        // The comma goes before each number but the first, so bytes 1, 2, 3 read "1,2,3".
        std::snprintf(number, sizeof(number), i ? ",%d" : "%d", int(attachment.m_pData[i]));
        text += number;
    }
}

void DebugOnlineTests::OnLeaderboardGetAttachmentFailure(const std::string&, const std::string&, const std::string&)
{
    leaderboardTestResultStrings[LEADERBOARD_GET_ATTACHMENT] = "Failed";
}
