#ifndef FUZZ_INPUT_FILE_H
#define FUZZ_INPUT_FILE_H

#include <stddef.h>
#include <stdint.h>

/* Writes one fuzz input to a file of its own (created on first use under
   $TMPDIR or /tmp, removed at exit) for code that reads files by path.
   Returns the path, or aborts when the file cannot be written. */
const char* fuzz_input_file(const uint8_t* data, size_t size);

#endif
