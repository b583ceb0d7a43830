/*
 * Exercises the social and advert services, picture loading and the key files against live objects
 * rather than mocks. The first test needs no server. The other two share one running table server
 * and fail with its error text when it could not start. The picture test builds a PNG in memory,
 * stores it through one server address and loads it back through the other, so upload, shared
 * storage, download and decoding are covered in one pass. The script test reads the files in the
 * server's folder directly.
 */
#include "engine/online/KeChartBoost.h"
#include "engine/online/KeSocialManager.h"

#include "KeOnlineTestSupport.h"
#include "KeTestServer.h"

#include "engine/online/KeObjectStoreServer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

TEST(KeSocialManagerTest, ServicesOpenAndCloseIndependently)
{
    KeSocialParams social;
    social.m_applicationId = "1234567890123456";
    KeChartBoostParams adverts;
    KeSocialManager::Open(social);
    KeChartBoost::Open(adverts);
    EXPECT_NE(nullptr, g_pKeSocialManager);
    EXPECT_NE(nullptr, g_pKeChartBoost);
    // The adverts were opened with default parameters, so an empty id here shows that the social
    // id set above did not reach them.
    EXPECT_TRUE(g_pKeChartBoost->GetParams().m_applicationId.IsEmpty());
    KeSocialManager::Close();
    EXPECT_EQ(nullptr, g_pKeSocialManager);
    EXPECT_NE(nullptr, g_pKeChartBoost);
    KeChartBoost::Close();
}

// Pictures at web addresses come through the table server's own file
// downloads: what it serves is decoded, what it does not have (or a closed
// port) fails without a reason, so the caller tries the next picture.
TEST(KeSocialPictureTest, WebAddressesAreDownloadedAndDecodedOrFailWithoutAReason)
{
    std::string error;
    KeTestServer* server = KeSharedTestServer(error);
    ASSERT_NE(nullptr, server) << error;

    // Two pixels: opaque blue, then half-transparent red.
    const uint8_t rgba[] = {0, 0, 255, 255, 255, 0, 0, 128};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> png(1024);
    // Goes in as the room in the buffer and comes back as the bytes written, which the resize
    // below uses to cut off the unused tail.
    png_alloc_size_t pngSize = png.size();
    ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &pngSize, 0, rgba, 0, nullptr));
    png.resize(pngSize);

    // Declared before the store, so the folder is removed after the store has been destroyed.
    ScratchDir dir;
    auto store = KeCreateServerObjectStore(server->Url(0), dir / "user.txt");
    store->SetApplicationKeys(server->ApplicationId(), server->ClientKey());
    std::string pictureId, textId;
    ASSERT_TRUE(store->SaveFile("picture", png, pictureId, error)) << error;
    ASSERT_TRUE(store->SaveFile("text", {'h', 'i'}, textId, error)) << error;
    // Saving goes through server 0 and loading through server 1, so a file is found only if both
    // servers share their storage.
    const std::string files = server->Url(1) + "/files/" + server->ApplicationId() + "/";

    struct Case
    {
        std::string m_address;
        bool m_bLoads;
        std::string m_reason;
    };
    // A reason is expected only when bytes arrive but cannot be decoded, as with the two bytes of
    // text.
    const Case cases[] = {
        {files + pictureId, true, ""},
        {files + "missing.png", false, ""},
        {"http://127.0.0.1:1/closed.png", false, ""},
        {files + textId, false, "not a PNG picture"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_address);
        KeSocialProfilePicture picture;
        // The marker must be overwritten in every case, so LoadPicture has to clear the reason
        // even when it succeeds.
        std::string reason = "unset";
        EXPECT_EQ(c.m_bLoads, KeSocialManager::LoadPicture(c.m_address, picture, reason));
        EXPECT_EQ(c.m_reason, reason);
        if (!c.m_bLoads)
            continue;
        ASSERT_EQ(2u, picture.m_uWidth);
        ASSERT_EQ(1u, picture.m_uHeight);
        // Red 255 at alpha 128 becomes 255 x 128 / 255 = 128, giving 0, 0, 128, 128; the opaque
        // blue keeps its 255.
        EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 128, 128}), picture.m_pixels) << "premultiplied BGRA";
    }
}

// What the server script leaves for a game and what it keeps from one.
TEST(KeOnlineServerScriptTest, KeysAreOwnerOnlyAndTheGamesFileHoldsNoMasterKey)
{
    std::string error;
    KeTestServer* server = KeSharedTestServer(error);
    ASSERT_NE(nullptr, server) << error;
    for (const std::string& key : {server->ApplicationId(), server->ClientKey(), server->MasterKey()})
    {
        EXPECT_EQ(40u, key.size());
        EXPECT_EQ(std::string::npos, key.find_first_not_of("0123456789abcdefABCDEFGHIJKLMNOPQRSTUVWXYZghijklmnopqrstuvwxyz"));
    }
    EXPECT_NE(server->ClientKey(), server->MasterKey());
    EXPECT_NE(server->ApplicationId(), server->ClientKey());

    using std::filesystem::perms;
    // The mask keeps the group and other bits, so any access beyond the owner's fails the test.
    for (const char* file : {"/keys", "/client.env"})
        EXPECT_EQ(perms::none, std::filesystem::status(server->Dir() + file).permissions() &
                                   (perms::group_all | perms::others_all))
            << file;
    std::stringstream game;
    game << std::ifstream(server->Dir() + "/client.env").rdbuf();
    EXPECT_NE(std::string::npos, game.str().find(server->ClientKey()));
    EXPECT_NE(std::string::npos, game.str().find(server->ApplicationId()));
    EXPECT_EQ(std::string::npos, game.str().find(server->MasterKey()));

    // Started by root, the database is not root's.
    struct stat database{};
    ASSERT_EQ(0, stat((server->Dir() + "/pg").c_str(), &database));
    // Without root the folder belongs to an ordinary user anyway, so the owner is checked only
    // under root, whose user id is 0.
    if (geteuid() == 0)
    {
        EXPECT_NE(0u, database.st_uid);
    }
}
