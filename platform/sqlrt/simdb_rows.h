#ifndef SIMDB_ROWS_H
#define SIMDB_ROWS_H

/* The data files of a simulated instance: the V$SYSSTAT rows, the
   v$archive_dest rows and the user tables. Every parser names the file and
   line of a bad line in error. */

#include <stdint.h>

#include <string>
#include <vector>

/* One V$SYSSTAT row; file line "<statistic#>|<name>|<value>". */
struct simdb_sysstat_row {
    int32_t number = 0;
    std::string name;
    double value = 0;
};

bool simdb_parse_sysstat(const std::string& path, const std::string& content, std::vector<simdb_sysstat_row>& rows,
                         std::string& error);
std::string simdb_format_sysstat(const std::vector<simdb_sysstat_row>& rows);

/* One v$archive_dest row; file line "<status>|<target>|<destination>|<error>".
   An empty column is NULL, as in the database. Only the destination may hold
   a "|". */
struct simdb_archdest_row {
    std::string status;
    std::string target;
    std::string destination;
    std::string error;
};

bool simdb_parse_archdest(const std::string& path, const std::string& content,
                          std::vector<simdb_archdest_row>& rows, std::string& error);
std::string simdb_format_archdest(const std::vector<simdb_archdest_row>& rows);

/* A user table of one column; file lines "column <name> <type>" and then
   "row <value>" for each row. */
struct simdb_table {
    std::string column;
    std::string type;
    std::vector<std::string> values;
};

bool simdb_parse_table(const std::string& path, const std::string& content, simdb_table& table, std::string& error);
std::string simdb_format_table(const simdb_table& table);

#endif
