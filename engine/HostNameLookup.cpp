#include "engine/HostNameLookup.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/Text.h"

namespace nimbra {

namespace {

// Calls nobody waits for any more may hold this many threads per wanted one. When the connections
// waiting for a burst of dead names give up, each running call they leave lets a queued name
// start, which may be dead too: the allowance takes such a burst without keeping a live name that
// comes after it from a thread. The resolver's own time-outs end these calls; only a resolver
// that never returns could fill it, and then new names wait again.
constexpr std::size_t kAbandonedCallsPerThread = 8;

}  // namespace

// Shared by the lookup and its threads, which may outlive it inside a resolver call.
struct HostNameLookup::State : std::enable_shared_from_this<State> {
  struct Name {
    std::string asWritten;  // as the first connection that asked for it named it
    std::unordered_map<std::uint64_t, Completion> waiting;  // by ticket
    std::optional<std::list<std::string>::iterator> queuedAt;  // while it waits for a thread
    bool resolving = false;
  };

  State(std::size_t maximum, Resolver initialResolver) : maximumThreads(maximum), resolver(std::move(initialResolver)) {}

  // With the lock held, whenever a name was queued or a running call stopped counting: one more
  // thread when the queued names outnumber the idle threads and the limits allow.
  void startThreadIfNeeded() {
    if (stopping || queue.size() <= idleThreads) return;
    const std::size_t wanted = threads - abandonedCalls;
    if (wanted >= maximumThreads || abandonedCalls >= kAbandonedCallsPerThread * maximumThreads) return;
    try {
      std::thread([self = shared_from_this()] { self->run(); }).detach();
      ++threads;
    } catch (const std::system_error&) {
      // No thread to be had now: the name waits for a running one, and its connections for
      // their own time limit.
    }
  }

  void withdraw(const std::string& name, std::uint64_t ticket) {
    std::lock_guard lock(mutex);
    const auto entry = names.find(name);
    if (entry == names.end()) return;
    auto& waiting = entry->second.waiting;
    if (waiting.erase(ticket) == 0 || !waiting.empty()) return;
    if (entry->second.resolving) {
      ++abandonedCalls;
      startThreadIfNeeded();
      return;
    }
    queue.erase(*entry->second.queuedAt);
    names.erase(entry);
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      ++idleThreads;
      wake.wait(lock, [this] { return stopping || !queue.empty(); });
      --idleThreads;
      if (stopping) break;
      const std::string name = std::move(queue.front());
      queue.pop_front();
      Name& entry = names.at(name);
      entry.queuedAt.reset();
      entry.resolving = true;
      const Resolver resolve = resolver;
      const std::string asWritten = entry.asWritten;
      lock.unlock();
      const Addresses addresses = resolve(asWritten);
      lock.lock();
      if (stopping) break;
      // Whoever asked for this name while it was being resolved gets this answer too.
      auto node = names.extract(name);
      if (node.mapped().waiting.empty()) --abandonedCalls;
      for (const auto& [ticket, completion] : node.mapped().waiting) completion(addresses);
    }
    --threads;
  }

  const std::size_t maximumThreads;
  std::mutex mutex;
  std::condition_variable wake;
  Resolver resolver;
  std::list<std::string> queue;  // names waiting for a thread, oldest first
  std::unordered_map<std::string, Name> names;  // every name queued or being resolved, in lower case
  std::uint64_t nextTicket = 1;
  std::size_t threads = 0;
  std::size_t idleThreads = 0;
  std::size_t abandonedCalls = 0;  // resolver calls that nobody waits for any more
  bool stopping = false;
};

HostNameLookup::Pending::Pending(Pending&& other) noexcept
    : state_(std::move(other.state_)), name_(std::move(other.name_)), ticket_(std::exchange(other.ticket_, 0)) {}

HostNameLookup::Pending& HostNameLookup::Pending::operator=(Pending&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
    name_ = std::move(other.name_);
    ticket_ = std::exchange(other.ticket_, 0);
  }
  return *this;
}

void HostNameLookup::Pending::cancel() {
  if (ticket_ == 0) return;
  if (const auto state = state_.lock()) state->withdraw(name_, ticket_);
  ticket_ = 0;
  state_.reset();
}

HostNameLookup::HostNameLookup(std::size_t maximumThreads, Resolver resolver)
    : state_(std::make_shared<State>(maximumThreads, std::move(resolver))) {}

HostNameLookup::~HostNameLookup() {
  std::unordered_map<std::string, State::Name> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->queue.clear();
    dropped.swap(state_->names);
  }
  state_->wake.notify_all();
}

void HostNameLookup::setResolver(Resolver resolver) {
  std::lock_guard lock(state_->mutex);
  state_->resolver = std::move(resolver);
}

HostNameLookup::Pending HostNameLookup::lookup(const std::string& host, Completion completion) {
  // Letter case is all that two names the resolver reads alike may differ in. A trailing dot is
  // not: "intranet." is that name alone, "intranet" one the resolver's search domains may extend.
  std::string name = asciiLowercased(host);
  std::lock_guard lock(state_->mutex);
  if (state_->stopping) return {};
  const std::uint64_t ticket = state_->nextTicket++;
  auto [entry, isNew] = state_->names.try_emplace(name);
  auto& waiting = entry->second.waiting;
  if (entry->second.resolving && waiting.empty()) --state_->abandonedCalls;  // wanted again
  waiting.emplace(ticket, std::move(completion));
  if (isNew) {
    entry->second.asWritten = host;
    entry->second.queuedAt = state_->queue.insert(state_->queue.end(), name);
    state_->startThreadIfNeeded();
    state_->wake.notify_one();
  }
  return Pending(state_, std::move(name), ticket);
}

std::size_t HostNameLookup::threadCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

}  // namespace nimbra
