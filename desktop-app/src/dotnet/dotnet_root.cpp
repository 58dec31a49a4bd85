#include "dotnet/dotnet_root.h"

#include <cstdio>
#include <mutex>

namespace quillory::dotnet {

std::optional<std::filesystem::path> resolve_engine_dotnet_root(const std::filesystem::path&,
                                                                const std::optional<std::filesystem::path>&) {
  static std::once_flag said;
  std::call_once(said, [] { std::fputs("dotnet_root_not_built\n", stderr); });
  return std::nullopt;
}

}  // namespace quillory::dotnet
