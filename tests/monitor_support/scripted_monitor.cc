/*
 * Plays back scripted steps instead of doing database work and records the calls, through one
 * mapping that the constructor makes before probe children are forked, so that they share it with
 * the parent. The parent fills the step lists with add(). The overridden operations all go through
 * run(), which records the call, claims a step by raising an atomic counter and then acts the step
 * out. call_count(), call() and calls_of() read the record back.
 */
#include "scripted_monitor.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "dbms_monitor_parts.h"

namespace {

const int max_steps = 64;
const int max_calls = 512;

// nanosleep leaves the unslept rest in left, so a sleep cut by a signal resumes with that rest.
// 2500 ms becomes 2 s and 500000000 ns.
void sleep_milliseconds(int milliseconds)
{
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

struct scripted_monitor::shared_script {
    std::atomic<int> step_count[OP_COUNT];
    std::atomic<int> next_step[OP_COUNT];
    script_step steps[OP_COUNT][max_steps];
    std::atomic<int> calls_recorded;
    scripted_call calls[max_calls];
};

// An atomic that needs a lock may keep it in private memory, where the other processes would not
// see it.
static_assert(std::atomic<int>::is_always_lock_free, "the counters are shared between processes");

scripted_monitor::scripted_monitor(dbms_resource* resource, const char* resource_name,
                                   const char* group_name)
    : dbms_monitor(resource_name, "type", group_name), shared(nullptr)
{
    // MAP_SHARED lets writes cross a fork; a private mapping would be copied on write and hide the
    // children's calls from the parent.
    void* memory = mmap(nullptr, sizeof(shared_script), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        abort();
    shared = new (memory) shared_script();
    for (int op = 0; op < OP_COUNT; ++op) {
        shared->step_count[op] = 0;
        shared->next_step[op] = 0;
    }
    shared->calls_recorded = 0;
    monitored_resource =
        resource != nullptr ? resource : dbms_monitor_parts::keep(new dbms_resource(resource_name, "type", group_name));
}

scripted_monitor::~scripted_monitor()
{
    // May run in the quit handler of a probe child: system calls only.
    (void)munmap(shared, sizeof(shared_script));
    shared = nullptr;
}

void scripted_monitor::add(scripted_operation operation, const script_step& step)
{
    const int count = shared->step_count[operation].load();
    if (count >= max_steps)
        abort();
    // The step is stored before the count rises, so a child that reads the new count finds a
    // complete step.
    shared->steps[operation][count] = step;
    shared->step_count[operation] = count + 1;
}

int scripted_monitor::call_count() const
{
    // The counter keeps rising once the table is full: after 600 calls it holds 600, and 512 is
    // returned.
    const int count = shared->calls_recorded.load();
    return count < max_calls ? count : max_calls;
}

// index must lie between 0 and call_count() - 1; it is not checked.
scripted_call scripted_monitor::call(int index) const
{
    return shared->calls[index];
}

int scripted_monitor::calls_of(scripted_operation operation) const
{
    int count = 0;
    for (int i = 0; i < call_count(); ++i)
        if (shared->calls[i].operation == operation)
            ++count;
    return count;
}

long scripted_monitor::connect()
{
    return run(OP_CONNECT);
}

long scripted_monitor::disconnect()
{
    return run(OP_DISCONNECT);
}

long scripted_monitor::read_statistics()
{
    return run(OP_READ_STATISTICS);
}

long scripted_monitor::database_transaction()
{
    return run(OP_TRANSACTION);
}

void scripted_monitor::setup_child()
{
    run(OP_SETUP_CHILD);
}

long scripted_monitor::run(scripted_operation operation)
{
    const int slot = shared->calls_recorded.fetch_add(1);
    if (slot < max_calls) {
        const bool serving = operation != OP_SETUP_CHILD;
        shared->calls[slot] = {operation, serving ? last_request.state : -1, serving ? message_id : -1,
                               getpid()};
    }

    script_step step = script_step::succeed();
    const int index = shared->next_step[operation].fetch_add(1);
    if (index < shared->step_count[operation].load())
        step = shared->steps[operation][index];

    switch (step.kind) {
    case script_step::FAIL:
        // setup_child has no result to report, so a failure step is used up without effect.
        if (operation == OP_SETUP_CHILD)
            break;
        last_error.set(DBMS_ERROR, step.number);
        if (operation == OP_CONNECT)
            stop_requested = 1;
        return step.number;
    case script_step::HANG:
        sleep_milliseconds(step.milliseconds);
        break;
    case script_step::EXIT:
        // _exit skips the exit handlers and the buffered output that the child inherited from the
        // test process.
        _exit(static_cast<int>(step.number));
    case script_step::CLOSE_RESPONSE_PIPE:
        (void)close(write_fd);
        write_fd = -1;
        sleep_milliseconds(step.milliseconds);
        break;
    case script_step::CLOSE_REQUEST_PIPE:
        (void)close(read_fd);
        read_fd = -1;
        sleep_milliseconds(step.milliseconds);
        break;
    case script_step::SUCCEED:
        break;
    }
    if (operation == OP_SETUP_CHILD)
        return 0;
    if (operation == OP_READ_STATISTICS)
        stats_changed = step.kind == script_step::SUCCEED ? step.activity : 0;
    last_error.set(NO_ERROR, 0);
    return 0;
}
