#include "raw_client.h"
#include "runtime_harness.h"
#include "support/poll.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <thread>

namespace qm::test {

namespace {

    using Clock = std::chrono::steady_clock;

    // What the shell puts before each line of the runtime in its file: "[+12345.6s] [stdout] ".
    constexpr std::size_t SIDECAR_ENTRY_BYTES = 21;

    std::size_t lines_ending_with(std::string const& text, std::string const& ending)
    {
        return static_cast<std::size_t>(
            std::ranges::count_if(text_lines(text), [&](std::string const& line) { return line.ends_with(ending); }));
    }

    // The counts of the count lines, added up by what they count.
    std::map<std::string, std::size_t> counts_logged(std::string const& output, std::size_t* count_lines = nullptr)
    {
        static std::regex const LINE(R"(^\S+ Requests not logged one by one since \S+: (.+)$)");
        static std::regex const PART(R"((\d+) ([^,]+))");
        std::map<std::string, std::size_t> counts;
        for (auto const& line : text_lines(output)) {
            std::smatch match;
            if (!std::regex_match(line, match, LINE))
                continue;
            if (count_lines)
                ++*count_lines;
            auto parts = match[1].str();
            for (std::sregex_iterator part(parts.begin(), parts.end(), PART); part != std::sregex_iterator(); ++part)
                counts[(*part)[2].str()] += std::stoul((*part)[1].str());
        }
        return counts;
    }

    // Sends each request on a connection of its own and reads its answer's head.
    void send_apart(int port, std::string const& request, std::size_t times)
    {
        for (std::size_t index = 0; index < times; ++index) {
            RawClient client(port);
            client.send(request);
            ASSERT_TRUE(client.read_until("\r\n\r\n")) << request.substr(0, 80);
        }
    }

}

TEST(RequestLog, StrangersWithLongPathsGrowTheLogLittleWhileTheApplicationsRequestsAreLogged)
{
    TemporaryFolder folder;
    RuntimeProcess runtime { folder.path() / "data" };
    runtime.start();
    auto const host = fmt::format("127.0.0.1:{}", runtime.port());
    auto const long_path = "/" + std::string(8000, 'a');
    // What any web page may send (an image's address, a form): no token, whatever path, Origin and Host.
    std::vector<std::string> const floods {
        get_request(long_path, host),
        fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nOrigin: https://elsewhere.test\r\n\r\n", long_path, host),
        get_request(long_path, fmt::format("elsewhere.test:{}", runtime.port())),
        fmt::format("POST {} HTTP/1.1\r\nHost: {}\r\nContent-Length: 0\r\n\r\n", long_path, host),
        // Served: counted too.
        get_request("/health?" + std::string(8000, 'q'), host),
    };
    constexpr std::size_t EACH = 400;
    auto const printed_before = runtime.output().size();
    auto const started = Clock::now();

    std::vector<std::jthread> strangers;
    for (auto const& request : floods)
        strangers.emplace_back([&] { send_apart(runtime.port(), request, EACH); });
    constexpr int OWN = 20;
    for (int index = 0; index < OWN; ++index)
        EXPECT_EQ(runtime.get(fmt::format("/projects/own-{}", index)).status, 404);
    for (auto& stranger : strangers)
        stranger.join();
    EXPECT_EQ(runtime.get("/projects/" + std::string(300, 'b')).status, 404);
    EXPECT_EQ(runtime.get("/projects/own%0A2000-01-01T00:00:00Z%20GET%20/forged%20200").status, 404);
    // What ends a line for other readers, or turns its text around: a C1 control, a line separator, a bidirectional
    // control and a byte that is not UTF-8.
    EXPECT_EQ(runtime.get("/projects/own%C2%85a%E2%80%A8b%E2%80%AEc%85d").status, 404);
    runtime.stop();
    auto const minutes = 1 + std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - started).count();

