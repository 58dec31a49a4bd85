// The framework on a real display (a private Xvfb): pages of the program's own origin call
// native commands and hear native events; pages of any other origin cannot call anything.

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "framework/app.h"
#include "framework/app_origin.h"
#include "lib/app_config.h"
#include "lib/interface_files.h"
#include "lib/permissions.h"
#include "process_support.h"

namespace quillory::lib::generated {
extern const InterfaceFileTable framework_fixture_files;
}

namespace quillory::framework {
namespace {

using Json = nlohmann::json;

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!testing::private_display(&why)) GTEST_SKIP() << "no display for this test: " << why;
  }
};

// The fixture interface files, with one page that takes a while to arrive.
class FixtureAssets : public InterfaceAssets {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    if (path == "/slow.html") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return files_.get(path);
  }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override { return files_.list(); }
  std::vector<CspHash> csp_hashes(std::string_view page) const override { return files_.csp_hashes(page); }

 private:
  lib::EmbeddedInterfaceFiles files_{lib::generated::framework_fixture_files};
};

WindowConfig window_at(WindowUrlKind kind, std::string url) {
  WindowConfig window = *lib::main_window_config_entry();
  window.url = WindowUrl{kind, std::move(url)};
  window.width = 400;
  window.height = 300;
  window.incognito = true;  // nothing is left on disk behind the test
  return window;
}

// One application run: records the commands that reach the program, serves the foreign
// origin "test-foreign://evil", and stops at "report"/"arrived" or after a time limit.
struct AppRun {
  testing::TempDir data;
  std::mutex mutex;
  std::vector<std::string> commands;
  std::vector<std::string> foreign_requests;
  Json report;
  int exit_code = -1;
  // Ends the run once a page whose URL ends with this has loaded.
  std::string exit_on_page;
  // Run in the page when it calls "page_ready".
  std::string on_ready_script;

  void go(WindowConfig window, const std::map<std::string, std::string>& foreign_pages = {}) {
    ApplicationContext context = lib::generate_app_context();
    context.config.app.windows = {std::move(window)};
    context.assets = std::make_unique<FixtureAssets>();
    Builder builder;
    builder.data_directory(data.path())
        .invoke_handler([this](const AppHandle& app, Invoke& invoke) { return handle(app, invoke); })
        .on_page_load([this](const Window& window, const PageLoadEvent& event) {
          if (event.phase == PageLoadPhase::finished && !exit_on_page.empty() && event.url.ends_with(exit_on_page)) {
            // Long enough for the page's own script to have run.
            window.app().run_on_main_thread([app = window.app()] {
              g_timeout_add(300, [](gpointer data) {
                static_cast<AppHandle*>(data)->exit(0);
                delete static_cast<AppHandle*>(data);
                return G_SOURCE_REMOVE;
              }, new AppHandle(app));
            });
          }
        })
        .uri_scheme_protocol("test-foreign", [this, foreign_pages](const AppHandle&, UriSchemeRequest request,
                                                                   UriSchemeResponder responder) {
          {
            std::lock_guard guard(mutex);
            foreign_requests.push_back(request.uri);
          }
          auto page = foreign_pages.find(request.path);
          if (page == foreign_pages.end()) {
            responder.respond({200, "text/plain", {}, {}});
            return;
          }
          responder.respond({200, "text/html", std::vector<std::uint8_t>(page->second.begin(), page->second.end()), {}});
        });
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app) << app.error().text();
    AppHandle handle = app->handle();
    auto* guard_handle = new AppHandle(handle);
    guint limit = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 30,
        [](gpointer data) {
          static_cast<AppHandle*>(data)->exit(3);
          return G_SOURCE_REMOVE;
        },
        guard_handle, [](gpointer data) { delete static_cast<AppHandle*>(data); });
    exit_code = app->run();
    GSource* source = g_main_context_find_source_by_id(nullptr, limit);
    if (source != nullptr) g_source_destroy(source);
  }

  bool handle(const AppHandle& app, Invoke& invoke) {
    {
      std::lock_guard guard(mutex);
      commands.push_back(invoke.command);
    }
    const Json* args = invoke.body.json();
    if (invoke.command == "echo") {
      invoke.responder.resolve({{"echoed", (*args)["text"]}});
    } else if (invoke.command == "fail_please") {
      invoke.responder.reject("demo_failed:detail");
    } else if (invoke.command == "emit_ping") {
      EXPECT_TRUE(app.emit("test:ping", {{"n", 42}}));
      invoke.responder.resolve(nullptr);
    } else if (invoke.command == "page_ready") {
      invoke.responder.resolve(nullptr);
      if (!on_ready_script.empty()) {
        EXPECT_TRUE(app.get_window(invoke.window_label)->eval(on_ready_script));
      }
    } else if (invoke.command == "throw_now") {
      throw std::runtime_error("thrown in a handler");
    } else if (invoke.command == "throw_later") {
      // A task on the main loop that throws while it holds the call's answer.
      auto responder = std::make_shared<InvokeResponder>(std::move(invoke.responder));
      app.run_on_main_thread([responder] { throw std::runtime_error("thrown in a task"); });
    } else if (invoke.command == "byte_count") {
      invoke.responder.resolve(invoke.body.bytes() != nullptr ? invoke.body.bytes()->size() : 0);
    } else if (invoke.command == "report" || invoke.command == "arrived") {
      report = args != nullptr ? *args : Json();
      invoke.responder.resolve(nullptr);
      app.exit(0);
    } else {
      return false;
    }
    return true;
  }

  std::size_t count(std::string_view command) {
    std::lock_guard guard(mutex);
    return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
  }
};

