/*
 * Tests the logging package. It covers RFC 3339 time text with offsets, the JSON and text
 * formatters, run-log file names, hooks on the default logger, Fatal, lines from concurrent
 * threads, and the TCP hook against a local endpoint. Most tests capture output through
 * ScopedCapture, which gives the raw lines, the parsed entries and the messages. Tests that add
 * hooks clear them again, so later tests start from a logger without hooks.
 */
#include "core/text.hpp"
#include "core/time_text.hpp"
#include "log/format.hpp"
#include "log/logger.hpp"
#include "log/network_hook.hpp"
#include "log/setup.hpp"
#include "support/log_capture.hpp"
#include "support/tcp_endpoint.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quorvex::log {
namespace {

using namespace std::chrono;

system_clock::time_point at(sys_days day, nanoseconds sinceMidnight) {
    return time_point_cast<system_clock::duration>(day + sinceMidnight);
}

// Trailing zeros of the fraction are dropped (123456700 ns becomes .1234567), and a whole second
// has no fraction. The offset moves the wall time: 13:07 with +01:00 is written as 14:07, and with
// -05:30 as 07:37. A zero offset is written as Z.
TEST(FormatRFC3339Nano, TrimsFractionAndWritesOffset) {
    auto t = at(2024y / March / 5, 13h + 7min + 9s + 123456700ns);

    struct Case {
        system_clock::time_point time;
        seconds offset;
        std::string want;
    };

    const Case cases[] = {
        {t, hours(1), "2024-03-05T14:07:09.1234567+01:00"},
        {t, seconds(0), "2024-03-05T13:07:09.1234567Z"},
        {t, -(hours(5) + minutes(30)), "2024-03-05T07:37:09.1234567-05:30"},
        {at(2024y / March / 5, 13h), seconds(0), "2024-03-05T13:00:00Z"},
        {at(2024y / March / 5, 13h + 500ms), seconds(0), "2024-03-05T13:00:00.5Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatRFC3339Nano(c.time, c.offset), c.want);
    }
}

// The field names time, msg, file and level clash with the keys the formatters write themselves.
Entry sampleEntry() {
    Entry e;
    e.time = at(2024y / March / 5, 13h);
    e.level = Level::Warning;
    e.message = "a <b> & c";
    e.fields = {{"zeta", 1},
                {"alpha", "x"},
                {"time", "clash"},
                {"msg", "m"},
                {"file", "f"},
                {"level", "l"}};
    e.caller = Caller{"src/sync/push.cpp", 42};
    return e;
}

TEST(JSONFormatter, SortsKeysPrefixesClashesAndEscapesHTML) {
    auto line = JSONFormatter().Format(sampleEntry());
    ASSERT_TRUE(line);
    ASSERT_TRUE(line->ends_with("\n"));
    std::string want =
        R"({"alpha":"x","fields.file":"f","fields.level":"l","fields.msg":"m","fields.time":"clash",)"
        R"("file":"src/sync/push.cpp:42","level":"warning","msg":"a \u003cb\u003e \u0026 c",)";
    EXPECT_TRUE(line->starts_with(want)) << *line;
    EXPECT_NE(line->find(R"("time":"2024-03-05T)"), std::string::npos);
    EXPECT_NE(line->find(R"("zeta":1})"), std::string::npos);
}

// The text form writes the level in upper case, leaves the message unescaped and gives the file
// without its line number.
TEST(CustomFormatter, WritesTextLineWithUpperCaseLevelAndFileWithoutLine) {
    Entry e = sampleEntry();
    auto line = CustomFormatter().Format(e);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->starts_with("time=\"2024-03-05T")) << *line;
    EXPECT_TRUE(line->ends_with("\" level=WARNING msg=\"a <b> & c\" file=\"src/sync/push.cpp\"\n"))
        << *line;

    // With no caller the file key is left out, though a space before the newline remains. An empty
    // string argument gives an empty time.
    e.caller.reset();
    e.level = Level::Fatal;
    line = CustomFormatter("").Format(e);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "time=\"\" level=FATAL msg=\"a <b> & c\" \n");
}

// Uses a 12-hour clock: 00:05 becomes 12am, noon becomes 12pm and 14:07 becomes 02pm, each
// zero-padded to two digits.
TEST(RunLogFileName, UsesTwelveHourStamp) {
    struct Case {
        local_seconds now;
        std::string want;
    };

    auto day = local_days{2024y / March / 5};
    const Case cases[] = {
        {day + 14h + 7min + 9s, "mirrant-config-get-Mar-05-2024_020709pm.log"},
        {day + 0h + 5min + 1s, "mirrant-config-get-Mar-05-2024_120501am.log"},
        {day + 12h, "mirrant-config-get-Mar-05-2024_120000pm.log"},
        {day + 11h + 59min + 59s, "mirrant-config-get-Mar-05-2024_115959am.log"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunLogFileName("config", "get", c.now), c.want);
    }
}

// The default field hook adds its fields to every entry and replaces the entry's own value for the
// same key. An error field is written as its text. The caller line is taken from the line just
// after the one recorded.
TEST(Logger, EntriesCarryCallerFieldsAndDefaultFields) {
    ScopedCapture capture;
    Default().AddHook(std::make_shared<DefaultFieldHook>(
        std::map<std::string, Json>{{"serverfrom.host", "a.example"}, {"k", "hook"}}));
    int line = __LINE__ + 1;
    Info("hello", {{"k", "mine"}, {"err", quorvex::Error("boom")}});
    // Once the hooks are cleared, the next entry carries no default fields.
    Default().ClearHooks();
    Warning("after");

    auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["msg"], "hello");
    EXPECT_EQ(entries[0]["level"], "info");
    EXPECT_EQ(entries[0]["file"], Sprintf("tests/log/logger_test.cpp:%d", line));
    EXPECT_EQ(entries[0]["k"], "hook") << "a default field replaces the entry's own";
    EXPECT_EQ(entries[0]["err"], "boom");
    EXPECT_EQ(entries[0]["serverfrom.host"], "a.example");
    EXPECT_FALSE(entries[1].contains("serverfrom.host"));
    EXPECT_EQ(entries[1]["level"], "warning");
}

