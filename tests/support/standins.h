#ifndef TEST_STANDINS_H
#define TEST_STANDINS_H

/* Tests that reach the platform programs through the monitor's fixed paths
   (the administration command, dbalive) need a build whose paths name this
   tree's stand-ins; an ordinary build keeps the host's paths, and such a
   test is skipped there. */

#include <gtest/gtest.h>

#ifndef RDBMON_STANDINS_BUILD
#error "RDBMON_STANDINS_BUILD tells whether the fixed paths name the stand-ins"
#endif

#define SKIP_WITHOUT_STANDINS()                                                                          \
    do {                                                                                                 \
        if (!RDBMON_STANDINS_BUILD)                                                                      \
            GTEST_SKIP() << "the fixed platform paths are the host's: configure with -DRDBMON_STANDINS=ON"; \
    } while (0)

#endif
