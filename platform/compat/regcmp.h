#ifndef COMPAT_REGCMP_H
#define COMPAT_REGCMP_H

/* Compiled regular expressions with the regcmp syntax, which the host C
   library lacks:

     c          an ordinary character matches itself ("?" and "|" are
                ordinary characters)
     .          any character but a newline
     [set]      one character of the set: characters and ranges a-z; a
                leading "^" takes the complement; "]" first (after a "^")
                and "-" first or last stand for themselves; a backslash is
                an ordinary character inside the brackets; a set never
                matches a newline
     r*  r+     zero or more, one or more of what precedes
     r{m} r{m,} r{m,u}
                m times, at least m times, m to u times (0 <= m <= u <= 255)
     ^          at the start of the pattern: the start of a line
     $          at the end of the pattern: the end of a line
     ( r )      a group; "( r )$n" with n from 0 to 9 marks a
                sub-expression, which only groups here
     \c         c without its special meaning

   "*", "+" and "{" with nothing before them to repeat, "^" anywhere but at
   the start and "$" anywhere but at the end (or after a group's ")"
   followed by a digit) are ordinary characters. The text is matched byte by
   byte, one line at a time: each newline ends a line (the text
   after the last newline is a line too when it is not empty; the empty
   text is one empty line), no match spans two
   of them, and the pattern's own newlines never match. So a text gives the
   same result as each of its lines searched on its own. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Compiles pattern into one self-contained block allocated with malloc,
   which free() releases. Null when the pattern is malformed (an unbalanced
   parenthesis or bracket, a bad repetition count, a trailing backslash),
   when its compiled form would exceed REGCMP_MAX_PROGRAM steps or nest
   deeper than REGCMP_MAX_DEPTH, or when memory is short. */
char* regcmp(const char* pattern);

/* Searches text for the compiled pattern anywhere in any of its lines. Returns a pointer
   into text just past the end of the first match to end, or null when the
   pattern occurs nowhere (or compiled is not a compiled pattern, or memory
   for the search is short). */
char* regex(const char* compiled, const char* text);

/* Reads the bracket expression that starts at pattern[*pos] (its "[")
   into member, one flag a byte with the complement applied, and moves *pos
   past its "]". The pattern's compiler and its translation for another
   matcher share it. -1 when the expression is not closed within length
   bytes or a range runs backwards; 0 otherwise. */
int regcmp_bracket(const char* pattern, size_t length, size_t* pos, unsigned char member[256]);

/* Reads the repetition that starts at pattern[*pos] ("*", "+" or a count
   in braces) into min and max (max -1 for no upper bound) and moves *pos
   past it; shared like regcmp_bracket. -1 when the count is malformed,
   over 255 or runs backwards; 0 otherwise. */
int regcmp_repetition(const char* pattern, size_t length, size_t* pos, int* min, int* max);

enum { REGCMP_MAX_PROGRAM = 4096, REGCMP_MAX_DEPTH = 200 };

#ifdef __cplusplus
}
#endif

#endif
