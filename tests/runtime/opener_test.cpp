#include "common/cgroup_paths.h"
#include "files/opener.h"
#include "product/product_config.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qm {
namespace {

    namespace fs = std::filesystem;

    std::string read_file(fs::path const& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Moves this whole process into the cgroup at `folder`.
    bool move_into(fs::path const& folder)
    {
        std::ofstream procs(folder / "cgroup.procs");
        procs << 0 << std::flush;
        return procs.good();
    }

    // Waits until no process is left in the cgroup at `folder` (the opener's program ends a moment after it has
    // written what it saw).
    bool wait_until_empty(fs::path const& folder)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (read_file(folder / "cgroup.events").find("populated 0") == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // This process runs in a cgroup of its own below `above` while this lives; it then goes back to `above` and
    // removes that cgroup once the programs it started there have ended, whatever the test found. It holds the
    // cgroup's folder locked meanwhile, as a shell holds its tree's: a keeper started beside this test (another
    // test) ends the unlocked cgroups named like a tree's, and this process with them.
    class RunningIn {
    public:
        RunningIn(fs::path above, std::string const& name)
            : m_above(std::move(above))
            , m_folder(m_above / name)
            , m_made(::mkdir(m_folder.c_str(), 0755) == 0)
            , m_lock(m_made ? ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1)
            , m_entered(m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) == 0 && move_into(m_folder))
        {
        }
        ~RunningIn()
        {
            if (!m_made)
                return;
            move_into(m_above);
            wait_until_empty(m_folder);
            ::rmdir(m_folder.c_str());
            if (m_lock >= 0)
                ::close(m_lock);
        }
        RunningIn(RunningIn const&) = delete;
        RunningIn& operator=(RunningIn const&) = delete;

        bool entered() const { return m_entered; }

    private:
        fs::path m_above;
        fs::path m_folder;
        bool m_made;
        int m_lock;
        bool m_entered;
    };

    // What the runtime's opener starts runs where the runtime's keeper was started, outside the cgroup made for
    // the keeper's tree, so that it outlives the runtime as if the user had started it; in any other cgroup it
    // runs where the runtime does. Either way it starts, or fails to, the same way: with default signals and
    // none of the runtime's descriptors (here one without close-on-exec, as the server's connections are).
    TEST(Opener, StartsWhatItOpensOutsideTheCgroupOfTheKeepersTree)
    {
        auto above = own_cgroup_folder();
        auto above_path = unified_cgroup_of(::getpid());
        if (!above || !above_path || ::access((*above / "cgroup.procs").c_str(), W_OK) != 0)
            GTEST_SKIP() << "this process may make no cgroup of its own";
        std::string pattern = (fs::temp_directory_path() / "quillmere-opener-XXXXXX").string();
        fs::path folder = ::mkdtemp(pattern.data());
        // Above the few that any start uses on the way.
        int runtimes = ::fcntl(STDIN_FILENO, F_DUPFD, 64);
        ASSERT_GE(runtimes, 0);
        // The runtime blocks its stop signals and ignores SIGPIPE.
        sigset_t stop_signals;
        sigemptyset(&stop_signals);
        sigaddset(&stop_signals, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
        ::signal(SIGPIPE, SIG_IGN);
        // What the program saw: its cgroup, its blocked and ignored signals, whether it holds the runtime's descriptor.
        auto recorder = folder / "record.sh";
        std::ofstream(recorder) << "#!/bin/sh\n{ sed -n 's/^0:://p' /proc/self/cgroup\n"
                                   "while IFS= read -r line; do case $line in SigBlk:*|SigIgn:*) echo \"${line#*:}\";; "
                                   "esac; done < /proc/$$/status\n"
                                << "[ -e /proc/$$/fd/" << runtimes << " ] && echo held || echo closed\n"
                                << "} > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n";
        fs::permissions(recorder, fs::perms::owner_all);
        auto below
            = [&](std::string const& name) { return *above_path == "/" ? "/" + name : *above_path + "/" + name; };

        struct Case {
            std::string runtime_in;
            std::string name;
            bool outside;
        };
        auto pid = static_cast<pid_t>(::getpid());
        for (auto const& [runtime_in, name, outside] :
            { Case { "the keeper's tree", tree_cgroup_name(runtime_keeper_name(), pid, 900), true },
                Case { "another cgroup", "opener-test." + std::to_string(pid), false } }) {
            {
                RunningIn running(*above, name);
                ASSERT_TRUE(running.entered()) << runtime_in;
                Opener opener(recorder.string());
                auto record = folder / name;
                auto opened = opener.open(record.string());
                ASSERT_TRUE(opened) << runtime_in << ": " << opened.error().text();
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ASSERT_TRUE(fs::exists(record)) << runtime_in << ": the opener's program never ran";
                std::istringstream seen(read_file(record));
                std::string cgroup, blocked, ignored, descriptor;
                seen >> cgroup >> blocked >> ignored >> descriptor;
                EXPECT_EQ(cgroup, outside ? *above_path : below(name)) << runtime_in;
                EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u) << runtime_in << ": no signal is blocked";
                // NB: glibc's spawn leaves its two internal signals (32 and 33) ignored; programs never see them.
                EXPECT_EQ(std::stoull(ignored, nullptr, 16) & 0x7fffffffu, 0u)
                    << runtime_in << ": no signal is ignored";
                EXPECT_EQ(descriptor, "closed") << runtime_in;

                auto missing = Opener((folder / "missing").string()).open("x");
                ASSERT_FALSE(missing) << runtime_in;
                EXPECT_EQ(missing.error().text(),
                    "posix_spawnp(" + (folder / "missing").string() + "): No such file or directory (os error 2)")
                    << runtime_in;
            }
            EXPECT_FALSE(fs::exists(*above / name)) << runtime_in << ": a program it started still runs there";
        }
        ::close(runtimes);
        fs::remove_all(folder);
    }

}
}
