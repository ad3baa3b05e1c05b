/*
 * Tests the updater plugin: version ordering, minisign checks against keys made by SigningKey, the
 * version named in the trusted comment, manifest parsing, whole-file replacement and the
 * loopback-only test settings read from the environment. The LocalHttps fixture runs an openssl
 * s_server child that serves a folder. publish writes a package and its manifest into that folder,
 * and updater builds a plugin that trusts a given key and reports version 1.1.5. Each end-to-end
 * test calls check before download_and_install, because an install with no prior check is refused.
 * StallingServer hosts drive the time-limit and worker-pool tests.
 */
#include "shell/plugins/updater.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "plugin_call.hpp"
#include "shell/dispatch.hpp"
#include "shell/plugins/minisign.hpp"
#include "shell/worker_pool.hpp"
#include "signing.hpp"
#include "stalling_server.hpp"

namespace pelmor::shell::plugins {

using foundation::Json;

namespace {

namespace fs = std::filesystem;
using testing::call_plugin;
using testing::error_of;

// "1.1.10" above "1.1.9" shows that parts compare as numbers. A pre-release sorts below its
// release, numeric pre-release parts compare as numbers (beta.2 < beta.10), an alphanumeric part
// sorts above a numeric one, "+build" metadata is ignored and a leading v is accepted.
TEST(Versions, Ordering) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"1.1.5", "1.1.5", 0},
      {"1.1.6", "1.1.5", 1},
      {"1.2.0", "1.1.9", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.1.4", "1.1.5", -1},
      {"v1.1.6", "1.1.5", 1},
      {"1.1.10", "1.1.9", 1},
      {"1.2.0-beta.1", "1.2.0", -1},
      {"1.2.0-beta.2", "1.2.0-beta.10", -1},
      {"1.2.0-alpha", "1.2.0-1", 1},
      {"1.1.5+build7", "1.1.5", 0},
  };
  for (const auto& c : cases) {
    auto order = compare_versions(c.a, c.b);
    ASSERT_TRUE(order) << c.a << " " << order.error();
    // compare_versions may return any magnitude, so only its sign is compared.
    EXPECT_EQ(*order < 0 ? -1 : (*order > 0 ? 1 : 0), c.order) << c.a << " vs " << c.b;
  }
  // These are refused: fewer or more than three parts, a non-numeric or empty part, a leading zero
  // and an empty pre-release.
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1..3", "1.2.3.4"})
    EXPECT_FALSE(compare_versions(bad, "1.0.0")) << bad;
}

TEST(Minisign, VerifiesOnlyTheSignedBytesWithTheRightKey) {
  testing::SigningKey key, other;
  auto parsed = parse_minisign_key(key.public_key_setting());
  ASSERT_TRUE(parsed) << parsed.error();
  std::string data = "the new program";
  EXPECT_TRUE(minisign_verify(*parsed, key.sign(data), data));
  // true selects the form that signs the BLAKE2b-512 digest under the "ED" tag.
  EXPECT_TRUE(minisign_verify(*parsed, key.sign(data, true), data)) << "prehashed form";
  EXPECT_EQ(error_of_result(minisign_verify(*parsed, key.sign(data), data + "!")),
            "signature verification failed");
  // other has its own random id and key, and the error must differ from the one for altered bytes.
  EXPECT_EQ(error_of_result(minisign_verify(*parsed, other.sign(data), data)),
            "the signature was made with a different key");
  std::string altered = key.sign(data);
  // "timestamp:1" is 11 characters. Swapping it leaves the data signature valid and breaks only
  // the global one.
  altered.replace(altered.find("timestamp:1"), 11, "timestamp:2");
  EXPECT_EQ(error_of_result(minisign_verify(*parsed, altered, data)),
            "signature verification failed: the trusted comment was altered");
  EXPECT_EQ(error_of_result(minisign_verify(*parsed, "garbage", data)), "malformed signature file");
  EXPECT_FALSE(parse_minisign_key("not base64!"));
  // The setting is the outer Base64 of text, so its length is always padded to a multiple of 4.
  EXPECT_EQ(key.public_key_setting().size() % 4, 0u);
}

