/*
 * Assembles the program's shell context from compiled-in values: identity, one maximized main
 * window, tray and window icons built from linked-in RGBA pixel arrays, the icon file list and the
 * asset table handed in. The version text is parsed first, so a malformed version ends the build
 * with a failure before any other field matters. add_capabilities runs last and attaches the grant
 * check, window check and facility settings.
 */
#include "config/app_context.hpp"

extern const unsigned char pelmor_tray_icon_rgba[];
extern const unsigned char pelmor_window_icon_rgba[];

namespace pelmor::config {

namespace {

// Copies a square image of size*size pixels at 4 bytes each, computed in size_t; 64 gives 16384
// bytes and 256 gives 262144, so the array passed in must hold at least that many.
shell::Image image_of(const unsigned char* pixels, std::uint32_t size) {
  shell::Image image;
  image.width = size;
  image.height = size;
  image.rgba.assign(pixels, pixels + std::size_t(size) * size * 4);
  return image;
}

}  // namespace

Result<shell::AppContext> build_app_context(shell::AssetTable assets) {
  shell::AppContext context;
  context.identity.product_name = "Pelmor";
  context.identity.version = "1.1.5";
  // The semver is derived from the same text rather than written separately, so the two can never
  // disagree.
  auto semver = foundation::parse_semver(context.identity.version);
  if (!semver) return fail("invalid version `" + context.identity.version + "`: " + semver.error());
  context.identity.semver = *semver;
  context.identity.identifier = "com.quenterello.pelmor";
  context.identity.package_name = "pelmor-desktop";
  context.identity.authors = "Quenterello";
  context.identity.description = "Pelmor - AI Music Composer";

  shell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Pelmor";
  main.width = 900;
  main.height = 600;
  main.min_width = 550;
  main.min_height = 420;
  main.maximized = true;
  context.windows.push_back(std::move(main));

  context.tray.id = "main";
  context.tray.icon = image_of(pelmor_tray_icon_rgba, 64);
  context.default_window_icon = image_of(pelmor_window_icon_rgba, 256);
  context.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                        "icons/icon.icns", "icons/icon.ico"};
  context.frontend_dist = "../dist";
  context.assets = assets;
  context.global_interface = true;
  add_capabilities(context);
  return context;
}

}  // namespace pelmor::config
