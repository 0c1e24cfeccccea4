#include "log_pattern_database.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "regcmp.h"
#include "trace.h"

namespace {

/* A part of a pattern in the library's syntax, and what it can match. */
struct piece {
    std::string text;
    bool nullable = false;   /* can match the empty text */
    bool only_empty = false; /* matches the empty text and nothing else */
    bool never = false;      /* matches nothing at all */
    int nesting = 0;         /* of repetitions inside it */
};

/* The library's compile time doubles with each level of repetitions nested
   in one another (28 levels take seconds); deeper patterns stay with
   regex(). */
const int max_nesting = 16;

/* The library's search misses matches beyond the first 64 bytes of the text
   for patterns whose only literal is a single byte (such as "x", "a*x" or
   "x[ab]*"); patterns without a literal of two bytes stay with regex(). */
const size_t min_literal = 2;

/* Translates a pattern that regcmp() accepted into the library's syntax,
   with regex()'s meaning: every ordinary byte as a hexadecimal escape, "."
   and bracket expressions as explicit sets without the newline, groups
   without capture, "$n" marks dropped and counts kept. A newline of the
   pattern matches nothing, so a part that needs one can never match; parts
   that only match the empty text are left out, since the library refuses
   some repetitions of them. The parse follows regcmp.cc step by step. */
class translator {
public:
    explicit translator(const char* pattern) : p(pattern), length(strlen(pattern)) {}

    piece whole() { return sequence(false); }

    /* The longest run of plain bytes that every match of the whole
       pattern contains. */
    size_t literal() const { return longest_literal; }

private:
    piece sequence(bool in_group)
    {
        piece out;
        out.nullable = true;
        out.only_empty = true;
        bool have_pending = false;
        bool pending_is_byte = false;
        piece pending;
        while (pos < length) {
            const unsigned char ch = static_cast<unsigned char>(p[pos]);
            if (ch == ')' && in_group)
                break;
            if (have_pending && (ch == '*' || ch == '+' || ch == '{')) {
                pending = repetition(pending);
                pending_is_byte = false;
                continue;
            }
            if (have_pending)
                append(out, pending, !in_group && pending_is_byte);
            have_pending = false;
            pending_is_byte = false;
            if (ch == '(') {
                pos++;
                pending = sequence(true);
                pos++; // ")"
                if (pos + 1 < length && p[pos] == '$' && p[pos + 1] >= '0' && p[pos + 1] <= '9')
                    pos += 2;
                if (!pending.only_empty && !pending.never)
                    pending.text = "(?:" + pending.text + ")";
            } else if (ch == '[') {
                pending = bracket();
            } else if (ch == '.') {
                pending.text = "[^\\x0a]";
                pending.nullable = pending.only_empty = pending.never = false;
                pos++;
            } else if (ch == '\\') {
                pending = byte(static_cast<unsigned char>(p[pos + 1]));
                pending_is_byte = !pending.never;
                pos += 2;
            } else if ((ch == '^' && pos == 0) || (ch == '$' && pos + 1 == length)) {
                piece anchor;
                anchor.text = static_cast<char>(ch);
                anchor.nullable = true;
                append(out, anchor, false);
                pos++;
                continue;
            } else {
                pending = byte(ch);
                pending_is_byte = !pending.never;
                pos++;
            }
            have_pending = true;
        }
        if (have_pending)
            append(out, pending, !in_group && pending_is_byte);
        if (out.never || out.only_empty) {
            out.text.clear();
            out.nesting = 0;
        }
        return out;
    }

    // Appends item; a plain byte of the whole pattern's own sequence
    // lengthens the current run of literal bytes.
    void append(piece& sequence, const piece& item, bool plain_byte)
    {
        literal_run = plain_byte ? literal_run + 1 : 0;
        if (literal_run > longest_literal)
            longest_literal = literal_run;
        sequence.text += item.text;
        sequence.nullable = sequence.nullable && item.nullable;
        sequence.only_empty = sequence.only_empty && item.only_empty;
        sequence.never = sequence.never || item.never;
        if (item.nesting > sequence.nesting)
            sequence.nesting = item.nesting;
        if (sequence.never)
            sequence.nullable = sequence.only_empty = false;
    }

