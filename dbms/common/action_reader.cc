/* Reader of one action file: reads it whole, parses it and collects the
   entries and the errors that the grammar callbacks report. The reader
   state below belongs to the process and is reset by every read. */

#include "parser_results.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "action_parser.h"
#include "regular_file.h"

namespace {

/* A node of the entry list that the parser passes between the callbacks;
   the list begins with the entry read last. */
struct entry_node_t {
    int32_t count; /* nodes from this one to the end of the list */
    entry_node_t* next;
    parse_entry_t* entry;
};

const size_t initial_buffer_size = 16384;
const size_t buffer_increment = 8192;

parse_error_t error_table[PARSE_MAX_ERRORS];
int32_t error_table_count;

entry_node_t* result_list;    /* the whole list, once the parser reported it */
entry_node_t* pending_list;   /* the list most recently built */
parse_entry_t* pending_entry; /* the entry under construction */
bool out_of_memory;           /* a callback could not allocate */

void reset_reader_state()
{
    memset(error_table, 0, sizeof error_table);
    error_table_count = 0;
    result_list = NULL;
    pending_list = NULL;
    pending_entry = NULL;
    out_of_memory = false;
}

void release_entry(parse_entry_t* entry)
{
    free_parse_entry_texts(entry);
    free(entry);
}

void release_list(entry_node_t* list)
{
    while (list != NULL) {
        entry_node_t* next = list->next;
        release_entry(list->entry);
        free(list);
        list = next;
    }
}

void release_reader_lists()
{
    release_list(result_list);
    release_list(pending_list);
    release_entry(pending_entry);
    result_list = NULL;
    pending_list = NULL;
    pending_entry = NULL;
}

parse_entry_t* new_entry()
{
    parse_entry_t* entry = static_cast<parse_entry_t*>(malloc(sizeof(parse_entry_t)));
    if (entry == NULL) {
        out_of_memory = true;
        return NULL;
    }
    entry->error_count = 0;
    entry->error_type = DBMS_ERROR;
    entry->error = NULL;
    entry->error_string = NULL;
    entry->connection_state = DONT_CARE;
    entry->new_state = DONT_CARE;
    entry->action = NONE;
    entry->message = NULL;
    entry->exec = NULL;
    return entry;
}

/* The NUL-terminated copy of a value's text (length plus one bytes). */
char* copy_token_text(const token_value_t* value)
{
    size_t length = value->text != NULL && value->len > 0 ? static_cast<size_t>(value->len) : 0;
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == NULL) {
        out_of_memory = true;
        return NULL;
    }
    if (length > 0)
        memcpy(copy, value->text, length);
    copy[length] = '\0';
    return copy;
}

/* Replaces a text field by a copy of the value's text. */
void assign_text(char** field, const token_value_t* value)
{
    char* copy = copy_token_text(value);
    if (copy == NULL)
        return;
    free(*field);
    *field = copy;
}

bool map_error_type(int32_t code, error_type_t* type)
{
    switch (code) {
    case VAL_DBMS_ERROR:
        *type = DBMS_ERROR;
        return true;
    case VAL_TIMEOUT:
        *type = TIMEOUT_ERROR;
        return true;
    case VAL_INTERNAL_ERROR:
        *type = INTERNAL_ERROR;
        return true;
    case VAL_SCAN_LOG:
        *type = LOG_SCAN_ERROR;
        return true;
    default:
        return false;
    }
}

bool map_state(int32_t code, db_state_t* state)
{
    switch (code) {
    case VAL_ANY_STATE:
        *state = DONT_CARE;
        return true;
    case VAL_CO:
        *state = CONNECT;
        return true;
    case VAL_ON:
        *state = ONLINE;
        return true;
    case VAL_DI:
        *state = DISCONNECT;
        return true;
    default:
        return false;
    }
}

bool map_action(int32_t code, db_action_t* action)
{
    switch (code) {
    case VAL_NONE:
        *action = NONE;
        return true;
    case VAL_SWITCH:
        *action = SWITCH;
        return true;
    case VAL_RESTART:
        *action = RESTART;
        return true;
    case VAL_STOP:
        *action = STOP;
        return true;
    case VAL_EXEC:
        *action = EXEC;
        return true;
    default:
        return false;
    }
}

/* The file as a stream when it is a regular file; anything else, such as
   a FIFO or a device without an end, counts as a file that cannot be read. */
FILE* open_regular_stream(const char* path)
{
    struct stat st;
    const int fd = open_regular_file(path, &st);
    if (fd < 0)
        return NULL;
    FILE* file = fdopen(fd, "r");
    if (file == NULL)
        close(fd);
    return file;
}

/* Reads the file whole into a new NUL-terminated buffer; null when it
   cannot be opened or read, or memory runs out. */
char* read_whole_file(const char* path)
{
    size_t size = initial_buffer_size;
    char* buffer = static_cast<char*>(malloc(size));
    if (buffer == NULL)
        return NULL;
    FILE* file = open_regular_stream(path);
    if (file == NULL) {
        free(buffer);
        return NULL;
    }
    size_t length = 0;
    bool failed = false;
    for (;;) {
        int c = getc(file);
        if (c == EOF) {
            failed = ferror(file) != 0;
            break;
        }
        if (length == size - 1) {
            /* Full but for the byte kept for the terminating NUL. */
            char* larger = static_cast<char*>(realloc(buffer, size + buffer_increment));
            if (larger == NULL) {
                failed = true;
                break;
            }
            buffer = larger;
            size += buffer_increment;
        }
        buffer[length++] = static_cast<char>(c);
    }
    fclose(file);
    if (failed) {
        free(buffer);
        return NULL;
    }
    buffer[length] = '\0';
    return buffer;
}

