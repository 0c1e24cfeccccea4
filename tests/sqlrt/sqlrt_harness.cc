/*
 * Runs the instance's command-line programs, and runs SQL statements in a forked process, so that
 * a statement may hang or abort without taking the test with it. Requests go to that process as
 * lines through one pipe; it fills a sql_statement, calls sqlcxt() and answers through a second
 * pipe with one tab-separated line built from sqlca. The test side splits the line into a
 * sql_reply. The fixture creates the instance and sets SIMDB_DIR first, because a forked process
 * keeps the environment it was started with.
 */
#include "sqlrt_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>


#include "process_tools.h"
#include "sqlrt.h"
#include "text_search.h"

// The texts that an "open" request without a query falls back on: this one for cursor S1, the next
// for any other cursor. The spacing is significant, since tests compare the statement log with it.
const char S1_QUERY[] = "select statistic# ,name ,value  from V$SYSSTAT  order by statistic#";
const char S2_QUERY[] =
    "select status ,destination ,error  from v$archive_dest where (status<>'INACTIVE' and target='PRIMARY')";

// A pipe may take only part of the text, so the rest is offered again. An error other than EINTR
// drops the remainder silently; the test then notices through the missing answer.
static void write_all(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

/* A run of one of the instance's programs, which ends within 20 seconds. */
static program_result run_tool(const char* path, const std::vector<std::string>& args,
                               const std::string& stdin_text = "")
{
    // A status of -1 marks a run that did not finish. ADD_FAILURE() records that without
    // returning, so the caller still gets the result; other statuses are left for the caller to
    // judge.
    const program_result result = run_program(path, args, nullptr, stdin_text, 20000);
    if (result.status == -1)
        ADD_FAILURE() << path << " did not finish: " << result.err;
    return result;
}

program_result simdbctl(const std::vector<std::string>& args, const std::string& stdin_text)
{
    return run_tool(SIMDBCTL_PATH, args, stdin_text);
}

program_result dbalive()
{
    return run_tool(DBALIVE_PATH, {});
}

// ---- the statement process ----

namespace {

// A host variable with known bytes right behind it, so that a fetch writing past its end can be
// noticed.
template <size_t n>
struct guarded_varchar {
    SQL_VARCHAR(n) v;
    unsigned char guard[16];
};

// The fill covers the length as well as the characters: 0x7878 in 16 bits is 30840, far more than
// the buffers here hold. A column that a fetch left alone therefore shows up as a run of x.
template <typename T>
void arm(T& g)
{
    memset(&g.v, 'x', sizeof g.v);
    memset(g.guard, 0xA5, sizeof g.guard);
}

template <typename T>
bool intact(const T& g)
{
    for (unsigned char c : g.guard) {
        if (c != 0xA5)
            return false;
    }
    return true;
}

// The length is cut to the array, because it may still be the fill of arm() or a wrong value from
// the fetch.
template <typename T>
std::string text_of(const T& g)
{
    return std::string(g.v.arr, g.v.len <= sizeof g.v.arr ? g.v.len : sizeof g.v.arr);
}

// The address is that of the whole varchar, length included, while size counts the characters
// only.
sql_host_var varchar_var(void* address, uint32_t size)
{
    sql_host_var v;
    v.address = address;
    v.size = size;
    v.type = SQL_HOST_VARCHAR;
    return v;
}

// The line holds code, message length, message, then the fields. The length is passed on as it is,
// but at most 70 bytes of message are copied. Tab and line break are the separators, so no field
// may contain them.
std::string answer(const std::vector<std::string>& fields = {})
{
    std::string line = std::to_string(sqlca.sqlcode) + "\t" + std::to_string(sqlca.sqlerrm.sqlerrml) + "\t" +
                       std::string(sqlca.sqlerrm.sqlerrmc,
                                   sqlca.sqlerrm.sqlerrml <= 70 ? sqlca.sqlerrm.sqlerrml : 70);
    for (const std::string& f : fields)
        line += "\t" + f;
    return line + "\n";
}

std::string run_request(const std::string& request)
{
    const size_t blank = request.find(' ');
    const std::string word = request.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : request.substr(blank + 1);
    sql_statement st;
    // Members that a kind of statement does not set are thus zero or null.
    memset(&st, 0, sizeof st);
    if (word == "connect") {
        guarded_varchar<200> user;
        arm(user);
        const size_t n = rest.size() < 200 ? rest.size() : 200;
        user.v.len = static_cast<uint16_t>(n);
        memcpy(user.v.arr, rest.data(), n);
        sql_host_var var = varchar_var(&user.v, 200);
        st.kind = SQL_CONNECT;
        st.var_count = 1;
        st.vars = &var;
        sqlcxt(&st);
        return answer();
    }
    if (word == "release" || word == "commit") {
        st.kind = word == "release" ? SQL_COMMIT_RELEASE : SQL_COMMIT;
        sqlcxt(&st);
        return answer();
    }
    if (word == "exec") {
        st.kind = SQL_EXECUTE;
        st.text = rest.c_str();
        sqlcxt(&st);
        return answer();
    }
    // "open S2 select 1 from dual" gives cursor S2 and the query after it; "open S1" gives an
    // empty query, which selects the default text.
    const size_t b2 = rest.find(' ');
    const std::string cursor = rest.substr(0, b2);
    const std::string query = b2 == std::string::npos ? "" : rest.substr(b2 + 1);
    st.cursor = cursor.c_str();
    if (word == "open") {
        st.kind = SQL_OPEN;
        st.text = !query.empty() ? query.c_str() : cursor == "S1" ? S1_QUERY : S2_QUERY;
        sqlcxt(&st);
        return answer();
    }
    if (word == "close") {
        st.kind = SQL_CLOSE;
        sqlcxt(&st);
        return answer();
    }
    if (word == "fetch" && cursor == "S2") {
        guarded_varchar<9> status;
        guarded_varchar<256> dest;
        guarded_varchar<256> error;
        arm(status);
        arm(dest);
        arm(error);
        sql_host_var vars[3] = {varchar_var(&status.v, 9), varchar_var(&dest.v, 256), varchar_var(&error.v, 256)};
        st.kind = SQL_FETCH;
        st.var_count = 3;
        st.vars = vars;
        sqlcxt(&st);
        const bool ok = intact(status) && intact(dest) && intact(error);
        // NULL and truncation still deliver a row, so they are answered with the values. Any other
        // non-zero code gives just the canary field, one instead of four.
        if (sqlca.sqlcode != 0 && sqlca.sqlcode != SQL_NULL_FETCHED && sqlca.sqlcode != SQL_TRUNCATED)
            return answer({ok ? "canary ok" : "canary broken"});
        return answer({text_of(status), text_of(dest), text_of(error), ok ? "canary ok" : "canary broken"});
    }
    // Cursors other than S2 are fetched as number, name and value, the column order of S1_QUERY.
    if (word == "fetch") {
        int32_t number = 0;
        double value = 0;
        guarded_varchar<65> name;
        arm(name);
        sql_host_var vars[3];
        vars[0].address = &number;
        vars[0].size = sizeof number;
        vars[0].type = SQL_HOST_INT32;
        vars[1] = varchar_var(&name.v, 65);
        vars[2].address = &value;
        vars[2].size = sizeof value;
        vars[2].type = SQL_HOST_DOUBLE;
        st.kind = SQL_FETCH;
        st.var_count = 3;
        st.vars = vars;
        sqlcxt(&st);
        const bool ok = intact(name);
        if (sqlca.sqlcode != 0 && sqlca.sqlcode != SQL_NULL_FETCHED && sqlca.sqlcode != SQL_TRUNCATED)
            return answer({ok ? "canary ok" : "canary broken"});
        char v[64];
        // 17 significant digits are enough to get the same double back; 0.1 is printed as
        // 0.10000000000000001.
        snprintf(v, sizeof v, "%.17g", value);
        return answer({std::to_string(number), text_of(name), v, ok ? "canary ok" : "canary broken"});
    }
    // Without tabs this is a single part, so receive() reports it as a bad answer.
    return "unknown request\n";
}

// Unlike SIG_IGN, a handler that does nothing still interrupts a blocking call, which then fails
// with EINTR.
void ignore_signal(int)
{
}

// Must not return: the forked copy would carry on with the test program. It leaves by _exit(),
// which skips the exit handlers and the stdio buffers inherited from the parent.
[[noreturn]] void child_main(int in, int out)
{
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core); // the tests abort children on purpose
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = ignore_signal; // a handler that returns, without SA_RESTART
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
    std::string buffer;
    for (;;) {
        // One read may bring half a request or several; complete lines are served in order before
        // more is read.
        const size_t nl = buffer.find('\n');
        if (nl != std::string::npos) {
            const std::string request = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            if (request == "quit")
                _exit(0);
            write_all(out, run_request(request));
            continue;
        }
        char buf[1024];
        const ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(0);
        buffer.append(buf, static_cast<size_t>(n));
    }
}

} // namespace