    auto const printed = runtime.output().substr(printed_before);
    auto const lines = text_lines(printed);
    EXPECT_LE(printed.size() + lines.size() * SIDECAR_ENTRY_BYTES, 100u * 1024 * minutes)
        << "what the shell appends to its file for " << lines.size() << " lines";
    for (int index = 0; index < OWN; ++index)
        EXPECT_EQ(lines_ending_with(printed, fmt::format(" GET /projects/own-{} 404", index)), 1u) << index;
    EXPECT_EQ(
        lines_ending_with(printed, fmt::format(" GET /projects/{}…(cut from 310 bytes) 404", std::string(190, 'b'))),
        1u)
        << "a long path is cut at 200 bytes, and says so";
    EXPECT_EQ(lines_ending_with(printed, " GET /projects/own\\x0a2000-01-01T00:00:00Z GET /forged 200 404"), 1u)
        << "a line break in a path forges no line";
    EXPECT_EQ(lines_ending_with(printed, "/forged 200"), 0u);
    EXPECT_EQ(lines_ending_with(printed, " GET /projects/own\\u0085a\\u2028b\\u202ec\\x85d 404"), 1u);
    EXPECT_EQ(lines_ending_with(printed, " GET /health 200"), 0u) << "a stranger's request served gets no line";
    auto counts = counts_logged(printed);
    EXPECT_EQ(counts["served"], EACH);
    for (auto const* label :
        { "for no route", "refused for their Origin or site", "refused for their Host", "refused without the token" })
        EXPECT_EQ(counts[label], EACH) << label;
}

TEST(RequestLog, OtherClientsRequestsAreCountedInOneLineAtMostOnceAnInterval)
{
    using namespace std::chrono_literals;
    constexpr auto INTERVAL = 300ms;
    TemporaryFolder folder;
    RuntimeProcess runtime { folder.path() / "data",
        { { "QUILLMERE_RUNTIME_LOG_INTERVAL_MS", std::to_string(INTERVAL.count()) } } };
    runtime.start();
    auto const host = fmt::format("127.0.0.1:{}", runtime.port());
    struct Case {
        std::string label;
        std::string request;
        std::size_t times;
    };
    std::vector<Case> const cases {
        { "refused without the token",
            fmt::format("POST /projects/open HTTP/1.1\r\nHost: {}\r\nContent-Length: 0\r\n\r\n", host), 7 },
        { "refused for their Host", get_request("/health", "elsewhere.test"), 5 },
        { "refused for their Origin or site",
            fmt::format("GET /health HTTP/1.1\r\nHost: {}\r\nOrigin: null\r\n\r\n", host), 4 },
        { "for no route", get_request("/no/such/route", host), 3 },
        { "malformed or too large", "GET\r\n\r\n", 2 },
        { "malformed or too large", get_request("/" + std::string(9000, 'u'), host), 1 },
        // Refused by the runtime's own reader of request heads.
        { "malformed or too large", fmt::format("GET /health HTTP/1.1\r\nHost: {}\rX-Bare: cr\r\n\r\n", host), 2 },
        { "malformed or too large",
            fmt::format(
                "POST /projects/open HTTP/1.1\r\nHost: {}\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", host),
            3 },
        { "malformed or too large", fmt::format("GET /health HTTP/1.1\r\nHost: {}\r\nX-Folded: a\r\n b\r\n\r\n", host),
            4 },
        { "served", get_request("/health", host), 5 },
    };
    std::map<std::string, std::size_t> expected;
    auto const started = Clock::now();
    for (auto const& row : cases) {
        send_apart(runtime.port(), row.request, row.times);
        expected[row.label] += row.times;
    }

    // Nothing is sent from here on: the counts still owed are logged all the same.
    std::size_t lines = 0;
    EXPECT_TRUE(poll_until(Clock::now() + HANG_LIMIT, [&] { return counts_logged(runtime.output()) == expected; }))
        << runtime.output();
    auto const intervals = static_cast<std::size_t>((Clock::now() - started) / INTERVAL);
    counts_logged(runtime.output(), &lines);
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, intervals + 1) << "the first at once, then at most one an interval";
}

}
