/*
 * Parses .env text with a single-pass cursor. run counts lines and calls one_line, which reads one
 * NAME=value, handles the three value forms and hands the result to env_set_if_absent.
 * rest_of_line and trailing consume through the next line break, so each assignment leaves the
 * cursor at the start of the next line. Parsing stops at the first error, keeping the variables
 * already set.
 */
#include "platform/dotenv.h"

#include "platform/env_overlay.h"
#include "platform/file_io.h"
#include "util/os_text.h"

#include <optional>
#include <string>

namespace platform {
namespace {

bool is_blank_char(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v'; }

// A leading digit is refused: a.b and _x pass, 1A and A-B fail.
bool valid_name(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char ch : name) {
        bool ok =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '.';
        if (!ok) return false;
    }
    return true;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    util::Status run() {
        while (pos_ < text_.size()) {
            // Counts the lines begun; a double-quoted value adds its inner breaks, so an error
            // names the line where parsing stopped.
            ++line_;
            auto status = one_line();
            if (!status) return status;
        }
        return {};
    }

private:
    util::Error fail(std::string_view what) const {
        return util::make_error("error parsing .env line " + std::to_string(line_) + ": " + std::string(what));
    }

    std::string_view rest_of_line() {
        auto end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        auto line = text_.substr(pos_, end - pos_);
        // Moves past the line break so the next call starts on a fresh line; on a last line
        // without a break the cursor stops at the end.
        pos_ = end < text_.size() ? end + 1 : end;
        return line;
    }

    void skip_blanks() {
        while (pos_ < text_.size() && is_blank_char(text_[pos_])) ++pos_;
    }

    util::Status one_line() {
        skip_blanks();
        if (pos_ >= text_.size()) return {};
        if (text_[pos_] == '\n' || text_[pos_] == '#') {
            (void)rest_of_line();
            return {};
        }
        // export needs a blank after it, so export=1 sets a variable named export.
        if (text_.substr(pos_, 7) == "export " || text_.substr(pos_, 7) == "export\t") {
            pos_ += 7;
            skip_blanks();
        }
        auto name_start = pos_;
        while (pos_ < text_.size() && text_[pos_] != '=' && text_[pos_] != '\n' && !is_blank_char(text_[pos_])) ++pos_;
        auto name = text_.substr(name_start, pos_ - name_start);
        skip_blanks();
        if (pos_ >= text_.size() || text_[pos_] != '=') return fail("expected NAME=value");
        // The = test comes first, so a bare word reports a missing = while =1 reports an invalid,
        // empty name.
        if (!valid_name(name)) return fail("invalid variable name");
        ++pos_;
        skip_blanks();

        std::string value;
        if (pos_ < text_.size() && text_[pos_] == '\'') {
            // Taken literally up to the next single quote, with no escapes.
            auto close = text_.find('\'', pos_ + 1);
            if (close == std::string_view::npos) return fail("unterminated single quote");
            value = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
            pos_ = close + 1;
            if (auto status = trailing(); !status) return status;
        } else if (pos_ < text_.size() && text_[pos_] == '"') {
            ++pos_;
            bool closed = false;
            while (pos_ < text_.size()) {
                char ch = text_[pos_++];
                if (ch == '"') {
                    closed = true;
                    break;
                }
                if (ch == '\n') ++line_;
                // A backslash as the last byte of text is kept as is; the loop then ends unclosed.
                if (ch != '\\' || pos_ >= text_.size()) {
                    value += ch;
                    continue;
                }
                char escaped = text_[pos_++];
                switch (escaped) {
                    case 'n': value += '\n'; break;
                    case 'r': value += '\r'; break;
                    case 't': value += '\t'; break;
                    case '"':
                    case '\\':
                    case '$':
                    case '\'': value += escaped; break;
                    // Unknown escapes keep their backslash: \q stays as the two characters \q.
                    default:
                        value += '\\';
                        value += escaped;
                        break;
                }
            }
            if (!closed) return fail("unterminated double quote");
            if (auto status = trailing(); !status) return status;
        } else {
            auto raw = rest_of_line();
            // A # starts a comment only after a blank, so A=x#y keeps x#y while A=x # c gives x.
            if (auto comment = raw.find(" #"); comment != std::string_view::npos) raw = raw.substr(0, comment);
            if (auto comment = raw.find("\t#"); comment != std::string_view::npos) raw = raw.substr(0, comment);
            while (!raw.empty() && is_blank_char(raw.back())) raw.remove_suffix(1);
            // Quotes inside an unquoted value are refused; A=it's fails.
            if (raw.find_first_of("\"'") != std::string_view::npos) return fail("unexpected quote in unquoted value");
            value = std::string(raw);
        }
        // Child processes get the value as a C string, which would end at a NUL.
        if (auto whole = util::require_os_text(value, "the value of " + std::string(name)); !whole)
            return fail(whole.error());
        // A name already set, by the real environment or an earlier line, keeps its value, so
        // later duplicates are ignored.
        env_set_if_absent(name, std::move(value));
        return {};
    }

    // After a closing quote only blanks and a comment may follow.
    util::Status trailing() {
        auto tail = rest_of_line();
        std::size_t i = 0;
        while (i < tail.size() && is_blank_char(tail[i])) ++i;
        // A='x' # c passes, A='x'y fails.
        if (i < tail.size() && tail[i] != '#') return fail("unexpected text after closing quote");
        return {};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 0;
};

}  // namespace

util::Status load_env_text(std::string_view text) {
    // Drops a UTF-8 byte order mark so the first name parses.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return Parser(text).run();
}

util::Status load_env_file(const std::filesystem::path& file) {
    auto read = file_io::read_file(file);
    if (!read.opened) return util::make_error("cannot open " + file.string());
    if (read.error) return util::make_error("cannot read " + file.string());
    return load_env_text(read.bytes);
}

}  // namespace platform
