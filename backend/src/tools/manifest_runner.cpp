/*
 * Turns a credentials record, given as a JSON object or a six-element array, into R2Creds, and
 * runs the project's scripts/gen-manifest-r2.mjs under node with those values as environment
 * variables. FieldSlots checks each field as it arrives; the two readers differ only in how they
 * find the fields. The script's output is never returned on success. On failure both streams are
 * decoded and passed through mask_credentials, which replaces occurrences of the access key id and
 * the secret before they enter the error text.
 */
#include "tools/manifest_runner.h"

#include "platform/app_dirs.h"
#include "platform/process.h"
#include "tools/text_files.h"
#include "util/json_args.h"
#include "util/os_text.h"
#include "util/text.h"

#include <algorithm>
#include <system_error>

namespace tools {

namespace fs = std::filesystem;
namespace ja = util::json_args;

namespace {

// kFieldNames and kVariables are parallel: index i names the same field in the record, in
// FieldSlots and in the environment, and indices 0 to 3 are the required fields.
constexpr const char* kFieldNames[6] = {"account_id",        "bucket",   "access_key_id",
                                        "secret_access_key", "endpoint", "public_base_url"};
constexpr const char* kVariables[6] = {"R2_ACCOUNT_ID",        "R2_BUCKET",   "R2_ACCESS_KEY_ID",
                                       "R2_SECRET_ACCESS_KEY", "R2_ENDPOINT", "R2_PUBLIC_BASE_URL"};

// What a mistyped field holds, without its value: the record carries secrets.
std::string kind_of(const nlohmann::json& value) {
    if (value.is_boolean()) return "boolean";
    // The float test comes before is_number, which is true for floats too; every remaining type is
    // reported as a string.
    if (value.is_number_float()) return "floating point";
    if (value.is_number()) return "integer";
    if (value.is_array()) return "sequence";
    if (value.is_object()) return "map";
    if (value.is_null()) return "null";
    return "string";
}

// Field i of the record: the four required ones as text, the last two optional.
struct FieldSlots {
    std::optional<std::string> required[4];
    std::optional<std::string> optional[2];

    // Indices 4 and 5 also accept null, kept as an empty optional; every text value must pass
    // require_os_text, and the first bad field ends the read with its error.
    util::Status take(std::size_t index, const nlohmann::json& value) {
        const bool may_be_null = index >= 4;
        if (!value.is_string() && !(may_be_null && value.is_null()))
            return util::make_error("invalid type: " + kind_of(value) + ", expected a string");
        std::optional<std::string> text;
        if (value.is_string()) text = value.get<std::string>();
        if (text) UTIL_TRY(util::require_os_text(*text, "field `" + std::string(kFieldNames[index]) + "`"));
        if (index < 4) required[index] = std::move(text);
        else optional[index - 4] = std::move(text);
        return {};
    }

    // Dereferences the four required slots, so it may run only after each has been filled, which
    // both readers ensure.
    R2Creds creds() && {
        return R2Creds{std::move(*required[0]), std::move(*required[1]), std::move(*required[2]),
                       std::move(*required[3]), std::move(optional[0]),  std::move(optional[1])};
    }
};

// The captured stream as text for an answer: masked as read and again once decoded,
// since decoding can turn bytes into a credential's characters (U+FFFD).
std::string answer_text(std::string_view bytes, const R2Creds& creds) {
    return mask_credentials(util::text::to_valid_utf8(mask_credentials(bytes, creds)), creds);
}

}  // namespace

// Each maximal run of covered bytes becomes a single kCredentialMask, so adjacent or overlapping
// credentials collapse into one: with key "AB" and secret "BC", "xABCx" gives "x", the mask, then
// "x".
std::string mask_credentials(std::string_view output, const R2Creds& creds) {
    // Every byte that belongs to some occurrence, so a longer or overlapping
    // credential is covered whole whatever the order of the search.
    std::vector<bool> covered(output.size(), false);
    for (const std::string* credential : {&creds.access_key_id, &creds.secret_access_key}) {
        // Credentials are matched trimmed, and a blank one is skipped rather than searched.
        const std::string_view needle = util::text::trim(*credential);
        if (needle.empty()) continue;
        // Searching resumes one byte after each match, so both overlapping occurrences of "aa" in
        // "aaa" are found.
        for (auto at = output.find(needle); at != std::string_view::npos; at = output.find(needle, at + 1))
            std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(at), needle.size(), true);
    }
    std::string masked;
    masked.reserve(output.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (!covered[i]) {
            masked += output[i];
        } else if (i == 0 || !covered[i - 1]) {
            masked += kCredentialMask;
        }
    }
    return masked;
}

