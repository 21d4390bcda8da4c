/*
 * Starts real shell processes and checks that kill_process_tree ends a whole tree, including a
 * member that moved to another session, and leaves an unrelated process running. start_tree learns
 * the members' pids from lines the script prints, and termination() later picks the way a child
 * ended out of its events. The helpers from process_helpers.h then look at the processes
 * themselves.
 */
#include "platform/os/child_process.h"
#include "platform/os/environment.h"
#include "platform/os/process_tree.h"
#include "support/process_helpers.h"

#include <csignal>
#include <gtest/gtest.h>
#include <map>

namespace qm {
namespace {

    // Starts a script that announces the processes it started as "name pid" lines.
    struct Tree {
        SpawnedChild spawned;
        std::map<std::string, pid_t> members;
    };

    // Returns once `announced` different names have been read, or earlier if the events end, which
    // the count check then reports. A line "child 4312" is split at its first space into the name
    // "child" and the pid 4312.
    Tree start_tree(std::string script, std::size_t announced)
    {
        auto spawned = spawn_child(
            { .executable = "/bin/sh", .arguments = { "-c", std::move(script) }, .environment = environment_with({}) });
        EXPECT_TRUE(spawned) << spawned.error();
        Tree tree { std::move(*spawned), {} };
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

    // Reads the events up to the first termination and gives nullopt if there was none; output
    // events are passed over.
    std::optional<ChildTermination> termination(ChildEvents& events)
    {
        for (auto& event : test::drain_events(events)) {
            if (auto const* ended = std::get_if<ChildTermination>(&event))
                return *ended;
        }
        return std::nullopt;
    }

    // The orphan's parent, a subshell, exits at once, so the orphan is found by its process group
    // and not by its parent. The detached process is the reverse: setsid took it out of the group,
    // but its parent is still alive. Both ways of searching are therefore needed. exec keeps a
    // shell's pid, so the announced pids remain those of the sleeping processes.
    TEST(KillProcessTree, EndsTheGroupAndDescendantsThatLeftIt)
    {
        auto tree = start_tree(R"(
        sleep 1000 & echo "child $!"
        ( sleep 1000 & echo "orphan $!" )
        sh -c 'setsid sh -c "echo \"detached \$\$\"; exec sleep 1000" & exec sleep 1000' & echo "parent $!"
        wait)",
            4);
        pid_t root = tree.spawned.child.pid();
        pid_t detached = tree.members.at("detached");
        // These two checks prove that the script really produced a process outside the root's
        // group; otherwise the kill below would show nothing about that case.
        ASSERT_EQ(::getsid(detached), detached) << "the grandchild has a session of its own";
        ASSERT_NE(test::process_group(detached), root);

        auto bystander = spawn_child({ .executable = "/bin/sh", .arguments = { "-c", "read _" }, .environment = {} });
        ASSERT_TRUE(bystander) << bystander.error();

        kill_process_tree(root);

        for (auto const& [name, pid] : tree.members)
            test::expect_ended(pid, name);
        test::expect_ended(root, "root");
        EXPECT_FALSE(test::has_ended(bystander->child.pid())) << "a process outside the tree was hit";
        auto ended = termination(*tree.spawned.events);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->signal, SIGKILL);

        std::optional<ChildProcess> release = std::move(bystander->child);
        // Giving up the handle ends the bystander's input. Its `read` then fails with 1, which
        // becomes the shell's exit code and shows that it lived until now and ended by itself.
        release.reset();
        EXPECT_EQ(termination(*bystander->events)->code, 1);
    }

    // The child has exited but has not been reaped, so its pid still belongs to it. The kill must
    // leave it in state Z, and the recorded exit code stays 4.
    TEST(KillProcessTree, AChildThatHasEndedAlreadyIsPassedOver)
    {
        auto spawned = spawn_child({ .executable = "/bin/sh", .arguments = { "-c", "exit 4" }, .environment = {} });
        ASSERT_TRUE(spawned) << spawned.error();
        auto ended = termination(*spawned->events);
        kill_process_tree(spawned->child.pid());
        EXPECT_EQ(test::process_state(spawned->child.pid()), 'Z');
        EXPECT_EQ(ended->code, 4);
    }

}
}
