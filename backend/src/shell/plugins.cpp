/*
 * Answers the page's plugin calls: the host checks each call against the granted set, splits its
 * name into group and command, and hands it to the plugin whose key matches, the shell's own
 * groups going to the core plugin. Plugins answer through the call's one-shot responder, inline or
 * later from a dialog callback or a runtime task. The updater keeps what a check found and what a
 * download fetched under a rid, so later download and install calls refer back to an earlier
 * check.
 */
#include "shell/plugins.h"

#include "platform/os_error.h"
#include "shell/args.h"
#include "util/config.h"
#include "util/os_text.h"
#include "util/text.h"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <set>

namespace shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Bytes payloads and JSON that is not an object both read as an empty object, so every key lookup
// below simply finds nothing.
const json& args_of(const Call& call) {
    static const json empty = json::object();
    const json* value = std::get_if<json>(&call.payload);
    return value && value->is_object() ? *value : empty;
}

// Only a string counts: a key holding a number or null gives nothing, the same as a missing key.
std::optional<std::string> text_arg(const json& args, const char* key) {
    if (args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
    return std::nullopt;
}

void fail(Call& call, std::string text) { call.responder.answer(Reply::failure(std::move(text))); }

void succeed(Call& call, ordered_json value = nullptr) { call.responder.answer(Reply::success(std::move(value))); }

// Addresses and paths go to xdg-open or GTK as C strings, which end at a NUL: such a
// text is refused in the command layer's words rather than acted on cut short.
// True when the call has been answered with the refusal.
bool refused_os_text(Call& call, std::string_view key, const util::Status& checked) {
    // A good status means the text passed; otherwise its reason is answered in the command layer's
    // own argument-error wording.
    if (checked) return false;
    fail(call, invalid_args_text(key, call.name, checked.error()));
    return true;
}

std::string full_name(const std::string& group, const std::string& command) {
    return util::config::plugin_command_name(group, command);
}

// --- the shell's own groups (app, event, window, ...) ------------------------------
class CorePlugin : public Plugin {
public:
    std::string key() const override { return "core"; }
    void init(PluginHost& host) override { host_ = &host; }

    // Core calls are matched on the full call name, not on pc.command, because several groups
    // share this plugin; anything unmatched is reported as not available.
    void handle(Call& call, const PluginCall& pc) override {
        const auto& ctx = host_->context();
        const json& args = args_of(call);
        if (call.name == "plugin:app|version") return succeed(call, ctx.version);
        if (call.name == "plugin:app|name") return succeed(call, ctx.product_name);
        if (call.name == "plugin:app|identifier") return succeed(call, ctx.identifier);
        if (call.name == "plugin:app|shell_version") return succeed(call, kShellVersion);
        if (call.name == "plugin:window|title") return succeed(call, ctx.windows.at(0).title);
        if (call.name == "plugin:event|listen") {
            auto event = text_arg(args, "event");
            if (!event || event->empty()) return fail(call, "plugin:event|listen needs an event name");
            // Every event goes to the page, which keeps its own handlers: the id only pairs a
            // listen with its unlisten.
            return succeed(call, next_listener_id_++);
        }
        if (call.name == "plugin:event|unlisten") return succeed(call);
        if (call.name == "plugin:event|emit") {
            auto event = text_arg(args, "event");
            if (!event) return fail(call, "plugin:event|emit needs an event name");
            // A missing payload key emits null; an emit failure becomes the call's error.
            auto status =
                call.app.emit(*event, args.contains("payload") ? ordered_json(args["payload"]) : ordered_json());
            return status ? succeed(call) : fail(call, status.error());
        }
        (void)pc;
        fail(call, not_available_text(call.name));
    }

private:
    static constexpr const char* kShellVersion = "1.0.0";
    PluginHost* host_ = nullptr;
    std::atomic<std::int64_t> next_listener_id_ = 1;
};

// --- system opener -------------------------------------------------------------------
class OpenerPlugin : public Plugin {
public:
    std::string key() const override { return "opener"; }
    void init(PluginHost& host) override { host_ = &host; }

    void handle(Call& call, const PluginCall& pc) override {
        const json& args = args_of(call);
        // Checks run in order: the url must be a string, must pass the NUL check, then must be
        // allowed by the group's global scope for the optional with value; only then is it opened.
        if (pc.command == "open_url") {
            auto url = text_arg(args, "url");
            if (!url) return fail(call, "plugin:opener|open_url needs a url");
            if (refused_os_text(call, "url", util::require_os_text(*url))) return;
            // An empty scope, used when the opener group has no global scope, so the check always
            // receives one.
            static const context::Scope no_scope;
            auto allowed =
                context::check_open_url(pc.global_scope ? *pc.global_scope : no_scope, *url, text_arg(args, "with"));
            if (!allowed) return fail(call, allowed.error());
            auto opened = host_->desktop().open_external(*url);
            return opened ? succeed(call) : fail(call, opened.error());
        }
        // Takes path and the strings of the paths list together, skipping non-string entries. Each
        // must be absolute and opens its parent folder: path /a/b.txt with paths [/c/d] opens /a,
        // then /c. The first failure answers the call, with earlier folders already opened.
        if (pc.command == "reveal_item_in_dir") {
            std::vector<std::string> paths;
            if (auto path = text_arg(args, "path")) {
                if (refused_os_text(call, "path", util::require_os_text(*path))) return;
                paths.push_back(*path);
            }
            if (args.contains("paths") && args["paths"].is_array()) {
                std::vector<std::string> listed;
                for (const auto& p : args["paths"])
                    if (p.is_string()) listed.push_back(p.get<std::string>());
                if (refused_os_text(call, "paths", util::require_os_texts(listed))) return;
                paths.insert(paths.end(), listed.begin(), listed.end());
            }
            if (paths.empty()) return fail(call, "plugin:opener|reveal_item_in_dir needs a path");
            for (const auto& path : paths) {
                std::filesystem::path item(path);
                if (!item.is_absolute()) return fail(call, "not an absolute path: " + path);
                auto opened = host_->desktop().open_external(item.parent_path().string());
                if (!opened) return fail(call, opened.error());
            }
            return succeed(call);
        }
        fail(call, not_available_text(call.name));
    }

private:
    PluginHost* host_ = nullptr;
};

// --- native dialogs ------------------------------------------------------------------
class DialogPlugin : public Plugin {
public:
    std::string key() const override { return "dialog"; }
    void init(PluginHost& host) override { host_ = &host; }

    void handle(Call& call, const PluginCall& pc) override {
        // Only save is served; the options object, or an empty one, goes to the desktop dialog as
        // given once defaultPath has passed its check.
        if (pc.command != "save") return fail(call, not_available_text(call.name));
        const json& args = args_of(call);
        json options = args.contains("options") && args["options"].is_object() ? args["options"] : json::object();
        if (auto path = text_arg(options, "defaultPath"))
            if (refused_os_text(call, "options.defaultPath", util::require_os_text(*path))) return;
        // A copy sharing the one-shot state: handle returns with the call unanswered, and the
        // dialog callback answers later, on whatever thread it runs, with the path or null on
        // cancel.
        Responder responder = call.responder;
        host_->desktop().save_dialog(options, [responder](util::Result<std::optional<std::string>> chosen) {
            if (!chosen) return responder.answer(Reply::failure(chosen.error()));
            responder.answer(Reply::success(*chosen ? ordered_json(**chosen) : ordered_json()));
        });
    }

private:
    PluginHost* host_ = nullptr;
};

// --- process control (registered; the granted set never lets a call through) -------
class ProcessPlugin : public Plugin {
public:
    std::string key() const override { return "process"; }
    void init(PluginHost& host) override { host_ = &host; }

    void handle(Call& call, const PluginCall& pc) override {
        const json& args = args_of(call);
        // Answered before exit_process, which ends the program and leaves no later chance to
        // answer; code defaults to 0.
        if (pc.command == "exit") {
            succeed(call);
            return host_->desktop().exit_process(args.value("code", 0));
        }
        if (pc.command == "restart") {
            auto status = host_->desktop().restart_process();
            return status ? succeed(call) : fail(call, status.error());
        }
        fail(call, not_available_text(call.name));
    }

private:
    PluginHost* host_ = nullptr;
};

// --- application updater -------------------------------------------------------------
std::optional<std::int64_t> channel_id(const json& value) {
    // Reads a channel id from a marked string: "__CHANNEL__:7" gives 7, while a non-string, a
    // string without the marker or a non-numeric rest gives nothing.
    constexpr std::string_view marker = "__CHANNEL__:";
    if (!value.is_string()) return std::nullopt;
    const auto text = value.get<std::string>();
    if (!text.starts_with(marker)) return std::nullopt;
    try {
        return std::stoll(text.substr(marker.size()));
    } catch (...) {
        return std::nullopt;
    }
}

// A plain file name for the package, taken from its address.
std::string package_name(const std::string& url) {
    // Cuts the query and fragment, then keeps what follows the last slash: a/b/pkg-1.tar.gz?x
    // gives pkg-1.tar.gz. With no slash, npos + 1 wraps to 0 and the whole text is kept. Any
    // character outside ASCII letters, digits, dot, dash and underscore, or an empty, . or ..
    // name, falls back to update.bin.
    std::string path = url.substr(0, url.find_first_of("?#"));
    std::string name = path.substr(path.rfind('/') + 1);
    bool plain = !name.empty() && name != "." && name != "..";
    for (char c : name)
        if (!(util::text::is_ascii_alnum(c) || c == '.' || c == '-' || c == '_')) plain = false;
    return plain ? name : "update.bin";
}

class UpdaterPlugin : public Plugin {
public:
    std::string key() const override { return "updater"; }
    void init(PluginHost& host) override { host_ = &host; }

    void handle(Call& call, const PluginCall& pc) override {
        // Copied, not referenced: the call, payload included, is moved into a task below.
        const json args = args_of(call);
        if (pc.command == "check") {
            // check runs on a runtime worker and captures this, so the plugin must outlive the
            // task.
            return host_->runtime().spawn([this, call = std::move(call)]() mutable { check(call); });
        }
        if (pc.command == "download" || pc.command == "download_and_install" || pc.command == "install") {
            if (!args.contains("rid") || !args["rid"].is_number_integer())
                return fail(call, full_name("updater", pc.command) + " needs the update's rid");
            const std::int64_t rid = args["rid"].get<std::int64_t>();
            // onEvent is optional; without a valid channel the step runs with no progress
            // messages.
            const auto channel = args.contains("onEvent") ? channel_id(args["onEvent"]) : std::nullopt;
            // pc is a reference the task could outlive, so the command name is copied into it.
            const std::string command = pc.command;
            return host_->runtime().spawn([this, call = std::move(call), rid, channel, command]() mutable {
                run_update_step(call, command, rid, channel);
            });
        }
        fail(call, not_available_text(call.name));
    }

private:
    // An error answers the error, and an empty offer means no update and answers null. Otherwise
    // the offer takes the next rid, is stored under it, and the page gets its metadata, with date
    // and body null when absent.
    void check(Call& call) {
        auto& options = host_->updater_options();
        auto offer = check_for_update(options);
        if (!offer) return fail(call, offer.error());
        if (!*offer) return succeed(call);
        util::MutexLock lock(mutex_);
        const std::int64_t rid = next_rid_++;
        ordered_json meta{{"rid", rid},
                          {"available", true},
                          {"currentVersion", (*offer)->current_version},
                          {"version", (*offer)->version},
                          {"date", (*offer)->date ? ordered_json(*(*offer)->date) : ordered_json()},
                          {"body", (*offer)->body ? ordered_json(*(*offer)->body) : ordered_json()},
                          {"rawJson", (*offer)->raw}};
        // Moved into the map only after meta has read every field it needs.
        offers_[rid] = std::move(**offer);
        succeed(call, std::move(meta));
    }

    void run_update_step(Call& call, const std::string& command, std::int64_t rid,
                         std::optional<std::int64_t> channel) {
        // Copies are taken under the lock, then released, so the download and install below run
        // without holding it; an offer checked but never downloaded leaves package empty.
        std::optional<UpdateOffer> offer;
        std::optional<std::string> package;
        {
            util::MutexLock lock(mutex_);
            if (auto it = offers_.find(rid); it != offers_.end()) offer = it->second;
            if (auto it = packages_.find(rid); it != packages_.end()) package = it->second;
        }
        if (!offer) return fail(call, "no update with rid " + std::to_string(rid));
        auto& desktop = host_->desktop();
        // download and download_and_install fetch and verify now; install skips straight to
        // writing a package stored by an earlier download.
        if (command != "install") {
            auto send = [&](ordered_json message) {
                if (channel) desktop.send_channel(*channel, message);
            };
            // The first chunk sends Started, with contentLength null when the total is unknown,
            // before its own Progress; every chunk then sends its length.
            bool started = false;
            auto downloaded = download_update(
                *offer, host_->updater_options(), [&](std::size_t chunk, std::optional<std::size_t> total) {
                    if (!started) {
                        started = true;
                        send({{"event", "Started"},
                              {"data", {{"contentLength", total ? ordered_json(*total) : ordered_json()}}}});
                    }
                    send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
                });
            if (!downloaded) return fail(call, downloaded.error());
            // Finished marks the end of the transfer and goes out before verification, which can
            // still fail the call.
            send({{"event", "Finished"}});
            // Nothing unverified is kept, written or opened.
            auto verified = verify_update(*offer, host_->updater_options().pubkey, *downloaded);
            if (!verified) return fail(call, verified.error());
            package = std::move(*downloaded);
            // Only download stores the package, under its rid, for a later install;
            // download_and_install goes straight on to write and install it.
            if (command == "download") {
                util::MutexLock lock(mutex_);
                packages_[rid] = std::move(*package);
                return succeed(call);
            }
        }
        if (!package) return fail(call, "the update has not been downloaded");
        auto written = write_package(*offer, *package);
        if (!written) return fail(call, written.error());
        auto installed = desktop.install_update(*written);
        installed ? succeed(call) : fail(call, installed.error());
    }

    // A fresh folder only this user can enter: nobody can swap the verified package
    // before the installer opens it.
    util::Result<std::filesystem::path> write_package(const UpdateOffer& offer, const std::string& package) {
        // mkdtemp replaces the trailing XXXXXX in place, hence the mutable string passed by
        // data(); the package is then written inside that folder under package_name's name.
        std::error_code ec;
        const auto temp = std::filesystem::temp_directory_path(ec);
        if (ec) return util::make_error("no folder for temporary files: " + ec.message());
        std::string pattern = (temp / (host_->context().identifier + "-update-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            return util::make_error("cannot create " + pattern + ": " + platform::errno_text(errno));
        auto path = std::filesystem::path(pattern) / package_name(offer.url);
        // The stream state is checked after close, so a failed open, write or flush all give the
        // same error.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(package.data(), static_cast<std::streamsize>(package.size()));
        out.close();
        if (!out) return util::make_error("cannot write " + path.string());
        return path;
    }

    PluginHost* host_ = nullptr;
    util::Mutex mutex_;  // checks, downloads and installs run on the runtime's workers
    std::int64_t next_rid_ UTIL_GUARDED_BY(mutex_) = 1;
    std::map<std::int64_t, UpdateOffer> offers_ UTIL_GUARDED_BY(mutex_);
    std::map<std::int64_t, std::string> packages_ UTIL_GUARDED_BY(mutex_);
};

// Groups served by the core plugin rather than a plugin of their own key; core answers only some
// of their commands and reports the rest as not available.
const std::set<std::string>& core_groups() {
    static const std::set<std::string> groups = {"app",       "event", "image",   "menu",  "path",
                                                 "resources", "tray",  "webview", "window"};
    return groups;
}

}  // namespace

std::string not_available_text(const std::string& name) { return name + " is not available in this shell"; }

// Builds the optional plugins by key; an unknown key gives null, which the host's constructor
// skips. Core is never made here, as the host always adds it first.
std::unique_ptr<Plugin> make_plugin(const std::string& key) {
    if (key == "opener") return std::make_unique<OpenerPlugin>();
    if (key == "dialog") return std::make_unique<DialogPlugin>();
    if (key == "process") return std::make_unique<ProcessPlugin>();
    if (key == "updater") return std::make_unique<UpdaterPlugin>();
    return nullptr;
}

// Core is placed first, then the given plugins in order, skipping nulls; updater options are
// filled from the context before each plugin's init runs with this host.
PluginHost::PluginHost(const context::AppContext& context, std::vector<std::unique_ptr<Plugin>> plugins,
                       Desktop& desktop, platform::Runtime& runtime)
    : context_(context), desktop_(desktop), runtime_(runtime) {
    plugins_.push_back(std::make_unique<CorePlugin>());
    for (auto& plugin : plugins)
        if (plugin) plugins_.push_back(std::move(plugin));
    const auto settings = context.updater_settings();
    updater_options_.endpoints = settings.endpoints;
    updater_options_.pubkey = settings.pubkey;
    updater_options_.current_version = context.version;
    updater_options_.target = updater_target();
    for (auto& plugin : plugins_) plugin->init(*this);
}

std::vector<std::string> PluginHost::plugin_keys() const {
    std::vector<std::string> keys;
    for (const auto& plugin : plugins_) keys.push_back(plugin->key());
    return keys;
}

// The handler captures this, so the host must outlive every copy of it.
PluginHandler PluginHost::handler() {
    return [this](Call& call, const CallOrigin& origin) { handle(call, origin); };
}

void PluginHost::handle(Call& call, const CallOrigin& origin) {
    const context::CallerInfo caller{origin.window_label, origin.window_label, origin.local_page};
    {
        // The grant check runs under the host's mutex, before the name is split; a refused call is
        // answered with the check's reason and reaches no plugin.
        util::MutexLock lock(mutex_);
        auto grants = context::check_command(*context_.granted, call.name, caller);
        if (!grants) return fail(call, grants.error());
    }
    // The group is the text between the plugin prefix and the first bar, running to the end when
    // there is no bar; the command is what follows the bar, empty when there is none.
    const auto bar = call.name.find('|');
    constexpr auto kGroupStart = util::config::kPluginPrefix.size();
    const std::string group =
        call.name.substr(kGroupStart, bar == std::string::npos ? std::string::npos : bar - kGroupStart);
    const std::string command = bar == std::string::npos ? std::string() : call.name.substr(bar + 1);
    const std::string plugin_key = core_groups().count(group) ? "core" : group;
    for (auto& plugin : plugins_) {
        if (plugin->key() != plugin_key) continue;
        // The global scope is looked up by group, not by plugin key, so each core group keeps its
        // own scope; a group with none passes null.
        const auto scope = context_.granted->global_scopes.find(group);
        const context::Scope* global = scope == context_.granted->global_scopes.end() ? nullptr : &scope->second;
        return plugin->handle(call, PluginCall{command, global, origin});
    }
    fail(call, not_available_text(call.name));
}

}  // namespace shell
