#pragma once
// The program's compiled-in configuration.
#include "shell/app_context.hpp"

namespace pelmor::config {

// The front end, Brotli-compressed at build time from frontend/dist.
shell::AssetTable embedded_assets();

// Built once at start-up on the configuration thread; fails only if the version text does not
// parse.
Result<shell::AppContext> build_app_context(shell::AssetTable assets);

// Grants, the grant check and facility settings join the context here (config/capabilities.cpp).
void add_capabilities(shell::AppContext& context);

}  // namespace pelmor::config
