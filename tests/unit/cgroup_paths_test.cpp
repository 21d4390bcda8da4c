/*
 * Checks how a process's version 2 cgroup is found and named, from texts passed in as strings, so
 * layouts the test machine lacks can be covered too. The folder comes from two parts: the path in
 * the process's own cgroup list and the mount that shows that path. The names given to cgroups
 * made for a keeper are built and recognised by one pattern, and paths are compared by whole
 * components.
 */
#include "common/cgroup_paths.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    // The hierarchies a desktop shows a process: version 2 alone, beside version 1 (the hybrid layout), a
    // delegated part of it mounted on its own, a container's.
    TEST(CgroupFolder, IsFoundBelowTheMountThatShowsTheProcesssCgroup)
    {
        // The line that starts with "0::" carries the version 2 path; the numbered lines of the
        // hybrid row belong to version 1 and must be passed over.
        constexpr char const* SERVICE = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-q.scope\n";
        struct Case {
            char const* layout;
            std::string cgroups;
            std::string mounts;
            std::optional<std::filesystem::path> expected;
        };
        Case const cases[] = {
            { "version 2 alone", SERVICE,
                "24 1 0:22 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
                "rw,nsdelegate\n",
                "/sys/fs/cgroup/user.slice/user-1000.slice/user@1000.service/app.slice/app-q.scope" },
            { "hybrid",
                std::string("12:memory:/user.slice/user-1000.slice/user@1000.service\n1:name=systemd:/user.slice/"
                            "user-1000.slice/user@1000.service/app.slice/app-q.scope\n")
                    + SERVICE,
                "25 1 0:23 / /sys/fs/cgroup ro,nosuid,nodev,noexec shared:9 - tmpfs tmpfs ro,mode=755\n"
                "26 25 0:24 / /sys/fs/cgroup/unified rw,nosuid,nodev,noexec,relatime shared:10 - cgroup2 cgroup2 "
                "rw,nsdelegate\n"
                "27 25 0:25 / /sys/fs/cgroup/systemd rw,nosuid shared:11 - cgroup cgroup rw,name=systemd\n",
                "/sys/fs/cgroup/unified/user.slice/user-1000.slice/user@1000.service/app.slice/app-q.scope" },
            { "a delegated part mounted on its own", SERVICE,
                "40 1 0:22 /user.slice/user-1000.slice/user@1000.service /run/user\\0401000/cgroup rw - cgroup2 "
                "cgroup2 rw\n",
                "/run/user 1000/cgroup/app.slice/app-q.scope" },
            { "a mount of another part first", SERVICE,
                "40 1 0:22 /system.slice /mnt/system rw - cgroup2 cgroup2 rw\n"
                "41 1 0:22 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
                "/sys/fs/cgroup/user.slice/user-1000.slice/user@1000.service/app.slice/app-q.scope" },
            { "a container's own", "0::/\n", "30 29 0:40 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
                "/sys/fs/cgroup" },
            { "version 1 alone", "1:name=systemd:/user.slice\n",
                "27 25 0:25 / /sys/fs/cgroup/systemd rw - cgroup cgroup rw,name=systemd\n", std::nullopt },
            { "version 2 not mounted", SERVICE, "22 1 0:21 / /proc rw - proc proc rw\n", std::nullopt },
        };
        for (auto const& [layout, cgroups, mounts, expected] : cases)
            EXPECT_EQ(cgroup_folder(cgroups, mounts), expected) << layout;
    }

    TEST(TreeCgroupName, NamesTheKeeperAndItsMakerAndIsKnownByThem)
    {
        EXPECT_EQ(tree_cgroup_name("quillmere-runtime-keeper", 4242, 3), "quillmere-runtime-keeper@4242.3");
        EXPECT_TRUE(is_tree_cgroup("quillmere-runtime-keeper@4242.3", "quillmere-runtime-keeper"));
        // Each of these misses one part of the pattern: the "@", the dot, a number on either side
        // of it, or the keeper's own name in front.
        for (auto other : { "quillmere-runtime-keeper", "quillmere-runtime-keeper@", "quillmere-runtime-keeper@42",
                 "quillmere-runtime-keeper@42.", "quillmere-runtime-keeper@x.1", "quillmere-runtime-keeper.42.1",
                 "other-keeper@42.1", "app-quillmere.scope" })
            EXPECT_FALSE(is_tree_cgroup(other, "quillmere-runtime-keeper")) << other;
    }

    TEST(CgroupPaths, AreWithinTheirAncestorsOnly)
    {
        EXPECT_TRUE(is_within_cgroup("/a/b", "/a"));
        EXPECT_TRUE(is_within_cgroup("/a", "/a"));
        EXPECT_TRUE(is_within_cgroup("/a", "/"));
        // Sharing the first letters is not enough: "/ab" is a sibling of "/a", not a part of it.
        EXPECT_FALSE(is_within_cgroup("/ab", "/a"));
        EXPECT_FALSE(is_within_cgroup("/", "/a"));
        // The version 2 line is found although it comes second, and its line break is not part of
        // the path. Without such a line there is no path at all, rather than an empty one.
        EXPECT_EQ(unified_cgroup_path("1:name=systemd:/x\n0::/a/b\n"), "/a/b");
        EXPECT_EQ(unified_cgroup_path("1:name=systemd:/x\n"), std::nullopt);
    }

}
}
