/*
 * Holds a running runtime process to a few tasks more than it already has, by means of a Linux
 * control group, and checks that it refuses work it has no thread for and recovers once the limit
 * is lifted. The group's place is found by matching this process's cgroup entries against its
 * mounts; where none can be made, the test is skipped. The runtime starts and opens its workspace
 * before it joins the group, and it must have ended before the group's folder can be removed.
 */
#include "raw_client.h"
#include "runtime_harness.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace qm::test {

namespace {

    namespace fs = std::filesystem;

    // A file that cannot be opened gives no lines, just as an empty one does.
    std::vector<std::string> lines_of(fs::path const& file)
    {
        std::ifstream input(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(input, line);)
            lines.push_back(line);
        return lines;
    }

    // Empty fields in the middle are kept: `0::/a` split at the colon gives `0`, an empty field
    // and `/a`. A separator at the very end adds no field.
    std::vector<std::string> fields_of(std::string const& line, char separator)
    {
        std::vector<std::string> fields;
        std::istringstream input(line);
        for (std::string field; std::getline(input, field, separator);)
            fields.push_back(field);
        return fields;
    }

    // A control group of its own with the pids controller, made beside this process's own: the
    // processes put into it may have at most `pids.max` tasks (threads count) at once.
    class PidsGroup {
    public:
        // None, with the reason, where no such group can be made (no cgroup file system that this
        // process may write, or none with the pids controller).
        static std::optional<PidsGroup> make(std::string& reason)
        {
            // The hierarchy holding pids: cgroup v1's own, or v2's unified one.
            for (auto const& line : lines_of("/proc/self/cgroup")) {
                auto fields = fields_of(line, ':');
                if (fields.size() != 3)
                    continue;
                // The unified line looks like `0::/user` and names no controllers, so whether pids
                // is there shows only later, by the files in the new folder.
                bool unified = fields[0] == "0" && fields[1].empty();
                auto controllers = fields_of(fields[1], ',');
                if (!unified && std::ranges::find(controllers, "pids") == controllers.end())
                    continue;
                for (auto const& mount : lines_of("/proc/self/mountinfo")) {
                    auto parts = fields_of(mount, ' ');
                    // The number of optional fields before the lone dash varies, so the type and
                    // the options are counted from it: dash, type, source, options. Without a dash
                    // the distance is 0 and the line is skipped.
                    auto dash = std::ranges::find(parts, "-");
                    if (parts.size() < 5 || std::distance(dash, parts.end()) < 4)
                        continue;
                    auto type = *(dash + 1);
                    auto options = fields_of(*(dash + 3), ',');
                    if (unified ? type != "cgroup2"
                                : type != "cgroup" || std::ranges::find(options, "pids") == options.end())
                        continue;
                    // The group's path, relative to the part of the hierarchy that is mounted.
                    std::string path = fields[2];
                    // With `/docker/ab` mounted and the group at `/docker/ab/x`, `/x` is left.
                    if (parts[3] != "/" && path.starts_with(parts[3]))
                        path = path.substr(parts[3].size());
                    // Joining an absolute path would replace the mount point, hence
                    // `relative_path`.
                    auto parent = fs::path(parts[4]) / fs::path(path).relative_path();
                    auto folder = parent / fmt::format("qm-thread-limit-{}", ::getpid());
                    std::error_code failure;
                    // False also for a folder that is already there, so an existing group is not
                    // taken over. The search goes on, and the last reason is the one kept.
                    if (!fs::create_directory(folder, failure)) {
                        reason = fmt::format("cannot make {}: {}", folder.string(), failure.message());
                        continue;
                    }
                    // The kernel puts the control files into a new group at once; without
                    // `pids.max` the parent does not hand the controller down.
                    if (!fs::exists(folder / "pids.max")) {
                        fs::remove(folder, failure);
                        reason = fmt::format("{} has no pids controller", parent.string());
                        continue;
                    }
                    return PidsGroup(folder);
                }
            }
            if (reason.empty())
                reason = "no cgroup hierarchy with the pids controller";
            return std::nullopt;
        }