TEST(Minisign, GivesTheSignedTrustedComment) {
  testing::SigningKey key;
  auto parsed = parse_minisign_key(key.public_key_setting());
  ASSERT_TRUE(parsed);
  // value_or("x") turns a failed check into a plain mismatch instead of a throw.
  EXPECT_EQ(minisign_verify(*parsed, key.sign_build("data", "1.2.0"), "data").value_or("x"),
            "timestamp:1\tfile:pelmor\tversion:1.2.0");
}

// The "version:" token counts only at the start of the comment or after a tab or space. A "v"
// prefix on the manifest's version is accepted, while an empty value, a pre-release difference or
// two version tokens are refused.
TEST(SignedVersion, TheTrustedCommentMustNameTheManifestsVersion) {
  struct Case {
    const char* comment;
    const char* version;
    const char* error;  // empty: accepted
  } cases[] = {
      {"timestamp:1\tfile:pelmor\tversion:1.2.0", "1.2.0", ""},
      {"version:1.2.0 timestamp:1", "v1.2.0", ""},
      {"timestamp:1\tversion:1.1.0", "1.2.0", "the signature is for version 1.1.0, not 1.2.0"},
      {"version:1.2.0-rc.1", "1.2.0", "the signature is for version 1.2.0-rc.1, not 1.2.0"},
      {"version:", "1.2.0", "the signature is for version , not 1.2.0"},
      {"timestamp:1\tfile:pelmor", "1.2.0", "the signature does not name the update's version"},
      {"timestamp:1 file:pelmor-version:1.2.0", "1.2.0",
       "the signature does not name the update's version"},
      {"", "1.2.0", "the signature does not name the update's version"},
      {"version:1.2.0 version:1.1.0", "1.2.0", "the signature names more than one version"},
  };
  for (const auto& c : cases) {
    auto checked = check_signed_version(c.comment, c.version);
    // An empty expected error means the case must be accepted.
    EXPECT_EQ(checked ? "" : checked.error(), c.error) << c.comment;
  }
}

TEST(Manifest, Reading) {
  // The manifest carries the signature file Base64-encoded. parse_manifest hands back the decoded
  // text, which starts with "untrusted comment: x\n".
  std::string sig = testing::base64("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n");
  std::string good =
      R"({"version":"1.2.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{"linux-x86_64":{"url":"https://h/p","signature":")" +
      sig + R"("}}})";
  auto m = parse_manifest(good);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "1.2.0");
  EXPECT_EQ(m->url, "https://h/p");
  EXPECT_TRUE(m->signature.starts_with("untrusted comment: x\n"));
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"[]", "invalid update manifest"},
      {R"({"platforms":{}})", "invalid update manifest: no version"},
      {R"({"version":"1.2.0","platforms":{"windows-x86_64":{}}})",
       "the update manifest has no package for linux-x86_64"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://h/p"}}})",
       "invalid update manifest: no url or signature"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"http://h/p","signature":")" + sig +
           R"("}}})",
       "only https:// addresses are allowed: http://h/p"},
      {std::string(100000, '[') + std::string(100000, ']'),
       "invalid update manifest: JSON nested deeper than 512 levels"},
  };
  // These cover, in order: a non-object, a missing version, no linux-x86_64 entry, a missing
  // signature, a plain-http URL, and 100,000 nested arrays refused at the 512-level depth limit.
  for (const auto& c : cases) EXPECT_EQ(error_of_result(parse_manifest(c.text)), c.error) << c.text;
}

