/*
 * Drives a running centre server with simulated phones and turns what they see into the figures
 * that print_ratios sets against the goals. run_phones starts one coroutine per phone on the load
 * threads and returns when they have finished; a phase's counters live on its own stack meanwhile.
 * The phases share learners_: signing in fills the tokens, starting sessions fills the session and
 * question ids, and the answers and the classroom read both. So the order of calls matters: sign
 * in, start sessions, then write. full_store also needs empty_store to have run, since it reads
 * the learners that one set aside.
 */
#include "centre_phases.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "bench_support.h"
#include "db/mod.h"
#include "exam/view.h"

namespace zelto::bench {
namespace {

using namespace std::chrono_literals;

// Replies within this first half second count in the total and the errors but not in the rate, so
// connecting does not lower it.
constexpr auto kWarmUp = 500ms;
// The window a rate is taken over; the raw SQLite loop runs for the same time.
constexpr auto kSaturation = 3s;
// Heartbeat saturations of the empty and the full store, taken in turns.
constexpr int kSaturationTurns = 3;
constexpr std::size_t kSaturationPhones = 64;
// Each of these phones writes to a session of its own, so the check afterwards knows which phone's
// answer should stand in which row.
constexpr std::size_t kAnswerPhones = 64;
// Long enough that a route's p99 is not its single slowest call.
constexpr auto kClassroom = 30s;
// A classroom's tail moves by more than a tenth from run to run: its figures are medians.
constexpr int kClassroomRounds = 3;
// Five times classroom rates: a heartbeat every 20 s, the competitions every 15 s, and a
// question read, an answer and now and then a move every 40 s or so while writing.
constexpr double kSpeedUp = 5;
// A school at twice that, for a stall that reaches every route at once.
constexpr double kFastSpeedUp = 10;
// Their tokens come from the sign-in wave just before, so the wave must cover at least this many
// learners.
constexpr std::size_t kIdleLearners = 300;
// The goal's own minute: a shorter window counts each phone's first request, whose reads
// the server then keeps, several times over.
constexpr auto kIdleWindow = 60s;
// A goal's ratio is the measured figure over the goal, so less is better: a p99 of 7.5 ms prints
// 0.750.
constexpr double kP99GoalMs = 10;
constexpr double kSignInGoalMs = 1500;
constexpr double kMemoryGoalMib = 100;
constexpr double kIdleGoalPct = 2;
constexpr double kTimeUpGoalS = 10;
// Set against the heartbeat's largest delay rather than its p99, since one short stall can vanish
// in a percentile.
constexpr double kStallGoalMs = 30;

double seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

// The const auto& makes this a template, and the learner's type is deduced when it is passed where
// loop_calls expects a function pointer.
HttpCall trivial_get(const auto&, std::uint64_t) { return {"GET", "/", "", ""}; }

// The server's writer commits and the jobs they held so far.
std::pair<std::uint64_t, std::uint64_t> writer_counts(const ServerProcess& server) {
  unsigned long long commits = 0, jobs = 0;
  // The reply is one line such as "writer 120 960", for 120 commits that held 960 jobs. Anything
  // else throws, as figures made from zeros would look like a measurement.
  const auto answer = server.ask("writer");
  if (std::sscanf(answer.c_str(), "writer %llu %llu", &commits, &jobs) != 2)
    throw std::runtime_error("writer counts: " + answer);
  return {commits, jobs};
}

}  // namespace

// What the phones of one run add up, from several load threads at once. The counters are atomic
// and first_error is written under the mutex; the two times and expected are set before the phones
// start and only read after that.
struct Phases::Tally {
  SteadyClock::time_point count_from;
  SteadyClock::time_point until;
  // Good replies that arrived from count_from up to, but not including, until.
  std::atomic<std::uint64_t> counted{0};
  // Every recorded reply, with the warm-up and the failures, to go with CPU time that is measured
  // over the whole run.
  std::atomic<std::uint64_t> total{0};
  std::atomic<std::uint64_t> errors{0};
  std::atomic<std::int64_t> last_done_ns{0};
  // The sign-in wave: phones connected so far, of how many, and when the last one was.
  std::size_t expected = 0;
  std::atomic<std::size_t> ready{0};
  // Zero means that some phone is still connecting. Any other value is both the signal to send and
  // the moment the wave's time starts.
  std::atomic<std::int64_t> all_ready_ns{0};
  std::mutex mutex;
  std::string first_error;

