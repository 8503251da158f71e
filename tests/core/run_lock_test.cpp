/*
 * Checks the file lock that keeps two runs of a pair apart. TakeRunLock returns the lock when it
 * gets it, or no lock together with the current holder's text and the time it waited. A LockWait
 * lets it wait up to a limit on a given clock, tells onWaiting who holds the lock, and gives up
 * early when a StopFlag is requested. StopFlag keeps the first signal it is given, and
 * UserStateDir creates an owner-only folder under HOME.
 */
#include "core/platform.hpp"
#include "core/run_lock.hpp"
#include "core/stop_flag.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace quorvex {
namespace {

using std::chrono::seconds;

// A lock file in a fresh folder, removed afterwards.
struct LockPath {
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why the pattern is a
    // mutable string passed through data().
    LockPath() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorvex-lock-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        path = dir / "pair.lock";
    }

    // The error_code overload keeps cleanup from throwing inside a destructor.
    ~LockPath() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::filesystem::path dir;
    std::filesystem::path path;
};

// Expects success and returns null on failure, so a caller's ASSERT_TRUE stops the test there.
std::unique_ptr<RunLock> take(const std::filesystem::path& path, const std::string& holder) {
    auto attempt = TakeRunLock(path, holder);
    EXPECT_TRUE(attempt) << (attempt ? "" : attempt.error().text());
    return attempt ? std::move(attempt->lock) : nullptr;
}

TEST(RunLock, ASecondOwnerIsRefusedWithTheHoldersTextUntilTheHolderLetsGo) {
    LockPath lock;
    auto first = take(lock.path, "pid 1, started today\nSRC -> TGT\n");
    ASSERT_TRUE(first);

    // Being refused is still a successful result: no lock, the holder's text, and no waiting when
    // no LockWait is given.
    auto second = TakeRunLock(lock.path, "pid 2\n");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->lock);
    EXPECT_EQ(second->holder, "pid 1, started today\nSRC -> TGT\n");
    EXPECT_EQ(second->waited, Clock::Duration::zero());

    // Destroying the RunLock lets the lock go, so the next attempt gets it.
    first.reset();
    auto third = take(lock.path, "pid 3\n");
    EXPECT_TRUE(third);
    auto fourth = TakeRunLock(lock.path, "pid 4\n");
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->holder, "pid 3\n") << "the new holder's text replaces the old one whole";
}

TEST(RunLock, AWaitThatRunsOutEndsAfterItsTimeOnTheClock) {
    LockPath lock;
    auto first = take(lock.path, "pid 1\n");
    // On the fake clock the ten seconds pass without real waiting, and waited reports exactly the
    // configured limit.
    FakeClock clock;
    std::vector<std::string> told;
    LockWait wait;
    wait.wait = seconds(10);
    wait.clock = &clock;
    wait.onWaiting = [&](const std::string& holder) { told.push_back(holder); };

    auto second = TakeRunLock(lock.path, "pid 2\n", wait);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_FALSE(second->lock);
    EXPECT_EQ(second->holder, "pid 1\n");
    EXPECT_EQ(second->waited, seconds(10));
    EXPECT_EQ(told, std::vector<std::string>{"pid 1\n"});
}

TEST(RunLock, AWaitingOwnerTakesTheLockTheMomentTheHolderLetsGo) {
    LockPath lock;
    auto first = take(lock.path, "pid 1\n");
    LockWait wait;
    // The real clock and an hour: only the holder letting go can end this wait soon.
    wait.wait = std::chrono::hours(1);
    // The callback releases the first lock during the wait, so the second owner must take it on
    // release rather than at the end of the hour.
    wait.onWaiting = [&](const std::string&) { first.reset(); };

    auto second = TakeRunLock(lock.path, "pid 2\n", wait);
    ASSERT_TRUE(second) << second.error().text();
    ASSERT_TRUE(second->lock);
    EXPECT_LT(second->waited, std::chrono::minutes(1));
    auto third = TakeRunLock(lock.path, "pid 3\n");
    ASSERT_TRUE(third);
    // A later attempt reads pid 2's text, which shows that the waiting owner really took the lock.
    EXPECT_EQ(third->holder, "pid 2\n");
}

TEST(RunLock, AStopRequestEndsTheWait) {
    LockPath lock;
    auto first = take(lock.path, "pid 1\n");
    FakeClock clock;
    StopFlag stop;
    LockWait wait;
    wait.wait = std::chrono::hours(1);
    wait.clock = &clock;
    wait.stop = &stop;
    // The stop is requested from inside the wait, so waited stays under a second even though an
    // hour was allowed.
    wait.onWaiting = [&](const std::string&) { stop.Request(platform::TerminateSignal()); };

    auto second = TakeRunLock(lock.path, "pid 2\n", wait);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->lock);
    EXPECT_LT(second->waited, seconds(1));
}

TEST(RunLock, AFileThatCannotBeOpenedIsAnError) {
    LockPath lock;
    // The parent folders do not exist, so opening fails and the system's error text is carried in
    // the error.
    auto attempt = TakeRunLock(lock.dir / "no" / "such" / "pair.lock", "pid 1\n");
    ASSERT_FALSE(attempt);
    EXPECT_NE(attempt.error().text().find("No such file or directory"), std::string::npos)
        << attempt.error().text();
}

TEST(StopFlag, KeepsTheFirstRequest) {
    StopFlag stop;
    EXPECT_FALSE(stop.Requested());
    stop.Request(platform::InterruptSignal());
    // The second request does not replace the first, so the signal name stays SIGINT.
    stop.Request(platform::TerminateSignal());
    EXPECT_TRUE(stop.Requested());
    EXPECT_EQ(stop.SignalName(), "SIGINT");
}

TEST(UserStateDir, IsMadeBelowHomeForTheUserOnly) {
    LockPath home;
    const char* saved = std::getenv("HOME");
    // HOME is restored, or unset if it was absent, before any assertion, so a failing check cannot
    // leave the process pointing at the temporary folder.
    const std::string savedHome = saved != nullptr ? saved : "";
    ::setenv("HOME", home.dir.c_str(), 1);
    auto dir = platform::UserStateDir();
    if (saved != nullptr) {
        ::setenv("HOME", savedHome.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    ASSERT_TRUE(dir) << dir.error().text();
    EXPECT_EQ(*dir, home.dir / ".local" / "state" / "quorvex");
    // Masking with perms::all keeps only the permission bits, which must be exactly owner read,
    // write and execute.
    EXPECT_EQ(std::filesystem::status(*dir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

} // namespace
} // namespace quorvex
