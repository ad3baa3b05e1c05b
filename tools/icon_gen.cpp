// Draws the application icon and writes it as the icon files, or as C++ arrays of raw RGBA
// pixels for the program (the tray image and the default window icon).
//   icon_gen files DIR        icon.png (64), 32x32.png, 128x128.png, 128x128@2x.png, icon.ico,
//   icon.icns icon_gen source FILE.cpp  the 64 and 256 pixel images as arrays
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A rounded square in deep violet with a cyan ring and five bars of a sound wave.
Bytes draw(int size) {
  Bytes rgba(std::size_t(size) * size * 4);
  const int samples = 4;  // supersampling for smooth edges
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          double u = (x + (sx + 0.5) / samples) / size;  // 0..1
          double v = (y + (sy + 0.5) / samples) / size;
          double cu = std::abs(u - 0.5), cv = std::abs(v - 0.5);
          double corner = 0.18, half = 0.47;
          double dx = std::max(cu - (half - corner), 0.0), dy = std::max(cv - (half - corner), 0.0);
          bool inside = cu <= half && cv <= half && dx * dx + dy * dy <= corner * corner;
          if (!inside) continue;
          double pr = 0.16 + 0.20 * v, pg = 0.07, pb = 0.32 + 0.25 * (1 - v);
          double dist = std::hypot(u - 0.5, v - 0.5);
          if (dist > 0.33 && dist < 0.38) pr = 0.25, pg = 0.85, pb = 0.95;
          static constexpr std::array<double, 5> heights{0.10, 0.20, 0.28, 0.20, 0.10};
          for (int i = 0; i < 5; ++i) {
            double bx = 0.5 + (i - 2) * 0.085;
            if (std::abs(u - bx) < 0.028 && std::abs(v - 0.5) < heights[i])
              pr = 0.98, pg = 0.45, pb = 0.85;
          }
          r += pr, g += pg, b += pb, a += 1;
        }
      }
      std::size_t at = (std::size_t(y) * size + x) * 4;
      double n = samples * samples;
      if (a > 0) {
        rgba[at] = std::uint8_t(std::lround(255 * r / a));
        rgba[at + 1] = std::uint8_t(std::lround(255 * g / a));
        rgba[at + 2] = std::uint8_t(std::lround(255 * b / a));
      }
      rgba[at + 3] = std::uint8_t(std::lround(255 * a / n));
    }
  }
  return rgba;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  static std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

void put32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
  put32(png, std::uint32_t(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put32(png, crc32(body.data(), body.size()));
}

// A PNG with stored (uncompressed) deflate blocks: valid everywhere, no zlib needed.
Bytes png(const Bytes& rgba, int size) {
  Bytes raw;
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + std::ptrdiff_t(y) * size * 4,
               rgba.begin() + std::ptrdiff_t(y + 1) * size * 4);
  }
  Bytes z{0x78, 0x01};
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    bool last = at + n >= raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(std::uint8_t(n)), z.push_back(std::uint8_t(n >> 8));
    z.push_back(std::uint8_t(~n)), z.push_back(std::uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
    at += n;
    if (last) break;
  }
  std::uint32_t s1 = 1, s2 = 0;
  for (auto byte : raw) s1 = (s1 + byte) % 65521, s2 = (s2 + s1) % 65521;
  put32(z, (s2 << 16) | s1);
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put32(header, std::uint32_t(size));
  put32(header, std::uint32_t(size));
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

Bytes ico(const std::vector<int>& sizes) {
  Bytes out{0, 0, 1, 0, std::uint8_t(sizes.size()), 0};
  std::vector<Bytes> images;
  for (int s : sizes) images.push_back(png(draw(s), s));
  std::uint32_t offset = 6 + 16 * std::uint32_t(sizes.size());
  auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  };
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    out.push_back(std::uint8_t(sizes[i] >= 256 ? 0 : sizes[i]));
    out.push_back(std::uint8_t(sizes[i] >= 256 ? 0 : sizes[i]));
    out.insert(out.end(), {0, 0, 1, 0, 32, 0});
    le32(std::uint32_t(images[i].size()));
    le32(offset);
    offset += std::uint32_t(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

Bytes icns() {
  Bytes body;
  for (auto [type, size] : {std::pair{"ic07", 128}, std::pair{"ic08", 256}}) {
    Bytes image = png(draw(size), size);
    body.insert(body.end(), type, type + 4);
    put32(body, std::uint32_t(image.size() + 8));
    body.insert(body.end(), image.begin(), image.end());
  }
  Bytes out{'i', 'c', 'n', 's'};
  put32(out, std::uint32_t(body.size() + 8));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bool write(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(file);
}

void array(std::ofstream& out, const char* name, const Bytes& bytes) {
  out << "extern const unsigned char " << name << "[];\nconst unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out << (i % 24 ? "" : "\n") << unsigned(bytes[i]) << ',';
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: icon_gen files DIR | icon_gen source FILE.cpp\n";
    return 2;
  }
  std::string mode = argv[1], target = argv[2];
  if (mode == "files") {
    bool ok = write(target + "/icon.png", png(draw(64), 64)) &&
              write(target + "/32x32.png", png(draw(32), 32)) &&
              write(target + "/128x128.png", png(draw(128), 128)) &&
              write(target + "/128x128@2x.png", png(draw(256), 256)) &&
              write(target + "/icon.ico", ico({16, 32, 48, 64, 128, 256})) &&
              write(target + "/icon.icns", icns());
    if (!ok) std::cerr << "icon_gen: cannot write into " << target << "\n";
    return ok ? 0 : 1;
  }
  if (mode == "source") {
    std::ofstream out(target);
    out << "// Generated by tools/icon_gen.cpp; do not edit.\n";
    array(out, "pelmor_tray_icon_rgba", draw(64));
    array(out, "pelmor_window_icon_rgba", draw(256));
    if (!out) {
      std::cerr << "icon_gen: cannot write " << target << "\n";
      return 1;
    }
    return 0;
  }
  std::cerr << "icon_gen: unknown mode " << mode << "\n";
  return 2;
}
