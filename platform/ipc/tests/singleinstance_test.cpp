/*
 * Checks the lock between objects of one process, between racing threads, against a killed child
 * process and against another user. Objects in one process can stand in for separate copies
 * because each opens the file anew, and flock conflicts between separate opens. The fixture points
 * the runtime folder at a temporary one, for machine-wide locks too. The tests with another user
 * need root: they take the lock, then try it again from a child that has changed its uid.
 */
#include "platform/ipc/singleinstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/tiedprocess.h"

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    TempDir m_dir;
    // Uses m_dir's path, so it has to stay declared after it.
    ScopedEnv m_env{"QV_RUNTIME_DIR", m_dir.Path()};
};

// Dots are kept and slashes replaced. A name without any character other than dots gets a leading
// '_': ".." becomes "_" + ".." + ".lock", which is "_...lock". The empty name takes the same
// branch and gives "_.lock".
TEST(SingleInstanceName, MapsToASafeFileName)
{
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"QVVeyraSrv", "QVVeyraSrv.lock"},
        {"Global\\QVVeyraSrv", "Global_QVVeyraSrv.lock"},
        {"../etc/passwd", ".._etc_passwd.lock"},
        {"..", "_...lock"},
        {"", "_.lock"},
        {"a b/c", "a_b_c.lock"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SingleInstanceLock::LockFileName(c.name), c.file) << c.name;
}

TEST_F(SingleInstanceTest, SecondHolderIsRefusedUntilTheFirstGoes)
{
    auto first = std::make_unique<SingleInstanceLock>("QVVeyraSrv");
    ASSERT_EQ(first->GetState(), SingleInstanceLock::State::Acquired) << first->Error();
    EXPECT_EQ(first->Path(), m_dir.File("QVVeyraSrv.lock"));

    SingleInstanceLock second("QVVeyraSrv");
    EXPECT_EQ(second.GetState(), SingleInstanceLock::State::HeldElsewhere);

    // Another name is another lock.
    SingleInstanceLock other("QVVeyra");
    EXPECT_TRUE(other.Acquired());

    // Closing the only descriptor of that open drops the flock, so the next attempt gets it at
    // once.
    first.reset();
    SingleInstanceLock third("QVVeyraSrv");
    EXPECT_TRUE(third.Acquired());
}

// Releases 16 threads together, 20 times over, and expects one winner in each round. The locks
// live outside the inner block, so the winner still holds its lock until all have tried; if it let
// go early, a later thread could rightly win as well.
TEST_F(SingleInstanceTest, OnlyOneOfManySimultaneousStartsWins)
{
    constexpr int kRacers = 16;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<SingleInstanceLock>> locks(kRacers);
        std::barrier start(kRacers);
        {
            // Leaving this block joins all racers, so every slot is filled before the count. Each
            // thread writes only its own slot, so the vector needs no mutex.
            std::vector<std::jthread> racers;
            for (int i = 0; i < kRacers; ++i)
                racers.emplace_back([&, i] {
                    start.arrive_and_wait();
                    locks[static_cast<std::size_t>(i)] = std::make_unique<SingleInstanceLock>("race");
                });
        }
        int acquired = 0;
        for (const auto& lock : locks) {
            if (lock->Acquired())
                ++acquired;
            else
                EXPECT_EQ(lock->GetState(), SingleInstanceLock::State::HeldElsewhere);
        }
        EXPECT_EQ(acquired, 1) << "round " << round;
    }
}

TEST_F(SingleInstanceTest, LockOfAnotherProcessEndsWithThatProcess)
{
    // The child reports "y" or "n" once it has tried the lock, then sleeps for good.
    TiedProcess child(
        []() -> int {
            SingleInstanceLock lock("QVVeyraSrv");
            (void)!::write(STDOUT_FILENO, lock.Acquired() ? "y" : "n", 1);
            for (;;)
                ::pause();   // killed by the parent, without running any destructor
        },
        TiedProcessOptions(ChildOutput::Read, ChildOutput::Inherit));
    // Waiting for the output makes sure that the child has tried the lock before this process
    // does.
    ASSERT_TRUE(child.WaitForOutput([&child] { return !child.Out().empty(); }, 20000)) << child.Error();
    EXPECT_EQ(child.Out(), "y");

    {
        SingleInstanceLock mine("QVVeyraSrv");
        EXPECT_EQ(mine.GetState(), SingleInstanceLock::State::HeldElsewhere);
    }

    ASSERT_TRUE(child.Signal(SIGKILL));
    // The lock is free only once the child has really ended, so it is reaped before the next
    // attempt.
    ASSERT_EQ(DescribeStatus(child.Wait(20000)), "signal 9 (Killed)");

    SingleInstanceLock after("QVVeyraSrv");
    EXPECT_TRUE(after.Acquired()) << after.Error();
}

