// catalog_sample: builds a catalogue database from a readable SQL source of
// INSERT statements (data/sample-catalog.sql), with the application's own schema.
//
//   catalog_sample SOURCE.sql TARGET.db
#include "catalog/catalog.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int fail(const std::string& what, const std::string& text) {
    std::fprintf(stderr, "catalog_sample: %s: %s\n", what.c_str(), text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: catalog_sample SOURCE.sql TARGET.db\n", stderr);
        return 2;
    }
    const std::filesystem::path source = argv[1], target = argv[2];
    std::ifstream in(source, std::ios::binary);
    if (!in) return fail(source.string(), "cannot be read");
    const std::string script((std::istreambuf_iterator<char>(in)), {});

    std::filesystem::path staged = target;
    staged += ".build.tmp";
    std::error_code ec;
    std::filesystem::remove(staged, ec);
    {
        auto db = catalog::open_catalog_db(staged);
        if (!db) return fail(staged.string(), db.error());
        if (auto status = catalog::ensure_schema(*db); !status) return fail("schema", status.error());
        auto tx = util::sql::Transaction::begin(*db);
        if (!tx) return fail("begin", tx.error());
        if (auto status = db->exec(script); !status) return fail(source.string(), status.error());
        if (auto status = tx->commit(); !status) return fail("commit", status.error());
        // A second run derives makes, model years and brand groups from the rows just loaded.
        if (auto status = catalog::ensure_schema(*db); !status) return fail("schema", status.error());
        if (auto status = db->exec("VACUUM"); !status) return fail("vacuum", status.error());
    }
    if (auto status = catalog::move_db_into_place(staged, target); !status)
        return fail(target.string(), status.error());
    std::printf("%s\n", target.string().c_str());
    return 0;
}
