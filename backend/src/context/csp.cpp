/*
 * Renders a policy to header text, and derives a page's policy by copying the base and adding
 * quoted nonce and hash sources to script-src and style-src.
 */
#include "context/csp.h"

#include <algorithm>

namespace context {

std::string render_csp(const CspPolicy& policy) {
    std::string out;
    for (const auto& directive : policy) {
        // An empty policy renders as empty text; a directive without sources renders as its bare
        // name.
        if (!out.empty()) out += "; ";
        out += directive.name;
        for (const auto& source : directive.sources) out += " " + source;
    }
    return out;
}

namespace {

CspDirective& directive_named(CspPolicy& policy, const std::string& name) {
    for (auto& directive : policy)
        if (directive.name == name) return directive;
    policy.push_back({name, {}});
    return policy.back();
}

void add_sources(CspPolicy& policy, const std::string& name, const std::vector<std::string>& sources) {
    // With no sources, the directive is neither created nor given 'self'.
    if (sources.empty()) return;
    auto& directive = directive_named(policy, name);
    if (std::find(directive.sources.begin(), directive.sources.end(), "'self'") == directive.sources.end())
        directive.sources.insert(directive.sources.begin(), "'self'");
    for (const auto& source : sources)
        if (std::find(directive.sources.begin(), directive.sources.end(), source) == directive.sources.end())
            directive.sources.push_back(source);
}

}  // namespace

CspPolicy policy_for_page(const CspPolicy& base, const PageSources& sources) {
    CspPolicy policy = base;
    std::vector<std::string> script, style;
    for (const auto& nonce : sources.script_nonces) script.push_back("'nonce-" + nonce + "'");
    for (const auto& nonce : sources.style_nonces) style.push_back("'nonce-" + nonce + "'");
    for (const auto& hash : sources.hashes) {
        std::string quoted;
        quoted.reserve(hash.value.size() + 2);
        quoted.append(1, '\'').append(hash.value).append(1, '\'');
        (hash.kind == HashKind::script ? script : style).push_back(std::move(quoted));
    }
    // A directive the base lacks is appended at the end, script-src before style-src.
    add_sources(policy, "script-src", script);
    add_sources(policy, "style-src", style);
    return policy;
}

}  // namespace context
