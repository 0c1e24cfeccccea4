#include "syslog_recorder.h"

#include <stdarg.h>
#include <stdio.h>
#include <syslog.h>

std::vector<logged_message>& logged_messages()
{
    static std::vector<logged_message> messages;
    return messages;
}

/* Takes the place of the C library's vsyslog in this program. */
extern "C" void vsyslog(int priority, const char* format, va_list args)
{
    char text[2048];
    vsnprintf(text, sizeof text, format, args);
    logged_messages().push_back({priority, text});
}
