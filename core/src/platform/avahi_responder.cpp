/*
 * Announces a service on the local network through the Avahi daemon. Starting creates an event
 * loop, connects a client to it and then runs the loop on its own thread, which delivers the
 * callbacks. Describing fills an entry group with a service record and the address record of its
 * host, and publishing commits that group, so a description has to come first. Both calls hold the
 * loop's lock, since the loop thread works on the same client and group.
 */
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <string_view>

#include "platform/mdns_responder.h"
#include "util/error.h"
#include "util/log.h"

namespace zelto::platform {
namespace {

struct PollDeleter {
  void operator()(AvahiThreadedPoll* poll) const noexcept { avahi_threaded_poll_free(poll); }
};
struct ClientDeleter {
  void operator()(AvahiClient* client) const noexcept { avahi_client_free(client); }
};
struct GroupDeleter {
  void operator()(AvahiEntryGroup* group) const noexcept { avahi_entry_group_free(group); }
};
struct StringListDeleter {
  void operator()(AvahiStringList* list) const noexcept { avahi_string_list_free(list); }
};

// Avahi's types are written without the trailing dot and apart from their domain.
std::string without_suffix(std::string_view text, std::string_view suffix) {
  // "_http._tcp.local." becomes "_http._tcp"; text without the suffix is copied unchanged.
  if (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return std::string(text);
}

// Everything the library does with the client outside its own thread happens under this lock.
class PollLock {
 public:
  // The lock is meant for threads other than the loop's own, so the callbacks below run without
  // taking it.
  explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
  ~PollLock() { avahi_threaded_poll_unlock(poll_); }
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;

 private:
  AvahiThreadedPoll* poll_;
};

// Avahi can call this before avahi_client_new has returned, so it uses the client passed in and
// not the responder's member.
void on_client(AvahiClient* client, AvahiClientState state, void*) {
  if (state == AVAHI_CLIENT_FAILURE)
    log::warn(log::target::kMdns, "mDNS daemon connection lost: {}",
              avahi_strerror(avahi_client_errno(client)));
}

// Runs when the daemon reports the outcome of a commit, which may be long after publish() has
// returned. A collision or failure is only logged: no new name is tried and no caller is told.
void on_group(AvahiEntryGroup* group, AvahiEntryGroupState state, void*) {
  switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      log::debug(log::target::kMdns, "mDNS records established");
      break;
    case AVAHI_ENTRY_GROUP_COLLISION:
      log::warn(log::target::kMdns, "mDNS name already in use on the network");
      break;
    case AVAHI_ENTRY_GROUP_FAILURE:
      log::warn(log::target::kMdns, "mDNS registration failed: {}",
                avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
      break;
    default:
      break;
  }
}

class AvahiResponder final : public Responder {
 public:
  static std::unique_ptr<AvahiResponder> start() {
    std::unique_ptr<AvahiResponder> responder(new AvahiResponder);
    responder->poll_.reset(avahi_threaded_poll_new());
    if (!responder->poll_) throw Error("avahi event loop");
    int error = 0;
    // With no flags set, creation fails when the daemon is not running, and start() then throws
    // instead of waiting for it.
    responder->client_.reset(avahi_client_new(avahi_threaded_poll_get(responder->poll_.get()),
                                              AvahiClientFlags(0), on_client, nullptr, &error));
    if (!responder->client_) throw Error(avahi_strerror(error));
    // The thread starts last, so the client could be created above without the lock.
    if (avahi_threaded_poll_start(responder->poll_.get()) < 0) throw Error("avahi event thread");
    return responder;
  }

  ~AvahiResponder() override {
    // Stopping waits for the loop thread to end, so no callback can run while the members are
    // being freed. It must be called without holding the lock.
    if (poll_) avahi_threaded_poll_stop(poll_.get());
  }

  void describe(const ServiceDescription& service) override {
    PollLock lock(poll_.get());
    if (!group_) {
      group_.reset(avahi_entry_group_new(client_.get(), on_group, nullptr));
      if (!group_) throw_client_error();
    } else {
      // Resetting drops the records of the earlier description but keeps the group, so a second
      // call replaces the first.
      avahi_entry_group_reset(group_.get());
    }

    // release() gives up the old head because the returned head links to it; owning both would
    // free the nodes twice.
    std::unique_ptr<AvahiStringList, StringListDeleter> txt;
    // Each addition goes in front, so the last pair is added first.
    for (auto it = service.txt.rbegin(); it != service.txt.rend(); ++it)
      txt.reset(avahi_string_list_add_pair(txt.release(), it->first.c_str(), it->second.c_str()));

    const auto type = without_suffix(service.type, ".local.");
    const auto host = without_suffix(service.host, ".");
    // The null domain selects the daemon's default. The host is named explicitly, so it needs the
    // address record added below to resolve.
    check(avahi_entry_group_add_service_strlst(
        group_.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0),
        service.instance.c_str(), type.c_str(), nullptr, host.c_str(), service.port, txt.get()));
    AvahiAddress address{};
    if (avahi_address_parse(service.address.c_str(), AVAHI_PROTO_INET, &address) == nullptr)
      throw Error("not an IPv4 address");
    // The computer's own name already answers the reverse lookup of its address.
    check(avahi_entry_group_add_address(group_.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                        AVAHI_PUBLISH_NO_REVERSE, host.c_str(), &address));
  }

  void publish() override {
    PollLock lock(poll_.get());
    if (!group_) throw Error("nothing described");
    // Success means the daemon accepted the request; whether the names are free is learned later
    // in on_group.
    check(avahi_entry_group_commit(group_.get()));
  }

 private:
  AvahiResponder() = default;

  static void check(int code) {
    if (code < 0) throw Error(avahi_strerror(code));
  }
  [[noreturn]] void throw_client_error() const {
    throw Error(avahi_strerror(avahi_client_errno(client_.get())));
  }

  // Declared in this order so the group goes before its client and the client before its loop.
  std::unique_ptr<AvahiThreadedPoll, PollDeleter> poll_;
  std::unique_ptr<AvahiClient, ClientDeleter> client_;
  std::unique_ptr<AvahiEntryGroup, GroupDeleter> group_;
};

}  // namespace

std::unique_ptr<Responder> start_avahi_responder() { return AvahiResponder::start(); }

}  // namespace zelto::platform
