/*
 * Tries three firewall detectors in a fixed order and gives all the rules to the first one that is
 * active or whose state cannot be read. A detector runs one command through the host's runner and
 * returns a state with a Tool, which may keep what was learned: Ufw holds the status text,
 * Nftables the chains to change. With an active tool, a rule is looked up first and added only
 * when missing. The tools keep a reference to the FirewallHost, so it must outlive them;
 * allow_ports keeps both within one call.
 */
#include "platform/firewall.h"

#include <fmt/format.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "util/text.h"

namespace zelto::platform {
namespace {

// firewall-cmd's exit status when the daemon is not running.
constexpr int kFirewalldNotRunning = 252;

// Absent means the command gave no result at all. Absent and Inactive let the search go on to the
// next tool; Active and Unreadable end it, but Unreadable changes nothing and only yields manual
// commands.
enum class State { Absent, Inactive, Active, Unreadable };

std::string_view protocol_word(Protocol protocol) {
  return protocol == Protocol::Tcp ? "tcp" : "udp";
}

// Port 8080 with Tcp gives "8080/tcp", the form that both ufw and firewall-cmd take as an argument
// and that ufw prints in its first column.
std::string port_spec(const PortRule& rule) {
  return fmt::format("{}/{}", rule.port, protocol_word(rule.protocol));
}

// A command that gave no result counts as failed, just like one that exits with a non-zero status.
bool succeeded(const std::optional<CommandOutput>& result) {
  return result && result->exit_code == 0;
}

// Splits at any run of white space, so the padding between ufw's columns does not matter; a blank
// line gives no words.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  for (std::string word; in >> word;) words.push_back(std::move(word));
  return words;
}

// The views point into `text`, which must outlive them. "a\nb\n" gives "a" and "b": a final
// newline adds no empty line, while an empty line in the middle is kept.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// One firewall tool: whether a rule is there, adding it, and the manual form.
class Tool {
 public:
  virtual ~Tool() = default;
  virtual std::string name() const = 0;
  virtual bool has(const PortRule& rule) = 0;
  virtual bool add(const PortRule& rule) = 0;
  virtual std::string describe(const PortRule& rule) const = 0;
  virtual std::string by_hand(const PortRule& rule) const = 0;
};

// Lookups read the status text captured at detection, so `has` runs no command and does not see
// rules added since then.
class Ufw final : public Tool {
 public:
  Ufw(const FirewallHost& host, std::string status) : host_(host), status_(std::move(status)) {}

  // Lines like "8080/tcp   ALLOW   Anywhere" or "8080 (v6)   ALLOW   Anywhere (v6)".
  static bool lists(std::string_view status, const PortRule& rule) {
    const auto spec = port_spec(rule);
    const auto bare = std::to_string(rule.port);
    for (auto line : lines_of(status)) {
      const auto words = words_of(line);
      // A rule for both protocols is listed with the bare port. For 8080 over TCP, "8080/tcp" and
      // "8080" both match, while "8080/udp" does not.
      if (words.empty() || (words[0] != spec && words[0] != bare)) continue;
      std::size_t i = 1;
      // In "8080 (v6) ALLOW Anywhere (v6)" the action is the third word, so the index moves from 1
      // to 2.
      if (i < words.size() && words[i] == "(v6)") ++i;
      // The word after ALLOW can give a direction. "ALLOW OUT" concerns outgoing traffic and does
      // not open the port; "ALLOW IN" or a plain ALLOW does.
      if (i < words.size() && words[i] == "ALLOW" &&
          (i + 1 == words.size() || words[i + 1] != "OUT"))
        return true;
    }
    return false;
  }

  std::string name() const override { return "ufw"; }
  bool has(const PortRule& rule) override { return lists(status_, rule); }
  bool add(const PortRule& rule) override {
    const std::vector<std::string> argv{"ufw", "allow", port_spec(rule), "comment", rule.name};
    return succeeded(host_.run(argv));
  }
  std::string describe(const PortRule& rule) const override {
    return "ufw allow " + port_spec(rule);
  }
  std::string by_hand(const PortRule& rule) const override {
    return "sudo ufw allow " + port_spec(rule);
  }

 private:
  const FirewallHost& host_;
  std::string status_;
};

class Firewalld final : public Tool {
 public:
  explicit Firewalld(const FirewallHost& host) : host_(host) {}

