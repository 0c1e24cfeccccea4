#ifndef COMPAT_COMPAT_H
#define COMPAT_COMPAT_H

/* Host calls that the programs use and that Linux spells differently, one
   header each: the high-resolution clock, the trace time stamp and
   resolvepath. */

#include "hrtime.h"
#include "resolvepath.h"
#include "time_stamp.h"

#endif