TEST_F(SingleInstanceTest, FileIsPrivateToItsOwner)
{
    SingleInstanceLock lock("QVVeyraSrv");
    ASSERT_TRUE(lock.Acquired());
    struct stat st {};
    ASSERT_EQ(::stat(lock.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SingleInstanceTest, SymbolicLinkOrFolderInItsPlaceFails)
{
    // The target does not exist, so an open that followed the link would create it; the stat below
    // shows that it did not.
    ASSERT_EQ(::symlink(m_dir.File("elsewhere").c_str(), m_dir.File("linked.lock").c_str()), 0);
    SingleInstanceLock linked("linked");
    EXPECT_EQ(linked.GetState(), SingleInstanceLock::State::Failed);
    EXPECT_NE(linked.Error().find("linked.lock"), std::string::npos) << linked.Error();
    struct stat st {};
    EXPECT_NE(::stat(m_dir.File("elsewhere").c_str(), &st), 0) << "the link's target must not be created";

    // A folder cannot be opened for writing, so this already fails at the open, before the check
    // for a regular file.
    ASSERT_EQ(::mkdir(m_dir.File("folder.lock").c_str(), 0700), 0);
    SingleInstanceLock folder("folder");
    EXPECT_EQ(folder.GetState(), SingleInstanceLock::State::Failed);
}

TEST_F(SingleInstanceTest, MissingRuntimeFolderIsCreated)
{
    // Neither "a" nor "a/b" exists, so more than one level has to be created.
    ScopedEnv nested("QV_RUNTIME_DIR", m_dir.File("a/b"));
    SingleInstanceLock lock("QVVeyraSrv");
    EXPECT_TRUE(lock.Acquired()) << lock.Error();
    EXPECT_EQ(lock.Path(), m_dir.File("a/b/QVVeyraSrv.lock"));
}

TEST_F(SingleInstanceTest, MachineLockIsReadableByAllAndHonoursTheOverride)
{
    SingleInstanceLock machine("QVVeyraSrv", SingleInstanceLock::Scope::Machine);
    ASSERT_TRUE(machine.Acquired()) << machine.Error();
    EXPECT_EQ(machine.Path(), m_dir.File("QVVeyraSrv.lock"));
    struct stat st {};
    ASSERT_EQ(::stat(machine.Path().c_str(), &st), 0);
    // The creation mode passes through the umask: 0644 stays whole under 022, but 077 would leave
    // 0600.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // A per-user lock of the same name in the same folder is the same lock.
    SingleInstanceLock user("QVVeyraSrv");
    EXPECT_EQ(user.GetState(), SingleInstanceLock::State::HeldElsewhere);
}

// Another user's server: a child process that gives up root tries the lock file this
// process made. Needs root, to become another user.
class ForeignUserLockTest : public SingleInstanceTest {
protected:
    static constexpr uid_t kOtherUid = 65534;   // nobody

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "becoming another user needs root";
        // Lets the other user reach files in the folder but not create any there.
        ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
    }

    // Runs the lock as the other user; its state as the exit code (0 acquired, 1 held
    // elsewhere, 2 failed) and its error text on stderr.
    static void TryAsOtherUser()
    {
        // The group goes first, while the process still has the right to change it. Exit code 3
        // keeps a failed switch apart from the three lock states.
        if (::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0)
            ::_exit(3);
        SingleInstanceLock lock("QVVeyraSrv", SingleInstanceLock::Scope::Machine);
        // The death test matches its pattern against stderr; the brackets make an empty error text
        // visible as "[]".
        std::fprintf(stderr, "[%s]", lock.Error().c_str());
        ::_exit(lock.Acquired() ? 0 : lock.GetState() == SingleInstanceLock::State::HeldElsewhere ? 1 : 2);
    }
};

TEST_F(ForeignUserLockTest, ServerOfAnotherUserHoldsTheMachine)
{
    // In this style the child starts the test program anew and runs this test up to EXPECT_EXIT,
    // instead of going on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SingleInstanceLock mine("QVVeyraSrv", SingleInstanceLock::Scope::Machine);
    ASSERT_TRUE(mine.Acquired()) << mine.Error();
    // The 0644 file cannot be opened for writing by the other user, so the read-only open is used
    // and its flock meets the held lock: state 1 and no error text.
    EXPECT_EXIT(TryAsOtherUser(), ::testing::ExitedWithCode(1), "\\[\\]");
}

TEST_F(ForeignUserLockTest, UnopenableFileOfAnotherUserIsRefusedWithItsOwner)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    {
        SingleInstanceLock made("QVVeyraSrv", SingleInstanceLock::Scope::Machine);
        ASSERT_TRUE(made.Acquired()) << made.Error();
        // Takes away the read permission that the read-only open relies on. The lock itself is
        // released at the end of the block, so the failure comes from the open alone.
        ASSERT_EQ(::chmod(made.Path().c_str(), 0600), 0);
    }
    // The folder can still be searched, so lstat finds the owner, uid 0, although the file cannot
    // be opened.
    EXPECT_EXIT(TryAsOtherUser(), ::testing::ExitedWithCode(2),
                "QVVeyraSrv.lock belongs to user root \\(uid 0\\) and cannot be opened: Permission denied");
}

}   // namespace
