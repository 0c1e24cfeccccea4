// The space warning of the archive destination check, run by the real
// monitor against file systems of set figures (the statvfs_figures preload).

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe_fixture.h"

namespace {

struct space_case {
    const char* name;
    unsigned long long blocks;
    unsigned long long bavail;
    unsigned long long frsize;
    const char* pct_avail; // as the trace prints it
    bool warns;
};

// Totals small enough that the single-precision percentage is exact at
// each bound; frsize 1024 makes one block one KiB.
const space_case cases[] = {
    // The percentage decides (a few KiB free).
    {"ten-percent", 1000, 100, 1024, "10", true},
    {"one-block-under-ten-percent", 1000, 99, 1024, "9.9", true},
    {"one-block-over-ten-percent", 1000, 101, 1024, "10.1", false},
    // The free space decides (2 percent free).
    {"20480-kib", 1024000, 20480, 1024, "2", true},
    {"one-block-under-20480-kib", 1024000, 20479, 1024, "1.9999", true},
    {"one-block-over-20480-kib", 1024000, 20481, 1024, "2.0001", false},
    // Both bounds at once.
    {"both-bounds", 204800, 20480, 1024, "10", true},
    {"one-block-under-both", 204800, 20479, 1024, "9.99951", true},
    {"one-block-over-both", 204800, 20481, 1024, "10.0005", false},
    // Larger fragments: the KiB come from the bytes.
    {"4k-fragments-20480-kib", 1000000, 5120, 4096, "0.512", true},
    {"4k-fragments-one-block-over", 1000000, 5121, 4096, "0.5121", false},
    // A file system without blocks never warns.
    {"no-blocks", 0, 0, 1024, "nan", false},
};

std::string real_path(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

class archive_space_test : public probe_fixture {};

} // namespace

TEST_F(archive_space_test, WarnsAtEachBoundAndOneBlockInsideItButNotBeyond)
{
    ASSERT_TRUE(simdbctl({"bg-start"}));
    healthy_resource();
    // One destination for each case, all checked by one probe.
    std::string figures;
    std::vector<std::string> destinations;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const space_case& c = cases[i];
        const std::string path = dir.file(std::string("dest-") + c.name);
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        destinations.push_back(real_path(path));
        figures += std::to_string(c.blocks) + " " + std::to_string(c.bavail) + " " + std::to_string(c.frsize) + " " +
                   destinations.back() + "\n";
        ASSERT_TRUE(simdbctl({"dest", std::to_string(i + 1), "VALID", "PRIMARY", destinations.back(), ""}));
    }
    write_file(dir.file("figures"), figures);
    env["STATVFS_FIGURES"] = dir.file("figures");
    env["LD_PRELOAD"] = std::string(STATVFS_FIGURES_PATH);
    // A sanitized program would refuse a preload ahead of its run time.
    const char* asan = getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                          "verify_asan_link_order=0";

    start({"-d", "2", "-R", resource, "-T", "ora-type", "-G", group, "-f", action_file("default", "")});
    ASSERT_TRUE(trace_shows("CHILD: Transaction result : ")) << trace_text();
    ASSERT_TRUE(monitor.signal(SIGTERM));
    EXPECT_EQ(monitor.wait(5000), 0);

    const std::string text = trace_text();
    const std::string check = text.substr(0, text.find("CHILD: Statistics result: "));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const space_case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string seen = "CHILD: Archive destination blocks = " + std::to_string(c.blocks) +
                                 ", bavail = " + std::to_string(c.bavail) + ", frsize = " + std::to_string(c.frsize) +
                                 ", pct_avail = " + c.pct_avail + "% kb_avail = " +
                                 std::to_string((c.bavail * c.frsize) >> 10) + "\n";
        EXPECT_EQ(occurrences(check, seen), 1) << check;
        const std::string warning = "HV[QELNnudb.rdbmon.monitor]:ora-rg:ora-rs: Archive log destination " +
                                    destinations[i] + " is > 90% full and has < 20Mb available free space\n";
        EXPECT_EQ(occurrences(check, warning), c.warns ? 1 : 0) << check;
        // The warning follows the figures of its own destination.
        if (c.warns) {
            EXPECT_NE(check.find(seen + warning), std::string::npos) << check;
        }
    }
    // The space warning does not disable the test transaction.
    EXPECT_NE(text.find("CHILD: Transaction result : 0\n"), std::string::npos) << text;
}
