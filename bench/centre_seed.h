#pragma once
// The store of the centre benchmark, seeded as a busy centre's: a set-up centre, seats with
// usernames, classes and PINs, packs for four JAMB subjects, and optionally years of finished
// sessions with results.
// Thread contract: plain functions for one thread (they run their own task runtime).

#include <filesystem>
#include <string>
#include <vector>

namespace zelto::bench {

inline constexpr const char* kStartBody =
    R"({"exam":"jamb","subjects":["English Language","Biology","Chemistry","Physics"]})";

struct SeatLogin {
  std::string id;
  std::string username;
  std::string pin;
};

// `count` seats with distinct PINs.
std::vector<SeatLogin> bench_seats(int count);
// The PIN hash of every seat, made on every core.
std::vector<std::string> hash_pins(const std::vector<SeatLogin>& seats);

// Seeds the store in `dir` (created): the centre, the seats with their hashes, the packs, and
// `finished` sessions spread over the seats and the last two years.
void seed_centre(const std::filesystem::path& dir, const std::vector<SeatLogin>& seats,
                 const std::vector<std::string>& hashes, int finished);

}  // namespace zelto::bench