sql_child::sql_child(const std::string& stderr_path) : child(-1), to_child(-1), from_child(-1)
{
    // A request to a process that has died fails with EPIPE instead of
    // ending the test.
    signal(SIGPIPE, SIG_IGN);
    int requests[2], answers[2];
    // The descriptors and the pid are still -1 after this return, so the destructor finds nothing
    // to do.
    if (pipe(requests) != 0 || pipe(answers) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return;
    }
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    fflush(nullptr);
    child = fork();
    if (child == 0) {
        // While the child held its own copy of the writing end, it would never see the end of its
        // requests.
        close(requests[1]);
        close(answers[0]);
        if (!stderr_path.empty()) {
            const int fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                dup2(fd, 2);
                close(fd);
            }
        }
        child_main(requests[0], answers[1]);
    }
    // Likewise, receive() can see the end of the answers only if the parent does not hold the
    // writing end itself.
    close(requests[0]);
    close(answers[1]);
    to_child = requests[1];
    from_child = answers[0];
    if (child < 0)
        ADD_FAILURE() << "fork: " << strerror(errno);
}

sql_child::~sql_child()
{
    if (to_child >= 0) {
        signal(SIGPIPE, SIG_IGN);
        // Closing the pipe alone may not be enough: a sql_child started later has inherited a copy
        // of this descriptor.
        write_all(to_child, "quit\n");
        close(to_child);
    }
    // A child already collected has the pid -1, which waitpid() would take as "any child", hence
    // the test. One that is stuck in a statement gets 10 seconds, is then killed, and the second
    // wait reaps it.
    if (child > 0 && wait_end(10000) == -1) {
        kill(child, SIGKILL);
        wait_end(10000);
    }
    if (from_child >= 0)
        close(from_child);
}

