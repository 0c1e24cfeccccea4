// The login file of an instance: its format, a new login, and the match of
// a connect string's user and password against it.

#include "simdb_login.h"

#include <errno.h>
#include <string.h>
#include <sys/random.h>

#include <vector>

#include "simdb_sha256.h"
#include "simdb_text.h"

static const size_t salt_size = 16;

// The unsigned loop variable keeps the index from going negative for bytes of 128 and above. Byte
// 63 gives "3f", high digit first.
static std::string to_hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Demands exactly two digits for each of the size bytes, and lower case as to_hex writes them.
// "3f" becomes 3 * 16 + 15 = 63. After a bad digit, bytes holds the part decoded so far.
static bool from_hex(const std::string& hex, size_t size, std::string& bytes)
{
    if (hex.size() != 2 * size)
        return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            const char c = hex[j];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else
                return false;
            value = value * 16 + d;
        }
        bytes += static_cast<char>(value);
    }
    return true;
}

// The salt goes in front of the password, so equal passwords with different salts get different
// digests. Changing this order would invalidate every stored login.
static std::string salted_digest(const std::string& salt, const std::string& password)
{
    std::string input = salt + password;
    uint8_t digest[simdb_sha256_size];
    simdb_sha256(input.data(), input.size(), digest);
    // Do not leave the password in freed memory longer than needed.
    volatile char* p = &input[0];
    // Writing through a volatile pointer keeps the compiler from dropping these stores as useless.
    for (size_t i = 0; i < input.size(); ++i)
        p[i] = 0;
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// Both lines are required, in either order, and a repeated one replaces the earlier value. On
// failure login may be partly filled.
bool simdb_parse_login(const std::string& path, const std::string& content, simdb_login& login, std::string& error)
{
    login = simdb_login();
    bool have_user = false;
    bool have_password = false;
    const std::vector<std::string> lines = simdb_split_lines(content);
    for (size_t n = 0; n < lines.size(); ++n) {
        if (simdb_is_comment(lines[n]))
            continue;
        const std::vector<std::string> w = simdb_split_words(lines[n]);
        if (w[0] == "user" && w.size() == 2) {
            login.user = w[1];
            have_user = true;
        } else if (w[0] == "password" && w.size() == 4 && w[1] == "sha256") {
            // Fixed sizes are enforced here: 32 hex digits for the 16 salt bytes and twice
            // simdb_sha256_size for the digest.
            if (!from_hex(w[2], salt_size, login.salt) || !from_hex(w[3], simdb_sha256_size, login.digest)) {
                error = simdb_line_prefix(path, n) + "bad salt or digest (lower-case hex digits)";
                return false;
            }
            have_password = true;
        } else {
            error = simdb_line_prefix(path, n) + "expected \"user <name>\" or \"password sha256 <salt> <digest>\"";
            return false;
        }
    }
    if (!have_user || !have_password) {
        error = path + ": needs a \"user\" and a \"password\" line";
        return false;
    }
    return true;
}

// Writes what simdb_parse_login reads back. The user must be one word, since the parser wants
// exactly two words on that line.
std::string simdb_format_login(const simdb_login& login)
{
    return "# Accepted login; set with simdbctl login.\nuser " + login.user + "\npassword sha256 " +
           to_hex(login.salt) + " " + to_hex(login.digest) + "\n";
}

bool simdb_make_login(const std::string& user, const std::string& password, simdb_login& login, std::string& error)
{
    char salt[salt_size];
    size_t got = 0;
    while (got < sizeof salt) {
        // getrandom may return fewer bytes than asked or be interrupted, so the loop fills the
        // rest. The login is changed only once the salt is complete.
        const ssize_t n = getrandom(salt + got, sizeof salt - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::string("getrandom: ") + strerror(errno);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    login.user = user;
    login.salt.assign(salt, sizeof salt);
    login.digest = salted_digest(login.salt, password);
    return true;
}

// Hashes the given password with the stored salt and compares digests, as the password itself is
// not kept.
bool simdb_login_matches(const simdb_login& login, const std::string& user, const std::string& password)
{
    const std::string digest = salted_digest(login.salt, password);
    unsigned char difference = 0;
    if (digest.size() != login.digest.size())
        return false;
    // Differences are gathered over all bytes without stopping at the first, so the time taken
    // does not tell how many leading bytes agree.
    for (size_t i = 0; i < digest.size(); ++i)
        difference |= static_cast<unsigned char>(digest[i] ^ login.digest[i]);
    return difference == 0 && user == login.user;
}

// A slash takes precedence over '@': "app/pw@db" and "app@db" both give "app", and "app" alone is
// returned whole because substr then gets npos.
std::string simdb_connect_user(const std::string& s)
{
    const size_t slash = s.find('/');
    return s.substr(0, slash != std::string::npos ? slash : s.find('@'));
}

// Without a slash the password is empty, even when an '@' follows the user.
void simdb_split_connect_string(const std::string& s, std::string& user, std::string& password)
{
    user = simdb_connect_user(s);
    const size_t slash = s.find('/');
    if (slash == std::string::npos) {
        password.clear();
        return;
    }
    // The first '@' after the slash ends the password: in "app/pw@db" the slash is at 3 and the
    // '@' at 6, so 6 - 3 - 1 = 2 characters remain, "pw". A password can therefore contain a
    // further slash but no '@'.
    const size_t at = s.find('@', slash + 1);
    password = s.substr(slash + 1, at == std::string::npos ? std::string::npos : at - slash - 1);
}
