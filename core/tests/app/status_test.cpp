// The app status and the centre information on a whole opened core.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/internal.h"
#include "cloud/device.h"
#include "exam/engine_fixture.h"
#include "state.h"

namespace zelto::app {
namespace {

using testing::AppTest;

// A centre complete enough to be shown; a stored centre holding only an id makes the centre vanish
// from the status, as a later test checks.
constexpr const char* kCentre =
    R"({"id":"c1","name":"Bright Future CBT","state":"Lagos","phone":"0800","ownerUsername":"boss"})";

constexpr const char* kMe =
    R"({"id":"u1","username":"ada","firstName":"Ada","lastName":"Obi","email":null})";

class StatusTest : public AppTest {
 protected:
  AppStatus status_now() { return run(status(*app)); }

  // The desktop's exam left open with its timer stopped, as a restart leaves it; its id.
  std::string open_exam() {
    set("me", kMe);
    const auto started = run(exam::testing::start_desktop_jamb(
        *app, "Biology", exam::testing::make_questions("Biology", {{.year = "2019", .count = 3}}, "b")));
    // Only the timer in memory stops and the session stays open in the store, so a test can tell
    // whether reading the status starts the timer again.
    state::stop_timer(app->live, started.id);
    return started.id;
  }
  // The -1 stands for a session without a timer, so a timer that has just started and reads 0
  // still counts as running.
  bool timing(const std::string& session_id) {
    return state::timer_elapsed(app->live, session_id, -1) >= 0;
  }
};

// Sets an environment variable for one test and puts the earlier value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string at once, because the pointer from getenv may not survive the setenv or
    // unsetenv below.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    // An empty optional means the variable was absent, which is restored by removing it, not by
    // setting it to empty text.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Not copied: the name must outlive the guard, as the string literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(StatusTest, ComputerLabelIsLookedUpAgainOnlyAfterAMinute) {
  set("mode", "centre");
  set("centre", kCentre);
  // Removed so that a value on the machine running the test cannot influence the label in place of
  // HOSTNAME.
  const ScopedEnv no_windows_name("COMPUTERNAME", nullptr);
  auto name = std::make_unique<ScopedEnv>("HOSTNAME", "lab-pc-1");
  using Labels = std::pair<std::string, std::string>;
  auto labels = [&] {
    const auto s = status_now();
    return Labels(s.device.machine_label, s.centre ? s.centre->computer : "");
  };
  EXPECT_EQ(labels(), Labels("lab-pc-1", "lab-pc-1"));
  // The first guard must go before the second is made. Assigning directly would build the new
  // guard first, then destroy the old one, whose destructor would put the original HOSTNAME back
  // over "lab-pc-2".
  name.reset();
  name = std::make_unique<ScopedEnv>("HOSTNAME", "lab-pc-2");
  // The label from the first look-up still holds at 59 s and is replaced at exactly 60 s. The read
  // at 59 s must not extend its life, or the last check would still see "lab-pc-1".
  clock.advance(std::chrono::seconds(59));
  EXPECT_EQ(labels(), Labels("lab-pc-1", "lab-pc-1"));
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(labels(), Labels("lab-pc-2", "lab-pc-2"));
}

TEST_F(StatusTest, FreshStoreInItsExactJsonForm) {
  const auto text = serialize_status(status_now());
  // The id and the label differ between machines, so they are spliced in; everything else, key
  // order and explicit nulls included, is compared literally.
  const auto device = R"({"deviceId":")" + app->machine_id + R"(","machineLabel":")" +
                      cloud::device_name() + R"(","platform":"linux","appVersion":"0.3.0"})";
  EXPECT_EQ(text, R"({"mode":"none","me":null,"centre":null,"online":false,"device":)" + device +
                      R"(,"adminLockOn":false,"locked":false,"examInProgress":null,)"
                      R"("setupDone":false,"apiEndpoint":"https://api.zelto.ng/graphql",)"
                      R"("storeRefuses":null})");
}

// The switch alone must not lock anyone out: without a stored hash there is no PIN to unlock with.
TEST_F(StatusTest, AdminLockNeedsTheSwitchAndAHash) {
  set("lockOn", "1");
  auto s = status_now();
  EXPECT_FALSE(s.admin_lock_on);
  EXPECT_FALSE(s.locked);

  set("adminPinHash", "$argon2id$...");
  s = status_now();
  EXPECT_TRUE(s.admin_lock_on);
  EXPECT_TRUE(s.locked);
  // The unlock lives in the App object, while the switch and the hash are in the store; a new App
  // on the same folder therefore starts locked.
  app->unlocked = true;
  EXPECT_FALSE(status_now().locked);
  // A restart forgets the unlock.
  app = open_core();
  EXPECT_TRUE(status_now().locked);

  set("lockOn", "0");
  EXPECT_FALSE(status_now().admin_lock_on);
}

