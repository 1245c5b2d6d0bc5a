// Serves the embedded page under the program's own scheme, with the content security policy as a header.
#pragma once

#include <webkit2/webkit2.h>

#include "app-config/app_context.hpp"

namespace wexo::host {

// Registers the scheme on the web context; `context` must outlive it.
void register_asset_scheme(WebKitWebContext* web_context, const app_config::AppContext& context);

}  // namespace wexo::host