TEST(Install, ReplacesTheFileWholeAndExecutable) {
  testing::FakeApp app;
  fs::path target = app.root / "pelmor";
  std::ofstream(target) << "old";
  // Replacing must keep the same path and leave the file executable.
  ASSERT_TRUE(replace_file_atomically(target, "new program"));
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "new program");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // The root holds only resources-root and pelmor afterwards, so any leftover temporary file would
  // raise the count above 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(app.root), {}), 2)
      << "no temporary file left beside resources-root and pelmor";
  // A missing parent folder makes the replacement fail instead of creating the folder.
  EXPECT_FALSE(replace_file_atomically(app.root / "missing-folder" / "pelmor", "x"));
}

// The CA override applies only when every endpoint is 127.0.0.1. One outside endpoint or an empty
// list gives "", and so does an unset variable.
TEST(TestCa, HonouredOnlyForLoopbackEndpoints) {
  setenv("PELMOR_UPDATER_TEST_CA", "/tmp/ca.pem", 1);
  EXPECT_EQ(test_ca_file({"https://127.0.0.1:8443/latest.json"}), "/tmp/ca.pem");
  EXPECT_EQ(test_ca_file({"https://updates.pelmor.example/latest.json"}), "");
  EXPECT_EQ(
      test_ca_file({"https://127.0.0.1:8443/latest.json", "https://updates.pelmor.example/x"}), "");
  EXPECT_EQ(test_ca_file({}), "");
  unsetenv("PELMOR_UPDATER_TEST_CA");
  EXPECT_EQ(test_ca_file({"https://127.0.0.1:8443/latest.json"}), "");
}

// The setting must hold three non-zero numbers of milliseconds. Otherwise both limit sets keep
// their defaults.
TEST(TestTimeLimits, HonouredOnlyForLoopbackEndpointsAndWholeSettings) {
  using std::chrono::milliseconds;
  struct Case {
    const char* setting;
    std::vector<std::string> endpoints;
    bool applied;
  } cases[] = {
      {"100,200,300", {"https://127.0.0.1:8443/latest.json"}, true},
      {"100,200,300", {"https://updates.pelmor.example/latest.json"}, false},
      {"100,200", {"https://127.0.0.1:8443/latest.json"}, false},
      {"100,0,300", {"https://127.0.0.1:8443/latest.json"}, false},
      {"100,x,300", {"https://127.0.0.1:8443/latest.json"}, false},
  };
  for (const auto& c : cases) {
    setenv("PELMOR_UPDATER_TEST_TIMEOUTS", c.setting, 1);
    UpdaterConfig config;
    config.endpoints = c.endpoints;
    apply_test_time_limits(config);
    // When applied, one setting fills both download_limits and manifest_limits: deadline 300 ms
    // from the third number and idle 200 ms from the second.
    HttpsTimeouts expected =
        c.applied ? HttpsTimeouts{milliseconds(100), milliseconds(200), milliseconds(300)}
                  : UpdaterConfig{}.download_limits;
    EXPECT_EQ(config.download_limits.deadline, expected.deadline) << c.setting;
    EXPECT_EQ(config.manifest_limits.idle, c.applied ? milliseconds(200) : HttpsTimeouts{}.idle)
        << c.setting;
  }
  // Unset so that later tests run with the default limits.
  unsetenv("PELMOR_UPDATER_TEST_TIMEOUTS");
}