TEST_F(StatusTest, CentreModeShowsTheCentreAndItsSetup) {
  // An exam really is open, so its absence from the status below comes from the centre mode and
  // not from an empty store.
  const auto open = open_exam();
  set("mode", "centre");
  set("setupDone", "0");
  set("centre", kCentre);
  set("me", R"({"id":"u1","username":"boss","firstName":"B","lastName":"O","email":null})");
  hold_token("tok-1");
  {
    // The block drops the lock before the status is read, leaving the status code free to take it.
    std::lock_guard lock(app->network_mutex);
    app->network = net::NetworkInfo{
        .label = "SchoolNet", .url = "http://192.168.1.20:65516", .multiple_networks = true};
  }
  {
    std::lock_guard lock(app->mdns_host_mutex);
    app->mdns_host = "zelto-lab.local";
  }
  auto s = status_now();
  EXPECT_EQ(s.mode, "centre");
  // A token is held, yet setup is not done: in centre mode the setupDone setting decides, unlike
  // in personal mode.
  EXPECT_FALSE(s.setup_done);
  ASSERT_TRUE(s.me);
  EXPECT_EQ(s.me->username, "boss");
  ASSERT_TRUE(s.centre);
  EXPECT_EQ(s.centre->id, "c1");
  EXPECT_EQ(s.centre->address, "http://192.168.1.20:65516");
  EXPECT_EQ(s.centre->hostname, "zelto-lab.local");
  EXPECT_EQ(s.centre->port, 65516);
  EXPECT_EQ(s.centre->wifi, "SchoolNet");
  EXPECT_TRUE(s.centre->multiple_networks);
  EXPECT_EQ(s.centre->computer, cloud::device_name());
  EXPECT_FALSE(s.exam_in_progress);
  // Reading the status in centre mode must leave the stopped timer alone.
  EXPECT_FALSE(timing(open));

  set("setupDone", "1");
  EXPECT_TRUE(status_now().setup_done);
  set("centre", R"({"id":"c1"})");
  // An incomplete centre record reads as no centre, without failing the status, and centre_info
  // agrees.
  EXPECT_FALSE(status_now().centre);
  EXPECT_EQ(run(centre_info(*app)), std::nullopt);
}

TEST_F(StatusTest, PersonalModeShowsTheOpenExamAndTheToken) {
  set("mode", "personal");
  const auto open = open_exam();
  set("me", "{not json");
  hold_token("tok-1");
  auto s = status_now();
  // An unreadable "me" gives no user instead of an error, and the open exam is still found.
  EXPECT_FALSE(s.me);
  // No setupDone setting was stored; the held token alone makes setup count as done here, and
  // dropping it below reverses that.
  EXPECT_TRUE(s.setup_done);
  ASSERT_TRUE(s.exam_in_progress);
  EXPECT_EQ(s.exam_in_progress->id, open);
  EXPECT_EQ(s.exam_in_progress->status, "in_progress");
  EXPECT_FALSE(s.centre);
  // open_exam stopped this timer, so reading the status in personal mode is what set it going
  // again.
  EXPECT_TRUE(timing(open));

  // The service refused the token.
  hold_token(std::nullopt);
  EXPECT_FALSE(status_now().setup_done);
}

TEST_F(StatusTest, OtherModeIsReportedAsStoredWithNothingElse) {
  // The exam, centre, setup flag and token are all present, so the missing parts below are due to
  // the mode alone: "Centre" with a capital matches neither known mode.
  const auto open = open_exam();
  set("mode", "Centre");
  set("setupDone", "1");
  set("centre", kCentre);
  hold_token("tok-1");
  app->online = true;
  set("apiEndpoint", "");
  const auto s = status_now();
  EXPECT_EQ(s.mode, "Centre");
  EXPECT_FALSE(s.centre);
  EXPECT_FALSE(s.exam_in_progress);
  EXPECT_FALSE(s.setup_done);
  EXPECT_TRUE(s.online);
  EXPECT_EQ(s.api_endpoint, "");
  EXPECT_FALSE(timing(open));
}

