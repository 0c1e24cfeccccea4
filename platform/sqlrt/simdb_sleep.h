#ifndef SIMDB_SLEEP_H
#define SIMDB_SLEEP_H

/* Blocks for seconds, also when signal handlers run in between; a signal
   whose action ends the process ends it at once. */
void simdb_sleep(double seconds);

#endif