// Does not wait for the answer, so a test can act while the statement is running. The request must
// be a single line.
void sql_child::send(const std::string& request)
{
    write_all(to_child, request + "\n");
}

// False means timeout, end of the pipe or a malformed line; only the last is recorded as a
// failure, so a test may expect silence. The deadline is fixed at the start, so partial data does
// not extend it.
bool sql_child::receive(sql_reply& reply, int timeout_ms)
{
    const long long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        const size_t nl = buffer.find('\n');
        if (nl != std::string::npos) {
            std::vector<std::string> parts;
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            size_t start = 0;
            for (;;) {
                const size_t tab = line.find('\t', start);
                // Empty parts are kept: a code 0 with an empty message, "0\t0\t", still gives the
                // three parts required below.
                parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
                if (tab == std::string::npos)
                    break;
                start = tab + 1;
            }
            if (parts.size() < 3) {
                ADD_FAILURE() << "bad answer: " << line;
                return false;
            }
            reply = sql_reply();
            reply.code = atoi(parts[0].c_str());
            reply.message_length = atoi(parts[1].c_str());
            reply.message = parts[2];
            reply.fields.assign(parts.begin() + 3, parts.end());
            return true;
        }
        const long long left = deadline - monotonic_ms();
        if (left <= 0)
            return false;
        struct pollfd p = {from_child, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(from_child, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer.append(buf, static_cast<size_t>(n));
    }
}

sql_reply sql_child::run(const std::string& request)
{
    send(request);
    sql_reply reply;
    if (!receive(reply, 15000)) {
        ADD_FAILURE() << "no answer to: " << request;
        // Keeps a missing answer from looking like the code 0 of a success.
        reply.code = 999999;
    }
    return reply;
}

// Returns the raw status of waitpid(), to be read with WIFEXITED and its kin, or -1 if the child
// has not ended in time. Once collected, the pid is forgotten, since the system may give it to
// another process.
int sql_child::wait_end(int timeout_ms)
{
    const long long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child) {
            child = -1;
            return status;
        }
        if (r < 0 || monotonic_ms() >= deadline)
            return -1;
        usleep(5000);
    }
}

// ---- the instance fixture ----

void instance_test::SetUp()
{
    // SIMDB_DIR is not set yet, so the folder has to be passed with -d.
    const program_result r = simdbctl({"-d", dir(), "create"});
    ASSERT_EQ(r.status, 0) << r.err;
    setenv("SIMDB_DIR", dir().c_str(), 1);
}

void instance_test::TearDown()
{
    // Must come before unsetenv(), as the command finds the instance through the variable.
    simdbctl({"bg-stop"});
    unsetenv("SIMDB_DIR");
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void instance_test::sim(const std::vector<std::string>& args)
{
    const program_result r = simdbctl(args);
    ASSERT_EQ(r.status, 0) << "simdbctl failed: " << r.err;
}

std::vector<std::string> instance_test::log_lines() const
{
    return lines_of(read_file(file("statements.log")));
}
