#include "platform/os/child_process.h"
#include "platform/os/environment.h"
#include "support/process_helpers.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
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
    // their ids here.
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
                tree.members[line->bytes.substr(0, space)]
                    = test::id_here(tree.spawned.child.pid(), std::stoi(line->bytes.substr(space + 1)));
            }
        }
        EXPECT_EQ(tree.members.size(), announced);
        return tree;
    }

    KeptTree start_tree(std::string script, std::size_t announced)
    {
        auto spawned = test::spawn_under_keeper(
            { .executable = "/bin/sh", .arguments = { "-c", std::move(script) }, .environment = environment_with({}) });
        EXPECT_TRUE(spawned) << spawned.error();
        return read_tree(std::move(*spawned), announced);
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

    TEST(Keeper, EndsTheWholeTreeWhenItsInputEndsOrItIsAskedTo)
    {
        struct Case {
            std::string name;
            int signal; // 0: the input ends, as when its holder lets go of it or dies
        };
        for (auto const& [name, signal] : { Case { "input ends", 0 }, Case { "SIGTERM", SIGTERM },
                 Case { "SIGINT", SIGINT }, Case { "SIGHUP", SIGHUP } }) {
            auto tree = start_tree(ESCAPING_TREE, ESCAPING_TREE_SIZE);
            pid_t keeper = tree.spawned.child.pid();
            ASSERT_EQ(::getsid(tree.members.at("daemon")), tree.members.at("daemon")) << name;
            ASSERT_TRUE(test::poll_until(std::chrono::steady_clock::now() + 30s,
                [&] { return test::parent_of(tree.members.at("envless")) == test::orphans_parent(keeper); }))
                << name << ": the daemon without an environment was never re-parented within the keeper's tree";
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

    // A killed shell lets go of its descriptors only once its memory has been
    // freed, seconds later on a busy machine; its main thread ends at once.
    TEST(KeeperDeathTest, EndsTheTreeOnceItsParentsMainThreadHasEnded)
    {
        EXPECT_EXIT(
            {
                auto spawned = test::spawn_under_keeper(
                    { .executable = "/bin/sleep", .arguments = { "1000" }, .environment = environment_with({}) });
                if (!spawned)
                    std::_Exit(2);
                // The keeper's input stays open for as long as this process lives.
                auto* kept = new SpawnedChild(std::move(*spawned));
                std::thread([kept] {
                    bool ended = test::poll_until(
                        std::chrono::steady_clock::now() + 30s, [kept] { return test::has_ended(kept->child.pid()); });
                    std::_Exit(ended ? 0 : 1);
                }).detach();
                // The main thread alone ends, as a killed process's does first (pthread_exit would unwind into gtest).
                ::syscall(SYS_exit, 0);
            },
            testing::ExitedWithCode(0), "");
    }

    // Every member of the tree ends within a few seconds of the keeper's own end (a zombie that no process of
    // the test reaps counts as ended); one that does not is a failure, and is killed.
    void expect_members_end(std::map<std::string, pid_t> const& members)
    {
        test::poll_until(std::chrono::steady_clock::now() + 10s, [&] {
            return std::ranges::all_of(members, [](auto const& member) { return test::has_ended(member.second); });
        });
        for (auto const& [name, pid] : members)
            test::expect_ended(pid, name + " outlived its killed keeper:");
    }

    // Kills the keeper with a signal it cannot see: it ends, and every member of its tree with it.
    void kill_keeper_and_expect_its_tree_ended(auto& tree)
    {
        ::kill(tree.spawned.child.pid(), SIGKILL);
        EXPECT_TRUE(tree.spawned.child.wait_for_end(10s));
        expect_members_end(tree.members);
        auto ended = termination(*tree.spawned.events);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->signal, SIGKILL);
    }

    // Whatever ends the keeper itself, even a signal it cannot see, ends its whole tree with it.
    TEST(Keeper, KilledItselfStillEndsTheWholeTree)
    {
        auto tree = start_tree(ESCAPING_TREE, ESCAPING_TREE_SIZE);
        kill_keeper_and_expect_its_tree_ended(tree);
    }

    // Killed together with the process that started it, as one command kills every process of a program by its
    // name, the keeper still takes its whole tree along: nobody is left to end it.
    TEST(KeeperDeathTest, KilledTogetherWithItsParentStillEndsTheWholeTree)
    {
        test::TempDir folder;
        auto announced = folder / "tree";
        EXPECT_EXIT(
            {
                auto tree = start_tree(ESCAPING_TREE, ESCAPING_TREE_SIZE);
                std::string ids;
                for (auto const& [name, pid] : tree.members)
                    ids += name + " " + std::to_string(pid) + "\n";
                test::write_file(announced, ids);
                ::kill(tree.spawned.child.pid(), SIGKILL);
                ::kill(::getpid(), SIGKILL);
            },
            testing::KilledBySignal(SIGKILL), "");
        std::istringstream lines(test::read_file(announced));
        std::map<std::string, pid_t> members;
        for (std::string name; lines >> name;)
            lines >> members[name];
        EXPECT_EQ(members.size(), ESCAPING_TREE_SIZE);
        expect_members_end(members);
    }

    // A user without privileges gets the namespaces through one of its own, where the system allows that: the
    // program runs as that same user, and a killed keeper still takes the whole tree along.
    TEST(Keeper, KeeperOfAnUnprivilegedUserStillEndsTheWholeTreeWhenKilled)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "starting the keeper as another user needs root";
        std::string const as_user = "/usr/bin/setpriv --reuid=4321 --regid=4321 --clear-groups";
        if (std::system((as_user
                + " /usr/bin/unshare --user --map-current-user --pid --mount --fork --mount-proc"
                  " /bin/true 2>/dev/null")
                            .c_str())
            != 0)
            GTEST_SKIP() << "this system gives a user without privileges no namespaces";
        // setpriv becomes the keeper, as that user.
        auto spawned = spawn_child({ .executable = "/usr/bin/setpriv",
            .arguments = { "--reuid=4321", "--regid=4321", "--clear-groups", QM_KEEPER_PROGRAM, "/bin/sh", "-c",
                std::string("echo \"$(id -u):$(id -g)\"") + ESCAPING_TREE },
            .environment = environment_with({}) });
        ASSERT_TRUE(spawned) << spawned.error();
        auto user = spawned->events->receive();
        ASSERT_TRUE(user && std::holds_alternative<OutputLine>(*user));
        EXPECT_EQ(std::get<OutputLine>(*user).bytes, "4321:4321\n") << "the program's user and group, as it sees them";
        auto tree = read_tree(std::move(*spawned), ESCAPING_TREE_SIZE);
        ASSERT_NE(test::orphans_parent(tree.spawned.child.pid()), tree.spawned.child.pid())
            << "the program runs in no namespace of its own";

        kill_keeper_and_expect_its_tree_ended(tree);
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
        for (auto const& [ending, expected] : { Case { "exit 7", { .code = 7, .signal = std::nullopt } },
                 Case { "kill -SEGV $$", { .code = std::nullopt, .signal = SIGSEGV } } }) {
            // The program ends once its daemon has announced itself.
            auto tree = start_tree(R"(
            up=$(/bin/mktemp -u)
            /bin/sh -c '/usr/bin/setsid /bin/sh -c "echo \"daemon \$\$\"; : > $1; exec /bin/sleep 1000" &' sh "$up"
            while [ ! -e "$up" ]; do /bin/sleep 0.01; done
            /bin/rm "$up"
            )" + ending,
                1);
            EXPECT_TRUE(tree.spawned.child.wait_for_end(10s)) << ending;
            expect_tree_gone(tree, ending);
            auto ended = termination(*tree.spawned.events);
            ASSERT_TRUE(ended) << ending;
            EXPECT_EQ(ended->code, expected.code) << ending;
            EXPECT_EQ(ended->signal, expected.signal) << ending;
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
