/*
 * Builds the single refusal text shared by every check that denies a command.
 */
#include "util/acl_text.h"

namespace util {

std::string not_allowed_by_acl(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace util