TEST_F(StatusTest, SeatListIsInNumberOrderWithPracticeFigures) {
  // Seat 2 goes in before seat 1, so the order checked below cannot come from insertion order.
  exec(R"sql(
    INSERT INTO Seat (id, number, username, fullName, assignedAt, assignedBy, studentId, pinHash, updatedAt)
      VALUES ('seat-b', 2, 'kemi', 'Kemi Ade', 'at', 'boss', 'st-9', 'hash', 'u');
    INSERT INTO Seat (id, number, updatedAt) VALUES ('seat-a', 1, 'u');
    INSERT INTO Session (id, surface, seatId, configJson, questionIdsJson, startedAt, durationSec, status)
      VALUES ('s1', 'learn', 'seat-b', '{}', '[]', '2027-01-15T07:00:00.000Z', 60, 'submitted'),
             ('s2', 'learn', 'seat-b', '{}', '[]', '2027-01-15T09:00:00.000Z', 60, 'in_progress');
  )sql");
  const auto views = run(seat_views(*app));
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].id, "seat-a");
  EXPECT_FALSE(views[0].owner);
  EXPECT_EQ(views[0].practices, 0);
  EXPECT_EQ(views[1].id, "seat-b");
  ASSERT_TRUE(views[1].owner);
  EXPECT_EQ(views[1].owner->username, "kemi");
  EXPECT_TRUE(views[1].pin_set);
  // Only the submitted session counts. The one in progress started later, at 09:00, but neither
  // raises the count to 2 nor moves the last practice from 07:00.
  EXPECT_EQ(views[1].practices, 1);
  EXPECT_EQ(views[1].last_practice_at, "2027-01-15T07:00:00.000Z");

  // A failed read must surface as an error, not as an empty seat list.
  exec("DROP TABLE Seat");
  EXPECT_THROW(run(seat_views(*app)), Error);
}

TEST(StoreRefusalReason, TheStoresFileSystemNamesTheCauseBeforeSqlitesCode) {
  using db::WriteRefusal;
  const detail::StoreFolder writable{.read_only = false, .free_bytes = 5'000'000};
  const detail::StoreFolder mounted_read_only{.read_only = true, .free_bytes = 5'000'000};
  const detail::StoreFolder full{.read_only = false, .free_bytes = 0};
  const detail::StoreFolder unknown{};
  // A read-only or full folder overrides a general I/O error, and a read-only mount even overrides
  // disk_full. When the folder is writable or nothing is known about it, the refusal itself gives
  // the reason.
  const struct {
    WriteRefusal refusal;
    detail::StoreFolder folder;
    const char* reason;
  } cases[] = {
      // A write to a read-only mount or a full disk, which SQLite calls an I/O error.
      {WriteRefusal::io_error, mounted_read_only, "read_only"},
      {WriteRefusal::io_error, full, "disk_full"},
      {WriteRefusal::io_error, writable, "io_error"},
      {WriteRefusal::io_error, unknown, "io_error"},
      {WriteRefusal::read_only, writable, "read_only"},
      {WriteRefusal::disk_full, writable, "disk_full"},
      {WriteRefusal::disk_full, mounted_read_only, "read_only"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::refusal_reason(c.refusal, c.folder), c.reason) << c.reason;
}

TEST_F(StatusTest, StoreThatRefusesWritesSaysWhyAndTheSpaceLeft) {
  EXPECT_FALSE(status_now().store_refuses.has_value());
  // The failure is reported straight to the store's health record, so no real write has to fail.
  app->db.health->failed(SQLITE_IOERR_WRITE);
  const auto refusal = status_now().store_refuses;
  ASSERT_TRUE(refusal.has_value());
  // The test's folder takes writes and has room: the disk itself failed.
  EXPECT_EQ(refusal->reason, "io_error");
  ASSERT_TRUE(refusal->free_bytes.has_value());
  EXPECT_GT(*refusal->free_bytes, 0);
}

TEST_F(StatusTest, FailedStoreReadFailsTheWholeStatus) {
  set("mode", "personal");
  // Personal mode looks for an open exam, so losing Session breaks the status even while the
  // settings can still be read.
  exec("DROP TABLE Session");
  EXPECT_THROW(status_now(), Error);
  exec("DROP TABLE Setting");
  EXPECT_THROW(status_now(), Error);
}

}  // namespace
}  // namespace zelto::app
