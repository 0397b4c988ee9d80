// Text the synchronisation shows: addresses without their credentials, and
// diagnostic lines on standard error.
#pragma once

#include <string>
#include <string_view>

namespace catalog_sync {

// Drops "user:password@" from every address in the text, so it can be shown.
std::string scrub_credentials(std::string_view text);
// Writes one diagnostic line to standard error (credentials scrubbed, control characters escaped).
void diagnostic(std::string_view line);

}  // namespace catalog_sync
