#include "db/reply_thread.h"

#include <pthread.h>

#include <iterator>

#include "util/error.h"

namespace zelto::db {

ReplyThread::ReplyThread() {
  with_context("spawn reply thread", [&] { thread_ = std::thread([this] { loop(); }); });
  // Naming is cosmetic (debuggers, top); a failure to name changes nothing.
  pthread_setname_np(thread_.native_handle(), kReplyThreadName);
}

ReplyThread::~ReplyThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  handed_.notify_one();
  thread_.join();
}

void ReplyThread::answer(std::span<WriterJobBox> jobs) {
  {
    std::unique_lock lock(mutex_);
    const bool idle = waiting_.empty() && !answering_;
    // Answering here while earlier jobs wait on the reply thread would answer out of commit order.
    if (!idle || jobs.size() >= kRepliesHandedOver) {
      waiting_.insert(waiting_.end(), std::make_move_iterator(jobs.begin()),
                      std::make_move_iterator(jobs.end()));
      lock.unlock();
      // Busy, it takes these along without being woken.
      if (idle) handed_.notify_one();
      return;
    }
  }
  for (auto& job : jobs) job->answer();
}

void ReplyThread::loop() {
  std::vector<WriterJobBox> jobs;
  std::unique_lock lock(mutex_);
  while (true) {
    handed_.wait(lock, [&] { return !waiting_.empty() || stopping_; });
    if (waiting_.empty()) return;
    jobs.swap(waiting_);
    answering_ = true;
    lock.unlock();
    for (auto& job : jobs) job->answer();
    jobs.clear();
    lock.lock();
    answering_ = false;
  }
}

}  // namespace zelto::db