// A local HTTPS server: openssl s_server serving a folder, with a throwaway certificate for
// 127.0.0.1 that only this test trusts.
class LocalHttps : public ::testing::Test {
 protected:
  // SetUp makes the certificate, starts s_server as a child process and waits for it to accept
  // connections, then points the CA override at the certificate. That override is honoured only
  // because the endpoints are loopback.
  void SetUp() override {
    dir = app.root / "www";
    fs::create_directories(dir);
    cert = (app.root / "cert.pem").string();
    keyfile = (app.root / "key.pem").string();
    ASSERT_TRUE(testing::make_loopback_certificate(cert, keyfile));
    port = free_port();
    pid = fork();
    if (pid == 0) {
      // s_server -WWW serves paths relative to its working directory, so "/latest.json" maps to
      // dir/latest.json. Exit code 127 marks a failed chdir or exec.
      if (chdir(dir.c_str()) != 0) _exit(127);
      int null = ::open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::string p = std::to_string(port);
      execlp("openssl", "openssl", "s_server", "-quiet", "-accept", p.c_str(), "-cert",
             cert.c_str(), "-key", keyfile.c_str(), "-WWW", nullptr);
      _exit(127);
    }
    // Polls for up to 200 × 20 ms = 4 s until a plain TCP connect succeeds.
    for (int i = 0; i < 200 && !accepting(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(accepting());
    setenv("PELMOR_UPDATER_TEST_CA", cert.c_str(), 1);
    target = app.root / "pelmor";
    std::ofstream(target) << "old program";
  }
  // Sends SIGTERM to the server and reaps it with waitpid, so no child outlives the test.
  void TearDown() override {
    unsetenv("PELMOR_UPDATER_TEST_CA");
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  // Binding to port 0 lets the kernel pick a port, which is read back and released for s_server to
  // take.
  static int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
  }
  bool accepting() const {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
  }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port) + "/"; }
  // The package is always served as pelmor.bin from this same server. The signature is
  // Base64-encoded as parse_manifest expects, and each call overwrites the previous files.
  void publish(const std::string& version, const std::string& package,
               const std::string& signature) {
    std::ofstream(dir / "pelmor.bin", std::ios::binary) << package;
    Json manifest = {
        {"version", version},
        {"platforms",
         {{"linux-x86_64",
           {{"url", base() + "pelmor.bin"}, {"signature", testing::base64(signature)}}}}}};
    std::ofstream(dir / "latest.json") << manifest.dump();
  }
  std::unique_ptr<Plugin> updater(const testing::SigningKey& trusted) {
    // The fields are, in order: endpoints, public key setting, current version 1.1.5 and the file
    // to replace.
    return make_updater({{base() + "latest.json"}, trusted.public_key_setting(), "1.1.5", target});
  }
  std::string program() const {
    std::ifstream in(target, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // Collects the "event" field of each emitted payload, in the order they were emitted.
  Json progress() const {
    Json events = Json::array();
    for (const auto& e : app.events()) events.push_back(Json::parse(e.payload_json)["event"]);
    return events;
  }

  testing::FakeApp app;
  fs::path dir, target;
  std::string cert, keyfile;
  int port = 0;
  pid_t pid = -1;
  testing::SigningKey key;
};

// Progress events are emitted under the channel name given here.
const Json install_args = {{"version", "1.2.0"}, {"channel", "updater://progress/1"}};

TEST_F(LocalHttps, NewerVersionIsInstalledWithProgressEvents) {
  // 100,000 bytes, so that at least one Progress event falls between Started and Finished.
  std::string package(100000, 'P');
  publish("1.2.0", package, key.sign_build(package, "1.2.0"));
  auto u = updater(key);
  auto found = call_plugin(*u, app, "check");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(Json::parse(*found)["version"], "1.2.0");
  EXPECT_EQ(Json::parse(*found)["currentVersion"], "1.1.5");
  auto installed = call_plugin(*u, app, "download_and_install", install_args);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(program(), package);
  auto events = progress();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), "Started");
  EXPECT_EQ(events.back(), "Finished");
  EXPECT_EQ(app.events().front().name, "updater://progress/1");
}

TEST_F(LocalHttps, SameOrLowerVersionIsNotOffered) {
  // A new updater each round, so that no earlier check's result carries over. check answers
  // "null", and the install is then refused for lack of a found update.
  for (const char* version : {"1.1.5", "1.1.4", "0.9.0"}) {
    publish(version, "x", key.sign("x"));
    auto u = updater(key);
    EXPECT_EQ(call_plugin(*u, app, "check").value_or("error"), "null") << version;
    EXPECT_EQ(error_of(call_plugin(*u, app, "download_and_install",
                                   {{"version", version}, {"channel", "updater://progress/1"}})),
              "no update to install: check for one first");
  }
  EXPECT_EQ(program(), "old program");
}

