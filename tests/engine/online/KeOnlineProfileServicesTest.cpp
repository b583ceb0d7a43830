#include "engine/online/KeGameCenter.h"
#include "engine/online/KeOnlineMainQueue.h"
#include "engine/online/KeOnlineProfile.h"
#include "engine/online/KeSocialManager.h"

#include "KeOnlineTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
// Logs every social-network and platform answer as one text line.
struct RecordingListener final : public KeSocialListener, public KeGameCenter::Listener
{
    static std::string S(const KeStringT<char>& t) { return t.GetText() ? std::string(t.GetText(), t.GetLength()) : ""; }
    static std::string User(const KeSocialUser& u)
    {
        return S(u.m_idTypeName) + " " + S(u.m_id) + " " + S(u.m_name) + " <" + S(u.m_pictureUrl) + ">";
    }

    void OnSessionCloseSuccess(const KeStringT<char>& t) override { m_log.push_back("closed " + S(t)); }
    void OnSessionOpenSuccess(const KeStringT<char>& t) override { m_log.push_back("open " + S(t)); }
    void OnSessionOpenFailure(const KeStringT<char>& t, const KeStringT<char>& r) override
    {
        m_log.push_back("open failed " + S(t) + " " + S(r));
    }
    void OnRequestFriendsSuccess(const std::vector<KeSocialUser>& friends) override { Friends(friends); }
    void OnRequestFriendsFailure(const KeStringT<char>& r) override { m_log.push_back("friends failed " + S(r)); }
    void OnRequestUserSuccess(const KeSocialUser& u) override { m_log.push_back("user " + User(u)); }
    void OnRequestUserFailure(const KeStringT<char>& r) override { m_log.push_back("user failed " + S(r)); }
    void OnSessionRequestProfilePictureSuccess(const KeSocialProfilePicture& p) override
    {
        m_log.push_back("picture " + S(p.m_ownerIdTypeName) + " " + S(p.m_ownerId) + " " + std::to_string(p.m_uWidth) +
                        "x" + std::to_string(p.m_uHeight));
    }
    void OnSessionRequestProfilePictureFailure(const KeStringT<char>& id, const KeStringT<char>& t,
                                               const KeStringT<char>& r) override
    {
        m_log.push_back("picture failed " + S(t) + " " + S(id) + " [" + S(r) + "]");
    }
    // The platform's side.
    void OnSignInResult(unsigned int signedIn) override { m_log.push_back("sign-in " + std::to_string(signedIn)); }
    void OnSignOut() override { m_log.push_back("sign-out"); }
    void OnRequestFriendsSuccess(const std::vector<KeSocialUser>& friends) const override { Friends(friends); }
    void OnRequestFriendsFailure(const KeStringT<char>& r) const override { m_log.push_back("friends failed " + S(r)); }
    void OnRequestUserSuccess(const KeSocialUser& u) const override { m_log.push_back("user " + User(u)); }
    void OnRequestUserFailure(const KeStringT<char>& r) const override { m_log.push_back("user failed " + S(r)); }

    void Friends(const std::vector<KeSocialUser>& friends) const
    {
        std::string line = "friends";
        for (const KeSocialUser& f : friends)
            line += " [" + User(f) + "]";
        m_log.push_back(line);
    }
    mutable std::vector<std::string> m_log;
};

// A data folder's profile file and pictures, with both services open on it
// and a recorder listening.
class KeOnlineProfileServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeOnlineMainQueue::Clear();
        KeOnlineProfile::SetPath(m_dir / "online-profile.txt");
        KeSocialManager::Open(KeSocialParams());
        KeGameCenter::Open(KeGameCenterParams());
        g_pKeSocialManager->AddListener(&m_recorder);
        g_pKeGameCenter->m_pListener = &m_recorder;
    }
    void TearDown() override
    {
        KeGameCenter::Close();
        KeSocialManager::Close();
        KeOnlineMainQueue::Clear();
        KeOnlineProfile::SetPath("");
    }
    void WriteProfile(const std::string& text) { std::ofstream(m_dir / "online-profile.txt") << text; }
    // A 3 x 2 picture, opaque red, as a PNG file in the folder.
    std::string WritePicture(const char* name)
    {
        const std::vector<uint8_t> rgba(3 * 2 * 4, 0);
        std::vector<uint8_t> pixels = rgba;
        for (size_t i = 0; i < pixels.size(); i += 4)
            pixels[i] = pixels[i + 3] = 255;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 3;
        image.height = 2;
        image.format = PNG_FORMAT_RGBA;
        const std::string path = m_dir / name;
        png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
        return path;
    }
    // Runs what the services posted for the game thread.
    void Answer() { KeOnlineMainQueue::Drain(); }

    ScratchDir m_dir;
    RecordingListener m_recorder;
};
}  // namespace

