// The access check: password proofs and the control lease.

#include <atomic>
#include <barrier>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "server/devices/accesshash.h"
#include "server/devices/devicelist.h"
#include "server/devices/tests/devicetesting.h"

namespace {

std::string Hash(const char* password)
{
    // value() throws when there is no hash, so a failed hash ends the test instead of being
    // compared.
    return AccessHash(password).value();
}

TEST(AccessHash, IsUnsaltedMd5Crypt)
{
    // The texts every client computes for these passwords.
    EXPECT_EQ(Hash("secret"), "$1$$ysVNzQc4CTMkp5daOdZ.3/");
    EXPECT_EQ(Hash(""), "$1$$qRPK7m23GJusamGpoGLby/");
    EXPECT_NE(Hash("Secret"), Hash("secret"));
}

TEST(AccessHash, ConstantTimeEqualsComparesWholeTexts)
{
    EXPECT_TRUE(ConstantTimeEquals("", ""));
    EXPECT_TRUE(ConstantTimeEquals("$1$$abc", "$1$$abc"));
    EXPECT_FALSE(ConstantTimeEquals("$1$$abc", "$1$$abd"));
    // A prefix must differ from the longer text in both argument orders; this row and the next
    // swap the two.
    EXPECT_FALSE(ConstantTimeEquals("$1$$abc", "$1$$ab"));
    EXPECT_FALSE(ConstantTimeEquals("$1$$ab", "$1$$abc"));
    EXPECT_FALSE(ConstantTimeEquals("", "x"));
    // The explicit length 3 keeps the zero byte inside the strings. A comparison that stopped at
    // it would see "a" twice and call them equal.
    EXPECT_FALSE(ConstantTimeEquals(std::string("a\0b", 3), std::string("a\0c", 3)));
}

// Runs the access check on a list with the single camera "Gate". The clock moves only when a test
// advances it, so lease times can be checked to the millisecond. The list is declared last because
// it is built on the clock and the connection source, and it is destroyed before them.
class Access : public ::testing::Test {
protected:
    // releaseTime is in seconds while the clock counts milliseconds: the default 30 ends a lease
    // after 30'000.
    void Build(const char* userPass, const char* adminPass, int releaseTime = 30)
    {
        CCamConfig r;
        r.name = "Gate";
        r.connection = kConnIPCamera;
        r.userPass = userPass;
        r.adminPass = adminPass;
        r.releaseTime = releaseTime;
        list.Build({r});
    }
    bool Accepted(const char* address, int port, std::optional<std::string_view> proof)
    {
        // The result is only tested and then dropped within this statement, so no handle to the
        // device stays open between two calls.
        return static_cast<bool>(list.FindAuthorized("Gate", address, port, proof));
    }
    std::string Holder()
    {
        // Reads the lease without a proof, so looking at the holder does not itself take or renew
        // the lease. The text has the form "address:port" and is empty when nobody holds the
        // camera.
        return list.FindDevice("Gate")->GetLease().controller;
    }

