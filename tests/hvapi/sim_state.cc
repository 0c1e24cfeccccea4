/*
 * Points HVAPI_STATE_DIR at the test's own state folder around each test, and runs hvsim so that a
 * nonzero exit fails the test.
 */
#include "sim_state.h"

#include <stdlib.h>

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
    const program_result r = run_program(HVSIM_PATH, args);
    std::string joined;
    for (const std::string& a : args)
        joined += " " + a;
    EXPECT_EQ(r.status, 0) << "hvsim" << joined << ": " << r.err;
}
