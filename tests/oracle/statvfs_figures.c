/* A preload library that answers statvfs and statvfs64 with figures that a
   test sets, so that the monitor sees a file system of any size and
   filling. STATVFS_FIGURES names a file of lines
       BLOCKS BAVAIL FRSIZE PATH
   read at every call; a call for one of those paths gets those figures
   (every other count 0), any other path the host's answer. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>

struct figures {
    unsigned long long blocks;
    unsigned long long bavail;
    unsigned long long frsize;
};

/* Finds path in the figures file; 1 when found. */
static int figures_for(const char* path, struct figures* f)
{
    const char* file = getenv("STATVFS_FIGURES");
    if (file == NULL || path == NULL)
        return 0;
    FILE* in = fopen(file, "re");
    if (in == NULL)
        return 0;
    char line[4096 + 64];
    int found = 0;
    while (!found && fgets(line, sizeof line, in) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        int name = 0;
        if (sscanf(line, "%llu %llu %llu %n", &f->blocks, &f->bavail, &f->frsize, &name) == 3 && name > 0 &&
            strcmp(line + name, path) == 0)
            found = 1;
    }
    fclose(in);
    return found;
}

/* Both calls answer alike; only the structure's and the host call's names
   differ. */
#define ANSWER(call, type)                                                                \
    int call(const char* path, struct type* buf)                                         \
    {                                                                                     \
        struct figures f;                                                                 \
        if (figures_for(path, &f)) {                                                      \
            memset(buf, 0, sizeof *buf);                                                  \
            buf->f_bsize = f.frsize;                                                      \
            buf->f_frsize = f.frsize;                                                     \
            buf->f_blocks = f.blocks;                                                     \
            buf->f_bfree = f.bavail;                                                      \
            buf->f_bavail = f.bavail;                                                     \
            buf->f_namemax = 255;                                                         \
            return 0;                                                                     \
        }                                                                                 \
        int (*host)(const char*, struct type*) =                                          \
            (int (*)(const char*, struct type*))dlsym(RTLD_NEXT, #call);                  \
        if (host == NULL) {                                                               \
            errno = ENOSYS;                                                               \
            return -1;                                                                    \
        }                                                                                 \
        return host(path, buf);                                                           \
    }

ANSWER(statvfs, statvfs)
ANSWER(statvfs64, statvfs64)
