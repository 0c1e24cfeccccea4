#include "regcmp.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* The pattern is parsed into a small tree, which is then emitted as a
   program for a nondeterministic machine: the search runs all its threads
   in step over the text, so it takes time proportional to the text's length
   times the program's, whatever the pattern. No instruction consumes a
   newline, so every thread dies at the end of its line and a match lies
   within one line. */

namespace {

const uint32_t magic = 0x52434d50; // "RCMP"

enum opcode : uint8_t {
    OP_CHAR,  // the byte c
    OP_ANY,   // any byte but a newline
    OP_SET,   // a byte of set x
    OP_BOL,   // start of a line
    OP_EOL,   // end of a line
    OP_SPLIT, // go on at x and at y
    OP_JMP,   // go on at x
    OP_MATCH,
};

struct instruction {
    uint8_t op;
    uint8_t c;
    int32_t x;
    int32_t y;
};

struct program_header {
    uint32_t magic;
    int32_t length; // instructions
    int32_t sets;   // bitmaps of 32 bytes after the instructions
    int32_t unused;
};

const int set_bytes = 32;

enum node_kind : uint8_t { N_CHAR, N_ANY, N_SET, N_BOL, N_EOL, N_CAT, N_REPEAT };

struct node {
    node_kind kind;
    uint8_t c;
    int set;
    int min;
    int max;   // -1: no upper bound
    int child; // N_REPEAT: the repeated node; N_CAT: the first of the sequence
    int last;  // N_CAT: the last of the sequence
    int next;  // the following node of the enclosing sequence
    int size;  // instructions, at most REGCMP_MAX_PROGRAM + 1
    int depth;
};

int saturate(long value)
{
    return value > REGCMP_MAX_PROGRAM ? REGCMP_MAX_PROGRAM + 1 : static_cast<int>(value);
}

class compiler {
public:
    compiler(const char* pattern, node* nodes, unsigned char* sets)
        : p(pattern), length(strlen(pattern)), nodes(nodes), sets(sets)
    {
    }

    // The tree of the whole pattern, or -1 when it is refused.
    int parse()
    {
        const int root = parse_sequence(1, false);
        if (root < 0 || pos != length)
            return -1;
        if (nodes[root].size + 1 > REGCMP_MAX_PROGRAM)
            return -1;
        return root;
    }

    int set_count() const { return set_total; }

private:
    // depth is the height of the node's subtree: the emitter's recursion.
    int new_node(node_kind kind)
    {
        node& n = nodes[node_total];
        memset(&n, 0, sizeof n);
        n.kind = kind;
        n.child = n.last = n.next = -1;
        n.max = -1;
        n.size = 1;
        n.depth = 1;
        return node_total++;
    }

    void append(int sequence, int item)
    {
        node& s = nodes[sequence];
        if (s.last < 0)
            s.child = item;
        else
            nodes[s.last].next = item;
        s.last = item;
        s.size = saturate(static_cast<long>(s.size) + nodes[item].size);
        if (nodes[item].depth + 1 > s.depth)
            s.depth = nodes[item].depth + 1;
    }

    // A sequence up to the end of the pattern or, in a group, to its ")".
    int parse_sequence(int nesting, bool in_group)
    {
        if (nesting > REGCMP_MAX_DEPTH)
            return -1;
        const int sequence = new_node(N_CAT);
        nodes[sequence].size = 0;
        int pending = -1; // the last atom, which a repetition applies to
        while (pos < length) {
            const unsigned char ch = static_cast<unsigned char>(p[pos]);
            if (ch == ')') {
                if (!in_group)
                    return -1;
                break;
            }
            if (pending >= 0 && (ch == '*' || ch == '+' || ch == '{')) {
                pending = parse_repetition(pending);
                if (pending < 0)
                    return -1;
                continue;
            }
            if (pending >= 0)
                append(sequence, pending);
            pending = -1;
            int atom;
            if (ch == '(') {
                pos++;
                atom = parse_sequence(nesting + 1, true);
                if (atom < 0 || pos >= length || p[pos] != ')')
                    return -1;
                pos++;
                if (pos + 1 < length && p[pos] == '$' && p[pos + 1] >= '0' && p[pos + 1] <= '9')
                    pos += 2;
            } else if (ch == '[') {
                atom = parse_bracket();
                if (atom < 0)
                    return -1;
            } else if (ch == '.') {
                atom = new_node(N_ANY);
                pos++;
            } else if (ch == '\\') {
                if (pos + 1 >= length)
                    return -1;
                atom = new_node(N_CHAR);
                nodes[atom].c = static_cast<unsigned char>(p[pos + 1]);
                pos += 2;
            } else if (ch == '^' && pos == 0) {
                append(sequence, new_node(N_BOL));
                pos++;
                continue; // an anchor is not repeated
            } else if (ch == '$' && pos + 1 == length) {
                append(sequence, new_node(N_EOL));
                pos++;
                continue;
            } else {
                atom = new_node(N_CHAR);
                nodes[atom].c = ch;
                pos++;
            }
            pending = atom;
        }
        if (pending >= 0)
            append(sequence, pending);
        if (nodes[sequence].depth > REGCMP_MAX_DEPTH)
            return -1;
        return sequence;
    }