  void record(const HttpResult& reply) {
    const bool good = reply.status == 200;
    // The lock is taken for failures alone, so threads recording good replies do not wait for each
    // other here.
    if (!good) {
      std::lock_guard lock(mutex);
      if (first_error.empty()) first_error = std::to_string(reply.status) + " " + reply.body;
    }
    record(good);
  }
  void record(bool good) {
    const auto now = SteadyClock::now();
    ++total;
    if (!good) ++errors;
    // Judged by when the reply arrived: a call sent just before until and answered after it is in
    // the total but not in the rate.
    if (good && now >= count_from && now < until) ++counted;
    const std::int64_t ns = now.time_since_epoch().count();
    std::int64_t seen = last_done_ns.load();
    // Keeps the latest time without a lock. A failed exchange reloads seen, so if 120 and 130 race
    // and 130 lands first, the thread with 120 sees 130 and stops.
    while (ns > seen && !last_done_ns.compare_exchange_weak(seen, ns)) {
    }
  }
  // Divides by the planned window, not by the time the run took: 45,000 counted replies over 3 s
  // are 15,000 a second. It has no meaning for a wave, whose until is the end of time.
  double rate() const { return static_cast<double>(counted) / seconds(until - count_from); }
};

// One classroom run, shared by its phones. The port, times, pace and submits are set before the
// phones start; calls, errors and first_error are indexed by route in the order of kRoutes and
// change under the mutex while phones run.
struct Phases::Classroom {
  struct Call {
    // Kept beside the latency so that calls can be picked afterwards by the moment they were sent,
    // for example during an arrival.
    SteadyClock::time_point sent;
    double ms;
  };
  std::uint16_t port = 0;
  SteadyClock::time_point start;
  SteadyClock::time_point until;
  double speed_up = kSpeedUp;
  bool submits = true;
  std::mutex mutex;
  std::vector<std::vector<Call>> calls{6};
  // Six zeros spelled out, because braces around 6 would give a vector of integers one element of
  // value 6. In calls and first_error a 6 does not convert to an element, so there the braces give
  // the size.
  std::vector<std::uint64_t> errors = std::vector<std::uint64_t>(6, 0);
  std::vector<std::string> first_error{6};
};

namespace {

// A route's place here is its number throughout: in kPeriods, kRouteConnection, the due times and
// the switch of classroom_one. A change of order has to be made in all of them; print_ratios finds
// the heartbeat by its name.
const char* const kRoutes[] = {"heartbeat", "competitions", "question", "answer", "goto", "submit"};
// Seconds between two calls of each route by one learner at classroom rates (submit: once).
constexpr double kPeriods[] = {20, 15, 40, 40, 80, 0};
// A phone browser's keep-alive connections to the centre: polls, question pages and the writes
// each go on their own, so a class holds three times as many connections as phones.
constexpr std::size_t kClassroomConnections = 3;
// Indexes the connections array of classroom_one: heartbeats and competitions go on 0, question
// pages on 1, and answer, goto and submit on 2.
constexpr std::size_t kRouteConnection[] = {0, 0, 1, 2, 2, 2};

}  // namespace

// The size is read from seats_ because the parameter has been moved from by then. Members are
// initialised in the order of their declaration, so seats_ has to be declared before learners_.
// Learner i signs in with seat i.
Phases::Phases(std::vector<SeatLogin> seats, unsigned load_threads)
    : seats_(std::move(seats)), load_threads_(load_threads), learners_(seats_.size()) {}

// Runs script once for each index from first up to first + count, each on a phone of its own, and
// returns the CPU seconds the load threads used. The index also picks the address, the seat and
// the learner, so the same index is the same person in every phase.
template <class Script>
double Phases::run_phones(std::uint16_t port, std::size_t first, std::size_t count, Script script) {
  // Declared before the phones and so destroyed after them: they hold executors that belong to
  // these threads.
  LoadThreads threads(load_threads_);
  // The coroutines keep references to their phones. With pointers in the vector, its growth moves
  // the pointers and leaves the phones where they are.
  std::vector<std::unique_ptr<Phone>> phones;
  for (std::size_t i = first; i < first + count; ++i) {
    auto executor = threads.executor();
    phones.push_back(std::make_unique<Phone>(executor, phone_address(i), port));
    asio::co_spawn(executor, script(*phones.back(), i), [](std::exception_ptr failure) {
      // An exception ends that one script and is reported on stderr; it does not reach the Tally,
      // whose errors are replies other than 200.
      if (!failure) return;
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "phone failed: %s\n", e.what());
      }
    });
  }
  return threads.run();
}

// Sends the next call when the reply to the last has come, so the number of phones is the number
// of calls in flight. With 64 phones and 2 ms a call, the rate cannot pass 32,000 a second.
asio::awaitable<void> Phases::loop_calls(Phone& phone, const Learner& learner, Tally& tally,
                                         HttpCall (*call)(const Learner&, std::uint64_t)) {
  for (std::uint64_t n = 0; SteadyClock::now() < tally.until; ++n) {
    const HttpCall request = call(learner, n);
    const HttpResult reply = co_await phone.call(request);
    tally.record(reply);
  }
}

namespace {

void print_first_error(const std::string& error) {
  if (!error.empty()) std::printf("  first error: %s\n", error.substr(0, 300).c_str());
}

}  // namespace

// Phone i speaks as learners[i], so the vector must hold at least as many learners as connections,
// with tokens from this same server.
double Phases::saturate(const ServerProcess& server, const std::vector<Learner>& learners,
                        std::size_t connections, const char* what,
                        HttpCall (*call)(const Learner&, std::uint64_t)) {
  Tally tally;
  tally.count_from = SteadyClock::now() + kWarmUp;
  tally.until = tally.count_from + kSaturation;
  const double cpu_before = server.cpu_seconds();
  const double load_cpu = run_phones(
      server.port(), 0, connections,
      [&](Phone& phone, std::size_t i) { return loop_calls(phone, learners[i], tally, call); });
  // The CPU readings enclose the warm-up too, so the wall time includes it: 28 CPU seconds over
  // 3.5 s are 8.0 cores.
  const double wall = seconds(kWarmUp + kSaturation);
  const double rate = tally.rate();
  std::printf(
      "%s: %.0f req/s on %zu connections, %llu errors; server used %.1f cores, load "
      "generator %.1f\n",
      what, rate, connections, static_cast<unsigned long long>(tally.errors.load()),
      (server.cpu_seconds() - cpu_before) / wall, load_cpu / wall);
  print_first_error(tally.first_error);
  return rate;
}

// Needs no sign-in: trivial_get ignores the learner, and learners_[i] is there to fit the
// signature of loop_calls.
void Phases::trivial(const ServerProcess& server, Results& results) {
  Tally tally;
  tally.count_from = SteadyClock::now() + kWarmUp;
  tally.until = tally.count_from + kSaturation;
  const double load_cpu =
      run_phones(server.port(), 0, kSaturationPhones, [&](Phone& phone, std::size_t i) {
        return loop_calls(phone, learners_[i], tally, trivial_get);
      });
  results.trivial_rps = tally.rate();
  // What the generator could send with every load thread busy, at the CPU cost it just showed.
  results.generator_ceiling_rps = static_cast<double>(tally.total) / load_cpu * load_threads_;
  std::printf("trivial beast GET: %.0f req/s on %zu connections, %llu errors\n",
              results.trivial_rps, kSaturationPhones,
              static_cast<unsigned long long>(tally.errors.load()));
  // The total and load_cpu both cover the warm-up, so they belong together: 160,000 requests for 4
  // CPU seconds cost 25 us each, and 8 threads could send 320,000 a second.
  std::printf("load generator ceiling: %.0f req/s (%u threads, %.2f us of CPU per request)\n",
              results.generator_ceiling_rps, load_threads_,
              load_cpu / static_cast<double>(tally.total) * 1e6);
}