/* Moves the entries of the result list into an array in file order; when
   the array cannot be had the entries are released and none kept. */
void take_entries(parser_results_t* results)
{
    entry_node_t* list = result_list;
    result_list = NULL;
    if (list == NULL)
        return;
    int32_t count = list->count;
    parse_entry_t** entries = static_cast<parse_entry_t**>(malloc(sizeof(parse_entry_t*) * count));
    if (entries == NULL) {
        release_list(list);
        return;
    }
    int32_t slot = count;
    while (list != NULL) {
        entry_node_t* next = list->next;
        entries[--slot] = list->entry;
        free(list);
        list = next;
    }
    results->entry_count = count;
    results->entries = entries;
}

} // namespace

/* The grammar callbacks, local to this file. */
extern "C" {

static void* record_parse_error(const char* token_text, int32_t line, const char* line_start,
                                const char* message)
{
    if (error_table_count < PARSE_MAX_ERRORS) {
        parse_error_t* record = &error_table[error_table_count++];
        record->line = line;
        record->message = message;
        record->line_text = line_start;
        record->token_text = token_text;
    }
    return NULL;
}

static void* parse_done(void* list)
{
    result_list = static_cast<entry_node_t*>(list);
    pending_list = NULL;
    pending_entry = NULL;
    return list;
}

static void* append_entry(void* list, void* entry)
{
    entry_node_t* previous = static_cast<entry_node_t*>(list);
    entry_node_t* node = static_cast<entry_node_t*>(malloc(sizeof(entry_node_t)));
    if (node == NULL) {
        out_of_memory = true;
        release_entry(static_cast<parse_entry_t*>(entry));
        pending_entry = NULL;
        return list;
    }
    node->count = previous != NULL ? previous->count + 1 : 1;
    node->next = previous;
    node->entry = static_cast<parse_entry_t*>(entry);
    pending_list = node;
    pending_entry = NULL;
    return node;
}

/* Records an error of an attribute value at the lexer's current token. */
static void report_attribute_error(const char* message)
{
    int line = 0;
    char* line_start = NULL;
    char* token_start = NULL;
    PPP_get_current_location(&line, &line_start, &token_start);
    if (token_start != NULL && *token_start == '\0')
        token_start = NULL;
    record_parse_error(token_start, line, NULL, message);
}

static void invalid_value(parse_entry_t* entry, const char* message)
{
    entry->error_count++;
    report_attribute_error(message);
}

static void* set_attribute(void* entry_pointer, int32_t attribute, token_value_t* value)
{
    parse_entry_t* entry = static_cast<parse_entry_t*>(entry_pointer);
    if (entry == NULL) {
        entry = new_entry();
        if (entry == NULL)
            return NULL;
        pending_entry = entry;
    }
    switch (attribute) {
    case ATTR_ERROR:
        assign_text(&entry->error, value);
        if (value->len == 0)
            invalid_value(entry, "ERROR not specified");
        break;
    case ATTR_ERROR_TYPE:
        if (!map_error_type(value->value, &entry->error_type))
            invalid_value(entry, "Invalid ERROR_TYPE");
        break;
    case ATTR_CONNECTION_STATE:
        if (!map_state(value->value, &entry->connection_state))
            invalid_value(entry, "Invalid CONNECTION_STATE");
        break;
    case ATTR_NEW_STATE:
        if (!map_state(value->value, &entry->new_state))
            invalid_value(entry, "Invalid NEW_STATE");
        break;
    case ATTR_ACTION:
        if (!map_action(value->value, &entry->action))
            invalid_value(entry, "Invalid ACTION");
        break;
    case ATTR_EXEC:
        assign_text(&entry->exec, value);
        break;
    case ATTR_MESSAGE:
        assign_text(&entry->message, value);
        break;
    default:
        break;
    }
    return entry;
}

static const parser_callbacks_t reader_callbacks = {
    record_parse_error,
    parse_done,
    append_entry,
    set_attribute,
};

int db_config_read(const char* path, parser_results_t** results)
{
    reset_reader_state();
    if (results == NULL)
        return CONFIG_READ_ERROR;
    *results = NULL;
    if (path == NULL)
        return CONFIG_READ_ERROR;

    char* input = read_whole_file(path);
    if (input == NULL)
        return CONFIG_READ_ERROR;

    PPP_set_input(input);
    PPP_set_callbacks(&reader_callbacks);
    int failed = PPP_parse();

    parser_results_t* read = static_cast<parser_results_t*>(malloc(sizeof(parser_results_t)));
    if (read == NULL || out_of_memory) {
        release_reader_lists();
        free(read);
        free(input);
        return CONFIG_READ_ERROR;
    }
    read->input = input;
    read->errors = NULL;
    read->error_count = 0;
    read->entry_count = 0;
    read->entries = NULL;
    *results = read;

    int status = CONFIG_OK;
    if (failed != 0 || error_table_count > 0) {
        status = failed != 0 ? CONFIG_SYNTAX_ERROR : CONFIG_CONTENT_ERROR;
        read->errors = error_table_count > 0 ? error_table : NULL;
        read->error_count = error_table_count;
    }
    take_entries(read);
    /* An entry list that the parser never reported whole is dropped. */
    release_reader_lists();
    return status;
}

void free_parse_entry_texts(parse_entry_t* entry)
{
    if (entry == NULL)
        return;
    free(entry->error);
    free(entry->error_string);
    free(entry->message);
    free(entry->exec);
    entry->error = entry->error_string = entry->message = entry->exec = NULL;
}

void delete_parser_results(parser_results_t* results)
{
    if (results == NULL)
        return;
    for (int32_t i = 0; i < results->entry_count; i++)
        free(results->entries[i]);
    free(results->entries);
    free(results->input);
    free(results);
}

} // extern "C"
