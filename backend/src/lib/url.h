// A URL parser after the WHATWG URL Standard: parse an absolute address,
// resolve a reference against a base, serialise.
#pragma once

#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lib::url {

class Url {
public:
    // The serialisation ("href").
    const std::string& href() const { return href_; }
    // Without the trailing ':' ("https").
    std::string scheme() const { return scheme_; }
    std::string username() const { return username_; }
    std::string password() const { return password_; }
    // Serialised host without the port (the DOM's hostname); empty when the URL has none.
    std::string host() const { return host_.value_or(std::string()); }
    std::optional<int> port() const { return port_; }
    std::string pathname() const;
    // With the leading '?' / '#', empty when absent or empty (like the DOM's search and hash).
    std::string search() const;
    std::string hash() const;
    // The serialised origin: "scheme://host[:port]" for http(s), ws(s) and ftp, "null" for opaque origins.
    std::string origin() const;

    // href without user name and password, safe to print.
    std::string redacted() const;

private:
    friend util::Result<Url> parse(std::string_view, const Url*);
    friend class Parser;
    std::string serialise(bool with_credentials) const;

    std::string href_;
    std::string scheme_, username_, password_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    bool opaque_path_ = false;
    std::string opaque_;                 // the path when opaque_path_
    std::vector<std::string> segments_;  // the path otherwise
    std::optional<std::string> query_, fragment_;
};

// Parses input, relative to base when given. Fails with a short English text
// ("relative URL without a base", "invalid port number", ...).
util::Result<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace lib::url
