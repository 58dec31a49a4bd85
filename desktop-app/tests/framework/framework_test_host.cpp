// A small program on the framework for the process-level tests: it prints what happens to it
// on standard output, one line each.

#include <iostream>
#include <string>
#include <vector>

#include "framework/app.h"
#include "lib/app_config.h"
#include "lib/interface_files.h"

namespace quillory::lib::generated {
extern const InterfaceFileTable framework_fixture_files;
}

int main(int argc, char** argv) {
  using namespace quillory;
  std::vector<std::string> arguments(argv, argv + argc);
  framework::ApplicationContext context = lib::generate_app_context();
  context.assets = std::make_unique<lib::EmbeddedInterfaceFiles>(lib::generated::framework_fixture_files);
  context.config.app.windows[0].url.value = "host.html";
  context.config.app.windows[0].width = 400;
  context.config.app.windows[0].height = 300;

  framework::Builder builder;
  builder.arguments(arguments)
      .single_instance([](const framework::AppHandle& app, std::vector<std::string> args, std::string) {
        std::cout << "second_launch " << nlohmann::json(args).dump() << std::endl;
        app.handle_deep_link_arguments(args);
        for (const std::string& arg : args) {
          if (arg == "--quit-first") app.exit(0);
          if (arg == "--restart-first") app.request_restart();
        }
      })
      .setup([](const framework::AppHandle& app) -> common::Result<void> {
        app.on_open_url([](const std::vector<std::string>& urls) {
          for (const std::string& url : urls) std::cout << "deep_link " << url << std::endl;
        });
        return common::ok();
      })
      .invoke_handler([](const framework::AppHandle&, framework::Invoke& invoke) {
        if (invoke.command != "page_ready") return false;
        std::cout << "ready" << std::endl;
        invoke.responder.resolve(nullptr);
        return true;
      });
  auto app = builder.build(std::move(context));
  if (!app) {
    std::cout << "build_failed " << app.error().text() << std::endl;
    return 1;
  }
  if (app->handed_to_running_copy()) {
    std::cout << "handed_over" << std::endl;
    return 0;
  }
  return app->run();
}
