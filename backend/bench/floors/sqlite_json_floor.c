/* The floor a user would pick for a large JSON answer: one statement on the same
 * SQLite amalgamation, its rows written as JSON by hand with snprintf and fwrite.
 *
 *   sqlite_json_floor query  DB SQL              steps the rows, reads every column
 *   sqlite_json_floor search DB SQL              the search answer's rows
 *   sqlite_json_floor print  DB SQL IMAGES_DIR   the print answer's rows, a stored
 *                                                image as IMAGES_DIR/name
 * The JSON goes to standard output; the texts are taken as valid UTF-8. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Writes the text as a quoted JSON string. Runs of bytes that need no escape are written with one
   fwrite each; plain marks where the pending run starts. Bytes from 0x80 up pass through
   unchanged, so UTF-8 sequences are kept as they are. */
static void put_string(const unsigned char* text, int size) {
    static const char hex[] = "0123456789abcdef";
    int plain = 0;
    putchar_unlocked('"');
    for (int i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        /* Only control bytes below 0x20, the quote and the backslash end the pending run. */
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        fwrite(text + plain, 1, (size_t)(i - plain), stdout);
        plain = i + 1;
        char escaped[8];
        int length = 2;
        escaped[0] = '\\';
        switch (c) {
            case '"': escaped[1] = '"'; break;
            case '\\': escaped[1] = '\\'; break;
            case '\b': escaped[1] = 'b'; break;
            case '\f': escaped[1] = 'f'; break;
            case '\n': escaped[1] = 'n'; break;
            case '\r': escaped[1] = 'r'; break;
            case '\t': escaped[1] = 't'; break;
            default:
                length = snprintf(escaped, sizeof escaped, "\\u00%c%c", hex[c >> 4], hex[c & 0xF]);
        }
        fwrite(escaped, 1, (size_t)length, stdout);
    }
    /* Writes the run after the last escape, or the whole text if nothing needed escaping. */
    fwrite(text + plain, 1, (size_t)(size - plain), stdout);
    putchar_unlocked('"');
}

/* Each key carries its own punctuation (leading comma, quotes, colon) and is written verbatim. */
static void put_key(const char* key) { fputs(key, stdout); }

static void put_text(sqlite3_stmt* stmt, int column) {
    /* The text is fetched before the byte count, so the count is that of the text form. */
    put_string(sqlite3_column_text(stmt, column), sqlite3_column_bytes(stmt, column));
}

/* SQL NULL becomes JSON null; any other value is written as a string, numbers included. */
static void put_optional(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) fputs("null", stdout);
    else put_text(stmt, column);
}

static void put_integer(sqlite3_stmt* stmt, int column) {
    char digits[24];
    /* 24 bytes hold any 64-bit integer with its sign (at most 20 characters) and the NUL. */
    const int length = snprintf(digits, sizeof digits, "%lld", (long long)sqlite3_column_int64(stmt, column));
    fwrite(digits, 1, (size_t)length, stdout);
}

/* Relies on the statement selecting id, code, description, brand and vehicles in that order. */
static void put_search_row(sqlite3_stmt* stmt) {
    put_key("{\"id\":");
    put_integer(stmt, 0);
    put_key(",\"code\":");
    put_text(stmt, 1);
    put_key(",\"description\":");
    put_text(stmt, 2);
    put_key(",\"brand\":");
    put_text(stmt, 3);
    put_key(",\"vehicles\":");
    put_optional(stmt, 4);
    putchar_unlocked('}');
}

/* Columns 1 to 8 map in order to keys[column - 1]. Column 9 is an image name, joined to IMAGES_DIR
   with '/'. The joined path has no NUL, because put_string takes a length: "img" and "a.png" give
   the 9 bytes "img/a.png". */
static void put_print_row(sqlite3_stmt* stmt, const char* images_dir) {
    static const char* const keys[] = {",\"code\":", ",\"description\":", ",\"brand\":", ",\"group\":",
                                       ",\"line\":", ",\"make\":",        ",\"vehicle\":", ",\"similar\":"};
    put_key("{\"product_id\":");
    put_integer(stmt, 0);
    for (int column = 1; column <= 8; ++column) {
        put_key(keys[column - 1]);
        put_optional(stmt, column);
    }
    put_key(",\"image\":");
    if (sqlite3_column_type(stmt, 9) == SQLITE_NULL) {
        fputs("null", stdout);
    } else {
        const int size = sqlite3_column_bytes(stmt, 9);
        const size_t dir_size = strlen(images_dir);
        char* path = malloc(dir_size + 1 + (size_t)size);
        memcpy(path, images_dir, dir_size);
        path[dir_size] = '/';
        memcpy(path + dir_size + 1, sqlite3_column_text(stmt, 9), (size_t)size);
        put_string((const unsigned char*)path, (int)(dir_size + 1) + size);
        free(path);
    }
    putchar_unlocked('}');
}

int main(int argc, char** argv) {
    if (argc < 4 || (strcmp(argv[1], "print") == 0 && argc < 5)) {
        fputs("usage: sqlite_json_floor query|search|print DB SQL [IMAGES_DIR]\n", stderr);
        return 2;
    }
    const char* mode = argv[1];
    sqlite3* db = NULL;
    sqlite3_stmt* stmt = NULL;
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db, argv[3], -1, &stmt, NULL) != SQLITE_OK) {
        fprintf(stderr, "sqlite_json_floor: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    /* A static 1 MiB buffer stays valid until exit. setvbuf is called before anything is written,
       so all output goes through the buffer. */
    static char buffer[1 << 20];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    /* Any mode other than "query" writes JSON, and any mode other than "print" writes search rows. */
    const int json = strcmp(mode, "query") != 0;
    const int print = strcmp(mode, "print") == 0;
    unsigned long long rows = 0, bytes = 0;
    if (json) putchar_unlocked('[');
    int stepped;
    while ((stepped = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!json) {
            /* Query mode only converts each column to text and adds up the sizes. The byte total
               is counted only here, so JSON modes report 0 bytes. */
            for (int column = 0; column < sqlite3_column_count(stmt); ++column) {
                sqlite3_column_text(stmt, column);
                bytes += (unsigned long long)sqlite3_column_bytes(stmt, column);
            }
        } else {
            if (rows > 0) putchar_unlocked(',');
            if (print) put_print_row(stmt, argv[4]);
            else put_search_row(stmt);
        }
        ++rows;
    }
    if (json) putchar_unlocked(']');
    /* A step error after rows were written leaves partial JSON on standard output and ends with
       status 1. */
    if (stepped != SQLITE_DONE) {
        fprintf(stderr, "sqlite_json_floor: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    /* The counts go to standard error only once the flush has succeeded. */
    if (fflush(stdout) != 0) return 1;
    fprintf(stderr, "%llu rows, %llu bytes of columns\n", rows, bytes);
    return 0;
}