    static piece byte(unsigned char c)
    {
        piece out;
        if (c == '\n')
            out.never = true;
        else
            out.text = escaped(c);
        return out;
    }

    static std::string escaped(unsigned char c)
    {
        char text[5];
        snprintf(text, sizeof text, "\\x%02x", c);
        return text;
    }

    // "*", "+" or "{...}" applied to atom; regcmp() has checked the count.
    piece repetition(const piece& atom)
    {
        int min = 0;
        int max = -1;
        (void)regcmp_repetition(p, length, &pos, &min, &max);
        piece out;
        if (atom.never && min > 0) {
            out.never = true;
            return out;
        }
        if (atom.never || atom.only_empty || max == 0) {
            out.nullable = out.only_empty = true;
            return out;
        }
        out.nullable = atom.nullable || min == 0;
        out.nesting = atom.nesting + 1;
        out.text = "(?:" + atom.text + ")";
        if (max < 0 && min == 0)
            out.text += "*";
        else if (max < 0 && min == 1)
            out.text += "+";
        else if (max < 0)
            out.text += "{" + std::to_string(min) + ",}";
        else if (max == min)
            out.text += "{" + std::to_string(min) + "}";
        else
            out.text += "{" + std::to_string(min) + "," + std::to_string(max) + "}";
        return out;
    }

    // The set of a bracket expression, written out as ranges; never the
    // newline or the NUL, which regex() never matches in a set either.
    piece bracket()
    {
        // The compiler accepted the pattern, so the expression is closed.
        unsigned char member[256];
        (void)regcmp_bracket(p, length, &pos, member);
        member[0] = member[static_cast<unsigned char>('\n')] = 0;
        piece out;
        out.text = "[";
        for (unsigned b = 1; b < 256; b++) {
            if (!member[b])
                continue;
            unsigned last = b;
            while (last + 1 < 256 && member[last + 1])
                last++;
            out.text += escaped(static_cast<unsigned char>(b));
            if (last > b)
                out.text += "-" + escaped(static_cast<unsigned char>(last));
            b = last;
        }
        out.text += "]";
        if (out.text == "[]") {
            out.text.clear();
            out.never = true;
        }
        return out;
    }

    const char* p;
    size_t length;
    size_t pos = 0;
    size_t literal_run = 0;
    size_t longest_literal = 0;
};

const unsigned base_flags = HS_FLAG_SINGLEMATCH | HS_FLAG_MULTILINE;

/* Compiles the expressions into a database; null and the library's reason
   (in error, which the caller frees) when it refuses them. */
hs_database_t* compile_all(const std::vector<const char*>& expressions, const std::vector<unsigned>& flags,
                           const std::vector<unsigned>& ids, hs_compile_error_t** error)
{
    hs_database_t* database = nullptr;
    *error = nullptr;
    if (hs_compile_multi(expressions.data(), flags.data(), ids.data(), static_cast<unsigned>(ids.size()),
                         HS_MODE_BLOCK, nullptr, &database, error) != HS_SUCCESS)
        return nullptr;
    return database;
}

} // namespace

log_pattern_database::log_pattern_database(const std::vector<action_entry*>& entries)
    : kinds(entries.size(), own_matcher), found(entries.size(), 0)
{
    compile(entries);
}

log_pattern_database::~log_pattern_database()
{
    hs_free_scratch(scratch);
    hs_free_database(database);
}