TEST_F(LocalHttps, RefusedPackagesLeaveTheProgramUntouched) {
  testing::SigningKey stranger;
  std::string package = "new program";
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    std::string error;
  } cases[] = {
      {"bad signature", package + "tampered", key.sign_build(package, "1.2.0"),
       "signature verification failed"},
      {"wrong key", package, stranger.sign_build(package, "1.2.0"),
       "the signature was made with a different key"},
      {"truncated download", package.substr(0, 5), key.sign_build(package, "1.2.0"),
       "signature verification failed"},
      // An older build, genuinely signed, replayed under a newer version.
      {"old build under a new version", "program 1.1.0", key.sign_build("program 1.1.0", "1.1.0"),
       "the signature is for version 1.1.0, not 1.2.0"},
      {"signature naming no version", package, key.sign(package),
       "the signature does not name the update's version"},
  };
  for (const auto& c : cases) {
    // Overwrites the previous case's package and manifest.
    publish("1.2.0", c.served, c.signature);
    auto u = updater(key);
    ASSERT_TRUE(call_plugin(*u, app, "check")) << c.name;
    EXPECT_EQ(error_of(call_plugin(*u, app, "download_and_install", install_args)), c.error)
        << c.name;
    EXPECT_EQ(program(), "old program") << c.name;
    // 5 entries: resources-root, www, cert.pem, key.pem and pelmor. A leftover download file would
    // raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(app.root), {}), 5)
        << c.name << ": no temporary file beside it";
  }
}

TEST_F(LocalHttps, UntrustedServerAndBadChannelAreRefused) {
  publish("1.2.0", "x", key.sign("x"));
  auto u = updater(key);
  // The channel is refused before the missing-check rule applies, so its error comes first.
  EXPECT_EQ(error_of(call_plugin(*u, app, "download_and_install",
                                 {{"version", "1.2.0"}, {"channel", "transcription-added"}})),
            "invalid progress channel");
  // Without the override the throwaway certificate is not trusted, so the check fails during TLS
  // setup.
  unsetenv("PELMOR_UPDATER_TEST_CA");
  auto refused = call_plugin(*u, app, "check");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().find("certificate") != std::string::npos ||
              refused.error().find("TLS handshake") != std::string::npos)
      << refused.error();
}

// An update host that stops answering ends the check and the download with the limit it
// reached, and the program file stays as it was.
TEST_F(LocalHttps, StalledHostsEndTheCheckAndTheDownload) {
  using namespace std::chrono_literals;
  // Idle 200 ms and deadline 30 s, so the idle limit is the one reached.
  const HttpsTimeouts quick{200ms, 200ms, 30s};
  const std::string idle = "reading from 127.0.0.1 timed out: nothing arrived for 200 ms";
  {
    // This host reads the request and never answers, so the manifest limits end the check.
    testing::StallingServer manifest_host(testing::Stall::response, cert, keyfile);
    UpdaterConfig config{{manifest_host.url()}, key.public_key_setting(), "1.1.5", target};
    config.manifest_limits = quick;
    auto u = make_updater(config);
    EXPECT_EQ(error_of(call_plugin(*u, app, "check")), idle);
  }
  // This host sends the head and 100 of 1,000 body bytes, then goes silent. The manifest still
  // comes from s_server and only the package URL points here.
  testing::StallingServer package_host(testing::Stall::body, cert, keyfile);
  Json manifest = {{"version", "1.2.0"},
                   {"platforms",
                    {{"linux-x86_64",
                      {{"url", package_host.url("/pelmor.bin")},
                       {"signature", testing::base64(key.sign_build("x", "1.2.0"))}}}}}};
  // Written by hand because publish would point the package URL at s_server.
  std::ofstream(dir / "latest.json") << manifest.dump();
  UpdaterConfig config{{base() + "latest.json"}, key.public_key_setting(), "1.1.5", target};
  config.download_limits = quick;
  auto u = make_updater(config);
  ASSERT_TRUE(call_plugin(*u, app, "check"));
  EXPECT_EQ(error_of(call_plugin(*u, app, "download_and_install", install_args)),
            "download failed: " + idle);
  EXPECT_EQ(program(), "old program");
  auto events = progress();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "Started") << "the download had begun before it stalled";
  // No Finished event: the last event is a Progress from the 100 bytes that did arrive.
  EXPECT_EQ(events.back(), "Progress");
}

