// The store's schema as numbered migrations. A migration, once released, never changes: files in
// the field were built by it. New schema goes into a new migration at the end.

#include "db/mod.h"

namespace zelto::db {
namespace {

constexpr std::string_view kInit = R"sql(
CREATE TABLE Setting (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE Seat (
  id TEXT PRIMARY KEY,
  number INTEGER NOT NULL,
  studentId TEXT,
  username TEXT,
  fullName TEXT,
  className TEXT,
  assignedAt TEXT,
  assignedBy TEXT,
  pinHash TEXT,
  codeHash TEXT,
  pinFails INTEGER NOT NULL DEFAULT 0,
  pinLockedUntil TEXT,
  spellingJson TEXT,
  updatedAt TEXT NOT NULL
);
CREATE INDEX Seat_username ON Seat(username);
CREATE TABLE Pack (
  id TEXT PRIMARY KEY,
  exam TEXT NOT NULL,
  subject TEXT NOT NULL,
  version TEXT NOT NULL DEFAULT '',
  questionCount INTEGER NOT NULL DEFAULT 0,
  years TEXT NOT NULL DEFAULT '',
  sizeBytes INTEGER NOT NULL DEFAULT 0,
  keySealed BLOB,
  downloadedAt TEXT,
  latestVersion TEXT,
  latestCount INTEGER,
  latestSize INTEGER
);
CREATE TABLE Question (
  id TEXT PRIMARY KEY,
  packId TEXT NOT NULL REFERENCES Pack(id) ON DELETE CASCADE,
  subject TEXT NOT NULL,
  examType TEXT NOT NULL,
  examYear TEXT NOT NULL,
  kind TEXT NOT NULL,
  isAi INTEGER NOT NULL DEFAULT 0,
  body BLOB NOT NULL,
  imageLocal TEXT
);
CREATE INDEX Question_pack ON Question(packId, examYear, kind);
CREATE TABLE Session (
  id TEXT PRIMARY KEY,
  surface TEXT NOT NULL,
  seatId TEXT,
  username TEXT,
  displayName TEXT,
  configJson TEXT NOT NULL,
  questionIdsJson TEXT NOT NULL,
  answersJson TEXT NOT NULL DEFAULT '{}',
  typedJson TEXT NOT NULL DEFAULT '{}',
  current INTEGER NOT NULL DEFAULT 0,
  startedAt TEXT NOT NULL,
  durationSec INTEGER NOT NULL,
  timeUsedSec REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL,
  submittedAt TEXT,
  resultJson TEXT,
  theoryJson TEXT,
  uploadedAt TEXT,
  serverSessionId TEXT,
  machine TEXT
);
CREATE INDEX Session_status ON Session(status, surface);
CREATE INDEX Session_seat ON Session(seatId, startedAt);
CREATE INDEX Session_upload ON Session(uploadedAt, status);
CREATE TABLE UsageLog (
  seq INTEGER PRIMARY KEY,
  at TEXT NOT NULL,
  kind TEXT NOT NULL,
  seatId TEXT,
  data TEXT,
  prevHash TEXT NOT NULL,
  hash TEXT NOT NULL,
  acked INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE Activity (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  text TEXT NOT NULL
);
)sql";

constexpr std::string_view kRemoteExam = R"sql(
CREATE TABLE RemoteExam (
  id TEXT PRIMARY KEY,
  at TEXT NOT NULL,
  json TEXT NOT NULL,
  updatedAt TEXT NOT NULL
);
CREATE INDEX RemoteExam_at ON RemoteExam(at);
)sql";

// The competition lookup must repeat this exact expression for the index to serve it.
constexpr std::string_view kCompetition = R"sql(
CREATE TABLE Competition (
  id TEXT PRIMARY KEY,
  status TEXT NOT NULL,
  createdAt TEXT NOT NULL,
  json TEXT NOT NULL,
  questionIdsJson TEXT NOT NULL
);
CREATE INDEX Session_competition ON Session(json_extract(configJson, '$.competitionId'));
)sql";

constexpr std::string_view kSeatConsent = R"sql(
ALTER TABLE Seat ADD COLUMN leftAt TEXT;
)sql";

// Where the usage log's chain stood when a local reset emptied it, so that numbering and hashes
// go on from there: the online service keeps what it stored under those numbers.
constexpr std::string_view kUsageChainTail = R"sql(
CREATE TABLE UsageChainTail (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  seq INTEGER NOT NULL,
  hash TEXT NOT NULL
);
)sql";

// A seat's practice count and its open session are read on every learner request: with status
// in the index neither query reads a Session row (status sits after the large JSON columns).
constexpr std::string_view kSessionSeatStatus = R"sql(
CREATE INDEX Session_seat_status ON Session(seatId, status, startedAt);
)sql";

// A username's seat is found in two halves, each through an index: names of printable ASCII by
// SQLite's own lower(), which folds them as the Unicode fold does, and the few other names from
// an index of their own. Both use built-in functions only, so any SQLite program can still write
// a seat.
constexpr std::string_view kSeatUsernameLookup = R"sql(
CREATE INDEX Seat_username_lower ON Seat(lower(username));
CREATE INDEX Seat_username_unusual ON Seat(username) WHERE username GLOB '*[^ -~]*';
)sql";

// The number of the latest choice kept for each question, and for the position on screen: a
// late copy of an older request arriving after a newer one changes nothing. Rows from before
// hold no numbers, and a request without one is kept as it comes.
constexpr std::string_view kAnswerOrder = R"sql(
ALTER TABLE Session ADD COLUMN answerSeqJson TEXT NOT NULL DEFAULT '{}';
ALTER TABLE Session ADD COLUMN currentSeq INTEGER NOT NULL DEFAULT 0;
)sql";

constexpr Migration kMigrations[] = {
    {"0001_init", kInit},
    {"0002_remote_exam", kRemoteExam},
    {"0003_competition", kCompetition},
    {"0004_seat_consent", kSeatConsent},
    {"0005_usage_chain_tail", kUsageChainTail},
    {"0006_session_seat_status", kSessionSeatStatus},
    {"0007_seat_username_lookup", kSeatUsernameLookup},
    {"0008_answer_order", kAnswerOrder},
};

}  // namespace

std::span<const Migration> migrations() { return kMigrations; }

}  // namespace zelto::db
