#pragma once
// The delayed sweep of what deleted chats left behind: it runs once, 45 seconds after the
// start, so that it never slows the window's opening.

#include <chrono>
#include <filesystem>
#include <functional>

namespace quillory::native {

inline constexpr std::chrono::seconds kLeftoverSweepDelay{45};

using LeftoverSweep = std::function<void(const std::filesystem::path& db_path, const std::filesystem::path& support)>;

// Starts "quillory-leftover-sweep": waits 45 seconds, then runs `sweep`. A thread that cannot
// start is written as "deleted_chat_leftovers_sweep_thread_failed:<detail>". Without a sweep
// no thread is started: "deleted_chat_leftovers_sweep_not_built".
void start_leftover_sweep(const std::filesystem::path& db_path, const std::filesystem::path& support_folder,
                          LeftoverSweep sweep);

}  // namespace quillory::native