    // "*", "+" or "{...}" applied to the atom.
    int parse_repetition(int atom)
    {
        int min = 0;
        int max = -1;
        if (regcmp_repetition(p, length, &pos, &min, &max) != 0)
            return -1;
        if (nodes[atom].depth + 1 > REGCMP_MAX_DEPTH)
            return -1;
        const int repeat = new_node(N_REPEAT);
        node& r = nodes[repeat];
        r.depth = nodes[atom].depth + 1;
        r.child = atom;
        r.min = min;
        r.max = max;
        const long s = nodes[atom].size;
        long size;
        if (max < 0)
            size = min == 0 ? s + 2 : min * s + 1;
        else
            size = min * s + static_cast<long>(max - min) * (s + 1);
        r.size = saturate(size);
        return repeat;
    }

    int parse_bracket()
    {
        unsigned char member[256];
        if (regcmp_bracket(p, length, &pos, member) != 0)
            return -1;
        unsigned char* bits = sets + static_cast<size_t>(set_total) * set_bytes;
        memset(bits, 0, set_bytes);
        for (unsigned b = 1; b < 256; b++) // the terminating NUL is never matched
            if (member[b])
                bits[b / 8] |= static_cast<unsigned char>(1u << (b % 8));
        const int atom = new_node(N_SET);
        nodes[atom].set = set_total++;
        return atom;
    }

    const char* p;
    size_t length;
    size_t pos = 0;
    node* nodes;
    int node_total = 0;
    unsigned char* sets;
    int set_total = 0;
};

class emitter {
public:
    emitter(const node* nodes, instruction* code) : nodes(nodes), code(code) {}

    void emit(int n)
    {
        const node& t = nodes[n];
        // A part of no instructions (an empty group, a count of 0, or
        // repeats of those) needs no walk: nested counts of it would
        // otherwise cost the product of the counts.
        if (t.size == 0)
            return;
        switch (t.kind) {
        case N_CHAR:
            put(OP_CHAR).c = t.c;
            break;
        case N_ANY:
            put(OP_ANY);
            break;
        case N_SET:
            put(OP_SET).x = t.set;
            break;
        case N_BOL:
            put(OP_BOL);
            break;
        case N_EOL:
            put(OP_EOL);
            break;
        case N_CAT:
            for (int item = t.child; item >= 0; item = nodes[item].next)
                emit(item);
            break;
        case N_REPEAT:
            emit_repeat(t);
            break;
        }
    }

    int end() { return put(OP_MATCH), length; }

private:
    instruction& put(opcode op)
    {
        instruction& i = code[length++];
        i.op = op;
        i.c = 0;
        i.x = i.y = 0;
        return i;
    }

    void emit_repeat(const node& t)
    {
        if (t.max < 0 && t.min == 0) { // L: split a, b; a: X; jmp L; b:
            const int split = length;
            put(OP_SPLIT);
            emit(t.child);
            put(OP_JMP).x = split;
            code[split].x = split + 1;
            code[split].y = length;
            return;
        }
        const int copies = t.max < 0 ? t.min - 1 : t.min;
        for (int i = 0; i < copies; i++)
            emit(t.child);
        if (t.max < 0) { // L: X; split L, next
            const int start = length;
            emit(t.child);
            instruction& split = put(OP_SPLIT);
            split.x = start;
            split.y = length;
            return;
        }
        for (int i = t.min; i < t.max; i++) { // split a, b; a: X; b:
            const int split = length;
            put(OP_SPLIT);
            emit(t.child);
            code[split].x = split + 1;
            code[split].y = length;
        }
    }

