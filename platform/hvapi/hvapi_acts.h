#ifndef HVAPI_ACTS_H
#define HVAPI_ACTS_H

/* What the simulated framework does with an accepted control request, as
   the files of acts/ in the state folder ask: count restarts over a
   window, mark a group as given over, end the caller. All off when the
   files are absent. The layout and formats are described in README.md. */

#include <string>

namespace hvsim {

struct acts {
    int restart_window = 0;     /* seconds; 0: restarts are not counted */
    bool mark_giveover = false; /* a GIVEOVER marks the group as given over */
    bool end_caller = false;    /* an accepted request ends its caller with SIGTERM */
};

std::string act_file(const std::string& dir, const std::string& name);
std::string restarts_file(const std::string& dir, const std::string& group);
std::string given_over_file(const std::string& dir, const std::string& group);

/* The settings of acts/: HVAPI_OK, or HVAPI_ERR_BADFILE / HVAPI_ERR_IO
   (reported). */
int read_acts(const std::string& dir, acts* out);

/* Carries out the accepted request tag ("RESTART", "RESOURCE_RESTART" or
   "GIVEOVER") of resource in group: appends its line to the group's
   restart history or give-over marks when the settings ask for it.
   HVAPI_OK or HVAPI_ERR_IO (reported). */
int act_on_request(const std::string& dir, const acts& settings, const std::string& tag, const std::string& group,
                   const std::string& resource);

/* True for the two standard properties that the framework counts. */
bool is_restart_count(const std::string& name);

/* The value of the counted property name ("Num_rg_restarts" or
   "Num_resource_restarts") of resource in group: its restarts within the
   last window seconds. HVAPI_OK, or HVAPI_ERR_BADFILE / HVAPI_ERR_IO
   (reported). */
int count_restarts(const std::string& dir, int window, const std::string& name, const std::string& group,
                   const std::string& resource, int* count);

} // namespace hvsim

#endif
