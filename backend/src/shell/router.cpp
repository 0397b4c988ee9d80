/*
 * Sends each page call down one path in a fixed order: origin check, then the plug-in prefix, then
 * the command table. Every branch answers through the call's responder, and a thrown
 * std::exception becomes a failure reply with its text.
 */
#include "shell/router.h"

#include "shell/dispatch.h"
#include "util/acl_text.h"
#include "util/config.h"

namespace shell {

void Router::route(Call call, const CallOrigin& origin) const {
    try {
        // Only the application's own page in its one window may call anything.
        if (origin.window_label != "main" || !origin.local_page) {
            call.responder.answer(Reply::failure(util::not_allowed_by_acl(call.name)));
            return;
        }
        if (call.name.starts_with(util::config::kPluginPrefix)) {
            // Without a plug-in handler, plug-in names get the same refusal as a call from a
            // foreign origin.
            if (plugins_) plugins_(call, origin);
            else call.responder.answer(Reply::failure(util::not_allowed_by_acl(call.name)));
            return;
        }
        if (!dispatch_command(call, table_, runtime_))
            call.responder.answer(Reply::failure(command_not_found_text(call.name)));
    } catch (const std::exception& error) {
        call.responder.answer(Reply::failure(error.what()));
    }
}

}  // namespace shell