TEST(Logger, FatalWritesTheEntryThenUnwinds) {
    ScopedCapture capture;
    // Fatal writes its entry first and then throws FatalExit, so the entry is captured before the
    // stack unwinds.
    EXPECT_THROW(Fatal("the end"), FatalExit);
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{"the end"});
    EXPECT_EQ(capture.Entries().at(0)["level"], "fatal");
}

// 400 whole entries from two threads writing at once shows that no line was split or merged.
TEST(Logger, TwoThreadsNeverInterleaveLines) {
    ScopedCapture capture;
    auto work = [](const char* who) {
        for (int i = 0; i < 200; ++i) {
            Info(Sprintf("%s %d", who, i));
        }
    };
    std::thread a(work, "a");
    std::thread b(work, "b");
    a.join();
    b.join();
    EXPECT_EQ(capture.Entries().size(), 400u);
}

// InitNetworkLogging first opens one connection as a check and sends nothing on it. After that,
// each entry goes out on its own connection as exactly the logged line plus a newline.
TEST(TCPHook, SendsEachEntryAsOneJSONLineOnItsOwnConnection) {
    testing::TCPEndpoint endpoint;
    ScopedCapture capture;
    InitNetworkLogging(endpoint.Address());
    Info("first");
    Error("second");
    // Removing the hook before reading the endpoint stops any further sends.
    Default().ClearHooks();
    // The first connection is the start-up test, which sends nothing.
    auto got = endpoint.Received();

    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "");
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i + 1], lines[i] + "\n") << "the endpoint receives exactly the logged line";
    }
}

// The address belongs to a listener that has already been closed, so every connection to it fails.
TEST(TCPHook, DeadEndpointCostsAWarningAndNeverLoops) {
    std::string endpoint;
    {
        testing::TCPEndpoint gone;
        endpoint = gone.Address();
    }
    ScopedCapture capture;
    // At start-up: a warning, and no hook.
    InitNetworkLogging(endpoint);
    Info("after start");
    auto messages = capture.Messages();
    // The two messages are the start-up warning and "after start".
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].starts_with("Connection to the TCP logging endpoint failed. "));

    // An endpoint that dies later: one warning per entry, the entry still written, and
    // a line on the error stream.
    std::FILE* errors = std::tmpfile();
    Default().SetErrorStream(errors);
    Default().AddHook(std::make_shared<TCPHook>(Default(), endpoint));
    Info("lost");
    Default().ClearHooks();
    Default().SetErrorStream(stderr);
    messages = capture.Messages();
    // The failing hook adds one warning before the entry itself, which is still written, and
    // writes a "Failed to fire hook: " line to the error stream.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_TRUE(messages[2].starts_with("Connection to the TCP logging endpoint failed. "));
    EXPECT_EQ(messages[3], "lost");
    std::rewind(errors);
    char buf[512] = {};
    std::fread(buf, 1, sizeof buf - 1, errors);
    std::fclose(errors);
    EXPECT_TRUE(std::string(buf).starts_with("Failed to fire hook: ")) << buf;
}

} // namespace
} // namespace quorvex::log
