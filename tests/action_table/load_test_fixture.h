#ifndef TEST_LOAD_TEST_FIXTURE_H
#define TEST_LOAD_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "action_table.h"
#include "syslog_wrapper.h"
#include "table_keeper.h"
#include "temp_dir.h"
#include "trace.h"
#include "trace_guard.h"

/* A fresh table, the trace at level 2 in a file of a temporary folder, and
   the system log under a known ident, whose messages the trace copies. */
class load_test : public ::testing::Test {
protected:
    trace_guard guard;
    temp_dir dir;
    action_table& table = new_table();

    void SetUp() override
    {
        log_initialize("res", "grp", "tag");
        trace::trace_level = 2;
        trace::open_trace_file(dir.file("trace").c_str());
    }

    std::string trace_text() const { return strip_time_stamps(read_file(dir.file("trace"))); }

    // Writes an action file into the folder and returns its path.
    std::string action_file(const std::string& content, const std::string& name = "actions")
    {
        const std::string path = dir.file(name);
        write_file(path, content);
        return path;
    }

    // The trace copy of a system-log message.
    static std::string logged(const std::string& message) { return "HV[tag]:grp:res: " + message + "\n"; }
};

#endif
