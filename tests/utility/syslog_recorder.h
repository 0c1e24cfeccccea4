#ifndef TEST_SYSLOG_RECORDER_H
#define TEST_SYSLOG_RECORDER_H

#include <string>
#include <vector>

/* This test program's own vsyslog: messages are recorded here with their
   priority instead of reaching the host's system log. */
struct logged_message {
    int priority;
    std::string text;
};

std::vector<logged_message>& logged_messages();

#endif