    const node* nodes;
    instruction* code;
    int length = 0;
};

} // namespace

extern "C" char* regcmp(const char* pattern)
{
    if (pattern == nullptr)
        return nullptr;
    const size_t length = strlen(pattern);
    // Every byte of the pattern makes at most one node, and so does each
    // sequence (the whole pattern and every group).
    node* nodes = static_cast<node*>(malloc((2 * length + 2) * sizeof(node)));
    unsigned char* sets = static_cast<unsigned char*>(malloc(length * set_bytes + 1));
    char* block = nullptr;
    if (nodes != nullptr && sets != nullptr) {
        compiler parser(pattern, nodes, sets);
        const int root = parser.parse();
        if (root >= 0) {
            const size_t code_size = static_cast<size_t>(nodes[root].size + 1) * sizeof(instruction);
            const size_t set_size = static_cast<size_t>(parser.set_count()) * set_bytes;
            block = static_cast<char*>(malloc(sizeof(program_header) + code_size + set_size));
            if (block != nullptr) {
                instruction* code = reinterpret_cast<instruction*>(block + sizeof(program_header));
                emitter out(nodes, code);
                out.emit(root);
                program_header header;
                header.magic = magic;
                header.length = out.end();
                header.sets = parser.set_count();
                header.unused = 0;
                memcpy(block, &header, sizeof header);
                memcpy(block + sizeof(program_header) + code_size, sets, set_size);
            }
        }
    }
    free(nodes);
    free(sets);
    return block;
}

namespace {

// The threads of one text position: program positions, each at most once.
struct thread_list {
    int* pcs;
    int count;
};

class searcher {
public:
    searcher(const instruction* code, int length, int* stack, uint64_t* marks)
        : code(code), stack(stack), marks(marks)
    {
        memset(marks, 0, static_cast<size_t>(length) * sizeof *marks);
    }

    // Adds the thread at pc for the text position at, following the steps
    // that consume nothing; true when one of them reaches the match.
    bool add(thread_list& list, int pc, const char* at, uint64_t generation, bool at_start)
    {
        int top = 0;
        stack[top++] = pc;
        bool matched = false;
        while (top > 0) {
            pc = stack[--top];
            if (marks[pc] == generation)
                continue;
            marks[pc] = generation;
            const instruction& i = code[pc];
            switch (i.op) {
            case OP_JMP:
                stack[top++] = i.x;
                break;
            case OP_SPLIT:
                stack[top++] = i.y;
                stack[top++] = i.x;
                break;
            case OP_BOL:
                if (at_start)
                    stack[top++] = pc + 1;
                break;
            case OP_EOL:
                if (*at == '\0' || *at == '\n')
                    stack[top++] = pc + 1;
                break;
            case OP_MATCH:
                matched = true;
                break;
            default:
                list.pcs[list.count++] = pc;
                break;
            }
        }
        return matched;
    }

private:
    const instruction* code;
    int* stack;
    uint64_t* marks;
};

bool in_set(const unsigned char* bits, unsigned char c)
{
    return (bits[c / 8] >> (c % 8)) & 1u;
}

} // namespace

