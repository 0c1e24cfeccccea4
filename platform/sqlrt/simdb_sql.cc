/*
 * Recognises a small set of SQL texts in two separate ways. Queries are compared whole:
 * simdb_query_view brings the text into a normal form and looks for an exact match with two known
 * queries. Commands are split into tokens, which simdb_parse_sql holds against fixed patterns in
 * turn, taking names and numbers out by position. simdb_sql_kind looks at the first token alone,
 * so it can name a kind for a text that the full parse refuses.
 */
#include "simdb_sql.h"

#include <ctype.h>

#include <vector>

namespace {

// match relies on the type: a NUMBER can satisfy only "%number", while words and punctuation are
// compared with the pattern by their text.
struct token {
    enum type_t { WORD, NUMBER, PUNCT } type;
    std::string text; /* words in upper case */
};

bool word_start(char c)
{
    // The cast is needed because the ctype functions are undefined for negative values, which
    // bytes above 127 have where char is signed.
    return isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool word_char(char c)
{
    return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Splits text into tokens; false on a character that no token holds.
bool tokenize(const std::string& text, std::vector<token>& tokens)
{
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (word_start(c)) {
            std::string word;
            while (i < text.size() && word_char(text[i]))
                word += static_cast<char>(toupper(static_cast<unsigned char>(text[i++])));
            tokens.push_back({token::WORD, word});
        } else if (is_digit(c) || (c == '-' && i + 1 < text.size() && is_digit(text[i + 1]))) {
            // A '-' belongs to a number only when a digit follows at once: "-5" is one token,
            // while "- 5" makes tokenize fail.
            std::string number(1, c);
            ++i;
            while (i < text.size() && is_digit(text[i]))
                number += text[i++];
            // The point is taken only with a digit behind it: "1.5" is one token, but in "1." the
            // point is left over and the next turn of the loop refuses it.
            if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
                number += text[i++];
                while (i < text.size() && is_digit(text[i]))
                    number += text[i++];
            }
            tokens.push_back({token::NUMBER, number});
        } else if (c == '(' || c == ')' || c == ',' || c == '=') {
            tokens.push_back({token::PUNCT, std::string(1, c)});
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// Matches tokens against a pattern: "KEYWORD", "(", and the placeholders
// "%name" (a name of at most 30 characters) and "%number".
bool match(const std::vector<token>& tokens, const std::vector<const char*>& pattern,
           std::vector<std::string>& captured)
{
    // Equal lengths rule out trailing tokens and keep tokens[i] within bounds in the loop.
    if (tokens.size() != pattern.size())
        return false;
    // Filled in the order of the placeholders. After a false return it may hold the first few of
    // them, so it counts only on true.
    captured.clear();
    for (size_t i = 0; i < pattern.size(); ++i) {
        const std::string p = pattern[i];
        const token& t = tokens[i];
        if (p == "%name") {
            if (t.type != token::WORD || t.text.size() > 30)
                return false;
            captured.push_back(t.text);
        } else if (p == "%number") {
            if (t.type != token::NUMBER)
                return false;
            captured.push_back(t.text);
        } else if (t.text != p || t.type == token::NUMBER) {
            return false;
        }
    }
    return true;
}

// Lower case outside quotes, runs of blanks made one, and no blanks next to
// punctuation, so that texts differing only in layout compare equal.
std::string normalize(const std::string& text)
{
    std::string out;
    bool quoted = false;
    bool blank = false;
    for (char c : text) {
        if (c == '\'')
            quoted = !quoted;
        if (!quoted && isspace(static_cast<unsigned char>(c))) {
            blank = true;
            continue;
        }
        const bool punct = !quoted && (c == ',' || c == '(' || c == ')' || c == '=' || c == '<' || c == '>');
        // A pending blank is written only between two characters that are not punctuation: "a , b"
        // becomes "a,b". Leading blanks go because out is empty, trailing ones because no
        // character follows to write them.
        if (blank && !out.empty() && !punct && !(out.back() == ',' || out.back() == '(' || out.back() == ')' ||
                                                  out.back() == '=' || out.back() == '<' || out.back() == '>'))
            out += ' ';
        blank = false;
        out += quoted ? c : static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

simdb_view simdb_query_view(const std::string& text)
{
    // The known queries pass through the same function as the input, so their own layout does not
    // matter; being static, they are normalized once.
    static const std::string sysstat =
        normalize("select statistic# ,name ,value  from V$SYSSTAT  order by statistic#");
    static const std::string archdest = normalize(
        "select status ,destination ,error  from v$archive_dest where (status<>'INACTIVE' and target='PRIMARY')");
    const std::string n = normalize(text);
    if (n == sysstat)
        return SIMDB_VIEW_SYSSTAT;
    if (n == archdest)
        return SIMDB_VIEW_ARCHDEST;
    return SIMDB_VIEW_NONE;
}

bool simdb_sql_kind(const std::string& text, simdb_kind& kind)
{
    std::vector<token> tokens;
    tokenize(text, tokens); // a later bad character does not change the first word
    if (tokens.empty() || tokens[0].type != token::WORD)
        return false;
    const std::string& w = tokens[0].text;
    if (w == "DROP")
        kind = SIMDB_DROP;
    else if (w == "CREATE")
        kind = SIMDB_CREATE;
    else if (w == "INSERT")
        kind = SIMDB_INSERT;
    else if (w == "UPDATE")
        kind = SIMDB_UPDATE;
    else
        return false;
    return true;
}

bool simdb_parse_sql(const std::string& text, simdb_sql_command& command)
{
    std::vector<token> tokens;
    std::vector<std::string> c;
    // Cleared first, so that no field of an earlier command survives and a false return leaves the
    // defaults.
    command = simdb_sql_command();
    if (!tokenize(text, tokens))
        return false;
    if (match(tokens, {"DROP", "TABLE", "%name"}, c)) {
        command.kind = SIMDB_DROP;
        command.table = c[0];
    } else if (match(tokens, {"CREATE", "TABLE", "%name", "(", "%name", "%name", ")"}, c)) {
        command.kind = SIMDB_CREATE;
        command.table = c[0];
        command.column = c[1];
        command.type = c[2];
    } else if (match(tokens, {"INSERT", "INTO", "%name", "(", "%name", ")", "VALUES", "(", "%number", ")"}, c)) {
        command.kind = SIMDB_INSERT;
        command.table = c[0];
        command.column = c[1];
        command.value = c[2];
    } else if (match(tokens, {"UPDATE", "%name", "SET", "%name", "=", "%number"}, c)) {
        command.kind = SIMDB_UPDATE;
        command.table = c[0];
        command.column = c[1];
        command.value = c[2];
    } else {
        return false;
    }
    return true;
}
