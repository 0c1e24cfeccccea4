#ifndef DBMS_MONITOR_TIMING_H
#define DBMS_MONITOR_TIMING_H

/* The rules of the probe timeout's extension, kept apart from the monitor
   object so that tests can try them without waiting; no other caller. */

namespace dbms_monitor_timing {

/* What a response's share of the wait budget does to the extension. */
enum extension_rule {
    KEEP_EXTENSION,      /* nothing */
    END_EXTENSION,       /* both below 50%: back to the configured timeout */
    EXTEND_FOR_RESPONSE, /* the response above 90% */
    EXTEND_FOR_AVERAGE   /* the average above 90% */
};

/* Milliseconds as a percentage of a wait budget in seconds (single
   precision, the factor 100 applied in double); 0 for a budget of 0. */
float budget_percentage(float milliseconds, int budget);

/* The rule for a response and the average, as percentages of the budget,
   under the current extension. */
extension_rule judge_response(float response_percentage, float average_percentage, int extension);

/* The extension that a wait budget gives: a tenth of it, at least 1. */
int extension_for(int budget);

} // namespace dbms_monitor_timing

#endif
