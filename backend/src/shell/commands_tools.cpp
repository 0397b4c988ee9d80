/*
 * Registers the publisher's tools and the R2Creds record decoder. Most run inline; gen_manifest_r2
 * and run_rclone_sync are tasks, run on the runtime and answered when they finish. Only some need
 * the shell handle, and refresh_branding_config and get_app_version_config take no keys.
 */
#include "shell/args.h"
#include "shell/commands.h"
#include "tools/tools.h"

namespace shell {

// Record decoding for the r2 key of gen_manifest_r2; the object and array forms go to the tools
// module's decoders.
template <>
struct RecordCodec<tools::R2Creds> {
    static constexpr std::string_view name = "R2Creds";
    static util::Result<tools::R2Creds> from_object(const nlohmann::json& value) {
        return tools::r2_creds_from_object(value);
    }
    static util::Result<tools::R2Creds> from_array(const nlohmann::json& value) {
        return tools::r2_creds_from_array(value);
    }
};

void add_tool_commands(CommandTable& table) {
    using Text = std::string;
    table.add(make_command("export_db_to", Mode::sync, tools::export_db_to, app, key<OsText>("destPath")));
    table.add(make_command("set_branding_image", Mode::sync, tools::set_branding_image, key<Text>("kind"),
                           key<OsText>("sourcePath")));
    table.add(make_command("set_header_logos", Mode::sync, tools::set_header_logos, key<OsTextList>("paths")));
    table.add(make_command("refresh_branding_config", Mode::sync, tools::refresh_branding_config));
    table.add(make_command("get_app_version_config", Mode::sync, tools::get_app_version_config));
    table.add(make_command("set_app_version_config", Mode::sync, tools::set_app_version_config, key<Text>("version")));
    // Four keys in parameter order: version is an integer, r2 the record decoded above.
    table.add(make_command("gen_manifest_r2", Mode::task, tools::gen_manifest_r2, app, key<std::int64_t>("version"),
                           key<OsText>("dbUrl"), key<OsText>("outPath"), key<tools::R2Creds>("r2")));
    table.add(make_command("run_rclone_sync", Mode::task, tools::run_rclone_sync, app));
}

}  // namespace shell