// The login outcome is the file's: a cancel and an error are failures of the
// "Facebook" kind with the reason, and a user without an id or a name gets
// the placeholders the game expects rather than empty fields.
TEST_F(KeOnlineProfileServicesTest, LoginOutcomesAndMissingFieldsComeFromTheProfileFile)
{
    const struct
    {
        const char* m_profile;
        std::vector<std::string> m_log;
    } cases[] = {
        {"social-id 7\nsocial-login cancelled\n", {"open failed Facebook Cancelled", "user failed "}},
        {"social-id 7\nsocial-login error the network is down\n",
         {"open failed Facebook the network is down", "user failed "}},
        {"# nobody\n", {"open failed Facebook no social account in the profile", "user failed "}},
        {"social-login ok\n", {"open Facebook", "user Facebook id-unknown name-unknown <>"}},
        {"social-id 7\nsocial-name Aino\nsocial-picture pic.png\nsocial-friend 8\nsocial-login ok\n",
         {"open Facebook", "user Facebook 7 Aino <pic.png>"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_profile);
        m_recorder.m_log.clear();
        WriteProfile(c.m_profile);
        g_pKeSocialManager->Logout();
        g_pKeSocialManager->Login();
        Answer();
        g_pKeSocialManager->RequestUser();
        Answer();
        EXPECT_EQ(c.m_log, m_recorder.m_log);
    }
    // Friends without a name read "name-unknown" too.
    m_recorder.m_log.clear();
    g_pKeSocialManager->RequestFriends();
    Answer();
    EXPECT_EQ((std::vector<std::string>{"friends [Facebook 8 name-unknown <>]"}), m_recorder.m_log);
}

// Pictures are asked for in three parallel lists: unequal lists use their
// common length, and a picture that cannot be had fails alone, with no reason
// for a missing file, so the next one is still tried.
TEST_F(KeOnlineProfileServicesTest, PicturesOfUnequalListsUseTheCommonLengthAndAFailureDoesNotStopTheNext)
{
    const std::string picture = WritePicture("a.png");
    std::ofstream(m_dir / "empty.png").close();
    std::ofstream(m_dir / "text.png") << "not a picture";
    std::vector<KeStringT<char>> addresses;
    for (const std::string& a : {m_dir / "missing.png", m_dir / "empty.png", m_dir / "text.png", picture})
        addresses.emplace_back(a.c_str());
    g_pKeSocialManager->RequestProfilePictures({"1", "2", "3", "4", "5"}, {"Facebook", "Facebook", "Facebook", "Facebook"},
                                               addresses, 64);
    EXPECT_EQ((std::vector<std::string>{"picture failed Facebook 1 []", "picture failed Facebook 2 []",
                                        "picture failed Facebook 3 [not a PNG picture]", "picture Facebook 4 3x2"}),
              m_recorder.m_log);
}

// The platform service signs in from the file's platform account; its photos
// are scaled to exactly the size asked, its user and friends carry no picture
// address, an id it does not know fails by name, and before sign-in it answers
// with its not-connected text.
TEST_F(KeOnlineProfileServicesTest, PlatformPhotosAreScaledToTheAskedSizeAndUnknownPlayersFail)
{
    const std::string picture = WritePicture("me.png");
    WriteProfile("platform-id G1\nplatform-alias Aino\nplatform-photo " + picture +
                 "\nplatform-friend G2 Boris\nplatform-friend-photo G2 " + m_dir / "missing.png" +
                 "\nplatform-login ok\n");
    ASSERT_TRUE(g_pKeGameCenter->GetIsSupported());
    g_pKeGameCenter->RequestUser();
    g_pKeGameCenter->RequestFriends();
    Answer();
    EXPECT_EQ((std::vector<std::string>{"user failed Game cetner not connected or authenticated",
                                        "friends failed Game cetner not connected or authenticated"}),
              m_recorder.m_log);

    m_recorder.m_log.clear();
    g_pKeGameCenter->Connect();
    Answer();
    g_pKeGameCenter->RequestUser();
    g_pKeGameCenter->RequestFriends();
    Answer();
    g_pKeGameCenter->RequestProfilePictures({"G1", "G2", "G9"}, 64);
    EXPECT_EQ((std::vector<std::string>{"sign-in 1", "user iOS G1 Aino <>", "friends [iOS G2 Boris <>]",
                                        "picture iOS G1 64x64", "picture failed iOS G2 [Failed to download picture]",
                                        "picture failed iOS G9 [Failed to find player for picture]"}),
              m_recorder.m_log);
}
