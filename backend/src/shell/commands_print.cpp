/*
 * Registers the print catalogue's commands and the PrintCatalogParams decoder; both catalogue
 * commands take the same params record, and the PDF save needs no shell handle.
 */
#include "print/print.h"
#include "shell/args.h"
#include "shell/commands.h"

namespace shell {

// Record decoding for key<Params>: the name is shown as the key's type, and the object and array
// forms go to the print module's own decoders.
template <>
struct RecordCodec<print::PrintCatalogParams> {
    static constexpr std::string_view name = "PrintCatalogParams";
    static util::Result<print::PrintCatalogParams> from_object(const nlohmann::json& value) {
        return print::print_catalog_params_from_object(value);
    }
    static util::Result<print::PrintCatalogParams> from_array(const nlohmann::json& value) {
        return print::print_catalog_params_from_array(value);
    }
};

void add_print_commands(CommandTable& table) {
    using Params = print::PrintCatalogParams;
    table.add(
        make_command("get_print_catalog_cmd", Mode::sync, print::get_print_catalog_cmd, app, key<Params>("params")));
    table.add(make_command("export_print_excel_cmd", Mode::sync, print::export_print_excel_cmd, app,
                           key<Params>("params"), key<OsText>("path")));
    table.add(make_command("save_pdf_base64", Mode::sync, print::save_pdf_base64, key<OsText>("path"),
                           key<TextRef>("dataBase64")));
}

}  // namespace shell