void log_pattern_database::compile(const std::vector<action_entry*>& entries)
{
    std::vector<std::string> expressions;
    std::vector<unsigned> flags;
    for (size_t i = 0; i < entries.size(); i++) {
        const action_entry* entry = entries[i];
        sources.push_back(entry->error_string != nullptr ? entry->error_string : "");
        /* An entry without a compiled pattern never matches; regex() says
           so at once. */
        if (entry->error == nullptr || entry->error_string == nullptr)
            continue;
        translator translation(entry->error_string);
        const piece translated = translation.whole();
        if (translated.never) {
            kinds[i] = never;
            continue;
        }
        if (translated.nesting > max_nesting) {
            leave_to_own_matcher(i, "too many nested repetitions");
            continue;
        }
        if (translation.literal() < min_literal) {
            leave_to_own_matcher(i, "no literal of two bytes");
            continue;
        }
        kinds[i] = in_database;
        ids.push_back(static_cast<unsigned>(i));
        expressions.push_back(translated.text);
        flags.push_back(base_flags | (translated.nullable ? HS_FLAG_ALLOWEMPTY : 0u));
    }
    if (ids.empty())
        return;

    std::vector<const char*> texts;
    for (const std::string& e : expressions)
        texts.push_back(e.c_str());
    hs_compile_error_t* error = nullptr;
    database = compile_all(texts, flags, ids, &error);
    if (database == nullptr) {
        /* The library refuses the set as a whole: find the patterns that it
           refuses on their own, and compile the others. */
        hs_free_compile_error(error);
        std::vector<const char*> kept_texts;
        std::vector<unsigned> kept_flags;
        std::vector<unsigned> kept_ids;
        for (size_t k = 0; k < ids.size(); k++) {
            hs_database_t* alone = nullptr;
            if (hs_compile(texts[k], flags[k], HS_MODE_BLOCK, nullptr, &alone, &error) != HS_SUCCESS) {
                leave_to_own_matcher(ids[k], error != nullptr ? error->message : "refused");
                hs_free_compile_error(error);
                error = nullptr;
                continue;
            }
            hs_free_database(alone);
            kept_texts.push_back(texts[k]);
            kept_flags.push_back(flags[k]);
            kept_ids.push_back(ids[k]);
        }
        ids = kept_ids;
        if (!ids.empty()) {
            database = compile_all(kept_texts, kept_flags, ids, &error);
            if (database == nullptr) {
                const std::vector<unsigned> left = ids;
                for (unsigned i : left)
                    leave_to_own_matcher(i, error != nullptr ? error->message : "refused");
                hs_free_compile_error(error);
            }
        }
    }
    if (database != nullptr && hs_alloc_scratch(database, &scratch) != HS_SUCCESS) {
        hs_free_database(database);
        database = nullptr;
        scratch = nullptr;
        const std::vector<unsigned> left = ids;
        for (unsigned i : left)
            leave_to_own_matcher(i, "no memory for the scan");
    }
}

void log_pattern_database::leave_to_own_matcher(size_t i, const char* reason)
{
    kinds[i] = own_matcher;
    for (size_t k = 0; k < ids.size(); k++) {
        if (ids[k] == i) {
            ids.erase(ids.begin() + static_cast<long>(k));
            break;
        }
    }
    trace::line(1, "Pattern <", sources[i], "> is matched line by line: ", reason);
}

int log_pattern_database::on_match(unsigned id, unsigned long long, unsigned long long, unsigned, void* context)
{
    log_pattern_database* self = static_cast<log_pattern_database*>(context);
    if (self->found[id] == 0) {
        self->found[id] = 1;
        self->unfound--;
    }
    /* Nonzero stops the scan once every pattern has been found. */
    return self->unfound == 0 ? 1 : 0;
}

bool log_pattern_database::scan(const char* text)
{
    found.assign(found.size(), 0);
    if (database == nullptr)
        return ids.empty();
    const size_t length = strlen(text);
    if (length > UINT_MAX) {
        trace::line(1, "Alert-log text of ", length, " bytes is matched line by line");
        return false;
    }
    unfound = ids.size();
    const hs_error_t status =
        hs_scan(database, text, static_cast<unsigned>(length), 0, scratch, on_match, this);
    if (status != HS_SUCCESS && status != HS_SCAN_TERMINATED) {
        trace::line(1, "Alert-log scan failed with error ", status, ": matching line by line");
        return false;
    }
    return true;
}