// Connects, waits until the whole wave is connected, then signs in. Each phone writes the token of
// its own learner, so learners_ needs no lock.
asio::awaitable<void> Phases::sign_in_one(Phone& phone, std::size_t i, Tally& tally) {
  // Connected beforehand, as a phone that has loaded the page is.
  HttpCall health{"GET", "/api/health", "", ""};
  // The reply is dropped and not recorded; this call is here to open the connection.
  co_await phone.call(health);
  // All send at once when the last is connected: the load's connecting is not the server's time.
  if (++tally.ready == tally.expected) {
    // The increment is atomic, so exactly one phone sees the full count: of 300, the one whose
    // increment gives 300.
    tally.all_ready_ns = SteadyClock::now().time_since_epoch().count();
  }
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer wait(executor);
  // Waits on a timer instead of blocking, because other phones of the wave may need this same
  // thread to connect. A phone notices the signal about a millisecond late, which is little beside
  // a wave's length.
  while (tally.all_ready_ns.load() == 0) {
    wait.expires_after(1ms);
    co_await wait.async_wait(asio::use_awaitable);
  }
  const nlohmann::json body = {{"username", seats_[i].username}, {"pin", seats_[i].pin}};
  HttpCall request{"POST", "/api/sign-in", body.dump(), ""};
  const HttpResult reply = co_await phone.call(request);
  const bool good = reply.status == 200;
  // Written on success alone, so a learner whose sign-in fails keeps the token from before. A
  // reply without a token gives an empty one.
  if (good) learners_[i].token = nlohmann::json::parse(reply.body).value("token", "");
  tally.record(reply);
}

Phases::Wave Phases::sign_in(const ServerProcess& server, std::size_t first, std::size_t count) {
  Tally tally;
  tally.count_from = SteadyClock::now();
  tally.expected = count;
  // No deadline: a wave ends when its last phone has its reply.
  tally.until = SteadyClock::time_point::max();
  run_phones(server.port(), first, count,
             [&](Phone& phone, std::size_t i) { return sign_in_one(phone, i, tally); });
  // Turns the tick counts back into time points; they were taken with count() from the same clock.
  const auto at = [](std::int64_t ns) {
    return SteadyClock::time_point(SteadyClock::duration(ns));
  };
  Wave wave;
  // From the last phone's connection to the last reply. Failed sign-ins move that end too, so the
  // errors belong beside the time.
  wave.took = {at(tally.all_ready_ns), at(tally.last_done_ns)};
  wave.errors = tally.errors;
  wave.first_error = tally.first_error;
  return wave;
}

namespace {

// A sign-in whose time is not measured says only what went wrong.
void print_errors(const char* what, std::uint64_t errors, const std::string& first_error) {
  if (errors) std::printf("%s errors: %llu\n", what, static_cast<unsigned long long>(errors));
  print_first_error(first_error);
}

}  // namespace

// Needs the learner's token, so the sign-in comes first. What it stores replaces the learner's
// earlier session, and the later phases write to the new one.
asio::awaitable<void> Phases::start_one(Phone& phone, std::size_t i, Tally& tally) {
  HttpCall request{"POST", "/api/sessions", kStartBody, learners_[i].token};
  const HttpResult reply = co_await phone.call(request);
  const bool good = reply.status == 200;
  if (good) {
    const auto view = nlohmann::json::parse(reply.body);
    learners_[i].session = view.at("id").get<std::string>();
    // A learner starts several sessions in a run; without this the old questions would stay in
    // front of the new ones.
    learners_[i].questions.clear();
    // at() throws when a field is missing, which ends this phone with a message instead of leaving
    // a half-filled learner unnoticed.
    for (const auto& q : view.at("questions")) learners_[i].questions.push_back(q.at("id"));
  }
  tally.record(reply);
}

void Phases::start_sessions(const ServerProcess& server, std::size_t count) {
  Tally tally;
  tally.until = SteadyClock::time_point::max();
  run_phones(server.port(), 0, count,
             [&](Phone& phone, std::size_t i) { return start_one(phone, i, tally); });
  if (tally.errors)
    std::printf("session start errors: %llu\n", (unsigned long long)tally.errors.load());
  print_first_error(tally.first_error);
}

namespace {

HttpCall heartbeat(const auto& learner, std::uint64_t) {
  return {"POST", "/api/heartbeat", "", learner.token};
}

}  // namespace

void Phases::empty_store(const ServerProcess& server) {
  const auto wave = sign_in(server, 0, kSaturationPhones);
  print_errors("sign-in", wave.errors, wave.first_error);
  // Heartbeats of learners who are writing, as over the full store.
  start_sessions(server, kSaturationPhones);
  // A copy, because the sign-ins at the full store's server will overwrite the tokens and sessions
  // in learners_, and these belong to the empty store's server.
  empty_learners_.assign(learners_.begin(), learners_.begin() + kSaturationPhones);
}

// Goes round the session's questions, saving answers as fast as replies come, and notes what the
// server acknowledged. Each phone writes its own learner and its own row of acknowledged_, so no
// lock is needed.
asio::awaitable<void> Phases::answer_loop(Phone& phone, std::size_t i, Tally& tally) {
  Learner& learner = learners_[i];
  const std::string target = "/api/sessions/" + learner.session + "/answer";
  std::vector<int>& acknowledged = acknowledged_[i];
  for (std::uint64_t n = 0; SteadyClock::now() < tally.until; ++n) {
    const std::size_t q = n % learner.questions.size();
    // The option moves on by one with each pass, so a lost later save shows up as an older value.
    // With 180 questions, phone 1 sends option 1 in calls 0 to 179 and option 2 in calls 180 to
    // 359.
    const int option = static_cast<int>((n / learner.questions.size() + i) % 4);
    // The sequence number lives in the learner, not in this loop: the turns of answers reuse one
    // session, and the number has to go on rising over them.
    const nlohmann::json body = {
        {"questionId", learner.questions[q]}, {"option", option}, {"seq", ++learner.seq}};
    HttpCall request{"POST", target, body.dump(), learner.token};
    const HttpResult reply = co_await phone.call(request);
    const bool good = reply.status == 200;
    // A call that fails leaves the last acknowledged option in place, and that is what the check
    // looks for.
    if (good) acknowledged[q] = option;
    tally.record(reply);
  }
}

