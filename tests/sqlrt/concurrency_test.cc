// Two processes using one instance at once: no lost change, no torn file,
// and every statement logged on a line of its own.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctype.h>

#include <map>

#include "sqlrt.h"
#include "sqlrt_harness.h"

namespace {

class concurrency : public instance_test {};

// Runs body in a forked process; its exit status is body's result.
pid_t spawn(int (*body)(int), int arg)
{
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body(arg));
    return pid;
}

// "<pid> <kind> <code>[ <detail>]"
bool well_formed(const std::string& line)
{
    size_t i = 0;
    auto run = [&](bool (*accept)(char)) {
        const size_t start = i;
        while (i < line.size() && accept(line[i]))
            ++i;
        return i > start;
    };
    auto blank = [&]() { return i < line.size() && line[i++] == ' '; };
    if (!run([](char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }) || !blank() ||
        !run([](char c) { return islower(static_cast<unsigned char>(c)) != 0 || c == '-'; }) || !blank())
        return false;
    if (i < line.size() && line[i] == '-')
        ++i;
    if (!run([](char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }))
        return false;
    return i == line.size() || line[i] == ' ';
}

int wait_status(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const int rounds = 25;

int bumper(int)
{
    for (int i = 0; i < rounds; ++i) {
        if (simdbctl({"bump", "user commits"}).status != 0)
            return 1;
    }
    return 0;
}

int statement_runner(int)
{
    sql_child db;
    if (db.code("connect a/b") != 0)
        return 2;
    for (int i = 0; i < rounds; ++i) {
        if (db.code("open S1") != 0)
            return 3;
        int rows = 0;
        int code;
        while ((code = db.code("fetch S1")) == 0)
            ++rows;
        if (code != SQL_NO_DATA || rows != 13)
            return 4;
        if (db.code("close S1") != 0)
            return 5;
        // Both runners share the test table, so drop and create may find it
        // in either state; any other code is a fault.
        for (const char* s : {"exec drop TABLE HA_DBMS_LOC", "exec create TABLE HA_DBMS_LOC ( CHECK_VALUE NUMBER )",
                              "exec insert into HA_DBMS_LOC (CHECK_VALUE) values (1)", "commit"}) {
            code = db.code(s);
            if (code != 0 && code != SQL_NO_SUCH_TABLE && code != SQL_NAME_IN_USE)
                return 6;
        }
    }
    return 0;
}

TEST_F(concurrency, two_writers_and_two_readers_do_not_corrupt_the_instance)
{
    const pid_t pids[] = {spawn(bumper, 0), spawn(bumper, 1), spawn(statement_runner, 0),
                          spawn(statement_runner, 1)};
    for (pid_t pid : pids)
        EXPECT_EQ(wait_status(pid), 0);

    // No bump was lost.
    EXPECT_NE(read_file(file("sysstat")).find("6|user commits|" + std::to_string(120 + 2 * rounds) + "\n"),
              std::string::npos)
        << read_file(file("sysstat"));
    // Each runner logged 1 + rounds * (1 + 14 + 1 + 4) whole lines.
    std::map<std::string, int> per_process;
    for (const std::string& line : log_lines()) {
        EXPECT_TRUE(well_formed(line)) << line;
        ++per_process[line.substr(0, line.find(' '))];
    }
    ASSERT_EQ(per_process.size(), 2u);
    for (const auto& p : per_process)
        EXPECT_EQ(p.second, 1 + rounds * 20) << p.first;
    // The table file is whole: the instance still answers.
    sql_child db;
    ASSERT_EQ(db.code("connect a/b"), 0);
    const int code = db.code("exec drop TABLE HA_DBMS_LOC");
    EXPECT_TRUE(code == 0 || code == SQL_NO_SUCH_TABLE) << code;
}

} // namespace