TEST_F(DisplayTest, PageCallsReachNativeHandlersAndEventsReachThePage) {
  AppRun run;
  ::testing::internal::CaptureStderr();
  run.go(window_at(WindowUrlKind::app, "index.html"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(run.exit_code, 0) << "the page did not report";
  // What a handler or a main-loop task throws is logged and answered; the program goes on.
  EXPECT_EQ(run.report["thrownNow"], "ipc_invoke_panicked");
  EXPECT_EQ(run.report["thrownLater"], "ipc_answer_dropped");
  EXPECT_NE(log.find("script_message_panicked:thrown in a handler\n"), std::string::npos) << log;
  EXPECT_NE(log.find("main_thread_task_panicked:thrown in a task\n"), std::string::npos) << log;
  const Json& results = run.report;
  EXPECT_FALSE(results.contains("unexpected")) << results.dump();
  EXPECT_EQ(results["echo"], (Json{{"echoed", "hello"}}));
  EXPECT_EQ(results["error"], "demo_failed:detail");
  EXPECT_EQ(results["notFound"], "Command no_such_command not found");
  EXPECT_EQ(results["version"], "3.7.8");
  EXPECT_EQ(results["refused"], "Command plugin:dialog|message not allowed by ACL");
  EXPECT_EQ(results["event"], (Json{{"n", 42}}));
  EXPECT_EQ(results["bytes"], 3);
}

TEST_F(DisplayTest, EveryGrantedOperationIsServed) {
  // Those that act on the window or wait for the user are left out; their arguments are what
  // the page would send.
  const std::set<std::string_view> acting = {"plugin:window|close", "plugin:window|minimize",
                                             "plugin:window|start_dragging", "plugin:window|toggle_maximize",
                                             "plugin:window|internal_toggle_maximize", "plugin:dialog|confirm",
                                             "plugin:dialog|open", "plugin:dialog|save"};
  Json operations = Json::array();
  for (std::string_view id : lib::allowed_operation_identifiers()) {
    if (!acting.contains(id)) operations.push_back(id);
  }
  AppRun run;
  run.on_ready_script = "(async () => { const internals = window.__QUILLORY_INTERNALS__; const answers = {};"
                        "for (const id of " + operations.dump() + ") {"
                        "  try { await internals.invoke(id, { event: 'test:x', path: '/a/b.c', paths: ['a'],"
                        "    directory: 'home', x: 0, y: 0, target: 'main' }); answers[id] = 'ok'; }"
                        "  catch (failure) { answers[id] = String(failure); } }"
                        "await internals.invoke('report', answers); })();";
  run.go(window_at(WindowUrlKind::app, "host.html"));
  ASSERT_EQ(run.exit_code, 0) << "the page did not report";
  ASSERT_EQ(run.report.size(), operations.size()) << run.report.dump();
  for (const auto& [id, answer] : run.report.items()) EXPECT_EQ(answer, "ok") << id;
}

TEST_F(DisplayTest, AnotherOriginCannotBeFramedOrNavigatedToFromTheAppPage) {
  const std::string caller =
      "<script>window.webkit.messageHandlers.invoke.postMessage({key:'x',cmd:'from_foreign',args:{}});</script>";
  AppRun run;
  run.go(window_at(WindowUrlKind::app, "frames.html"), {{"/frame.html", caller}, {"/top.html", caller}});
  ASSERT_EQ(run.exit_code, 0) << "the app page was replaced or never reported";
  EXPECT_EQ(run.report, (Json{{"stillHere", true}}));
  EXPECT_TRUE(run.foreign_requests.empty()) << run.foreign_requests.front();
  EXPECT_EQ(run.count("from_foreign"), 0u);
}

TEST_F(DisplayTest, AViewOfAnotherSiteGetsNoBridgeNotEvenOnceItNavigatesToTheApp) {
  // A page of another origin in a view made for another site. It looks for the native channel,
  // then loads the program's page (which would call "arrived") into the same view.
  const std::string foreign_page = R"(<script>
(async () => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const seen = 'channel=' + typeof (handlers && handlers.invoke) + '&internals=' + typeof window.__QUILLORY_INTERNALS__;
  await fetch('test-foreign://evil/report?' + seen).catch(() => {});
  window.location.href = 'quillory-app://localhost/slow.html';
})();
</script>)";
  AppRun run;
  run.exit_on_page = "slow.html";
  run.go(window_at(WindowUrlKind::external, "test-foreign://evil/page.html"), {{"/page.html", foreign_page}});
  ASSERT_EQ(run.exit_code, 0) << "the program's page never arrived";
  EXPECT_TRUE(run.commands.empty()) << run.commands.front();
  bool reported = false;
  for (const std::string& uri : run.foreign_requests) {
    if (uri.find("/report?") == std::string::npos) continue;
    reported = true;
    EXPECT_NE(uri.find("channel=undefined&internals=undefined"), std::string::npos) << uri;
  }
  EXPECT_TRUE(reported);
}

