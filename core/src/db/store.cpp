// Opening the store: the write connection, the checkpointer, the writer thread and the readers.
// Thread contract: open_store runs on the calling thread and starts the store's threads; the Db it
// returns is shared freely.

#include <fmt/format.h>

#include "db/mod.h"

namespace zelto::db {

Db open_store(const std::string& path, util::BlockingExecutor blocking, int checkpoint_pages) {
  auto writer = with_context(fmt::format("open {}", path), [&] { return Connection::open(path); });
  configure_connection(writer, false);
  migrate(writer);

  auto checkpoint_conn =
      with_context("open checkpoint conn", [&] { return Connection::open(path); });
  configure_connection(checkpoint_conn, false);
  auto checkpoints = std::make_shared<Checkpointer>(std::move(checkpoint_conn), checkpoint_pages);

  auto [sender, receiver] = util::make_channel<WriterJobBox>(kWriterQueueCapacity);
  auto health = std::make_shared<WriteHealth>();
  auto pace = std::make_shared<WriterPace>();
  start_writer(std::move(writer), std::move(receiver), checkpoints, health, pace);

  std::vector<Connection> readers;
  readers.reserve(kReadConnections);
  for (int i = 0; i < kReadConnections; ++i) {
    auto conn = with_context("open read conn", [&] { return Connection::open(path); });
    configure_connection(conn, true);
    readers.push_back(std::move(conn));
  }
  return Db{path,
            std::move(sender),
            std::make_shared<ReadPool>(std::move(readers)),
            blocking,
            std::make_shared<LocalReaders>(path),
            std::move(checkpoints),
            std::move(health),
            std::move(pace)};
}

SqliteError writer_gone() { return SqliteError(SQLITE_ABORT, "writer task is gone"); }
SqliteError writer_dropped_reply() { return SqliteError(SQLITE_ABORT, "writer dropped reply"); }
Error read_join_error(std::string_view failure) {
  return Error(fmt::format("read task join error: {}", failure));
}

}  // namespace zelto::db
