#ifndef SIMDB_INSTANCE_H
#define SIMDB_INSTANCE_H

/* A simulated database instance: a folder of human-readable files, read
   afresh by every statement. Changes are made under the instance lock
   (simdb_lock) and replace a file in one step. */

#include <string>
#include <vector>

#include "simdb_login.h"
#include "simdb_rows.h"
#include "simdb_settings.h"

class simdb_instance {
public:
    explicit simdb_instance(const std::string& dir) : dir(dir) {}

    /* The instance named by SIMDB_DIR; false when it is unset or empty. */
    static bool from_environment(simdb_instance& instance, std::string& error);

    /* Makes a new instance in dir (the folder is made when missing): default
       settings, no login (any is accepted), the default V$SYSSTAT rows and
       one valid archive destination, the folder arch of the instance. */
    static bool create(const std::string& dir, std::string& error);

    const std::string& folder() const { return dir; }
    std::string settings_path() const { return dir + "/settings"; }
    std::string login_path() const { return dir + "/login"; }
    std::string sysstat_path() const { return dir + "/sysstat"; }
    std::string archdest_path() const { return dir + "/archive_dest"; }
    std::string tables_path() const { return dir + "/tables"; }
    std::string log_path() const { return dir + "/statements.log"; }
    std::string alert_path() const { return dir + "/alert.log"; }
    std::string background_path() const { return dir + "/background.pid"; }
    std::string dbalive_output_path() const { return dir + "/dbalive.out"; }

    bool load_settings(simdb_settings& settings, std::string& error) const;
    bool save_settings(const simdb_settings& settings, std::string& error) const;
    /* present is false when there is no login file. */
    bool load_login(simdb_login& login, bool& present, std::string& error) const;
    bool save_login(const simdb_login& login, std::string& error) const;
    /* A missing file is a view without rows. */
    bool load_sysstat(std::vector<simdb_sysstat_row>& rows, std::string& error) const;
    bool save_sysstat(const std::vector<simdb_sysstat_row>& rows, std::string& error) const;
    bool load_archdest(std::vector<simdb_archdest_row>& rows, std::string& error) const;
    bool save_archdest(const std::vector<simdb_archdest_row>& rows, std::string& error) const;
    /* name: an upper-case identifier; exists is false for a missing table. */
    bool load_table(const std::string& name, simdb_table& table, bool& exists, std::string& error) const;
    bool save_table(const std::string& name, const simdb_table& table, std::string& error) const;
    bool drop_table(const std::string& name, std::string& error) const;
    /* Appends one line (a newline is added) to the statement log. */
    bool append_log(const std::string& line, std::string& error) const;

private:
    std::string dir;
};

#endif