  std::string name() const override { return "firewalld"; }
  bool has(const PortRule& rule) override {
    // The answer is the exit status: zero when the port is open in the running configuration, so
    // the output is not read.
    const std::vector<std::string> argv{"firewall-cmd", "--query-port=" + port_spec(rule)};
    return succeeded(host_.run(argv));
  }
  // The running configuration only: the rules are added again at every start as a centre.
  bool add(const PortRule& rule) override {
    const std::vector<std::string> argv{"firewall-cmd", "--add-port=" + port_spec(rule)};
    return succeeded(host_.run(argv));
  }
  std::string describe(const PortRule& rule) const override {
    return "firewalld port " + port_spec(rule);
  }
  std::string by_hand(const PortRule& rule) const override {
    return "sudo firewall-cmd --add-port=" + port_spec(rule);
  }

 private:
  const FirewallHost& host_;
};

// The three words that together address one chain in an nft command, in the order nft expects
// them.
struct NftChain {
  std::string family;
  std::string table;
  std::string name;
};

// nft reads its arguments as one command line, so names it reported are used only when they
// are plain identifiers.
bool is_nft_identifier(std::string_view text) {
  if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_'))
    return false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_' || c == '-' || c == '.')) return false;
  }
  return true;
}

// Input chains that drop what no rule accepts; nothing else keeps learners out.
std::vector<NftChain> dropping_input_chains(std::string_view listing) {
  std::vector<NftChain> chains;
  // With exceptions turned off, malformed text yields a discarded value that is not an object, so
  // the next check returns an empty list.
  const auto doc = nlohmann::json::parse(listing, nullptr, false);
  if (!doc.is_object() || !doc.contains("nftables") || !doc["nftables"].is_array()) return chains;
  for (const auto& item : doc["nftables"]) {
    if (!item.is_object() || !item.contains("chain")) continue;
    const auto& chain = item["chain"];
    // A missing or non-string member reads as empty text. Chains not attached to a hook have no
    // "hook" or "policy", so they fail the comparison below instead of raising an error.
    auto text = [&](const char* key) {
      return chain.contains(key) && chain[key].is_string() ? chain[key].get<std::string>()
                                                           : std::string();
    };
    const auto family = text("family");
    // "inet" chains see both IPv4 and IPv6 and "ip" chains only IPv4; other families are passed
    // over. A chain whose policy is accept needs no rule from here.
    if ((family != "inet" && family != "ip") || text("hook") != "input" || text("policy") != "drop")
      continue;
    NftChain found{family, text("table"), text("name")};
    if (is_nft_identifier(found.table) && is_nft_identifier(found.name))
      chains.push_back(std::move(found));
  }
  return chains;
}

// Recognises a rule by its comment alone; port and protocol are not compared, so each PortRule
// needs a name of its own.
bool nft_chain_has_comment(std::string_view listing, std::string_view comment) {
  const auto doc = nlohmann::json::parse(listing, nullptr, false);
  if (!doc.is_object() || !doc.contains("nftables") || !doc["nftables"].is_array()) return false;
  for (const auto& item : doc["nftables"]) {
    if (!item.is_object() || !item.contains("rule")) continue;
    const auto& rule = item["rule"];
    if (rule.contains("comment") && rule["comment"].is_string() && rule["comment"] == comment)
      return true;
  }
  return false;
}

class Nftables final : public Tool {
 public:
  Nftables(const FirewallHost& host, std::vector<NftChain> chains)
      : host_(host), chains_(std::move(chains)) {}

  std::string name() const override { return "nftables"; }
  bool has(const PortRule& rule) override {
    // Every chain must hold the rule, because an accept in one base chain does not stop another
    // chain on the same hook from dropping the packet.
    for (const auto& chain : chains_) {
      const std::vector<std::string> argv{"nft",        "-j",        "list",    "chain",
                                          chain.family, chain.table, chain.name};
      const auto listed = host_.run(argv);
      if (!succeeded(listed) || !nft_chain_has_comment(listed->output, rule.name)) return false;
    }
    return true;
  }
  // Into every dropping chain, ahead of its rules; the comment marks it as ours.
  bool add(const PortRule& rule) override {
    bool all = true;
    for (const auto& chain : chains_) {
      const std::vector<std::string> argv{"nft",
                                          "insert",
                                          "rule",
                                          chain.family,
                                          chain.table,
                                          chain.name,
                                          std::string(protocol_word(rule.protocol)),
                                          "dport",
                                          std::to_string(rule.port),
                                          "accept",
                                          "comment",
                                          "\"" + rule.name + "\""};
      // The command stands left of && so that it still runs after an earlier chain has failed.
      // With the operands swapped, one failure would skip all the remaining chains.
      all = succeeded(host_.run(argv)) && all;
    }
    return all;
  }
  std::string describe(const PortRule& rule) const override {
    return "nftables accept " + port_spec(rule);
  }
  std::string by_hand(const PortRule& rule) const override {
    // The list is empty when nft refused to show its chains; the manual command then names the
    // customary inet filter input chain. With several chains, only the first is shown.
    const NftChain fallback{"inet", "filter", "input"};
    const auto& chain = chains_.empty() ? fallback : chains_.front();
    return fmt::format("sudo nft insert rule {} {} {} {} dport {} accept", chain.family,
                       chain.table, chain.name, protocol_word(rule.protocol), rule.port);
  }

