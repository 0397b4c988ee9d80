// A URL parser after the WHATWG URL Standard: parse an absolute address,
// resolve a reference against a base, serialise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace platform::url {

class Url {
public:
    // The serialisation ("href").
    const std::string& href() const { return href_; }
    // Without the trailing ':' ("https").
    std::string scheme() const;
    std::string username() const;
    std::string password() const;
    // Serialised host; empty when the URL has none.
    std::string host() const;
    std::optional<int> port() const;
    std::string pathname() const;
    // With the leading '?' / '#', empty when absent (like the DOM's search and hash).
    std::string search() const;
    std::string hash() const;
    bool is_special() const;

    // href without user name and password, safe to print.
    std::string redacted() const;

private:
    friend util::Result<Url> parse(std::string_view, const Url*);
    std::string href_;
    // Offsets into href_ of each component, filled by the parser.
    std::size_t scheme_end_ = 0, username_end_ = 0, host_start_ = 0, host_end_ = 0, path_start_ = 0, query_start_ = 0,
                fragment_start_ = 0;
    std::optional<int> port_;
    bool has_credentials_ = false, has_host_ = false, has_query_ = false, has_fragment_ = false;
};

// Parses input, relative to base when given. Fails with a short English text
// ("relative URL without a base", "invalid port number", ...).
util::Result<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace platform::url
