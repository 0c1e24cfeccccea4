#ifndef TEST_CALLBACK_RECORDER_H
#define TEST_CALLBACK_RECORDER_H

#include <string>
#include <vector>

/* Parses a text with callbacks that record every call as one line, with
   the lexer's location at that moment:
     attribute(E0, 2, 100 "DBMS_ERROR") -> E1 @3 ";"
     append(L0, E1) -> L1 @8 "}"
     done(L1) @9 <end>
     error("syntax error") @2 "bogus" line+4
   Entries and lists are numbered in the order made; E0 and L0 are null. The
   location shows the line number and the token text up to white space;
   an error also shows the offset of its line start in the input. */
struct recorded_parse {
    int result = -1;
    std::vector<std::string> calls;
    int appends = 0;
    int attributes = 0;
    int errors = 0;
    int dones = 0;
};

recorded_parse record_parse(const std::string& text);

#endif
