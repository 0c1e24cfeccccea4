/*
 * Checks the display names of the error, state and action values, and how monitor_error keeps a
 * type with its number. The string functions take plain integers, so values outside the
 * enumerations must give a fallback name.
 */
#include "db_types.h"

#include <gtest/gtest.h>

#include "monitor_error.h"

TEST(display_strings, cover_every_value_and_the_outside)
{
    EXPECT_STREQ(error_type_string(NO_ERROR), "NO_ERROR");
    EXPECT_STREQ(error_type_string(LOG_SCAN_ERROR), "LOG_SCAN_ERROR");
    EXPECT_STREQ(error_type_string(OTHER_ERROR), "OTHER_ERROR");
    EXPECT_STREQ(error_type_string(6), "UNKNOWN");
    EXPECT_STREQ(error_type_string(-1), "UNKNOWN");
    EXPECT_STREQ(db_state_string(DONT_CARE), "DONT_CARE");
    EXPECT_STREQ(db_state_string(DISCONNECT), "DISCONNECT");
    // DISCONNECT is 3, so 4 is the first value past the states. Their fallback is OTHER, where
    // types and actions give UNKNOWN.
    EXPECT_STREQ(db_state_string(4), "OTHER");
    EXPECT_STREQ(db_state_string(-1), "OTHER");
    EXPECT_STREQ(db_action_string(EXEC), "EXEC");
    EXPECT_STREQ(db_action_string(SWITCH), "SWITCH");
    EXPECT_STREQ(db_action_string(5), "UNKNOWN");
    EXPECT_STREQ(db_action_string(-3), "UNKNOWN");
}

TEST(monitor_error, set_reset_and_type_string)
{
    monitor_error e;
    EXPECT_EQ(e.type, NO_ERROR);
    EXPECT_EQ(e.number, 0);
    EXPECT_STREQ(e.type_string(), "NO_ERROR");
    e.set(TIMEOUT_ERROR, 3);
    EXPECT_STREQ(e.type_string(), "TIMEOUT_ERROR");
    EXPECT_EQ(e.number, 3);
    e.reset();
    EXPECT_EQ(e.type, NO_ERROR);
    EXPECT_EQ(e.number, 0);
    // set stores an invalid type unchecked; type_string then falls back to UNKNOWN.
    e.set(static_cast<error_type_t>(9), 1);
    EXPECT_STREQ(e.type_string(), "UNKNOWN");
    static_assert(sizeof(error_type_t) == 4 && sizeof(db_state_t) == 4 && sizeof(db_action_t) == 4);
    static_assert(INTERNAL_ERROR_CHILD_DIED == 101 && INTERNAL_ERROR_CHILD_PIPE == 102);
}
