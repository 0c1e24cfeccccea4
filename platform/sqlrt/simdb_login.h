#ifndef SIMDB_LOGIN_H
#define SIMDB_LOGIN_H

/* The accepted login of a simulated instance. The file holds the user and a
   salted digest of the password, never the password itself:
       user <name>
       password sha256 <salt, 32 hex digits> <digest, 64 hex digits>
   With no login file, every user and password is accepted. */

#include <string>

struct simdb_login {
    std::string user;
    std::string salt;   /* 16 bytes */
    std::string digest; /* SHA-256 of salt followed by the password */
};

bool simdb_parse_login(const std::string& path, const std::string& content, simdb_login& login, std::string& error);
std::string simdb_format_login(const simdb_login& login);

/* A login for user and password with a fresh random salt. */
bool simdb_make_login(const std::string& user, const std::string& password, simdb_login& login, std::string& error);

/* The user and the password of a connect string "user/password[@service]";
   without a '/' the password is empty and the user ends at the '@'. */
void simdb_split_connect_string(const std::string& connect_string, std::string& user, std::string& password);
/* The user alone, as simdb_split_connect_string finds it. */
std::string simdb_connect_user(const std::string& connect_string);

/* True when user and password match; the digests are compared in constant
   time. */
bool simdb_login_matches(const simdb_login& login, const std::string& user, const std::string& password);

#endif
