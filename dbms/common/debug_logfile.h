#ifndef DEBUG_LOGFILE_H
#define DEBUG_LOGFILE_H

/* The trace settings that both programs take from their environment. */

/* Opens logfile as the trace file; a name that ends in a period gets the
   resource name (null: none) after it. False, with nothing opened, when
   that name is longer than 255 characters. */
bool open_debug_logfile(const char* logfile, const char* resource);

/* The rotation size from DEBUG_LOG_SIZE, when that is a positive number. */
void read_debug_log_size();

#endif
