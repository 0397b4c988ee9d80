// catalog_invoke: runs one call through the application's router, as if the
// application's own page in window "main" had made it, and prints the answer.
//
//   catalog_invoke [--resource-dir DIR] [--bytes BASE64] [--wait-event NAME [--timeout SECONDS]] COMMAND [JSON|-]
//   catalog_invoke --list | --help
//
// Prints events as {"event":NAME,"payload":...} lines (channel messages as
// {"channel":ID,"message":...}), then one answer line {"ok":true,"value":...} or
// {"ok":false,"error":"..."}; exit 0 or 1, 2 when the awaited event does not come
// in time or the arguments are wrong. The plug-ins are the application's; what they
// would do on the desktop is recorded on standard error instead (the save dialog
// is cancelled). "-" in place of JSON reads the arguments from standard input, so
// secrets (the object store's keys) stay off the command line.
#include "context/app_context.h"
#include "platform/app_dirs.h"
#include "recording_desktop.h"
#include "shell/app_host.h"
#include "shell/command_table.h"
#include "util/base64.h"
#include "util/mutex.h"
#include "util/wire_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::ordered_json;

// The answer and the events come on the runtime's threads; each line is written whole.
struct Output {
    explicit Output(std::string awaited) : awaited_event(std::move(awaited)) {}

    util::Mutex mutex;
    util::ConditionVariable changed;  // the answer or the awaited event came
    std::optional<shell::MessageAnswer> answer UTIL_GUARDED_BY(mutex);
    bool awaited_event_seen UTIL_GUARDED_BY(mutex) = false;
    const std::string awaited_event;  // empty when none is awaited

    void line(const std::string& text) UTIL_REQUIRES(mutex) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

constexpr const char* help_text =
    R"(usage: catalog_invoke [OPTIONS] COMMAND [JSON | -]
       catalog_invoke --list
       catalog_invoke --help

Runs one command of the application through its own router, as the application's
page would, on the same data folder: $XDG_DATA_HOME/com.catalogo-tamvik, else
$HOME/.local/share/com.catalogo-tamvik. Tools that work on the project's files
(version, branding, manifest generator, rclone) use the working folder as the
project folder (its parent when it is named backend).

JSON is the command's arguments as one object, {} when left out; "-" reads it
from standard input. Prints one answer line {"ok":true,"value":...} or
{"ok":false,"error":"..."}, after any events as {"event":NAME,"payload":...}
lines. Exit status: 0 answered, 1 refused or failed, 2 wrong usage or the awaited
event did not come.

options:
  --resource-dir DIR   the resource folder (default: this program's folder)
  --bytes BASE64       send these bytes as the call's payload in place of JSON
  --wait-event NAME    after the answer, wait for this event
  --timeout SECONDS    how long --wait-event waits (default 60)
  --list               every command, whether it runs as a task, its argument keys and types
  --help               this text
)";

// One line per command of the application's table, in the table's order.
void print_command_list() {
    std::string out = "COMMAND                        RUNS  ARGUMENTS\n";
    for (const auto& entry : shell::command_table().entries()) {
        std::string line = entry.name;
        line.resize(std::max<std::size_t>(line.size() + 1, 31), ' ');
        line += entry.mode == shell::Mode::task ? "task  " : "sync  ";
        if (entry.arguments.empty()) line += "-";
        for (std::size_t i = 0; i < entry.arguments.size(); ++i) {
            const auto& argument = entry.arguments[i];
            if (i) line += ", ";
            line += argument.key + ": " + argument.type + (argument.optional ? " (optional)" : "");
        }
        out += line + "\n";
    }
    std::fputs(out.c_str(), stdout);
}

int usage() {
    std::fputs(
        "usage: catalog_invoke [--resource-dir DIR] [--bytes BASE64] [--wait-event NAME [--timeout SECONDS]] "
        "COMMAND [JSON]\n",
        stderr);
    return 2;
}

struct Options {
    // --help and --list answer at once, wherever they stand; what follows them is not read.
    enum class Asked { call, help, list } asked = Asked::call;
    std::optional<std::filesystem::path> resource_dir;
    std::optional<std::string> bytes_base64, wait_event, command, json_text;
    double timeout_seconds = 60;
};

// Nothing when the arguments are wrong.
std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "--list") {
            options.asked = arg == "--help" ? Options::Asked::help : Options::Asked::list;
            return options;
        }
        if (arg == "--resource-dir") {
            auto v = next();
            if (!v) return std::nullopt;
            options.resource_dir = std::filesystem::path(*v);
        } else if (arg == "--bytes") {
            if (!(options.bytes_base64 = next())) return std::nullopt;
        } else if (arg == "--wait-event") {
            if (!(options.wait_event = next())) return std::nullopt;
        } else if (arg == "--timeout") {
            auto v = next();
            if (!v) return std::nullopt;
            try {
                options.timeout_seconds = std::stod(*v);
            } catch (...) {
                return std::nullopt;
            }
        } else if (!options.command) {
            options.command = arg;
        } else if (!options.json_text) {
            options.json_text = arg;
        } else {
            return std::nullopt;
        }
    }
    if (!options.command) return std::nullopt;
    return options;
}

