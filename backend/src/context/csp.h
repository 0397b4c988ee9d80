// The content security policy as ordered directives, and the policy an HTML
// answer carries (script hashes and nonces added, 'self' kept first).
#pragma once

#include "context/asset_table.h"

#include <string>
#include <vector>

namespace context {

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

using CspPolicy = std::vector<CspDirective>;

// "name src src; name src" in the given order.
std::string render_csp(const CspPolicy& policy);

// Adds hash sources (quoted) to script-src or style-src by kind, and nonce sources;
// a directive that gets any source also gets 'self' when it lacks it.
struct PageSources {
    std::vector<HashSource> hashes;
    std::vector<std::string> script_nonces;
    std::vector<std::string> style_nonces;
};
CspPolicy policy_for_page(const CspPolicy& base, const PageSources& sources);

}  // namespace context
