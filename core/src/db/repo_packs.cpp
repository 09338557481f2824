/*
 * Keeps what the centre knows of each pack and the questions it has downloaded. The calls share
 * one shape: the arguments move into a lambda, which db::read_here, db::read or db::write runs
 * with a connection. Reads go through the two row mappers, while each write wraps its statements
 * in one transaction. A Pack row holds two sets of figures: upsert_catalogue touches only the
 * latest ones of an existing row, store_pack fills both along with the questions, and reset_pack
 * empties the contents half.
 */
#include "db/repo_packs.h"

#include "db/repo_internal.h"

namespace zelto::repo {

using detail::row_optional_text;
using detail::row_text;

// Needs every column named here in the row, in whatever order. Text passes through checked_utf8,
// so a malformed value throws and, within list_packs, fails the whole list.
PackRow pack_from_row(const db::Statement& row) {
  PackRow pack;
  pack.id = row_text(row, "id");
  pack.exam = row_text(row, "exam");
  pack.subject = row_text(row, "subject");
  pack.version = row_text(row, "version");
  pack.question_count = row.int64("questionCount");
  pack.years = row_text(row, "years");
  pack.size_bytes = row.int64("sizeBytes");
  pack.key_sealed = row.optional_blob("keySealed");
  pack.downloaded_at = row_optional_text(row, "downloadedAt");
  pack.latest_version = row_optional_text(row, "latestVersion");
  pack.latest_count = row.optional_int64("latestCount");
  pack.latest_size = row.optional_int64("latestSize");
  return pack;
}

QuestionRow question_from_row(const db::Statement& row) {
  QuestionRow question;
  question.id = row_text(row, "id");
  question.pack_id = row_text(row, "packId");
  question.subject = row_text(row, "subject");
  question.exam_type = row_text(row, "examType");
  question.exam_year = row_text(row, "examYear");
  question.kind = row_text(row, "kind");
  // store_pack writes only 0 or 1, but any nonzero number reads as true.
  question.is_ai = row.int64("isAi") != 0;
  question.body = row.blob("body");
  question.image_local = row_optional_text(row, "imageLocal");
  return question;
}

asio::awaitable<std::vector<PackRow>> list_packs(const db::Db& db) {
  auto work = [](db::Connection& conn) {
    auto stmt = conn.cached("SELECT * FROM Pack ORDER BY exam, subject");
    return detail::map_rows(*stmt, pack_from_row);
  };
  co_return co_await db::read_here(db, std::move(work));
}

asio::awaitable<std::optional<PackRow>> get_pack(const db::Db& db, std::string id) {
  auto work = [id = std::move(id)](db::Connection& conn) -> std::optional<PackRow> {
    auto stmt = conn.cached("SELECT * FROM Pack WHERE id = ?1");
    stmt->bind(1, id);
    // The upserts' ON CONFLICT(id) needs a unique id, so one step finds the only possible row.
    if (!stmt->step()) return std::nullopt;
    return pack_from_row(*stmt);
  };
  co_return co_await db::read_here(db, std::move(work));
}

asio::awaitable<std::vector<QuestionRow>> pack_questions(const db::Db& db, std::string pack_id) {
  auto work = [pack_id = std::move(pack_id)](db::Connection& conn) {
    // The statement gets "obj" before "theory" from plain text order: 2019 obj, 2019 theory, then
    // 2020 obj.
    auto stmt = conn.cached(detail::kPackQuestionsSql);
    stmt->bind(1, pack_id);
    return detail::map_rows(*stmt, question_from_row);
  };
  co_return co_await db::read(db, std::move(work));
}

asio::awaitable<void> upsert_catalogue(const db::Db& db, std::vector<CatalogueEntry> entries) {
  auto work = [entries = std::move(entries)](db::Connection& conn) {
    db::in_transaction(conn, [&] {
      // The entry's version and counts go to the latest columns, never to the contents ones. With
      // version "3" of 40 questions downloaded, an entry for version "4" of 45 leaves 3 and 40 in
      // place and sets the latest figures to 4 and 45. An existing row also keeps its exam and
      // subject, although both are bound.
      auto stmt = conn.cached(
          "INSERT INTO Pack (id, exam, subject, version, questionCount, years, sizeBytes, "
          "latestVersion, latestCount, latestSize) VALUES (?1, ?2, ?3, '', 0, ?4, 0, ?5, ?6, ?7) "
          "ON CONFLICT(id) DO UPDATE SET years = excluded.years, "
          "latestVersion = excluded.latestVersion, latestCount = excluded.latestCount, "
          "latestSize = excluded.latestSize");
      for (const CatalogueEntry& entry : entries) {
        stmt->bind(1, entry.pack_id).bind(2, entry.exam).bind(3, entry.subject);
        stmt->bind(4, entry.years).bind(5, entry.version).bind(6, entry.questions);
        stmt->bind(7, entry.size_bytes);
        stmt->run();
        // SQLite refuses new bindings on a statement that has been stepped and not reset. Old
        // bindings survive the reset, so each pass must bind all seven again.
        stmt->reset();
      }
    });
  };
  co_await db::write(db, std::move(work));
}

asio::awaitable<void> store_pack(const db::Db& db, PackContents pack) {
  auto work = [pack = std::move(pack)](db::Connection& conn) {
    db::in_transaction(conn, [&] {
      // Parameters 4, 5 and 7 each serve two columns, which makes the contents and latest figures
      // equal after a download. The question count is stored as the caller gives it, not counted
      // from the questions.
      auto upsert = conn.cached(
          "INSERT INTO Pack (id, exam, subject, version, questionCount, years, sizeBytes, "
          "keySealed, downloadedAt, latestVersion, latestCount, latestSize) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?4, ?5, ?7) "
          "ON CONFLICT(id) DO UPDATE SET version = excluded.version, "
          "questionCount = excluded.questionCount, years = excluded.years, "
          "sizeBytes = excluded.sizeBytes, keySealed = excluded.keySealed, "
          "downloadedAt = excluded.downloadedAt, latestVersion = excluded.latestVersion, "
          "latestCount = excluded.latestCount, latestSize = excluded.latestSize");
      upsert->bind(1, pack.id).bind(2, pack.exam).bind(3, pack.subject).bind(4, pack.version);
      upsert->bind(5, pack.question_count).bind(6, pack.years).bind(7, pack.size_bytes);
      upsert->bind(8, pack.key_sealed).bind(9, pack.downloaded_at);
      upsert->run();

      // Must run before the inserts, or it would delete the new questions too. It goes by the
      // pack's id while each insert uses the question's own pack_id, so the two must agree for the
      // next download to replace them.
      auto clear = conn.cached("DELETE FROM Question WHERE packId = ?1");
      clear->bind(1, pack.id).run();

      // Up to thousands of rows: one prepared insert, rebound per question.
      auto insert = conn.cached(
          "INSERT INTO Question (id, packId, subject, examType, examYear, kind, isAi, body, "
          "imageLocal) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
      // The order of the vector is kept: rowid grows with each insert and is the last sort key of
      // pack_questions.
      for (const QuestionRow& q : pack.questions) {
        insert->bind(1, q.id).bind(2, q.pack_id).bind(3, q.subject).bind(4, q.exam_type);
        insert->bind(5, q.exam_year).bind(6, q.kind).bind(7, q.is_ai ? 1 : 0);
        insert->bind(8, q.body).bind(9, q.image_local);
        insert->run();
        insert->reset();
      }
    });
  };
  co_await db::write(db, std::move(work));
}

asio::awaitable<void> reset_pack(const db::Db& db, std::string id) {
  // Together or not at all, alone or in a batch: a pack marked not downloaded keeps no questions.
  auto work = [id = std::move(id)](db::Connection& conn) {
    db::in_transaction(conn, [&] {
      // The row is emptied rather than deleted, so the pack stays in list_packs and looks like one
      // known only from the catalogue.
      auto reset = conn.cached(
          "UPDATE Pack SET keySealed = NULL, downloadedAt = NULL, version = '', "
          "questionCount = 0, sizeBytes = 0 WHERE id = ?1");
      reset->bind(1, id).run();
      auto clear = conn.cached("DELETE FROM Question WHERE packId = ?1");
      clear->bind(1, id).run();
    });
  };
  co_await db::write(db, std::move(work));
}

}  // namespace zelto::repo