// Update calls wait on the network for as long as their limits allow, a download half an hour:
// many of them on a host that does not answer leave the pool to the other commands.
TEST_F(LocalHttps, CallsThatWaitOnTheHostLeaveThePoolToTheOtherCommands) {
  // Spawned tasks run on 4 workers. The 12 checks outnumber the workers, so a ping could only be
  // served first if the checks leave the workers free.
  struct PoolApp : testing::FakeApp {
    void spawn(std::function<void()> task) const override { pool.spawn(std::move(task)); }
    mutable WorkerPool pool{4};
  } pool_app;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, Reply>> got;
  // Each responder records its reply under the given name and wakes the waiting test.
  auto to = [&](std::string name) -> Responder {
    return [&, name](Reply reply) {
      std::lock_guard lock(mutex);
      got.emplace_back(name, std::move(reply));
      changed.notify_all();
    };
  };
  auto checks = [&] {
    return std::count_if(got.begin(), got.end(), [](const auto& a) { return a.first == "check"; });
  };
  std::vector<std::unique_ptr<Plugin>> plugins;
  auto manifest_host =
      std::make_unique<testing::StallingServer>(testing::Stall::response, cert, keyfile);
  {
    UpdaterConfig config{{manifest_host->url()}, key.public_key_setting(), "1.1.5", target};
    // One-minute limits, so no check can answer before the ping unless the pool stays free.
    config.manifest_limits = {std::chrono::minutes(1), std::chrono::minutes(1),
                              std::chrono::minutes(1)};
    plugins.push_back(make_updater(config));
  }
  // An own command that answers from the pool, as the program's commands do.
  CommandHandler own = [](const AppHandle& app, Invocation& call) {
    app.spawn([respond = call.respond] { respond(std::string("\"pong\"")); });
    return true;
  };
  // The third argument accepts every pair of strings and the fourth accepts only the label "main".
  Dispatcher dispatcher(
      plugins, own, [](std::string_view, std::string_view) { return true; },
      [](std::string_view label) { return label == "main"; }, Identity{});
  constexpr long kChecks = 12;
  // All checks are dispatched before the ping, so each has already claimed whatever it holds when
  // the ping arrives.
  for (long i = 0; i < kChecks; ++i)
    dispatcher.dispatch(pool_app,
                        {std::string(kAppOrigin), "main", R"({"cmd":"plugin:updater|check"})"},
                        to("check"));
  dispatcher.dispatch(pool_app, {std::string(kAppOrigin), "main", R"({"cmd":"ping"})"}, to("ping"));
  {
    std::unique_lock lock(mutex);
    // Only a guard against hanging the suite: a check answers first only at one of its limits.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(10), [&] { return !got.empty(); }));
    EXPECT_EQ(got.front().first, "ping") << "the command waited for an update check's limit";
    EXPECT_EQ(got.front().second, Reply(std::string("\"pong\"")));
  }
  // A host that goes away ends the waiting check; the others then fail at once.
  manifest_host.reset();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(
      changed.wait_for(lock, std::chrono::minutes(10), [&] { return checks() == kChecks; }));
  for (const auto& [name, reply] : got) {
    if (name == "check") {
      // Every check reply is an error, since the host never sent a manifest.
      EXPECT_FALSE(reply) << *reply;
    }
  }
}

}  // namespace
}  // namespace pelmor::shell::plugins
