#include "sim_state.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

run_result run_program(const std::string& program, const std::vector<std::string>& args)
{
    temp_dir capture;
    const std::string out_path = capture.file("out");
    const std::string err_path = capture.file("err");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    run_result result{-1, "", ""};
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid failed";
            return result;
        }
    }
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

void sim_test::SetUp()
{
    setenv("HVAPI_STATE_DIR", state.path().c_str(), 1);
}

void sim_test::TearDown()
{
    unsetenv("HVAPI_STATE_DIR");
}

void sim_test::hvsim(const std::vector<std::string>& args)
{
    const run_result r = run_program(HVSIM_PATH, args);
    std::string joined;
    for (const std::string& a : args)
        joined += " " + a;
    EXPECT_EQ(r.status, 0) << "hvsim" << joined << ": " << r.err;
}
