/*
 * Holds presets and policies to one another: a preset is turned into a policy, the policy is asked
 * for its task decision, and matching_preset must lead back to the same preset. Policies that
 * carry no task decision are covered as well.
 */
#include "agent/permissions.h"

#include <gtest/gtest.h>

namespace qm {

TEST(Permissions, EveryPresetDecidesTasksAsItsTextSays)
{
    struct Row {
        ExecutionBackend backend;
        char const* preset;
        char const* task;
    };
    for (auto row : { Row { ExecutionBackend::LocalShell, "controlled", "interrupt" },
             Row { ExecutionBackend::LocalShell, "full_access", "allow" },
             Row { ExecutionBackend::Filesystem, "controlled", "interrupt" },
             Row { ExecutionBackend::Filesystem, "full_access", "allow" } }) {
        auto policy = preset_policy(row.backend, row.preset);
        ASSERT_TRUE(policy) << row.preset;
        EXPECT_EQ(permission_decision(*policy, ToolPermission::Task), row.task)
            << policy->execution_backend << " " << row.preset;
        EXPECT_EQ(policy->run_agent_script, row.task) << policy->execution_backend << " " << row.preset;
        EXPECT_EQ(matching_preset(*policy), row.preset) << policy->execution_backend;
    }
}

TEST(Permissions, APolicyWithoutATaskDecisionDecidesTasksAsCommands)
{
    // task is left out, so its decision has to come from execute. Reads and writes stay at
    // "allow", so an answer taken from them would fail for "interrupt" and "deny".
    for (auto execute : { "interrupt", "allow", "deny" }) {
        PermissionPolicy stored { .execution_backend = "local_shell",
            .filesystem_read = "allow",
            .filesystem_write = "allow",
            .execute = execute };
        EXPECT_EQ(permission_decision(stored, ToolPermission::Task), execute);
    }
    PermissionPolicy controlled_before { .execution_backend = "local_shell",
        .filesystem_read = "interrupt",
        .filesystem_write = "interrupt",
        .execute = "interrupt" };
    EXPECT_EQ(matching_preset(controlled_before), "controlled") << "still shown under its preset";
    // Unset, task did not stand in the way of the match; set to "allow" it contradicts the
    // "interrupt" of the controlled preset.
    controlled_before.task = "allow";
    EXPECT_EQ(matching_preset(controlled_before), std::nullopt) << "a stated decision must be the preset's";
}

}