// Runs the call, prints its events and answer, and ends the process with its exit status.
[[noreturn]] void run_call(Options options, std::optional<std::vector<std::uint8_t>> bytes) {
    Output out(options.wait_event.value_or(""));
    platform::EventSink emit = [&out](std::string_view name, const ordered_json& event_payload) {
        util::MutexLock lock(out.mutex);
        ordered_json event{{"event", std::string(name)}, {"payload", event_payload}};
        out.line(util::wire_json(event));
        if (!out.awaited_event.empty() && name == out.awaited_event) {
            out.awaited_event_seen = true;
            out.changed.notify_all();
        }
        return true;
    };
    if (!options.resource_dir) options.resource_dir = platform::executable_dir();
    // Never destroyed (the process ends with _Exit): background tasks may still use them.
    const auto& ctx = *new context::AppContext(context::build_app_context());
    auto& desktop = *new devtools::RecordingDesktop(
        "catalog_invoke", std::nullopt, [&out](std::int64_t channel, const ordered_json& message) {
            util::MutexLock lock(out.mutex);
            out.line(util::wire_json(ordered_json{{"channel", channel}, {"message", message}}));
        });
    auto& host = *new shell::AppHost(ctx, shell::application_builder(), desktop, options.resource_dir, std::move(emit));

    auto answered = [&out](shell::MessageAnswer answer) {
        util::MutexLock lock(out.mutex);
        out.answer = std::move(answer);
        out.changed.notify_all();
    };
    const shell::CallOrigin origin{"main", true};
    if (bytes) {
        host.route(*options.command, std::move(*bytes), shell::Responder([answered](shell::Reply reply) {
            const bool ok = reply.ok;
            answered(shell::MessageAnswer{shell::encode_reply(std::move(reply)), ok, std::nullopt});
        }),
                   origin);
    } else {
        host.answer_call(*options.command, options.json_text ? std::move(*options.json_text) : std::string("{}"),
                         origin, answered);
    }

    util::MutexLock lock(out.mutex);
    while (!out.answer) out.changed.wait(out.mutex);
    const auto& refusal = out.answer->refusal;
    // Arguments that are not JSON are wrong usage; too deep, they are answered as a refused call.
    if (refusal && refusal->kind != shell::MessageRefusal::Kind::too_deep) {
        std::fprintf(stderr, "catalog_invoke: %s\n", refusal->text.c_str());
        std::fflush(stderr);
        std::_Exit(2);
    }
    out.line(out.answer->reply);
    int status = out.answer->ok ? 0 : 1;
    if (options.wait_event && !refusal) {
        using std::chrono::steady_clock;
        const auto timeout = std::chrono::duration<double>(options.timeout_seconds);
        const auto until = steady_clock::now() + std::chrono::ceil<steady_clock::duration>(timeout);
        while (!out.awaited_event_seen && out.changed.wait_until(out.mutex, until)) {}
        if (!out.awaited_event_seen) status = 2;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) return usage();
    switch (options->asked) {
        case Options::Asked::help: std::fputs(help_text, stdout); return 0;
        case Options::Asked::list: print_command_list(); return 0;
        case Options::Asked::call: break;
    }

    if (options->json_text == "-") options->json_text = std::string(std::istreambuf_iterator<char>(std::cin), {});

    std::optional<std::vector<std::uint8_t>> bytes;
    if (options->bytes_base64) {
        bytes = util::base64_decode(*options->bytes_base64);
        if (!bytes) {
            std::fputs("catalog_invoke: --bytes is not valid Base64\n", stderr);
            return 2;
        }
    }
    run_call(std::move(*options), std::move(bytes));
}