        // The source is left with an empty path, so that the temporary moved into the optional
        // does not remove the group when it is destroyed.
        PidsGroup(PidsGroup&& other) noexcept
            : m_folder(std::exchange(other.m_folder, {}))
        {
        }
        PidsGroup& operator=(PidsGroup&&) = delete;

        // NB: only once its processes have ended.
        ~PidsGroup()
        {
            std::error_code ignored;
            if (!m_folder.empty())
                fs::remove(m_folder, ignored);
        }

        // Moves the whole process with its threads; those it starts later count too.
        bool add(pid_t pid) const { return write("cgroup.procs", std::to_string(pid)); }
        bool limit(std::string const& max) const { return write("pids.max", max); }
        long current() const
        {
            auto lines = lines_of(m_folder / "pids.current");
            return lines.empty() ? -1 : std::stol(lines[0]);
        }

    private:
        explicit PidsGroup(fs::path folder)
            : m_folder(std::move(folder))
        {
        }

        bool write(char const* file, std::string const& text) const
        {
            // Flushed before the check, because the kernel refuses a value only when it is
            // written; otherwise the failure would come after the result.
            std::ofstream output(m_folder / file);
            output << text << std::flush;
            return output.good();
        }

        fs::path m_folder;
    };

}

TEST(ThreadLimit, AtTheSystemsThreadLimitStreamsAndRunsAreRefusedAndTheRuntimeLives)
{
    std::string reason;
    auto group = PidsGroup::make(reason);
    if (!group)
        GTEST_SKIP() << "no control group with a pids limit can be made here: " << reason;

    TemporaryFolder folder;
    {
        RuntimeProcess runtime(folder.path() / "data");
        runtime.start();
        auto workspace = open_workspace(runtime, folder.path() / "project");
        auto const messages = "/conversations/" + workspace.conversation_id + "/messages";
        // Joined before the count is read, which sees only members: at 20 tasks the limit becomes
        // 23.
        ASSERT_TRUE(group->add(runtime.pid()));
        // A few threads more than the runtime has, which the first event streams take.
        ASSERT_TRUE(group->limit(std::to_string(group->current() + 3)));

        auto const host = fmt::format("127.0.0.1:{}", runtime.port());
        // Kept open, so that no stream gives its thread back to a later one.
        std::vector<RawClient> streams;
        std::size_t refused = 0;
        for (int index = 0; index < 12; ++index) {
            streams.emplace_back(runtime.port());
            streams.back().send(get_request("/events", host));
            ASSERT_TRUE(streams.back().read_until("\r\n\r\n")) << "stream " << index << " got no answer";
            if (streams.back().received().starts_with("HTTP/1.1 503")) {
                ASSERT_TRUE(streams.back().read_until("no thread for another event stream"))
                    << streams.back().received();
                ++refused;
            } else {
                EXPECT_TRUE(streams.back().received().starts_with("HTTP/1.1 200")) << streams.back().received();
            }
        }
        EXPECT_GE(refused, 9u) << "three threads to spare, twelve streams";

        // A message whose run gets no thread: refused, the run recorded as failed.
        auto sent = runtime.write("POST", messages, Json { { "content", "hello" } });
        EXPECT_EQ(sent.status, 503) << sent.body;
        EXPECT_NE(sent.body.find("no thread for it"), std::string::npos) << sent.body;
        auto detail = runtime.get("/conversations/" + workspace.conversation_id).json;
        ASSERT_EQ(detail["runs"].size(), 1u) << detail;
        EXPECT_EQ(detail["runs"][0]["status"], "failed");
        EXPECT_EQ(detail["runs"][0]["error_code"], "runtime_busy");

        // Asked while the limit still holds.
        EXPECT_EQ(runtime.get("/health").json, (Json { { "ok", true } }));
        ASSERT_TRUE(group->limit("max"));
        auto run_id = send_message(runtime, workspace.conversation_id, "hello again");
        EXPECT_EQ(event_names(runtime.read_stream("/runs/" + run_id + "/events")).back(), "end")
            << "with threads to spare again, runs and streams work";
        streams.clear();
        EXPECT_EQ(runtime.stop(), 0) << "the runtime lived on and stopped cleanly";
    }
}

}
