#ifndef FD_LISTING_H
#define FD_LISTING_H

/* When the environment variable FD_LISTING names a file, appends to it one
   line: program, then every descriptor above 2 that the calling process
   holds open, each after a blank, leaving out the one it reads
   /proc/self/fd through. Returns false when the listing failed (reported
   on standard error); true otherwise, also when FD_LISTING is unset. */
bool list_open_descriptors(const char* program);

#endif
