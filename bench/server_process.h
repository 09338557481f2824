#pragma once
// A server under measurement in a process of its own (this program started again with a mode
// argument), pinned to its cores; its CPU time and private memory read from /proc.
// Lifetime: the process is ended (stdin closed, then killed) when the handle goes.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zelto::bench {

// The cores as "first-last".
struct CoreRange {
  unsigned first = 0;
  unsigned count = 1;
  std::string text() const;
};

// Pins the calling thread (and the threads it starts later) to the cores.
void pin_to(CoreRange cores);

class ServerProcess {
 public:
  // Runs "{self} {args...}" from a soft open-file limit of 1,024 (the hard limit ours), as a
  // desktop session starts programs, and waits for its first line, "port N".
  explicit ServerProcess(const std::vector<std::string>& args);
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();

  std::uint16_t port() const { return port_; }
  // User and system CPU seconds so far.
  double cpu_seconds() const;
  // Waits (at most 10 s) until a quarter second passes with no CPU time used, as a server that
  // has finished its start-up work; answers the seconds waited.
  double settle() const;
  // Private dirty memory in MiB, shared libraries' mappings left out.
  double private_dirty_mib() const;
  // Its soft open-file limit now, as /proc shows it.
  std::string open_file_limit() const;
  // Sends one line to the child and returns the line it answers.
  std::string ask(const std::string& question) const;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::FILE* stdout_ = nullptr;
  std::uint16_t port_ = 0;
};

// The line a child prints once it listens.
void announce_port(std::uint16_t port);
// Answers each line the parent sends with `answer`'s line, until the parent closes our stdin.
void answer_parent(const std::function<std::string(const std::string&)>& answer);

}  // namespace zelto::bench
