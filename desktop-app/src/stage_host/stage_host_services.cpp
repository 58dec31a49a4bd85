#include "stage_host/stage_host_services.h"

#include <mutex>
#include <utility>

namespace quillory::stage_host {

namespace {

std::mutex& services_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const StageHostServices>& installed_services() {
  static std::shared_ptr<const StageHostServices> services = std::make_shared<const StageHostServices>();
  return services;
}

}  // namespace

void install_stage_host_services(StageHostServices services) {
  auto next = std::make_shared<const StageHostServices>(std::move(services));
  std::lock_guard lock(services_mutex());
  installed_services() = std::move(next);
}

std::shared_ptr<const StageHostServices> stage_host_services() {
  std::lock_guard lock(services_mutex());
  return installed_services();
}

}  // namespace quillory::stage_host