    ManualClock clock;
    CallJournal journal;
    FakeConnectionSource connections{journal};
    CDeviceList list{clock, "", connections, RecordingDrivers()};
};

TEST_F(Access, PasswordRule)
{
    // The proofs are hashes, as a client would send them; `other` belongs to neither password and
    // shows what a wrong proof does.
    const std::string user = Hash("u"), admin = Hash("a"), empty = Hash(""), other = Hash("x");
    const struct {
        const char* userPass;
        const char* adminPass;
        std::optional<std::string> proof;
        bool accepted;
    } cases[] = {
        {"", "", std::nullopt, true},
        {"", "", other, true},
        {"", "a", std::nullopt, true},   // an administrator password alone guards only the lease
        {"u", "", user, true},
        {"u", "", empty, false},
        {"u", "", std::nullopt, false},
        {"u", "", "u", false},           // the clear password is not a proof
        {"u", "a", user, true},
        {"u", "a", admin, true},
        {"u", "a", other, false},
        {"u", "a", empty, false},
        {"u", "", "$1$$" + user.substr(4, 10), false},
    };
    // Each row rebuilds the camera and also comes from a new port, so a lease left over from an
    // accepted row would show up as a refusal in the next one.
    int port = 1000;
    for (const auto& c : cases) {
        list.Clear();
        Build(c.userPass, c.adminPass);
        std::optional<std::string_view> proof;
        // The view points into the row's own string, which outlives the call.
        if (c.proof)
            proof = *c.proof;
        EXPECT_EQ(Accepted("10.0.0.1", ++port, proof), c.accepted)
            << "user '" << c.userPass << "' admin '" << c.adminPass << "' proof " << c.proof.value_or("(none)");
    }
    // The proof is compared exactly, case included.
    list.Clear();
    Build("u", "");
    std::string upper = user;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The camera was just rebuilt and has no holder, so this refusal can only come from the proof.
    EXPECT_FALSE(Accepted("10.0.0.1", 1, upper));
}

TEST_F(Access, UnknownCameraIsRefused)
{
    Build("", "");
    // Camera names are compared with their case: "gate" does not find "Gate".
    EXPECT_FALSE(list.FindAuthorized("gate", "10.0.0.1", 1, std::nullopt));
    EXPECT_FALSE(list.FindAuthorized("Yard", "10.0.0.1", 1, std::nullopt));
}

TEST_F(Access, LeaseRefusesASecondClientUntilReleaseTimePasses)
{
    Build("u", "a", 30);
    const std::string user = Hash("u");
    ASSERT_TRUE(Accepted("10.0.0.1", 5000, user));
    EXPECT_EQ(Holder(), "10.0.0.1:5000");

    // The lease taken at 0 still has one millisecond left, so both strangers are refused. The
    // holder's frame at 29'999 renews it; at 59'998 it again has one millisecond left, and at
    // 59'999 exactly 30 seconds have passed and the next client gets in.
    clock.Advance(29'999);
    EXPECT_FALSE(Accepted("10.0.0.2", 5000, user));
    // The same address from another port is another client.
    EXPECT_FALSE(Accepted("10.0.0.1", 5001, user));
    // The holder renews its lease with every accepted frame.
    EXPECT_TRUE(Accepted("10.0.0.1", 5000, user));
    clock.Advance(29'999);
    EXPECT_FALSE(Accepted("10.0.0.2", 5000, user));
    EXPECT_EQ(Holder(), "10.0.0.1:5000");

    clock.Advance(1);
    EXPECT_TRUE(Accepted("10.0.0.2", 5000, user));
    EXPECT_EQ(Holder(), "10.0.0.2:5000");
    // The former holder has no claim left; with a valid user proof it is refused like any other
    // client.
    EXPECT_FALSE(Accepted("10.0.0.1", 5000, user));
}

// The holder is its address and port exactly: clients whose text shares a prefix, a
// length or the digits of the holder's are other clients.
TEST_F(Access, LeaseHolderIsItsExactAddressAndPort)
{
    Build("", "", 30);
    ASSERT_TRUE(Accepted("10.0.0.1", 22, std::nullopt));
    const struct {
        const char* address;
        int port;
    } others[] = {
        {"10.0.0.1", 2},     // "10.0.0.1:2", a prefix of the holder's text
        {"10.0.0.1", 222},   // the holder's text is a prefix of it
        {"10.0.0.12", 2},    // "10.0.0.12:2", as long as the holder's
        {"10.0.0.1:", 22},   // not an address, but the same characters up to the port
        {"10.0.0.1", -22},
        {"", 22},
    };
    // The clock stands still during the loop, so none of these refusals can be mixed up with a
    // lease that ran out.
    for (const auto& other : others)
        EXPECT_FALSE(Accepted(other.address, other.port, std::nullopt)) << other.address << " port " << other.port;
    EXPECT_TRUE(Accepted("10.0.0.1", 22, std::nullopt));
    EXPECT_EQ(Holder(), "10.0.0.1:22");

    // Counts from the holder's last accepted frame. Afterwards a client that was refused above
    // takes the camera under its own text.
    clock.Advance(30'000);
    ASSERT_TRUE(Accepted("10.0.0.12", 2, std::nullopt));
    EXPECT_EQ(Holder(), "10.0.0.12:2");
}

TEST_F(Access, AdministratorProofOverridesTheLease)
{
    Build("u", "a", 30);
    ASSERT_TRUE(Accepted("10.0.0.1", 5000, Hash("u")));
    // Only one of the 30 seconds has passed, so it is the administrator's proof that lets the
    // second client in.
    clock.Advance(1000);
    EXPECT_TRUE(Accepted("10.0.0.2", 6000, Hash("a")));
    EXPECT_EQ(Holder(), "10.0.0.2:6000");
    // The override moves the lease instead of sharing it: the first client now meets the new
    // holder's lease.
    EXPECT_FALSE(Accepted("10.0.0.1", 5000, Hash("u")));
}

TEST_F(Access, WithoutPasswordsTheLeaseStillHoldsAndTheEmptyAdminProofOverrides)
{
    Build("", "", 30);
    ASSERT_TRUE(Accepted("10.0.0.1", 5000, std::nullopt));
    EXPECT_FALSE(Accepted("10.0.0.2", 5000, std::nullopt));
    // No proof and the proof of an empty password are different things. The same client is refused
    // without one, then accepted with the hash that matches the camera's empty administrator
    // password.
    EXPECT_TRUE(Accepted("10.0.0.2", 5000, Hash("")));
    EXPECT_EQ(Holder(), "10.0.0.2:5000");
}

TEST_F(Access, RefusedFrameLeavesTheLeaseAsItWas)
{
    Build("u", "a", 30);
    ASSERT_TRUE(Accepted("10.0.0.1", 5000, Hash("u")));
    // 12.5 of 30 seconds are used, so 17.5 remain and are reported as 17 whole seconds. Had one of
    // the two refusals renewed the lease, 30 would be left.
    clock.Advance(12'500);
    EXPECT_FALSE(Accepted("10.0.0.2", 5000, Hash("u")));
    // Even the holder is refused with a wrong proof, and that frame does not renew its lease.
    EXPECT_FALSE(Accepted("10.0.0.1", 5000, Hash("wrong")));
    const CCamDevice::LeaseState lease = list.FindDevice("Gate")->GetLease();
    EXPECT_EQ(lease.controller, "10.0.0.1:5000");
    EXPECT_EQ(lease.secondsLeft, 17);
    // 12'500 + 17'500 is exactly 30'000, at which point the camera has no holder.
    clock.Advance(17'500);
    EXPECT_EQ(list.FindDevice("Gate")->GetLease().controller, "");
}

TEST_F(Access, TwoClientsCannotTakeOneCameraAtOnce)
{
    Build("", "", 30);
    constexpr int kClients = 8;
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds; ++round) {
        // Rebuilding the camera drops the last round's lease; the clock never moves, so it would
        // not run out by itself.
        list.Clear();
        Build("", "", 30);
        std::atomic<int> accepted{0};
        // The barrier lets the threads go together once all eight have arrived, which makes them
        // meet in the check rather than run one after another.
        std::barrier start(kClients);
        std::vector<std::jthread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, i] {
                start.arrive_and_wait();
                // Each thread has its own port and so counts as a different client. If checking
                // and taking the lease were two separate steps, two threads could both find the
                // camera free.
                if (list.FindAuthorized("Gate", "10.0.0.9", 7000 + i, std::nullopt))
                    accepted.fetch_add(1);
            });
        }
        // Destroying the jthreads joins them, so the count is final before it is read.
        clients.clear();
        ASSERT_EQ(accepted.load(), 1) << "round " << round;
    }
}

}   // namespace
