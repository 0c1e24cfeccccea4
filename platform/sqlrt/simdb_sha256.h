#ifndef SIMDB_SHA256_H
#define SIMDB_SHA256_H

/* SHA-256 (FIPS 180-4), for the salted password digest of the login file. */

#include <stddef.h>
#include <stdint.h>

const size_t simdb_sha256_size = 32;

void simdb_sha256(const void* data, size_t size, uint8_t digest[simdb_sha256_size]);

#endif