 private:
  const FirewallHost& host_;
  std::vector<NftChain> chains_;
};

// False only when the file says ENABLED=no; a file that cannot be read proves nothing.
bool ufw_enabled_in(const std::filesystem::path& config) {
  std::ifstream in(config);
  if (!in) return true;
  for (std::string line; std::getline(in, line);) {
    auto text = util::trim(line);
    if (!text.starts_with("ENABLED=")) continue;
    // Eight is the length of "ENABLED=". Quotes are removed, so ENABLED="no" and ENABLED=no both
    // read as no. The first such line decides.
    auto value = text.substr(8);
    std::erase(value, '"');
    std::erase(value, '\'');
    return value != "no";
  }
  return true;
}

// The default value is Absent with no tool. Any other state must come with a tool, since
// allow_ports dereferences it without a check.
struct Detected {
  State state = State::Absent;
  std::unique_ptr<Tool> tool;
};

Detected detect_ufw(const FirewallHost& host) {
  const std::vector<std::string> argv{"ufw", "status"};
  auto status = host.run(argv);
  if (!status) return {};
  if (status->exit_code == 0) {
    // Worked out before the output is moved into the Ufw object below, which needs the same text
    // for its lookups.
    const bool active = status->output.find("Status: active") != std::string::npos;
    return {active ? State::Active : State::Inactive,
            std::make_unique<Ufw>(host, std::move(status->output))};
  }
  // Without root `ufw status` refuses; its configuration still tells whether it is on.
  return {ufw_enabled_in(host.ufw_config) ? State::Unreadable : State::Inactive,
          std::make_unique<Ufw>(host, std::string())};
}

Detected detect_firewalld(const FirewallHost& host) {
  const std::vector<std::string> argv{"firewall-cmd", "--state"};
  const auto state = host.run(argv);
  if (!state) return {};
  auto tool = std::make_unique<Firewalld>(host);
  if (state->exit_code == 0) return {State::Active, std::move(tool)};
  if (state->exit_code == kFirewalldNotRunning) return {State::Inactive, std::move(tool)};
  return {State::Unreadable, std::move(tool)};
}

// Active here means that at least one input chain drops by default. A ruleset without such a chain
// counts as Inactive, as it keeps nothing out that would need opening.
Detected detect_nftables(const FirewallHost& host) {
  const std::vector<std::string> argv{"nft", "-j", "list", "chains"};
  const auto listed = host.run(argv);
  if (!listed) return {};
  if (listed->exit_code != 0)
    return {State::Unreadable, std::make_unique<Nftables>(host, std::vector<NftChain>{})};
  auto chains = dropping_input_chains(listed->output);
  // Must be read before `chains` is moved into the tool on the next line.
  const auto state = chains.empty() ? State::Inactive : State::Active;
  return {state, std::make_unique<Nftables>(host, std::move(chains))};
}

}  // namespace

// `in_place` and `by_hand` get one entry per rule in the order of `rules`, so callers can match
// them by index; `added` holds only the rules newly added and may be shorter.
PortsOutcome allow_ports(std::span<const PortRule> rules, const FirewallHost& host) {
  PortsOutcome outcome;
  for (auto detect : {detect_ufw, detect_firewalld, detect_nftables}) {
    auto found = detect(host);
    if (found.state != State::Active && found.state != State::Unreadable) continue;
    auto& tool = *found.tool;
    outcome.manager = tool.name();
    for (const auto& rule : rules) {
      outcome.by_hand.push_back(tool.by_hand(rule));
      // Neither lookup nor change is tried when the state is unknown, so the rule is reported as
      // not in place and the caller can show the manual command.
      if (found.state == State::Unreadable) {
        outcome.in_place.push_back(false);
      } else if (tool.has(rule)) {
        outcome.in_place.push_back(true);
      } else if (tool.add(rule)) {
        outcome.in_place.push_back(true);
        outcome.added.push_back(tool.describe(rule));
      } else {
        outcome.in_place.push_back(false);
      }
    }
    return outcome;
  }
  // Reached only when every detector was Absent or Inactive. No port is being blocked, so each
  // rule counts as in place and `by_hand` stays empty.
  outcome.manager = "none";
  outcome.in_place.assign(rules.size(), true);
  return outcome;
}

}  // namespace zelto::platform
