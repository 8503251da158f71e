/*
 * Tests the streaming upload pieces. AttachmentProgressReader wraps a ReadFunc, passes its results
 * through and logs progress. The multipart helpers write the part header, the closing boundary and
 * fresh boundaries. produceMultipartBody runs on a producer thread and writes header, source bytes
 * and closing into a SyncPipe while the test reads the other end. The failure tests check that a
 * source error reaches the reader and that a reader going away ends the producer.
 */
#include "jira/upload.hpp"
#include "log/logger.hpp"
#include "support/pipe_test_util.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quorvex::jira {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

// A source that reports the given counts, one per read, without touching the buffer.
ReadFunc countingSource(std::vector<std::int64_t> counts) {
    // The position lives behind a shared_ptr, so every copy of the returned function moves through
    // the same list of counts.
    auto next = std::make_shared<std::size_t>(0);
    return [counts = std::move(counts), next](std::span<char>) -> Result<std::size_t> {
        if (*next == counts.size()) {
            return std::size_t{0};
        }
        return static_cast<std::size_t>(counts[(*next)++]);
    };
}

// The threshold is 100 MiB. A message is logged when the bytes read since the last message reach
// the threshold, and it shows the running total in whole MB, truncated.
TEST(AttachmentProgressReader, LogsEachThresholdCountedFromThePreviousMessage) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> reads;
        std::vector<std::string> messages;
    };

    const Case cases[] = {
        {"nothing", {}, {}},
        {"just under the threshold", {99 * kMiB}, {}},
        {"exactly the threshold", {100 * kMiB}, {"Uploaded 100 MB"}},
        {"threshold reached in pieces", {60 * kMiB, 40 * kMiB}, {"Uploaded 100 MB"}},
        // 210 MiB crosses 200 but is only 70 MiB past the message at 140.
        {"distance from last message",
         {70 * kMiB, 70 * kMiB, 70 * kMiB, 70 * kMiB},
         {"Uploaded 140 MB", "Uploaded 280 MB"}},
        {"megabytes truncated", {100 * kMiB + kMiB - 1}, {"Uploaded 100 MB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log::ScopedCapture capture;
        AttachmentProgressReader reader(countingSource(c.reads), 100 * kMiB);
        char buffer[1];
        // The one-byte buffer does not matter, because countingSource reports its counts
        // regardless of buffer size; the loop reads until the source returns 0.
        while (reader.Read(buffer).value() != 0) {
        }
        EXPECT_EQ(capture.Messages(), c.messages);
    }
}

// With a 2-byte threshold, the first read of 3 bytes logs once and shows 0 MB, since 3 bytes
// truncates to 0. The second read's error is passed on unchanged.
TEST(AttachmentProgressReader, CountsAndPassesOnAFailingSource) {
    log::ScopedCapture capture;
    bool failed = false;
    AttachmentProgressReader reader(
        [&](std::span<char>) -> Result<std::size_t> {
            if (failed) {
                return Fail("disk gone");
            }
            failed = true;
            return std::size_t{3};
        },
        2);
    char buffer[4];
    EXPECT_EQ(reader.Read(buffer).value(), 3U);
    auto second = reader.Read(buffer);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), "disk gone");
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{"Uploaded 0 MB"});
}

// Quotes and backslashes in the file name are escaped with a backslash; non-ASCII text is written
// as it is.
TEST(Multipart, PartHeaderQuotesTheFileNameWithBackslashEscapes) {
    struct Case {
        const char* fileName;
        const char* written;
    };

    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"say \"hi\".txt", "say \\\"hi\\\".txt"},
        {"C:\\temp\\a.txt", "C:\\\\temp\\\\a.txt"},
        {"ünïcode €.txt", "ünïcode €.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(multipartPartHeader("BND", c.fileName),
                  std::string("--BND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"")
                      + c.written + "\"\r\nContent-Type: application/octet-stream\r\n\r\n");
    }
    // The closing starts with CRLF, which ends the file data before the final boundary.
    EXPECT_EQ(multipartClosing("BND"), "\r\n--BND--\r\n");
}

TEST(Multipart, BoundaryIsFreshAndValid) {
    std::string a = newMultipartBoundary();
    std::string b = newMultipartBoundary();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 60U); // RFC 2046 allows up to 70 characters
    // Only lowercase hex digits may appear.
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Serves content and fails once failAfter bytes have been delivered. Reads are cut at failAfter,
// so every byte before it arrives. For example, 1000 bytes with failAfter 600 and a 256-byte
// buffer give reads of 256, 256 and 88, and the next read fails.
ReadFunc stringSource(std::string content, std::size_t failAfter = std::string::npos) {
    auto offset = std::make_shared<std::size_t>(0);
    return [content = std::move(content), offset, failAfter](
               std::span<char> buffer) -> Result<std::size_t> {
        if (*offset >= failAfter) {
            return Fail("connection reset by peer");
        }
        // With the default npos, failAfter minus offset is huge and never limits the read.
        std::size_t n = std::min({buffer.size(), content.size() - *offset, failAfter - *offset});
        std::copy_n(content.data() + *offset, n, buffer.data());
        *offset += n;
        return n;
    };
}

// A buffer size of 7 forces the 10003 bytes through many small reads. Zero bytes gives the header
// followed directly by the closing boundary.
TEST(ProduceMultipartBody, WritesOnePartAndTheClosingBoundary) {
    struct Case {
        const char* name;
        std::string content;
        std::int64_t bufferSize;
    };

    const Case cases[] = {
        {"zero bytes", "", 524288},
        {"smaller than the buffer", "hello", 524288},
        {"many buffers", std::string(10000, 'x') + "end", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log::ScopedCapture capture;
        SyncPipe pipe;
        std::thread producer([&] {
            produceMultipartBody(pipe, stringSource(c.content), "B", "f.bin", 100, c.bufferSize);
        });
        std::optional<Error> failure;
        std::string body = testing::ReadWholePipe(pipe, 8192, &failure);
        producer.join();
        EXPECT_FALSE(failure);
        EXPECT_EQ(body, multipartPartHeader("B", "f.bin") + c.content + "\r\n--B--\r\n");
    }
}

// The reader gets the header and the 600 good bytes, but no closing boundary, and then the
// source's error.
TEST(ProduceMultipartBody, SourceFailureReachesTheReaderAndEndsTheProducer) {
    SyncPipe pipe;
    std::thread producer([&] {
        produceMultipartBody(
            pipe, stringSource(std::string(1000, 'a'), 600), "B", "f", 1 << 30, 256);
    });
    std::optional<Error> failure;
    std::string body = testing::ReadWholePipe(pipe, 8192, &failure);
    producer.join();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text(), "connection reset by peer");
    EXPECT_EQ(body, multipartPartHeader("B", "f") + std::string(600, 'a'));
}

TEST(ProduceMultipartBody, ReaderGoingAwayReleasesTheProducer) {
    SyncPipe pipe;
    std::thread producer([&] {
        produceMultipartBody(pipe, stringSource(std::string(100000, 'a')), "B", "f", 1 << 30, 256);
    });
    char buffer[10];
    // One successful read shows the producer has started writing before the read end is closed.
    ASSERT_TRUE(pipe.Read(buffer));
    pipe.CloseRead(Error("request failed"));
    producer.join(); // returns: the producer's next write failed
}

} // namespace
} // namespace quorvex::jira
