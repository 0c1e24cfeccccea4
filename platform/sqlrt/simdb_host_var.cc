// Reading input VARCHARs and delivering fetched columns into host variables.

#include "simdb_host_var.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "simdb_text.h"

uint16_t simdb_varchar_length(const sql_host_var& var)
{
    uint16_t len = 0;
    // Copied bytewise, as the address need not be aligned for a uint16_t; the length is in the
    // machine's byte order.
    memcpy(&len, var.address, sizeof len);
    return len;
}

// Takes the declared length as it is, so the caller must first have compared simdb_varchar_length
// with var.size.
std::string simdb_varchar_input(const sql_host_var& var)
{
    return std::string(static_cast<const char*>(var.address) + SQL_VARCHAR_TEXT, simdb_varchar_length(var));
}

simdb_column simdb_number_column(double value)
{
    simdb_column c;
    c.is_number = true;
    c.number = value;
    return c;
}

simdb_column simdb_text_column(const std::string& text)
{
    simdb_column c;
    c.is_null = text.empty(); // an empty text is NULL, as in the database
    c.text = text;
    return c;
}

// A NULL stores an empty text or 0 along with its code, while the type and overflow errors leave
// the variable untouched.
int32_t simdb_deliver(const sql_host_var& var, const simdb_column& value)
{
    switch (var.type) {
    case SQL_HOST_VARCHAR: {
        const std::string text = value.is_null ? "" : value.is_number ? simdb_format_double(value.number) : value.text;
        // Eight characters for a size of 5 store the first 5, length 5, and return SQL_TRUNCATED.
        // No terminating zero is added.
        const size_t n = std::min<size_t>(text.size(), var.size);
        const uint16_t len = static_cast<uint16_t>(n);
        memcpy(var.address, &len, sizeof len);
        memcpy(static_cast<char*>(var.address) + SQL_VARCHAR_TEXT, text.data(), n);
        if (value.is_null)
            return SQL_NULL_FETCHED;
        return n < text.size() ? SQL_TRUNCATED : 0;
    }
    case SQL_HOST_INT32: {
        int32_t v = 0;
        if (!value.is_null) {
            // Text is not converted, so even "12" is refused for a numeric variable.
            if (!value.is_number)
                return SQL_INCONSISTENT_TYPES;
            // The fraction is cut towards zero before the range test: 2147483647.9 fits as
            // 2147483647, and -3.9 becomes -3.
            const double t = trunc(value.number);
            if (t < -2147483648.0 || t > 2147483647.0)
                return SQL_INT_OVERFLOW;
            v = static_cast<int32_t>(t);
        }
        memcpy(var.address, &v, sizeof v);
        return value.is_null ? SQL_NULL_FETCHED : 0;
    }
    case SQL_HOST_DOUBLE: {
        double v = 0;
        if (!value.is_null) {
            if (!value.is_number)
                return SQL_INCONSISTENT_TYPES;
            v = value.number;
        }
        memcpy(var.address, &v, sizeof v);
        return value.is_null ? SQL_NULL_FETCHED : 0;
    }
    }
    // Reached for a type that is none of the three cases.
    return SQL_INCONSISTENT_TYPES;
}
