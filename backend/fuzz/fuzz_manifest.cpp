// The catalogue manifest: what the reader accepts, the writer writes in a form
// the reader reads back to the same records.
#include "fuzz_target.h"
#include "sync/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto manifest = catalog_sync::parse_catalog_manifest(fuzz::as_text(data, size));
    if (!manifest) return 0;
    const auto written = catalog_sync::write_catalog_manifest(*manifest);
    auto again = catalog_sync::parse_catalog_manifest(written);
    fuzz::expect(again.ok(), "a written manifest reads back");
    fuzz::expect(catalog_sync::write_catalog_manifest(*again) == written, "a written manifest reads back the same");
    return 0;
}
