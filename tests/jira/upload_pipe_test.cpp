/*
 * Tests SyncPipe, a blocking in-memory pipe between a writer thread and a reader. The tests check
 * that bytes keep their order across writes and reads of different sizes, and that the writer's
 * first close error reaches the reader. They also check that closing the read end releases a
 * blocked writer, and that any use after close fails with kClosedPipeText.
 */
#include "jira/upload_pipe.hpp"
#include "support/pipe_test_util.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace quorvex::jira {
namespace {

using testing::ReadWholePipe;

// Two large writes are read back in 777-byte pieces, so read boundaries never line up with write
// boundaries.
TEST(SyncPipe, DeliversEveryByteInOrderThroughSmallReads) {
    SyncPipe pipe;
    std::string sent(100000, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<char>('a' + i % 26);
    }
    std::thread writer([&] {
        EXPECT_TRUE(pipe.Write(std::span<const char>(sent.data(), 40000)));
        EXPECT_TRUE(pipe.Write(std::span<const char>(sent.data() + 40000, 60000)));
        pipe.CloseWrite();
    });
    std::optional<Error> failure;
    EXPECT_EQ(ReadWholePipe(pipe, 777, &failure), sent);
    EXPECT_FALSE(failure);
    writer.join();
}

TEST(SyncPipe, ReaderSeesTheWritersFirstCloseError) {
    SyncPipe pipe;
    std::thread writer([&] {
        EXPECT_TRUE(pipe.Write(std::span<const char>("abc", 3)));
        pipe.CloseWrite(Error("source broke"));
        pipe.CloseWrite(); // a later close changes nothing
    });
    std::optional<Error> failure;
    EXPECT_EQ(ReadWholePipe(pipe, 16, &failure), "abc");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text(), "source broke");
    writer.join();
}

// Nothing reads, so the write blocks. CloseRead releases it with the close error, and every later
// write fails as well.
TEST(SyncPipe, ClosingTheReadEndReleasesABlockedWriter) {
    SyncPipe pipe;
    Status written;
    std::thread writer([&] { written = pipe.Write(std::span<const char>("abc", 3)); });
    pipe.CloseRead(Error("request gave up"));
    writer.join();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "request gave up");
    EXPECT_FALSE(pipe.Write(std::span<const char>("x", 1)));
}

// After CloseWrite a read returns 0, meaning end of data. After CloseRead a read fails with the
// closed-pipe text.
TEST(SyncPipe, UseAfterCloseFailsWithClosedPipeText) {
    SyncPipe pipe;
    pipe.CloseWrite();
    auto w = pipe.Write(std::span<const char>("x", 1));
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text(), kClosedPipeText);
    char b[4];
    EXPECT_EQ(pipe.Read(b).value(), 0U);
    pipe.CloseRead();
    EXPECT_EQ(pipe.Read(b).error().text(), kClosedPipeText);
}

} // namespace
} // namespace quorvex::jira