TEST_F(DisplayTest, ASecondStartHandsItsArgumentsToTheFirstAndEndsAndARestartComesBack) {
  testing::TempDir home;
  std::map<std::string, std::string> environment = {{"XDG_RUNTIME_DIR", home.path() + "/run"},
                                                    {"XDG_DATA_HOME", home.path() + "/data"},
                                                    {"XDG_CONFIG_HOME", home.path() + "/config"},
                                                    {"XDG_CACHE_HOME", home.path() + "/cache"}};
  g_mkdir_with_parents((home.path() + "/run").c_str(), 0700);
  auto first = testing::ChildProcess::start({QUILLORY_TEST_HOST}, environment);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->read_until("ready", std::chrono::seconds(30))) << "the first copy did not load its page";

  auto second = testing::ChildProcess::start({QUILLORY_TEST_HOST, "quillory://browser/abc", "--flag"}, environment);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->read_line(std::chrono::seconds(20)), "handed_over");
  EXPECT_EQ(second->wait(std::chrono::seconds(20)), 0);

  auto launch = first->read_until("second_launch ", std::chrono::seconds(20));
  ASSERT_TRUE(launch);
  Json args = Json::parse(launch->substr(std::string("second_launch ").size()));
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1], "quillory://browser/abc");
  EXPECT_EQ(args[2], "--flag");
  EXPECT_EQ(first->read_until("deep_link ", std::chrono::seconds(20)), "deep_link quillory://browser/abc");

  // A restart ends the first copy and starts the program again with its own arguments; the new
  // copy writes to the same output.
  auto third = testing::ChildProcess::start({QUILLORY_TEST_HOST, "--restart-first"}, environment);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(first->wait(std::chrono::seconds(20)), 0);
  ASSERT_TRUE(first->read_until("ready", std::chrono::seconds(30))) << "the program did not start again";

  auto fourth = testing::ChildProcess::start({QUILLORY_TEST_HOST, "--quit-first"}, environment);
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->wait(std::chrono::seconds(20)), 0);
  // The restarted copy has ended when nothing holds the output open any more.
  EXPECT_EQ(first->read_until("never", std::chrono::seconds(20)), std::nullopt);
}

}  // namespace
}  // namespace quillory::framework