void Phases::answers(const ServerProcess& server, const std::filesystem::path& store,
                     Results& results) {
  // Cleared for each turn, and sized before the phones start so that nothing is reallocated while
  // threads write. -1 marks a question with no acknowledged answer, which the check passes over.
  acknowledged_.assign(kAnswerPhones, {});
  for (std::size_t i = 0; i < kAnswerPhones; ++i)
    acknowledged_[i].assign(learners_[i].questions.size(), -1);
  Tally tally;
  tally.count_from = SteadyClock::now() + kWarmUp;
  tally.until = tally.count_from + kSaturation;
  const double cpu_before = server.cpu_seconds();
  const auto writer_before = writer_counts(server);
  run_phones(server.port(), 0, kAnswerPhones,
             [&](Phone& phone, std::size_t i) { return answer_loop(phone, i, tally); });
  const auto writer_after = writer_counts(server);
  // The server counts from its own start, so the difference is this run's share: 960 jobs in 120
  // commits are 8.0 a commit. The 1 avoids a division by zero when nothing was committed.
  results.writer_jobs_per_commit =
      static_cast<double>(writer_after.second - writer_before.second) /
      static_cast<double>(std::max<std::uint64_t>(1, writer_after.first - writer_before.first));
  results.answer_rps = tally.rate();
  const double cores = (server.cpu_seconds() - cpu_before) / seconds(kWarmUp + kSaturation);

  // Every acknowledged answer must be in the store, as its last acknowledged value.
  sqlite3* db = nullptr;
  // A connection from this process sees what the server has committed and nothing it still holds
  // in memory, so an answer acknowledged too early would count as missing.
  sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT answersJson FROM Session WHERE id = ?1", -1, &stmt, nullptr);
  // This round's own; the run's missing answers add up over its rounds.
  std::uint64_t checked = 0, missing = 0;
  for (std::size_t i = 0; i < kAnswerPhones; ++i) {
    sqlite3_bind_text(stmt, 1, learners_[i].session.c_str(), -1, SQLITE_TRANSIENT);
    exam::AnswerMap stored;
    // A session with no row leaves stored empty, and its acknowledged answers then count as
    // missing.
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      stored = exam::parse_answers(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    // A statement that has been stepped must be reset before the next session id can be bound to
    // it.
    sqlite3_reset(stmt);
    for (std::size_t q = 0; q < acknowledged_[i].size(); ++q) {
      if (acknowledged_[i][q] < 0) continue;
      ++checked;
      const auto found = stored.find(learners_[i].questions[q]);
      if (found == stored.end() || found->second != acknowledged_[i][q]) ++missing;
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // Added up over the turns, while the rate and the batch size are overwritten by each.
  results.answers_missing += missing;
  std::printf(
      "answer saves: %.0f req/s on %zu connections (one per session), %llu errors, "
      "server used %.1f cores, %.1f writer jobs a commit; %llu distinct acknowledged "
      "answers checked, %llu missing\n",
      results.answer_rps, kAnswerPhones, static_cast<unsigned long long>(tally.errors.load()),
      cores, results.writer_jobs_per_commit, static_cast<unsigned long long>(checked),
      static_cast<unsigned long long>(missing));
  print_first_error(tally.first_error);
}

// One learner's exam: keeps a due time per route, sleeps until the earliest, sends that call and
// waits for its reply. A phone thus has one call under way at a time, although it holds three
// connections.
asio::awaitable<void> Phases::classroom_one(Phone& phone, std::size_t i, Classroom& room) {
  // Seeded by the phone's index, so each round and each run follow the same schedule and can be
  // compared.
  std::mt19937 random(static_cast<unsigned>(i));
  // Only read here. When a class arrives meanwhile, its sign-in writes the entries after this
  // run's learners, so the two do not touch the same element.
  const Learner& learner = learners_[i];
  // Three in twenty submit, at times spread over the window: 150 submits, enough for a p99.
  const bool submits = room.submits && i % 20 < 3;
  const auto span = room.until - room.start;
  // The furthest time stands for never; the submit keeps it for learners who do not submit.
  std::vector<SteadyClock::time_point> next(6, SteadyClock::time_point::max());
  std::uniform_real_distribution<double> unit(0, 1);
  // First calls fall at random within one period, so the phones do not all call at the start: at
  // five times the rate a heartbeat's period is 4 s, and its first comes 0 to 4 s in.
  for (std::size_t r = 0; r < 5; ++r) {
    const double period = kPeriods[r] / room.speed_up;
    next[r] = room.start + std::chrono::duration_cast<SteadyClock::duration>(
                               std::chrono::duration<double>(unit(random) * period));
  }
  if (submits) {
    // Between 30 and 90 percent of the window, so from 9 to 27 s of a 30 s run: after some
    // writing, and with time left for the reply.
    next[5] = room.start +
              std::chrono::duration_cast<SteadyClock::duration>(span * (0.3 + 0.6 * unit(random)));
  }
  auto executor = co_await asio::this_coro::executor;
  Phone pages(executor, phone_address(i), room.port);
  Phone writes(executor, phone_address(i), room.port);
  Phone* const connections[kClassroomConnections] = {&phone, &pages, &writes};
  asio::steady_timer timer(executor);
  std::size_t answered = 0;
  bool writing = true;
  while (true) {
    const auto r =
        static_cast<std::size_t>(std::min_element(next.begin(), next.end()) - next.begin());
    // The earliest due time is past the end, so the others are too.
    if (next[r] >= room.until) break;
    // A due time that has already passed fires at once, so calls held up by a slow reply follow it
    // directly.
    timer.expires_at(next[r]);
    co_await timer.async_wait(asio::use_awaitable);
    // The same question serves the page read and the answer, and answered moves on after each
    // answer: a learner reads the question that is answered next.
    const std::string& question = learner.questions[answered % learner.questions.size()];
    const std::string session = "/api/sessions/" + learner.session;
    HttpCall request;
    request.token = learner.token;
    switch (r) {
      case 0:
        request = {"POST", "/api/heartbeat", "", learner.token};
        break;
      case 1:
        request = {"GET", "/api/competitions", "", learner.token};
        break;
      case 2:
        request = {"GET", session + "/q/" + question, "", learner.token};
        break;
      case 3:
        request = {"POST", session + "/answer",
                   nlohmann::json{{"questionId", question}, {"option", answered % 4}}.dump(),
                   learner.token};
        ++answered;
        break;
      case 4:
        request = {"POST", session + "/goto",
                   nlohmann::json{{"index", answered % learner.questions.size()}}.dump(),
                   learner.token};
        break;
      default:
        request = {"POST", session + "/submit", "", learner.token};
        writing = false;
        break;
    }
    const auto sent = SteadyClock::now();
    const HttpResult reply = co_await connections[kRouteConnection[r]]->call(request);
    {
      // Held just to file the result, after the reply is in, so waiting for it is not part of this
      // call's latency.
      std::lock_guard lock(room.mutex);
      room.calls[r].push_back({sent, reply.ms});
      if (reply.status != 200 && room.errors[r]++ == 0)
        room.first_error[r] = std::to_string(reply.status) + " " + reply.body.substr(0, 200);
    }
    // The exam is over, so the question, answer, goto and submit calls stop, while heartbeats and
    // competitions go on to the end.
    if (r == 5) {
      next[2] = next[3] = next[4] = next[5] = SteadyClock::time_point::max();
    } else if (writing || r < 2) {
      // Half to one and a half periods after the last due time, so the phones do not fall into
      // step: a 4 s period gives gaps of 2 to 6 s and keeps 4 s as the mean.
      next[r] += std::chrono::duration_cast<SteadyClock::duration>(
          std::chrono::duration<double>(kPeriods[r] / room.speed_up * (0.5 + unit(random))));
    }
  }
}

// Runs the plan's learners for its length and returns one line per route in the order of kRoutes.
// Their sessions must have been started. If meanwhile is given, it runs on a thread beside the
// phones, and the window it returns decides which calls the latencies cover.
std::vector<RouteLatency> Phases::classroom(const ServerProcess& server, const ClassroomPlan& plan,
                                            const Meanwhile& meanwhile) {
  Classroom room;
  room.port = server.port();
  room.speed_up = plan.speed_up;
  room.submits = plan.submits;
  // Every phone connected before the first call: 3 connections each take a while for a school.
  room.start = SteadyClock::now() + 200ms + plan.learners * 100us;
  // For 5,000 learners the start lies 200 ms + 500 ms ahead, so a 30 s run ends 30.7 s from here.
  room.until = room.start + plan.length;
  Window measured{room.start, room.until};
  std::thread beside;
  if (meanwhile) beside = std::thread([&] { measured = meanwhile(room.start); });
  const double cpu_before = server.cpu_seconds();
  run_phones(server.port(), 0, plan.learners,
             [&](Phone& phone, std::size_t i) { return classroom_one(phone, i, room); });
  const double cores = (server.cpu_seconds() - cpu_before) / seconds(plan.length);
  // The other thread writes measured, so it must have ended before the calls are picked by that
  // window.
  if (beside.joinable()) beside.join();
  std::uint64_t calls = 0;
  std::printf(
      "classroom: %zu learners, %zu connections each, at %.0fx classroom rates for %.0f s "
      "(load average %s)%s:\n",
      plan.learners, kClassroomConnections, plan.speed_up, seconds(plan.length),
      load_average().c_str(), meanwhile ? ", calls sent during the arrival" : "");
  std::vector<RouteLatency> lines;
  for (std::size_t r = 0; r < 6; ++r) {
    std::vector<double> ms;
    // When the slowest was sent: one stall reaching every route shows as one moment.
    Classroom::Call slowest{room.start, 0};
    for (const auto& call : room.calls[r]) {
      // Picked by the time of sending, so a call sent within the window and answered after it
      // still counts.
      if (call.sent < measured.from || call.sent >= measured.until) continue;
      ms.push_back(call.ms);
      if (call.ms > slowest.ms) slowest = call;
    }
    RouteLatency line;
    line.route = kRoutes[r];
    line.calls = ms.size();
    // The whole run's errors, also when the latencies cover just a part of it.
    line.errors = room.errors[r];
    line.p50_ms = percentile(ms, 50);
    line.p99_ms = percentile(ms, 99);
    line.max_ms = ms.empty() ? 0 : ms.back();  // sorted by percentile()
    calls += room.calls[r].size();
    std::printf(
        "  %-12s %6llu calls, %llu errors, p50 %.2f ms, p99 %.2f ms, max %.1f ms sent at "
        "+%.3f s\n",
        kRoutes[r], static_cast<unsigned long long>(line.calls),
        static_cast<unsigned long long>(line.errors), line.p50_ms, line.p99_ms, line.max_ms,
        seconds(slowest.sent - room.start));
    if (line.errors) std::printf("    first error: %s\n", room.first_error[r].c_str());
    lines.push_back(line);
  }
  // The start on the monotonic clock, to find a moment of the run in a trace (perf -k 1).
  std::printf("  %.0f req/s in all, server used %.2f cores; started at %.3f s monotonic\n",
              calls / seconds(plan.length), cores, seconds(room.start.time_since_epoch()));
  return lines;
}

namespace {

// Per route, the median of the rounds' figures, and the calls and errors of all of them.
std::vector<RouteLatency> median_lines(const std::vector<std::vector<RouteLatency>>& rounds) {
  // Takes the route names from the first round; the rounds list their routes in the same order, so
  // the index matches them up.
  std::vector<RouteLatency> lines = rounds.front();
  for (std::size_t r = 0; r < lines.size(); ++r) {
    std::vector<double> p50, p99, max;
    // The copy came with the first round's counts, which the loop below adds again.
    lines[r].calls = lines[r].errors = 0;
    for (const auto& round : rounds) {
      p50.push_back(round[r].p50_ms);
      p99.push_back(round[r].p99_ms);
      max.push_back(round[r].max_ms);
      lines[r].calls += round[r].calls;
      lines[r].errors += round[r].errors;
    }
    // With three rounds this is the middle one, so a stall in a single round drops out: largest
    // delays of 5, 80 and 7 ms give 7.
    lines[r].p50_ms = median(p50);
    lines[r].p99_ms = median(p99);
    lines[r].max_ms = median(max);
  }
  return lines;
}

}  // namespace

// The caller starts the sessions for the first round; later rounds get new ones here. What before
// does comes ahead of the measured part of each round.
std::vector<RouteLatency> Phases::classroom_rounds(const ServerProcess& server,
                                                   const ClassroomPlan& plan,
                                                   const std::function<void()>& before) {
  std::vector<std::vector<RouteLatency>> rounds;
  for (int round = 0; round < kClassroomRounds; ++round) {
    // Exams in progress again: some were submitted in the round before.
    if (round > 0) start_sessions(server, plan.learners);
    if (before) before();
    rounds.push_back(classroom(server, plan));
  }
  return median_lines(rounds);
}

namespace {

// At real rates: a heartbeat every 20 s and the competitions every 15 s, phases spread at random.
asio::awaitable<void> idle_phone(Phone& phone, std::string token, std::size_t i,
                                 SteadyClock::time_point start, SteadyClock::time_point until) {
  std::mt19937 random(static_cast<unsigned>(i) + 7);
  std::uniform_real_distribution<double> unit(0, 1);
  SteadyClock::time_point next[2];
  for (int r = 0; r < 2; ++r) {
    next[r] = start + std::chrono::duration_cast<SteadyClock::duration>(
                          std::chrono::duration<double>(unit(random) * kPeriods[r]));
  }
  // Connected before the window opens, as a phone that has just signed in is: the window
  // counts the classroom's requests, not 300 reconnections.
  HttpCall health{"GET", "/api/health", "", ""};
  co_await phone.call(health);
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  while (true) {
    const int r = next[0] <= next[1] ? 0 : 1;
    if (next[r] >= until) break;
    timer.expires_at(next[r]);
    co_await timer.async_wait(asio::use_awaitable);
    HttpCall request = r == 0 ? HttpCall{"POST", "/api/heartbeat", "", token}
                              : HttpCall{"GET", "/api/competitions", "", token};
    co_await phone.call(request);
    // Fixed periods with no random part: 300 phones make 15 heartbeats and 20 competition reads a
    // second.
    next[r] += std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(kPeriods[r]));
  }
}

}  // namespace

void Phases::idle(const ServerProcess& server, Results& results) {
  const auto start = SteadyClock::now();
  const auto measured_from = start + std::chrono::seconds(1);
  const auto until = measured_from + kIdleWindow;
  double cpu_before = 0;
  // run_phones blocks this thread, so another takes the first CPU reading a second in, once the
  // phones have had time to connect. The join below makes cpu_before readable here.
  std::thread meter([&] {
    std::this_thread::sleep_until(measured_from);
    cpu_before = server.cpu_seconds();
  });
  run_phones(server.port(), 0, kIdleLearners, [&](Phone& phone, std::size_t i) {
    return idle_phone(phone, learners_[i].token, i, start, until);
  });
  meter.join();
  // In percent of one core: 0.6 CPU seconds over 60 s are 1 %.
  results.idle_cpu_pct =
      (server.cpu_seconds() - cpu_before) / seconds(SteadyClock::now() - measured_from) * 100;
  std::printf(
      "idle classroom: %zu phones at real rates, server CPU %.2f %% of one core over a "
      "%.0f s window\n",
      kIdleLearners, results.idle_cpu_pct, seconds(kIdleWindow));
}

// Each step builds on the one before: the waves give the first learners their tokens, idle uses
// those, then the rest of the class signs in and everyone starts a session for the heartbeats, the
// answers and the classroom. Moving a step changes what the next one finds.
void Phases::full_store(const ServerProcess& server, const ServerProcess& empty,
                        const std::filesystem::path& store, const std::filesystem::path& raw_store,
                        const std::function<double()>& hash_loop, Results& results) {
  const double before = server.private_dirty_mib();
  // The same learners each turn: one signing in again from its own address takes its seat back.
  std::vector<double> loop_ms, wave_ms;
  for (int turn = 0; turn < kSaturationTurns; ++turn) {
    loop_ms.push_back(hash_loop());
    const auto wave = sign_in(server, 0, kSignInWave);
    wave_ms.push_back(ms_between(wave.took.from, wave.took.until));
    results.signin_errors += wave.errors;
    std::printf(
        "sign-in wave: %zu learners at once signed in within %.0f ms, %llu errors (load average "
        "%s)\n",
        kSignInWave, wave_ms.back(), static_cast<unsigned long long>(wave.errors),
        load_average().c_str());
    print_first_error(wave.first_error);
  }
  results.hash_loop_ms = median(loop_ms);
  results.signin_wave_ms = median(wave_ms);
  // The wave's learners on their home pages, before anyone writes an exam.
  idle(server, results);
  const auto rest = sign_in(server, kSignInWave, kClassLearners - kSignInWave);
  print_errors("sign-in", rest.errors, rest.first_error);
  start_sessions(server, kClassLearners);
  // Read once the class has signed in and started its sessions, before the saturations add load of
  // their own.
  results.private_mib = server.private_dirty_mib();
  std::printf(
      "private dirty memory: %.1f MiB at start, %.1f MiB with %zu learners signed in and "
      "writing\n",
      before, results.private_mib, kClassLearners);
  // In turns, so that both see the machine as it is at the time.
  std::vector<double> empty_rates, full_rates;
  for (int turn = 0; turn < kSaturationTurns; ++turn) {
    // This server gets the learners set aside by empty_store, as learners_ now holds the full
    // store's tokens.
    empty_rates.push_back(
        saturate(empty, empty_learners_, kSaturationPhones, "heartbeat, empty store", heartbeat));
    full_rates.push_back(
        saturate(server, learners_, kSaturationPhones, "heartbeat, full store", heartbeat));
  }
  results.heartbeat_empty_rps = median(empty_rates);
  results.heartbeat_full_rps = median(full_rates);
  // The disk's real limit in turns with the answers, each at the batch the writer used in the
  // answers just before it and with the server quiet: this disk's sync time drifts by half
  // within a run, and the answers follow it.
  std::vector<double> answer_rates, batches, raw_rates;
  for (int turn = 0; turn < kSaturationTurns; ++turn) {
    answers(server, store, results);
    // answers overwrites its two results each turn, so they are collected here, and the medians
    // are put back after the loop.
    answer_rates.push_back(results.answer_rps);
    batches.push_back(results.writer_jobs_per_commit);
    // Waits until the server is quiet, so the raw loop does not share the disk with work left over
    // from the answers.
    server.settle();
    raw_rates.push_back(raw_update_rate(
        raw_store, true, static_cast<std::size_t>(std::lround(results.writer_jobs_per_commit))));
  }
  results.answer_rps = median(answer_rates);
  // The run uses this median again at its end, as the batch of the raw loop whose log is never
  // recycled.
  results.writer_jobs_per_commit = median(batches);
  results.raw_batched_full_per_s = median(raw_rates);
  results.classroom = classroom_rounds(server, {kClassLearners, kSpeedUp, kClassroom});
}

void Phases::school(const ServerProcess& server, Results& results) {
  const auto wave = sign_in(server, kClassLearners, kSchoolLearners - kClassLearners);
  print_errors("sign-in", wave.errors, wave.first_error);
  // The class gets new sessions along with the others, because some of its own were submitted in
  // the classroom rounds.
  start_sessions(server, kSchoolLearners);
  results.school = classroom_rounds(server, {kSchoolLearners, kSpeedUp, kClassroom});
}

void Phases::school_after_wave(const ServerProcess& server, Results& results) {
  const auto wave_first = [&] {
    const auto wave = sign_in(server, 0, kSchoolLearners);
    std::printf("sign-in wave: %zu learners at once signed in within %.0f ms, %llu errors\n",
                kSchoolLearners, ms_between(wave.took.from, wave.took.until),
                static_cast<unsigned long long>(wave.errors));
    print_first_error(wave.first_error);
    // After the wave, so that the sessions are started with the tokens it has just given out.
    start_sessions(server, kSchoolLearners);
  };
  results.school_x10 =
      classroom_rounds(server, {kSchoolLearners, kFastSpeedUp, kClassroom}, wave_first);
}

// One connection repeats the writer's update for the length of a saturation and returns the
// updates per second, as a limit for the answer saves. The store must hold finished sessions
// done-000000 to done-000063 and have no server on it.
double raw_update_rate(const std::filesystem::path& store, bool full, std::size_t batch,
                       bool recycle_log) {
  auto conn = db::Connection::open(store.string());
  db::configure_connection(conn, false);
  conn.exec(full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
  sqlite3* db = conn.handle();
  // Zero turns automatic checkpoints off, so the log never starts over and each commit lengthens
  // the file.
  if (!recycle_log) sqlite3_wal_autocheckpoint(db, 0);
  // The writer's own statement on rows like its own: 64 sessions in progress (no result yet),
  // their answers as the store holds them.
  sqlite3_exec(db,
               "UPDATE Session SET status = 'in_progress', resultJson = NULL, submittedAt = NULL "
               "WHERE id < 'done-000064'",
               nullptr, nullptr, nullptr);
  std::string answers;
  sqlite3_stmt* read = nullptr;
  sqlite3_prepare_v2(db, "SELECT answersJson FROM Session WHERE id = 'done-000000'", -1, &read,
                     nullptr);
  if (sqlite3_step(read) == SQLITE_ROW)
    answers = reinterpret_cast<const char*>(sqlite3_column_text(read, 0));
  sqlite3_finalize(read);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "UPDATE Session SET answersJson = ?2, typedJson = ?3, current = ?4, "
                     "timeUsedSec = ?5 WHERE id = ?1 AND status = 'in_progress'",
                     -1, &stmt, nullptr);
  // A batch of 0, from a rounded average, would leave the inner loop with nothing to do.
  batch = std::max<std::size_t>(1, batch);
  const auto start = SteadyClock::now();
  const auto until = start + kSaturation;
  std::uint64_t done = 0;
  char id[32];
  while (SteadyClock::now() < until) {
    // With a batch of 1 each update commits by itself, so no transaction is opened.
    if (batch > 1) sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (std::size_t k = 0; k < batch; ++k, ++done) {
      // Goes round the 64 prepared rows: update 70 writes done-000006.
      std::snprintf(id, sizeof id, "done-%06llu", static_cast<unsigned long long>(done % 64));
      if (answers.size() > 8) answers[answers.size() - 2] = static_cast<char>('0' + done % 4);
      // SQLITE_STATIC lets SQLite read the buffers in place. That holds because id and answers
      // change only after the statement has been reset.
      sqlite3_bind_text(stmt, 1, id, -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 2, answers.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 3, "{}", -1, SQLITE_STATIC);
      sqlite3_bind_int64(stmt, 4, static_cast<sqlite3_int64>(done % 180));
      sqlite3_bind_double(stmt, 5, static_cast<double>(done % 7200));
      // An update that matches no row also ends in SQLITE_DONE, and very fast, so the changed row
      // is checked as well.
      if (sqlite3_step(stmt) != SQLITE_DONE || sqlite3_changes(db) != 1)
        throw std::runtime_error(std::string("raw update failed: ") + sqlite3_errmsg(db) + " on " +
                                 id);
      sqlite3_reset(stmt);
    }
    // At FULL the sync to disk happens here, so with 8 updates to a commit they share one.
    if (batch > 1 && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("raw commit failed: ") + sqlite3_errmsg(db));
  }
  const double rate = static_cast<double>(done) / seconds(SteadyClock::now() - start);
  sqlite3_finalize(stmt);
  std::printf(
      "raw sqlite loop of the writer's single-row UPDATE (synchronous %s, %zu to a "
      "commit, %zu-byte answers%s): %.0f updates/s\n",
      full ? "FULL" : "NORMAL", batch, answers.size(), recycle_log ? "" : ", log never recycled",
      rate);
  return rate;
}

// Divides the collected figures; the phases must have filled them first, since the rates serve as
// divisors.
void print_ratios(const Results& r) {
  double worst_p99 = 0;
  std::uint64_t errors = 0;
  for (const auto& line : r.classroom) {
    // The worst route stands for the classroom, so one slow route is enough to miss the goal.
    worst_p99 = std::max(worst_p99, line.p99_ms);
    errors += line.errors;
  }
  double school_p99 = 0, school_max = 0, school_heartbeat_max = 0;
  std::uint64_t school_errors = 0;
  for (const auto& line : r.school) {
    school_p99 = std::max(school_p99, line.p99_ms);
    school_max = std::max(school_max, line.max_ms);
    school_errors += line.errors;
    if (line.route == "heartbeat") school_heartbeat_max = line.max_ms;
  }
  // A ratio of two rates, where more is better: 120,000 heartbeats against 200,000 plain requests
  // print 0.600.
  std::printf("ratio heartbeat_vs_trivial_beast %.3f\n", r.heartbeat_full_rps / r.trivial_rps);
  std::printf(
      "ratio answer_vs_raw_sqlite %.3f (medians of turns with the raw loop at FULL, %.1f to a "
      "commit as the writer's; "
      "against the same loop with a log never recycled %.3f; against the raw autocommit loop "
      "at NORMAL %.3f; missing acknowledged answers: %llu)\n",
      r.answer_rps / r.raw_batched_full_per_s, r.writer_jobs_per_commit,
      r.answer_rps / r.raw_batched_full_growing_log_per_s, r.answer_rps / r.raw_normal_per_s,
      static_cast<unsigned long long>(r.answers_missing));
  std::printf("ratio full_store_vs_empty_store %.3f\n",
              r.heartbeat_full_rps / r.heartbeat_empty_rps);
  std::printf("ratio classroom_1000_p99_vs_10ms %.3f (medians of %d rounds; errors: %llu)\n",
              worst_p99 / kP99GoalMs, kClassroomRounds, static_cast<unsigned long long>(errors));
  std::printf("ratio signin_300_vs_1500ms %.3f (median of %d turns; errors: %llu)\n",
              r.signin_wave_ms / kSignInGoalMs, kSaturationTurns,
              static_cast<unsigned long long>(r.signin_errors));
  std::printf("ratio signin_300_vs_hash_loop %.3f (goal 1.15; medians of %d turns)\n",
              r.signin_wave_ms / r.hash_loop_ms, kSaturationTurns);
  std::printf("ratio private_memory_vs_100mb %.3f\n", r.private_mib / kMemoryGoalMib);
  std::printf("ratio idle_cpu_vs_2pct %.3f\n", r.idle_cpu_pct / kIdleGoalPct);
  std::printf(
      "ratio timeup_1000_all_finished_vs_10s %.3f (finished %zu of %zu, with one usage "
      "event %zu)\n",
      r.timeup_last_finished_s / kTimeUpGoalS, r.timeup_finished, r.timeup_exams,
      r.timeup_with_one_event);
  std::printf("ratio heartbeat_p99_during_timeup_vs_10ms %.3f\n",
              r.timeup_heartbeat_p99_ms / kP99GoalMs);
  std::printf(
      "ratio classroom_5000_x5_p99_vs_10ms %.3f (largest delay %.1f ms; medians of %d rounds; "
      "errors: %llu)\n",
      school_p99 / kP99GoalMs, school_max, kClassroomRounds,
      static_cast<unsigned long long>(school_errors));
  std::printf("ratio classroom_5000_heartbeat_max_vs_30ms %.3f (median of %d rounds)\n",
              school_heartbeat_max / kStallGoalMs, kClassroomRounds);
  double fast_p99 = 0, fast_heartbeat_max = 0;
  for (const auto& line : r.school_x10) {
    fast_p99 = std::max(fast_p99, line.p99_ms);
    if (line.route == "heartbeat") fast_heartbeat_max = line.max_ms;
  }
  std::printf(
      "ratio classroom_5000_x10_heartbeat_max_vs_30ms %.3f (worst p99 %.2f ms; medians of %d "
      "rounds, each right after the school's sign-in wave)\n",
      fast_heartbeat_max / kStallGoalMs, fast_p99, kClassroomRounds);
  // Without an arrival the vectors are empty, and median would read past their end.
  if (!r.arrival_ms.empty()) {
    // The bare loop's pace for a class: the hashes' own cost on the server's cores.
    const double loop_ms = r.hash_loop_ms / kSignInWave * kClassLearners;
    // If the bare loop took 1,200 ms for 300 sign-ins, a class of 1,000 comes to 4,000 ms, and an
    // arrival of 5,000 ms prints 1.25x.
    std::printf(
        "ratio arrival_1000_writers_p99_vs_10ms %.3f (largest delay %.1f ms; the class signed "
        "in within %.0f ms, %.2fx the bare loop's pace; medians of %zu rounds; errors: %llu)\n",
        median(r.arrival_writers_p99_ms) / kP99GoalMs, median(r.arrival_writers_max_ms),
        median(r.arrival_ms), median(r.arrival_ms) / loop_ms, r.arrival_ms.size(),
        static_cast<unsigned long long>(r.arrival_errors));
  }
}

}  // namespace zelto::bench
