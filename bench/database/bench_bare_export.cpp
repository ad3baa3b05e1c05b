// The bare export on its own, for bench/run-export: opens the database, then times the same
// query, the same CSV text, one write and an fsync into the target file, and prints the time in
// milliseconds. The connection is opened before the clock starts, as the program's is.
//   bench_bare_export DATABASE TARGET
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bare_export.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_bare_export DATABASE TARGET\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", argv[1], sqlite3_errmsg(db));
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  bare_work::bare_export(db, argv[2]);
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  sqlite3_close(db);
  std::error_code ec;
  if (std::filesystem::file_size(argv[2], ec) == 0 || ec) {
    std::fprintf(stderr, "%s: nothing written\n", argv[2]);
    return 1;
  }
  std::printf("%.3f\n", ms);
  return 0;
}