// Unknown keys are ignored. A null required field fails in take, while an absent one fails in the
// check below, which reports the first missing field in kFieldNames order.
util::Result<R2Creds> r2_creds_from_object(const nlohmann::json& object) {
    FieldSlots slots;
    // Keys in ascending order, so a mistyped field is reported in that order.
    for (const auto& [key, value] : object.items()) {
        for (std::size_t i = 0; i < 6; ++i) {
            if (key != kFieldNames[i]) continue;
            UTIL_TRY(slots.take(i, value));
        }
    }
    for (std::size_t i = 0; i < 4; ++i)
        if (!slots.required[i]) return util::make_error("missing field `" + std::string(kFieldNames[i]) + "`");
    return std::move(slots).creds();
}

// check_record_array is given the expected count of 6 before the elements are read by position in
// kFieldNames order.
util::Result<R2Creds> r2_creds_from_array(const nlohmann::json& array) {
    UTIL_TRY(ja::check_record_array(array, 6, "R2Creds"));
    FieldSlots slots;
    for (std::size_t i = 0; i < 6; ++i) UTIL_TRY(slots.take(i, array[i]));
    return std::move(slots).creds();
}

// Absent optional fields and blank values of any field are left out rather than set to empty;
// std::map keeps the variables sorted by name.
std::map<std::string, std::string> r2_environment(const R2Creds& creds) {
    const std::string* values[6] = {&creds.account_id,
                                    &creds.bucket,
                                    &creds.access_key_id,
                                    &creds.secret_access_key,
                                    creds.endpoint ? &*creds.endpoint : nullptr,
                                    creds.public_base_url ? &*creds.public_base_url : nullptr};
    std::map<std::string, std::string> variables;
    for (std::size_t i = 0; i < 6; ++i)
        if (values[i] && !util::text::is_blank(*values[i])) variables[kVariables[i]] = *values[i];
    return variables;
}

// Each value is its own argv element after its flag, e.g. version 7 gives "--version", "7".
std::vector<std::string> manifest_script_argv(const fs::path& script, std::int64_t version, const std::string& db_url,
                                              const std::string& out_path) {
    return {"node", script.native(), "--version", std::to_string(version), "--db-url", db_url, "--out", out_path};
}

// The ShellHandle is unused. The script is found under the project folder and run from it, and on
// success the given out_path is returned unchanged.
util::Result<std::string> gen_manifest_r2(const platform::ShellHandle&, std::int64_t version, const std::string& db_url,
                                          const std::string& out_path, const R2Creds& r2) {
    UTIL_ASSIGN_OR_RETURN(auto project, platform::project_folder());
    const fs::path script = project / "scripts" / "gen-manifest-r2.mjs";
    // Checking for the script first gives a missing file its own error instead of a node failure.
    if (!path_exists(script)) return util::make_error("Script não encontrado: " + display(script));

    platform::ProcessSpec spec;
    spec.argv = manifest_script_argv(script, version, db_url, out_path);
    spec.working_dir = project;
    spec.extra_env = r2_environment(r2);
    spec.capture_output = true;
    // A process that cannot be started is reported apart from a script that exits non-zero; only
    // exit code 0 counts as success.
    auto outcome = platform::run_process(spec);
    if (!outcome) return util::make_error("Falha ao iniciar Node: " + outcome.error());
    // The success answer carries none of the output; the failure text carries it
    // masked, since the script may print its environment.
    if (outcome->exit_code == 0) return out_path;
    // The message puts stderr before stdout, each masked through answer_text.
    return util::make_error("Manifest R2 falhou: " + answer_text(outcome->stderr_bytes, r2) + "\n" +
                            answer_text(outcome->stdout_bytes, r2));
}

}  // namespace tools
