/*
 * Checks for, fetches and verifies updates. check_for_update asks each endpoint through http_get,
 * which applies check_update_address, a body size limit and the 2xx rule, and gives the first
 * readable feed to parse_update_feed. The offer's url then goes through the same http_get in
 * download_update. verify_update checks the downloaded bytes against the offer's minisign
 * signature.
 */
#include "shell/updater.h"

#include "lib/http_client.h"
#include "lib/minisign.h"
#include "util/base64.h"
#include "util/untrusted_json.h"

#include <curl/curl.h>
#include <sys/utsname.h>

#include <memory>
#include <variant>

namespace shell {
namespace {

// The updater's requests: https only (plain http only to the loopback test server),
// redirects only to https, every content coding curl knows.
lib::http::ClientOptions client_options(const UpdaterOptions& options, std::chrono::seconds timeout) {
    lib::http::ClientOptions client;
    client.total_timeout = timeout;
    client.accept_encoding = "";
    // Redirects stay https-only even when loopback http is allowed, so the test server cannot send
    // a request on to plain http elsewhere.
    client.schemes = options.allow_loopback_http ? lib::http::Schemes::http_or_https : lib::http::Schemes::https_only;
    client.redirect_schemes = lib::http::Schemes::https_only;
    client.user_agent = "catalogo_tamvik-updater";
    return client;
}

util::Result<std::string> http_get(const std::string& url, const UpdaterOptions& options, std::chrono::seconds timeout,
                                   std::size_t limit, const DownloadProgress* progress) {
    // The address is checked before a client is made, so a refused address opens no connection.
    UTIL_TRY(check_update_address(url, options));
    auto client = lib::http::Client::create(client_options(options, timeout));
    if (!client) return util::make_error("cannot start an HTTP request");
    lib::http::RequestOptions request;
    // A body over the limit comes back as a too_large failure; the feed check passes 8u << 20,
    // that is 8,388,608 bytes.
    request.max_body_bytes = limit;
    if (progress) request.progress = *progress;
    auto got = (*client)->get(url, {}, request);
    if (!got.ok()) {
        const auto& failure = *got.failure;
        if (failure.kind == lib::http::ErrorKind::too_large)
            return util::make_error("the answer of " + url + " is too large");
        if (failure.kind == lib::http::ErrorKind::status)
            return util::make_error("request to " + url + " answered status " + std::to_string(failure.status));
        return util::make_error("request to " + url + " failed: " + failure.reason);
    }
    // A non-2xx status is refused here too, so 204 passes and 304 fails.
    const long status = got.value->head.status;
    if (status < 200 || status > 299)
        return util::make_error("request to " + url + " answered status " + std::to_string(status));
    return std::move(got.value->body);
}

// The host as curl will connect to it ("http://127.0.0.1:1@other/" names "other").
std::string url_host(const std::string& url) {
    // curl's own parser names the host, so loopback is judged by the host curl will use; a parse
    // failure gives an empty host, which never matches.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    char* host = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    std::string out(host);
    curl_free(host);
    return out;
}

std::optional<std::string> text_field(const nlohmann::json& object, const char* key) {
    if (object.is_object() && object.contains(key) && object[key].is_string()) return object[key].get<std::string>();
    return std::nullopt;
}

}  // namespace

std::string updater_target() {
    utsname name{};
    // If uname fails, the target falls back to x86_64. amd64 and arm64 are renamed, so an arm64
    // machine gives linux-aarch64.
    std::string arch = uname(&name) == 0 ? name.machine : "x86_64";
    if (arch == "amd64") arch = "x86_64";
    if (arch == "arm64") arch = "aarch64";
    return "linux-" + arch;
}

util::Status check_update_address(const std::string& url, const UpdaterOptions& options) {
    if (url.starts_with("https://")) return {};
    if (options.allow_loopback_http && url.starts_with("http://") && url_host(url) == "127.0.0.1") return {};
    return util::make_error("the updater only uses https addresses: " + url);
}

util::Result<std::optional<UpdateOffer>> parse_update_feed(const std::string& body, const UpdaterOptions& options) {
    auto parsed = util::parse_untrusted_json(std::string(body));
    if (const auto* refused = std::get_if<util::JsonRefusal>(&parsed))
        return util::make_error(refused->kind == util::JsonRefusal::Kind::too_deep
                                    ? "the update feed is refused: " + refused->reason
                                    : "the update feed is not JSON: " + refused->reason);
    auto& feed = std::get<nlohmann::json>(parsed);
    auto version_text = text_field(feed, "version");
    if (!version_text) return util::make_error("the update feed has no version");
    std::string bare = *version_text;
    // One leading v or V is dropped, so v1.4.0 is compared and offered as 1.4.0.
    if (bare.starts_with('v') || bare.starts_with('V')) bare.erase(0, 1);
    auto remote = context::SemVer::parse(bare);
    auto current = context::SemVer::parse(options.current_version);
    if (!remote) return util::make_error("the update feed's version is not a semantic version: " + *version_text);
    if (!current) return util::make_error("the current version is not a semantic version: " + options.current_version);
    // An equal or older remote version is not an error but an empty offer, meaning there is no
    // update.
    if (remote->compare(*current) <= 0) return std::optional<UpdateOffer>();

    // A feed without platforms carries url and signature at its top level. One with platforms must
    // name this target, and there is no falling back to the top level.
    nlohmann::json platform = feed;
    if (feed.contains("platforms")) {
        if (!feed["platforms"].is_object() || !feed["platforms"].contains(options.target))
            return util::make_error("the update feed offers nothing for " + options.target);
        platform = feed["platforms"][options.target];
    }
    auto url = text_field(platform, "url");
    auto signature = text_field(platform, "signature");
    if (!url || !signature) return util::make_error("the update feed lacks the package address or its signature");
    UTIL_TRY(check_update_address(*url, options));
    // The signature travels as the Base64 of the signature file, or as its text.
    std::string signature_text = *signature;
    // Text without a newline is taken as Base64 and decoded; text with one is used as the
    // signature file itself.
    if (signature_text.find('\n') == std::string::npos) {
        auto decoded = util::base64_decode(signature_text);
        if (!decoded) return util::make_error("the update's signature is not valid Base64");
        signature_text.assign(decoded->begin(), decoded->end());
    }
    UpdateOffer offer;
    offer.version = bare;
    offer.current_version = options.current_version;
    offer.date = text_field(feed, "pub_date");
    offer.body = text_field(feed, "notes");
    offer.url = *url;
    offer.signature = std::move(signature_text);
    offer.raw = std::move(feed);
    return std::optional<UpdateOffer>(std::move(offer));
}

util::Result<std::optional<UpdateOffer>> check_for_update(const UpdaterOptions& options) {
    if (options.endpoints.empty()) return util::make_error("the updater has no endpoint");
    std::string last_error;
    // A request failure or an unreadable feed moves on to the next endpoint. The first feed that
    // parses returns, with an offer or without one. When every endpoint fails, only the last error
    // is reported.
    for (const auto& endpoint : options.endpoints) {
        auto body = http_get(endpoint, options, options.check_timeout, 8u << 20, nullptr);
        if (!body) {
            last_error = body.error();
            continue;
        }
        auto offer = parse_update_feed(*body, options);
        if (offer) return offer;
        last_error = offer.error();
    }
    return util::make_error(last_error);
}

util::Result<std::string> download_update(const UpdateOffer& offer, const UpdaterOptions& options,
                                          const DownloadProgress& progress) {
    // The package limit defaults to 1 GiB and the timeout to 600 s; progress is passed to the
    // transfer for each piece.
    return http_get(offer.url, options, options.download_timeout, options.max_package_bytes, &progress);
}

util::Status verify_update(const UpdateOffer& offer, const std::string& pubkey, const std::string& package) {
    // A malformed public key fails before any verifying; the signature is checked against the
    // package bytes as given.
    UTIL_ASSIGN_OR_RETURN(auto key, lib::minisign::parse_public_key(pubkey));
    auto verified = lib::minisign::verify(key, offer.signature, package);
    if (!verified) return util::make_error("the update's signature does not verify: " + verified.error());
    return {};
}

}  // namespace shell
