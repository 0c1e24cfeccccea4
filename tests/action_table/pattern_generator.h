#ifndef TEST_PATTERN_GENERATOR_H
#define TEST_PATTERN_GENERATOR_H

/* Random patterns of the regcmp syntax and random multi-line texts over a
   small alphabet, so that patterns often match, for comparing the pattern
   database with regex(). Header only: the fuzzer includes it too. */

#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "regcmp.h"

class pattern_generator {
public:
    explicit pattern_generator(unsigned seed) : random(seed) {}

    std::string pattern() { return sequence(0, true); }

    std::string text()
    {
        static const char alphabet[] = "aab-x0\n\n^$.*[]";
        std::string out;
        const int length = pick(4) == 0 ? 64 + pick(200) : pick(40);
        for (int i = 0; i < length; i++)
            out += alphabet[pick(sizeof alphabet - 1)];
        return out;
    }

private:
    int pick(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

    std::string sequence(int depth, bool whole)
    {
        std::string out;
        if (whole && pick(4) == 0)
            out += "^";
        const int items = 1 + pick(4);
        // Most whole patterns hold a literal of two or three bytes, which
        // the library needs.
        const int literal_at = whole && pick(5) != 0 ? pick(items + 1) : -1;
        for (int i = 0; i <= items; i++) {
            if (i == literal_at) {
                static const char bytes[] = "abx-0";
                const int n = 2 + pick(2);
                for (int k = 0; k < n; k++)
                    out += bytes[pick(5)];
            }
            if (i == items)
                break;
            out += atom(depth);
            if (pick(3) == 0)
                out += repetition();
        }
        if (whole && pick(4) == 0)
            out += "$";
        return out;
    }

    std::string atom(int depth)
    {
        static const char* const atoms[] = {"a", "b", "x", "-", "0", ".", "\\.", "\\*", "\\[", "?", "|", "\n", "$", "^"};
        switch (pick(depth < 3 ? 6 : 4)) {
        case 0:
        case 1:
            return atoms[pick(sizeof atoms / sizeof atoms[0])];
        case 2:
        case 3:
            return bracket();
        default: {
            std::string group = "(" + (pick(6) == 0 ? std::string() : sequence(depth + 1, false)) + ")";
            if (pick(4) == 0)
                group += "$" + std::to_string(pick(10));
            return group;
        }
        }
    }

    std::string bracket()
    {
        static const char* const members[] = {"a", "b", "a-b", "0-9", "-", "]", "^", "\n", "\\", "\x01-\x7f", "x"};
        std::string out = "[";
        if (pick(3) == 0)
            out += "^";
        const int count = 1 + pick(3);
        for (int i = 0; i < count; i++)
            out += members[pick(sizeof members / sizeof members[0])];
        return out + "]";
    }

    std::string repetition()
    {
        switch (pick(5)) {
        case 0:
            return "*";
        case 1:
            return "+";
        case 2:
            return "{" + std::to_string(pick(3)) + "}";
        case 3:
            return "{" + std::to_string(pick(3)) + ",}";
        default: {
            const int min = pick(3);
            return "{" + std::to_string(min) + "," + std::to_string(min + pick(3)) + "}";
        }
        }
    }

    std::mt19937 random;
};

/* Whether the compiled pattern matches one of the text's lines, each
   searched on its own: each newline ends a line, and the text after the
   last one is a line when it is not empty. */
inline bool found_in_some_line(const char* compiled, const std::string& text)
{
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        if (start > 0 && start == text.size())
            return false;
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (regex(compiled, line.c_str()) != nullptr)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

#endif
