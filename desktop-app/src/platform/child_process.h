#pragma once
// Child processes that the program feeds, reads and ends. A child is started in a process group
// of its own (the Linux form of a job object) and held by a pidfd taken before anyone could
// reap it, so every signal reaches the process that was started, or its group, never whatever
// process later received the same number. The child starts with the default SIGPIPE action and
// an empty signal mask, whatever this process has set for itself.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::platform {

// A pipe: what is written to `write_end` is read from `read_end`. Both ends close on exec.
struct PipeEnds {
  UniqueFd read_end;
  UniqueFd write_end;
};
SysResult<PipeEnds> make_pipe();

enum class ChildStream { null_device, inherit, pipe };

struct ChildSpec {
  std::string program;                  // absolute path, or a name looked up on PATH
  std::vector<std::string> arguments;   // argv[1...]
  // "NAME=value" entries; nullopt: this process's environment.
  std::optional<std::vector<std::string>> environment;
  std::optional<std::string> working_folder;  // nullopt: this process's current folder
  ChildStream input = ChildStream::null_device;
  ChildStream output = ChildStream::null_device;
  ChildStream error_output = ChildStream::null_device;
  // The child leads a new process group, which its own children join unless they leave it.
  bool own_process_group = true;
  // Added to the child's nice value right after the start (the Linux form of a below-normal
  // priority class); a child that cannot be lowered runs at the program's priority.
  int nice_increment = 0;
};

// The signals the program sends to its children.
enum class ChildSignal { terminate, kill, interrupt };

struct ChildEnd {
  int exit_code = 0;       // the exit status, or 128 + the signal that ended the child
  bool signalled = false;
};

// One started child. Safe to use from several threads (a runner waiting for the end while the
// exit clean-up signals it). Dropping a child that was not reaped ends its group with SIGKILL
// and reaps it: like a job closed by its owner, nothing the child started is left behind.
class ChildProcess {
 public:
  // Starts the child. Errors: ENOENT when the program is not found, or the system's refusal.
  static SysResult<ChildProcess> start(const ChildSpec& spec);

  // Starts a child held at a gate, to run the file open as `executable_fd` (spec.program is
  // only its argv[0]). The fork is made on the one process-wide spawner thread (started at the
  // first gated start and kept for the life of the process), because the child asks to be
  // killed when the thread that made it ends (PR_SET_PDEATHSIG): a child outlives neither
  // the program nor a crash of it. The child leads its own group (spec.own_process_group is
  // implied), checks that its parent is still this process, and then waits on the gate without
  // having run any of the file's code. The caller proves what it must, then calls open_gate()
  // or give_up(). Errors: the system's refusal (nothing is left running).
  static SysResult<ChildProcess> start_gated(const ChildSpec& spec, int executable_fd);
  // Lets a gated child run the held file (execveat with AT_EMPTY_PATH: the descriptor, never a
  // name, so no rename between the proof and the exec changes what runs). Answers once the
  // exec has happened, or with the exec's error (the child has then ended). EINVAL when the
  // child was not started gated or the gate was already opened.
  SysResult<void> open_gate();
  // Ends the child's whole group with SIGKILL and waits up to 5 seconds for the child to end,
  // reaping it. A gated child given up never runs the held file.
  void give_up();

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  std::uint32_t pid() const { return pid_; }
  // The descriptor that names the child; readable once the child has ended.
  int pidfd() const { return pidfd_.get(); }

  // The parent's ends of the pipes asked for (an empty fd when none, or when already taken).
  UniqueFd take_input();
  UniqueFd take_output();
  UniqueFd take_error_output();

  // Signals the child itself through its pidfd; ESRCH once it has ended.
  SysResult<void> signal(ChildSignal which);
  // Signals every process of the child's group through the child's pidfd; this still reaches
  // the group's remaining members after the child itself was reaped. ESRCH when none is left.
  // Without a group of its own, signals the child alone.
  SysResult<void> signal_group(ChildSignal which);
  // True while any process of the child's group still runs; ended processes that wait to be
  // reaped (by this program or by whoever inherited them) do not count.
  bool group_alive();
  // The processes of the child's group that still run (zombies do not count), read from /proc;
  // empty once the group's number no longer stands for this group. A member that called
  // setsid() or setpgid() has left the group and is not listed.
  SysResult<std::vector<std::uint32_t>> group_members();

  // True once the child has ended (it may still be unreaped); never waits.
  SysResult<bool> has_ended();
  // Waits up to `timeout` of real time for the child to end; true when it has.
  SysResult<bool> wait_for_end(std::chrono::milliseconds timeout);
  // Reaps the child once it has ended; nullopt while it still runs. Idempotent: later calls
  // give the same end.
  SysResult<std::optional<ChildEnd>> try_reap();
  // Waits for the child to end and reaps it.
  SysResult<ChildEnd> reap();
  // The end, once reaped.
  std::optional<ChildEnd> end() const;

 private:
  ChildProcess(std::uint32_t pid, UniqueFd pidfd, bool own_group);

  std::uint32_t pid_ = 0;
  UniqueFd pidfd_;
  bool own_group_ = false;
  UniqueFd input_;
  UniqueFd output_;
  UniqueFd error_output_;
  UniqueFd gate_;         // write end of the gate pipe while the child waits
  UniqueFd exec_report_;  // read end: end of file once the exec happened, else the exec's errno
  // Guards the reaping and the group signals that rely on the child being unreaped.
  mutable std::mutex mutex_;
  std::optional<ChildEnd> end_;
};

// Whether this process currently ignores SIGPIPE (for checks of the start-up setting).
bool broken_pipe_signal_ignored();

}  // namespace quillory::platform
