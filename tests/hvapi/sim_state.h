#ifndef TEST_SIM_STATE_H
#define TEST_SIM_STATE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

/* A fresh simulated framework: HVAPI_STATE_DIR names a new temp folder
   while the test runs. */
class sim_test : public ::testing::Test {
protected:
    temp_dir state;
    temp_dir scratch;

    void SetUp() override;
    void TearDown() override;

    /* hvsim with the arguments; the test fails when it does not exit 0. */
    void hvsim(const std::vector<std::string>& args);
    std::string events() const { return read_file(state.file("events.log")); }
    std::string resource_path(const std::string& resource, const std::string& group) const
    {
        return state.file("groups/" + group + "/" + resource);
    }
};

#endif
