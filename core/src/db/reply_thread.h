#pragma once
// Answers the writer's committed jobs on a thread of its own, so that the writer can begin its
// next commit meanwhile: each answer to a parked sender wakes that sender's worker thread, and
// for a commit of thirty answer saves those wake-ups cost the writer about as much as the
// commit's own work.
// Thread contract: `answer` from one thread at a time (the writer). Jobs are answered in the
// order given, whichever thread answers them. The destructor answers every job handed over,
// then joins.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "db/mod.h"

namespace zelto::db {

// Linux caps thread names at 15 characters.
inline constexpr const char* kReplyThreadName = "zelto-replies";

// The fewest jobs worth a hand-over. A lone job's answer costs the writer one wake-up, as the
// hand-over itself would, and the hop delays it; a batch of eight or more wakes several workers,
// and the one wake-up of the hand-over saves the writer more than it spends.
inline constexpr std::size_t kRepliesHandedOver = 8;

class ReplyThread {
 public:
  ReplyThread();
  ReplyThread(const ReplyThread&) = delete;
  ReplyThread& operator=(const ReplyThread&) = delete;
  ~ReplyThread();

  // Answers the jobs (each run, its outcome final), then destroys them: on this thread when they
  // are fewer than kRepliesHandedOver and nothing handed over before is still unanswered, else
  // on the reply thread (their boxes are left empty).
  void answer(std::span<WriterJobBox> jobs);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable handed_;
  std::vector<WriterJobBox> waiting_;
  // The reply thread is answering jobs it took from `waiting_`.
  bool answering_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zelto::db
