/* The rules of the probe timeout's extension. */

#include "dbms_monitor_timing.h"

float dbms_monitor_timing::budget_percentage(float milliseconds, int budget)
{
    if (budget == 0)
        return 0;
    // 1800 ms of a 90 second budget is 1.8 / 90 = 0.02, so 2 percent.
    const float share = milliseconds / 1000.0f / static_cast<float>(budget);
    return static_cast<float>(static_cast<double>(share) * 100.0);
}

dbms_monitor_timing::extension_rule dbms_monitor_timing::judge_response(float response_percentage,
                                                                        float average_percentage,
                                                                        int extension)
{
    // Both shares must be low: one quick response does not end the extension while the average is
    // still at 50 or more.
    if (response_percentage < 50 && average_percentage < 50 && extension != 0)
        return END_EXTENSION;
    if (response_percentage > 90)
        return EXTEND_FOR_RESPONSE;
    if (average_percentage > 90)
        return EXTEND_FOR_AVERAGE;
    return KEEP_EXTENSION;
}

int dbms_monitor_timing::extension_for(int budget)
{
    const int tenth = budget / 10;
    // An extension of 0 means none, so short budgets are raised to 1: 90 gives 9, 5 gives 1.
    return tenth == 0 ? 1 : tenth;
}