extern "C" char* regex(const char* compiled, const char* text)
{
    if (compiled == nullptr || text == nullptr)
        return nullptr;
    program_header header;
    memcpy(&header, compiled, sizeof header);
    if (header.magic != magic || header.length < 1 || header.length > REGCMP_MAX_PROGRAM)
        return nullptr;
    const instruction* code = reinterpret_cast<const instruction*>(compiled + sizeof header);
    const unsigned char* sets = reinterpret_cast<const unsigned char*>(code + header.length);
    const size_t n = static_cast<size_t>(header.length);

    // Two thread lists, the marks of the last generation that added each
    // position, and the stack of the steps that consume nothing (each
    // position pushes at most two others).
    int* buffer = static_cast<int*>(malloc((4 * n + 1) * sizeof(int)));
    uint64_t* marks = static_cast<uint64_t*>(malloc(n * sizeof(uint64_t)));
    char* found = nullptr;
    if (buffer != nullptr && marks != nullptr) {
        thread_list current = {buffer, 0};
        thread_list following = {buffer + n, 0};
        searcher machine(code, header.length, buffer + 2 * n, marks);
        const bool anchored = code[0].op == OP_BOL;
        // A program that begins with a byte can only match where that byte is.
        const bool literal_start = code[0].op == OP_CHAR;
        uint64_t generation = 1;
        const char* at = text;
        if (machine.add(current, 0, at, generation, true)) {
            found = const_cast<char*>(at);
        } else {
            while (*at != '\0') {
                if (literal_start && current.count == 1 && current.pcs[0] == 0) {
                    // Only the thread of a fresh start is alive: skip to the
                    // next place where a match can begin.
                    at = strchr(at, code[0].c);
                    if (at == nullptr)
                        break;
                } else if (anchored && current.count == 0) {
                    // Nothing is alive before the next line's start.
                    at = strchr(at, '\n');
                    if (at == nullptr)
                        break;
                }
                const unsigned char c = static_cast<unsigned char>(*at);
                following.count = 0;
                generation++;
                bool matched = false;
                for (int t = 0; t < current.count && !matched && c != '\n'; t++) {
                    const instruction& i = code[current.pcs[t]];
                    bool step = false;
                    switch (i.op) {
                    case OP_CHAR:
                        step = i.c == c;
                        break;
                    case OP_ANY:
                        step = true;
                        break;
                    case OP_SET:
                        step = in_set(sets + static_cast<size_t>(i.x) * set_bytes, c);
                        break;
                    default:
                        break;
                    }
                    if (step)
                        matched = machine.add(following, current.pcs[t] + 1, at + 1, generation, false);
                }
                at++;
                if (c == '\n' && *at == '\0')
                    break; // the last newline ends the last line
                const bool line_start = c == '\n';
                if (!matched && (!anchored || line_start))
                    matched = machine.add(following, 0, at, generation, line_start);
                if (matched) {
                    found = const_cast<char*>(at);
                    break;
                }
                const thread_list swap = current;
                current = following;
                following = swap;
            }
        }
    }
    free(buffer);
    free(marks);
    return found;
}

namespace {

// A decimal count from 0 to 255 at p[*pos].
bool read_count(const char* p, size_t length, size_t* at, int* value)
{
    size_t pos = *at;
    int v = 0;
    size_t digits = 0;
    while (pos < length && p[pos] >= '0' && p[pos] <= '9') {
        v = v * 10 + (p[pos] - '0');
        if (v > 255)
            return false;
        pos++;
        digits++;
    }
    *value = v;
    *at = pos;
    return digits > 0;
}

} // namespace

int regcmp_repetition(const char* p, size_t length, size_t* at, int* min, int* max)
{
    size_t pos = *at;
    *min = 0;
    *max = -1;
    const char ch = p[pos++];
    if (ch == '+') {
        *min = 1;
    } else if (ch == '{') {
        if (!read_count(p, length, &pos, min))
            return -1;
        if (pos < length && p[pos] == ',') {
            pos++;
            if (pos < length && p[pos] != '}') {
                if (!read_count(p, length, &pos, max) || *max < *min)
                    return -1;
            }
        } else {
            *max = *min;
        }
        if (pos >= length || p[pos] != '}')
            return -1;
        pos++;
    }
    *at = pos;
    return 0;
}

int regcmp_bracket(const char* p, size_t length, size_t* at, unsigned char member[256])
{
    size_t pos = *at + 1; // "["
    memset(member, 0, 256);
    bool complement = false;
    if (pos < length && p[pos] == '^') {
        complement = true;
        pos++;
    }
    bool first = true;
    for (;;) {
        if (pos >= length)
            return -1;
        const unsigned char lo = static_cast<unsigned char>(p[pos]);
        if (lo == ']' && !first)
            break;
        first = false;
        unsigned char hi = lo;
        if (pos + 2 < length && p[pos + 1] == '-' && p[pos + 2] != ']') {
            hi = static_cast<unsigned char>(p[pos + 2]);
            if (hi < lo)
                return -1;
            pos += 3;
        } else {
            pos++;
        }
        for (unsigned b = lo; b <= hi; b++)
            member[b] = 1;
    }
    if (complement)
        for (unsigned b = 0; b < 256; b++)
            member[b] = !member[b];
    *at = pos + 1; // "]"
    return 0;
}
