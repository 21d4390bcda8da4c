#include "common/cgroup_paths.h"
#include "platform/os/child_process.h"
#include "platform/os/environment.h"
#include "platform/os/tree_cgroup.h"
#include "support/process_helpers.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace qm {
namespace {

    using namespace std::chrono_literals;

    // A tree that leaves its program every way a process can: a child in the
    // program's group, an orphan, a grandchild with a session of its own, a
    // daemon that double-forked away, one that also cleared its environment,
    // and one that ignores every signal it can.
    constexpr char const* ESCAPING_TREE = R"(
        /bin/sleep 1000 & echo "child $!"
        ( /bin/sleep 1000 & echo "orphan $!" )
        /bin/sh -c '/usr/bin/setsid /bin/sh -c "echo \"detached \$\$\"; exec /bin/sleep 1000" & exec /bin/sleep 1000' &
        echo "parent $!"
        /bin/sh -c '/usr/bin/setsid /bin/sh -c "echo \"daemon \$\$\"; exec /bin/sleep 1000" &'
        /usr/bin/env -i /bin/sh -c '/usr/bin/setsid /bin/sh -c "echo \"envless \$\$\"; exec /bin/sleep 1000" &'
        /bin/sh -c 'trap "" TERM INT HUP; echo "stubborn $$"; while :; do /bin/sleep 1; done' &
        wait)";
    constexpr std::size_t ESCAPING_TREE_SIZE = 7;

    // A program under the keeper that announces the processes it started as "name pid" lines; `members` holds
    // their ids.
    struct KeptTree {
        SpawnedChild spawned;
        std::map<std::string, pid_t> members;
    };

    // Takes the lines of the program that `spawned` started until it has announced `announced` members.
    KeptTree read_tree(SpawnedChild spawned, std::size_t announced)
    {
        KeptTree tree { std::move(spawned), {} };
        while (tree.members.size() < announced) {
            auto event = tree.spawned.events->receive();
            if (!event)
                break;
            if (auto const* line = std::get_if<OutputLine>(&*event)) {
                auto space = line->bytes.find(' ');
                tree.members[line->bytes.substr(0, space)] = std::stoi(line->bytes.substr(space + 1));
            }
        }
        EXPECT_EQ(tree.members.size(), announced);
        return tree;
    }

    // Where the keeper runs: in a cgroup of its own, as the shell starts it where it can make one, or where
    // none can be made (a folder that is no cgroup), with the keeper alone to end its tree.
    struct Place {
        std::string name;
        bool own_cgroup;
    };
    Place const IN_OWN_CGROUP { "in a cgroup of its own", true };
    Place const WITHOUT_CGROUP { "without a cgroup", false };

    // Whether this process may make the keeper a cgroup of its own.
    bool cgroups_can_be_made() { return TreeCgroup::make("probe").has_value(); }

    class Places {
    public:
        std::filesystem::path cgroup_parent(Place const& place) const
        {
            return place.own_cgroup ? std::filesystem::path() : m_no_cgroup.path();
        }

    private:
        test::TempDir m_no_cgroup;
    };

    KeptTree start_tree(std::string script, std::size_t announced, std::filesystem::path cgroup_parent = {})
    {
        auto spawned = test::spawn_under_keeper({ .executable = "/bin/sh",
            .arguments = { "-c", std::move(script) },
            .environment = environment_with({}),
            .keeper_cgroup_parent = std::move(cgroup_parent) });
        EXPECT_TRUE(spawned) << spawned.error();
        return read_tree(std::move(*spawned), announced);
    }

    // The keeper runs in a cgroup of its own where one was asked for and can be made, else in this process's.
    void expect_keepers_cgroup(pid_t keeper, Place const& place)
    {
        auto keepers = unified_cgroup_of(keeper);
        auto ours = unified_cgroup_of(::getpid());
        if (place.own_cgroup && cgroups_can_be_made())
            EXPECT_NE(keepers, ours) << place.name;
        else
            EXPECT_EQ(keepers, ours) << place.name;
    }

    // Whether the tree's daemon without an environment, which the keeper alone can keep, has come to it: it runs
    // among the keeper's children, with the id the program announced, in this process's PID namespace.
    bool keeper_holds_the_daemon(KeptTree const& tree)
    {
        return test::poll_until(std::chrono::steady_clock::now() + 30s,
            [&] { return test::parent_of(tree.members.at("envless")) == tree.spawned.child.pid(); });
    }

    std::optional<ChildTermination> termination(ChildEvents& events)
    {
        for (auto& event : test::drain_events(events)) {
            if (auto const* ended = std::get_if<ChildTermination>(&event))
                return *ended;
        }
        return std::nullopt;
    }

    // Once the keeper has ended, every process of the tree is gone, reaped and all.
    void expect_tree_gone(KeptTree const& tree, std::string const& context)
    {
        for (auto const& [name, pid] : tree.members) {
            EXPECT_EQ(test::process_state(pid), std::nullopt) << context << ": " << name << " (" << pid << ")";
            if (test::process_state(pid))
                ::kill(pid, SIGKILL);
        }
    }

    // Without a cgroup as within one: every orderly end of the keeper ends the whole tree, which runs in this
    // process's own namespaces (the ids it announces are its members' ids here).
    TEST(Keeper, EndsTheWholeTreeWhenItsInputEndsOrItIsAskedTo)
    {
        struct Case {
            std::string name;
            int signal; // 0: the input ends, as when its holder lets go of it or dies
        };
        Places places;
        for (auto const& place : { IN_OWN_CGROUP, WITHOUT_CGROUP }) {
            for (auto const& [route, signal] : { Case { "input ends", 0 }, Case { "SIGTERM", SIGTERM },
                     Case { "SIGINT", SIGINT }, Case { "SIGHUP", SIGHUP } }) {
                auto name = place.name + ", " + route;
                auto tree = start_tree(ESCAPING_TREE, ESCAPING_TREE_SIZE, places.cgroup_parent(place));
                pid_t keeper = tree.spawned.child.pid();
                expect_keepers_cgroup(keeper, place);
                ASSERT_EQ(::getsid(tree.members.at("daemon")), tree.members.at("daemon")) << name;
                ASSERT_TRUE(keeper_holds_the_daemon(tree))
                    << name << ": the daemon without an environment was never re-parented to the keeper";
                auto bystander = spawn_child(
                    { .executable = "/bin/sleep", .arguments = { "1000" }, .environment = environment_with({}) });
                ASSERT_TRUE(bystander) << bystander.error();

                if (signal != 0)
                    ::kill(keeper, signal);
                else
                    tree.spawned.child.close_input();
                EXPECT_TRUE(tree.spawned.child.wait_for_end(10s)) << name;

                expect_tree_gone(tree, name);
                auto ended = termination(*tree.spawned.events);
                ASSERT_TRUE(ended) << name;
                EXPECT_EQ(ended->signal, SIGKILL) << name << ": the program's end is the keeper's";
                EXPECT_FALSE(test::has_ended(bystander->child.pid())) << name << ": a process outside the tree was hit";
                ::kill(bystander->child.pid(), SIGKILL);
            }
        }
    }

    // Every member of the tree ends within a few seconds (a zombie that no process of the test reaps counts as
    // ended); one that does not is a failure, and is killed.
    void expect_members_end(std::map<std::string, pid_t> const& members, std::string const& context)
    {
        test::poll_until(std::chrono::steady_clock::now() + 10s, [&] {
            return std::ranges::all_of(members, [](auto const& member) { return test::has_ended(member.second); });
        });
        for (auto const& [name, pid] : members)
            test::expect_ended(pid, context + ": " + name);
    }

    void write_members(std::filesystem::path const& file, std::map<std::string, pid_t> const& members)
    {
        std::string ids;
        for (auto const& [name, pid] : members)
            ids += name + " " + std::to_string(pid) + "\n";
        test::write_file(file, ids);
    }

    std::map<std::string, pid_t> read_members(std::filesystem::path const& file)
    {
        std::istringstream lines(test::read_file(file));
        std::map<std::string, pid_t> members;
        for (std::string name; lines >> name;)
            lines >> members[name];
        EXPECT_EQ(members.size(), ESCAPING_TREE_SIZE);
        return members;
    }

    // A killed shell lets go of its descriptors only once its memory has been freed, seconds later on a busy
    // machine; its main thread ends at once. The keeper ends the whole tree then, with or without a cgroup.
    TEST(KeeperDeathTest, EndsTheTreeOnceItsParentsMainThreadHasEnded)
    {
        Places places;
        for (auto const& place : { IN_OWN_CGROUP, WITHOUT_CGROUP }) {
            test::TempDir folder;
            auto announced = folder / "tree";
            EXPECT_EXIT(
                {
                    auto tree = start_tree(ESCAPING_TREE, ESCAPING_TREE_SIZE, places.cgroup_parent(place));
                    if (!keeper_holds_the_daemon(tree))
                        std::_Exit(3);
                    write_members(announced, tree.members);
                    // The keeper's input stays open for as long as this process lives.
                    auto* kept = new KeptTree(std::move(tree));
                    std::thread([kept] {
                        bool ended = test::poll_until(std::chrono::steady_clock::now() + 30s,
                            [kept] { return test::has_ended(kept->spawned.child.pid()); });
                        std::_Exit(ended ? 0 : 1);
                    }).detach();
                    // The main thread alone ends, as a killed process's does first (pthread_exit would unwind into
                    // gtest).
                    ::syscall(SYS_exit, 0);
                },
                testing::ExitedWithCode(0), "")
                << place.name;
            expect_members_end(read_members(announced), place.name + ", the parent ended");
        }
    }

    // Whatever ends the keeper itself, even a signal it cannot see, ends its whole tree with it: whoever started
    // it ends what is left in its cgroup before it reports the end.
    TEST(Keeper, KilledItselfStillEndsTheWholeTreeThroughItsCgroup)
    {
        if (!cgroups_can_be_made())
            GTEST_SKIP() << "this process may make no cgroup of its own";
        auto tree = start_tree(ESCAPING_TREE, ESCAPING_TREE_SIZE);
        ASSERT_TRUE(keeper_holds_the_daemon(tree));
        ::kill(tree.spawned.child.pid(), SIGKILL);
        auto ended = termination(*tree.spawned.events);
        for (auto const& [name, pid] : tree.members)
            test::expect_ended(pid, "when the keeper's end was reported, " + name);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->signal, SIGKILL);
    }

    // Killed together with the process that started it, as one command kills every process of a program by its
    // name, the keeper leaves what its program started to the next start, which ends it through the cgroup that
    // nobody holds any more.
    TEST(KeeperDeathTest, KilledTogetherWithItsParentLeavesTheTreeToTheNextStart)
    {
        if (!cgroups_can_be_made())
            GTEST_SKIP() << "this process may make no cgroup of its own";
        test::TempDir folder;
        auto announced = folder / "tree";
        EXPECT_EXIT(
            {
                auto tree = start_tree(ESCAPING_TREE, ESCAPING_TREE_SIZE);
                if (!keeper_holds_the_daemon(tree))
                    std::_Exit(3);
                write_members(announced, tree.members);
                ::kill(tree.spawned.child.pid(), SIGKILL);
                ::kill(::getpid(), SIGKILL);
            },
            testing::KilledBySignal(SIGKILL), "");
        auto members = read_members(announced);

        auto next = test::spawn_under_keeper({ .executable = "/bin/true", .arguments = {}, .environment = {} });
        ASSERT_TRUE(next) << next.error();
        expect_members_end(members, "after the next start");
        EXPECT_TRUE(termination(*next->events));
    }

    // What the program runs sees the user's own system, as a terminal of the user's would: the processes outside
    // its tree (this process), the ids the system gives them, and the user's groups. Where this test may, the
    // keeper runs as a user without privileges, with supplementary groups of its own.
    TEST(Keeper, ProgramSeesTheUsersOwnSystem)
    {
        constexpr char const* LOOK = R"(
            echo "$$"
            if [ -d "/proc/$1" ]; then echo seen; else echo unseen; fi
            /usr/bin/id -G
            exec /bin/sleep 1000)";
        std::string shell = std::to_string(::getpid());
        std::set<gid_t> own_groups { ::getegid() };
        std::vector<gid_t> supplementary(::getgroups(0, nullptr));
        supplementary.resize(std::max(::getgroups(static_cast<int>(supplementary.size()), supplementary.data()), 0));
        own_groups.insert(supplementary.begin(), supplementary.end());

        struct Case {
            std::string user;
            SpawnOptions start;
            std::set<gid_t> groups;
        };
        std::vector<Case> cases { { "this process's user",
            { .executable = "/bin/sh",
                .arguments = { "-c", LOOK, "sh", shell },
                .environment = environment_with({}),
                .keeper = QM_KEEPER_PROGRAM },
            own_groups } };
        if (::geteuid() == 0) {
            // setpriv becomes the keeper, as that user.
            cases.push_back({ "a user without privileges",
                { .executable = "/usr/bin/setpriv",
                    .arguments = { "--reuid=4321", "--regid=4321", "--groups=4322,4323", QM_KEEPER_PROGRAM, "/bin/sh",
                        "-c", LOOK, "sh", shell },
                    .environment = environment_with({}) },
                { 4321, 4322, 4323 } });
        }
        for (auto const& [user, start, groups] : cases) {
            auto spawned = spawn_child(start);
            ASSERT_TRUE(spawned) << user << ": " << spawned.error();
            std::vector<std::string> lines;
            while (lines.size() < 3) {
                auto event = spawned->events->receive();
                if (!event)
                    break;
                if (auto const* line = std::get_if<OutputLine>(&*event))
                    lines.push_back(line->bytes);
            }
            ASSERT_EQ(lines.size(), 3u) << user;
            EXPECT_EQ(test::parent_of(std::stoi(lines[0])), spawned->child.pid())
                << user << ": the id the program reads for itself is not the keeper's child's";
            EXPECT_EQ(lines[1], "seen\n") << user << ": the shell's process is not in the program's /proc";
            std::istringstream read_groups(lines[2]);
            std::set<gid_t> seen { std::istream_iterator<gid_t>(read_groups), {} };
            EXPECT_EQ(seen, groups) << user << ": the groups the program has";
            spawned->child.close_input();
            EXPECT_TRUE(termination(*spawned->events)) << user;
        }
    }

    // A process of the tree that moved out of the keeper's cgroup into the one above it, as what the runtime
    // opens for the user does, is no longer of the tree: neither the keeper's end nor its killed keeper's cgroup
    // ends it.
    TEST(Keeper, ProcessThatMovedOutOfTheTreesCgroupRunsOn)
    {
        if (!cgroups_can_be_made())
            GTEST_SKIP() << "this process may make no cgroup of its own";
        auto above = own_cgroup_folder().value();
        // The moved daemon detaches as a browser that an opener starts does.
        auto script = "above='" + above.string() + "'\n"
            + R"(/bin/sh -c '/usr/bin/setsid /bin/sh -c "echo 0 > \"\$1/cgroup.procs\" && echo \"moved \$\$\"; exec /bin/sleep 1000" sh "$1" &' sh "$above")"
            + ESCAPING_TREE;
        for (int signal : { 0, SIGKILL }) {
            auto name = signal == 0 ? std::string("input ends") : std::string("keeper killed");
            auto tree = start_tree(script, ESCAPING_TREE_SIZE + 1);
            pid_t moved = tree.members.at("moved");
            tree.members.erase("moved");
            ASSERT_EQ(unified_cgroup_of(moved), unified_cgroup_of(::getpid())) << name;
            if (signal != 0)
                ::kill(tree.spawned.child.pid(), signal);
            else
                tree.spawned.child.close_input();
            EXPECT_TRUE(termination(*tree.spawned.events)) << name;
            expect_members_end(tree.members, name);
            EXPECT_FALSE(test::has_ended(moved)) << name << ": the process that moved out was ended with the tree";
            ::kill(moved, SIGKILL);
        }
    }

    // The program dies with the keeper, whatever else is there to end it.
    TEST(Keeper, ProgramDiesWithTheKeeper)
    {
        auto spawned = test::spawn_under_keeper({ .executable = "/usr/bin/python3",
            .arguments = { "-c",
                "import ctypes; signal = ctypes.c_int(); "
                "ctypes.CDLL(None).prctl(2, ctypes.byref(signal)); print(signal.value, flush=True); "
                "import time; time.sleep(1000)" },
            .environment = environment_with({}) });
        ASSERT_TRUE(spawned) << spawned.error();
        auto first = spawned->events->receive();
        ASSERT_TRUE(first);
        EXPECT_EQ(std::get<OutputLine>(*first).bytes, std::to_string(SIGKILL) + "\n") << "its parent-death signal";
        spawned->child.close_input();
        EXPECT_TRUE(termination(*spawned->events));
    }

    // The runtime may be started again from a worker thread; that thread's end is not its parent's.
    TEST(Keeper, OutlivesTheThreadThatStartedIt)
    {
        std::optional<SpawnedChild> spawned;
        std::thread([&spawned] {
            auto started = test::spawn_under_keeper({ .executable = "/bin/sh",
                .arguments = { "-c", "while :; do echo tick; /bin/sleep 0.05; done" },
                .environment = environment_with({}) });
            if (started)
                spawned.emplace(std::move(*started));
        }).join();
        ASSERT_TRUE(spawned);
        // Still running well after the thread's end reached the keeper.
        for (int tick = 0; tick < 20; ++tick) {
            auto event = spawned->events->receive();
            ASSERT_TRUE(event && std::holds_alternative<OutputLine>(*event))
                << "the tree ended after " << tick << " ticks";
        }
        spawned->child.close_input();
        EXPECT_TRUE(spawned->child.wait_for_end(10s));
        auto ended = termination(*spawned->events);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->signal, SIGKILL);
    }

    TEST(Keeper, ProgramThatEndsEndsItsTreeAndTheKeeperEndsAsItDid)
    {
        struct Case {
            std::string ending;
            ChildTermination expected;
        };
        Places places;
        for (auto const& place : { IN_OWN_CGROUP, WITHOUT_CGROUP }) {
            for (auto const& [ending, expected] : { Case { "exit 7", { .code = 7, .signal = std::nullopt } },
                     Case { "kill -SEGV $$", { .code = std::nullopt, .signal = SIGSEGV } } }) {
                auto name = place.name + ", " + ending;
                // The program ends once its daemon has announced itself.
                auto tree = start_tree(R"(
                up=$(/bin/mktemp -u)
                /bin/sh -c '/usr/bin/setsid /bin/sh -c "echo \"daemon \$\$\"; : > $1; exec /bin/sleep 1000" &' sh "$up"
                while [ ! -e "$up" ]; do /bin/sleep 0.01; done
                /bin/rm "$up"
                )" + ending,
                    1, places.cgroup_parent(place));
                EXPECT_TRUE(tree.spawned.child.wait_for_end(10s)) << name;
                expect_tree_gone(tree, name);
                auto ended = termination(*tree.spawned.events);
                ASSERT_TRUE(ended) << name;
                EXPECT_EQ(ended->code, expected.code) << name;
                EXPECT_EQ(ended->signal, expected.signal) << name;
            }
        }
    }

    TEST(Keeper, ProgramThatCannotStartIsTheStartsError)
    {
        auto missing = spawn_child(
            { .executable = "/nonexistent/program", .arguments = {}, .environment = {}, .keeper = QM_KEEPER_PROGRAM });
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), "execve(/nonexistent/program): No such file or directory (os error 2)");

        auto no_keeper = spawn_child(
            { .executable = "/bin/true", .arguments = {}, .environment = {}, .keeper = "/nonexistent/keeper" });
        ASSERT_FALSE(no_keeper);
        EXPECT_EQ(no_keeper.error(), "execve(/nonexistent/keeper): No such file or directory (os error 2)");
    }

    // The program gets the arguments and the environment it was given; the keeper adds nothing.
    TEST(Keeper, ProgramGetsItsArgumentsAndEnvironmentAsGiven)
    {
        auto spawned = test::spawn_under_keeper({ .executable = "/bin/sh",
            .arguments = { "-c", R"(echo "$0 $1 ${HOME-unset} $QM_KEPT"; exec /bin/sleep 1000)", "first", "second" },
            .environment = { "QM_KEPT=yes" } });
        ASSERT_TRUE(spawned) << spawned.error();
        auto first = spawned->events->receive();
        ASSERT_TRUE(first);
        EXPECT_EQ(std::get<OutputLine>(*first).bytes, "first second unset yes\n");
        spawned->child.close_input();
        auto ended = termination(*spawned->events);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->signal, SIGKILL);
    }

}
}
