#ifndef COMPAT_BOOLEAN_T_H
#define COMPAT_BOOLEAN_T_H

/* The host's two-valued boolean: 0 is false, 1 is true. */
typedef int boolean_t;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

#endif
