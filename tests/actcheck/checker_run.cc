#include "checker_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "temp_dir.h"

extern char** environ;

checker_result run_checker(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                           const std::string& folder)
{
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; e++) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DEBUG_LOGFILE" || name == "DEBUG_LOG_SIZE" || name == "HVAPI_STATE_DIR" ||
            name == "HA_SLOGFACILITY" || name == "LC_ALL" || name == "LANG" || name == "LANGUAGE" ||
            env.count(name) != 0)
            continue;
        variables.push_back(entry);
    }
    variables.push_back("LC_ALL=C");
    for (const auto& v : env)
        variables.push_back(v.first + "=" + v.second);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ACTCHECK_PATH));
    for (size_t i = 1; i < args.size(); i++)
        argv.push_back(const_cast<char*>(args[i].c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& v : variables)
        envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);

    const std::string out_path = folder + "/checker.out";
    const std::string err_path = folder + "/checker.err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        close(out);
        close(err);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    checker_result result = {-1, "", ""};
    if (pid < 0)
        return result;
    int status = 0;
    const time_t deadline = time(nullptr) + 10;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return result;
        if (time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return result;
        }
        usleep(2000);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}
