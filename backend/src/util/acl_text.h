// The one refusal text for a command the caller may not run, whichever check
// refuses it (the router's origin rule or the permission set).
#pragma once

#include <string>
#include <string_view>

namespace util {

// "Command <name> not allowed by ACL".
std::string not_allowed_by_acl(std::string_view command);

}  // namespace util
