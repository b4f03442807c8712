#include "records/CaptureEventReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/ApplicationIdentity.h"
#include "platform/Base64.h"
#include "platform/FileDescriptor.h"
#include "platform/FolderHandle.h"
#include "platform/MainThreadExecutor.h"
#include "records/SaturatingAdd.h"

namespace nimbra {
namespace {

constexpr std::string_view kQueueSuffix = ".event-reader";
constexpr std::string_view kOutbound = to_string(CaptureDirection::outbound);
constexpr std::string_view kInbound = to_string(CaptureDirection::inbound);

// The unfinished line kept between passes, the bytes of one pass and the decoder's padding.
constexpr std::size_t kReadBufferCapacity = CaptureEventReader::kMaximumUnfinishedLineBytes +
                                            CaptureEventReader::kMaximumReadBytes +
                                            CaptureEventDecoder::kRequiredPadding;

struct FileState {
  std::uint64_t size = 0;
  std::optional<std::string> identity;
};

// Device, inode and birth time. Not enough on its own: a file deleted and created again may get the
// freed inode and, within one tick of the file system's clock, the same birth time (ext4 does).
std::optional<FileState> fileState(int fd, const std::filesystem::path& file, std::optional<CaptureFileReadError>& error) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE | STATX_INO | STATX_BTIME, &info) != 0) {
    error = CaptureFileReadError::failed(file, errno);
    return std::nullopt;
  }
  // A pipe or a device in the file's place would block the queue or never end.
  if (!S_ISREG(info.stx_mode)) {
    error = CaptureFileReadError::notRegular(file);
    return std::nullopt;
  }
  FileState state;
  state.size = info.stx_size;
  std::string identity;
  identity.append(std::to_string(info.stx_dev_major)).append(":").append(std::to_string(info.stx_dev_minor));
  identity.append(":").append(std::to_string(info.stx_ino));
  if (info.stx_mask & STATX_BTIME) {
    identity.append(":").append(std::to_string(info.stx_btime.tv_sec));
    identity.append(".").append(std::to_string(info.stx_btime.tv_nsec));
  }
  state.identity = std::move(identity);
  return state;
}

std::optional<std::uint64_t> sizeNow(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// Reads up to `count` bytes at `offset`; nothing on failure.
std::optional<std::size_t> readAt(int fd, char* into, std::size_t count, std::uint64_t offset) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t n = ::pread(fd, into + total, count - total, static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

// The capture file opened as `request.place` asks, or nothing with `error` saying why. Non-blocking,
// so that a pipe put in the file's place cannot stall the open.
FileDescriptor openCaptureFile(const CaptureEventReadRequest& request, std::optional<CaptureFileReadError>& error) {
  const auto& file = request.fileURL;
  if (request.place == CaptureFilePlace::givenByTheRunner) {
    FileDescriptor opened(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!opened) error = CaptureFileReadError::failed(file, errno);
    return opened;
  }
  // Through the folder as checked now: a folder swapped into the path (another user's, or a link
  // of theirs) is refused, and one swapped in after the check is not the one read.
  const auto folder = FolderHandle::open(file.has_parent_path() ? file.parent_path() : ".", FolderHandle::Use::read);
  if (!folder) {
    error = CaptureFileReadError::refusedBecause(file, folder.refusal);
    return {};
  }
  FileOpening opened = folder.folder->openFile(file.filename().string(), O_RDONLY | O_NONBLOCK);
  if (opened) return std::move(opened.file);
  // The file's own name is never followed as a link: a link in its place is not the file.
  const bool linkInItsPlace = opened.refusal.reason == PathRefusal::Reason::symbolicLink;
  error = linkInItsPlace ? CaptureFileReadError::notRegular(file) : CaptureFileReadError::refusedBecause(file, opened.refusal);
  return {};
}

double eventTime(const CaptureEvent& event) {
  return event.timestamp ? *event.timestamp : timeIntervalSince1970(currentDate());
}

}  // namespace

struct CaptureEventReader::ReadBuffer {
  // Zeroed once, so the padding the decoder may look at is never uninitialised memory.
  std::unique_ptr<char[]> bytes = std::make_unique<char[]>(kReadBufferCapacity);
  std::size_t size = 0;
};

CaptureEventReader::CaptureEventReader(MainThreadExecutor& mainThread)
    : mainThread_(mainThread), queue_(std::string(kApplicationIdentifier) + std::string(kQueueSuffix)) {}

CaptureEventReader::~CaptureEventReader() = default;

bool CaptureEventReader::scheduleReadIfIdle(CaptureEventReadRequest request, Completion completion) {
  {
    std::lock_guard lock(stateLock_);
    if (isReadInFlight_) return false;
    isReadInFlight_ = true;
  }
  queue_.async([this, request = std::move(request), completion = std::move(completion)]() mutable {
    performRead(request, std::move(completion));
  });
  return true;
}

bool CaptureEventReader::isReadInFlight() const {
  std::lock_guard lock(stateLock_);
  return isReadInFlight_;
}

void CaptureEventReader::reset() {
  queue_.async([this] { resetState(); });
}

void CaptureEventReader::setDroppedEventsProvider(DroppedEventsProvider provider) {
  std::lock_guard lock(providerLock_);
  droppedEventsProvider_ = std::move(provider);
}

void CaptureEventReader::setTruncationSequenceProvider(TruncationSequenceProvider provider) {
  std::lock_guard lock(providerLock_);
  truncationSequenceProvider_ = std::move(provider);
}

std::optional<std::uint64_t> CaptureEventReader::truncationSequence() {
  TruncationSequenceProvider provider;
  {
    std::lock_guard lock(providerLock_);
    provider = truncationSequenceProvider_;
  }
  if (!provider) return std::nullopt;
  return provider();
}

void CaptureEventReader::performRead(const CaptureEventReadRequest& request, Completion completion) {
  assert(queue_.isCurrent());
  Pass pass{request, {}, false};
  readNewEvents(request, pass);
  finishPass(pass);
  auto result = std::move(pass.result);
  DroppedEventsProvider provider;
  {
    std::lock_guard lock(providerLock_);
    provider = droppedEventsProvider_;
  }
  if (provider) result.writerDroppedEvents = provider();
  {
    std::lock_guard lock(stateLock_);
    isReadInFlight_ = false;
  }
  if (completion) {
    mainThread_.post([completion = std::move(completion), result = std::move(result)]() mutable {
      completion(std::move(result));
    });
  }
}

void CaptureEventReader::readNewEvents(const CaptureEventReadRequest& request, Pass& pass) {
  // Asked before the file is looked at: a cut that the look below cannot see yet is one that
  // finishes after this, and it raises the sequence past this value by then.
  const auto sequenceBeforeLook = truncationSequence();
  // Opening first and asking the open file for its size and identity keeps the two consistent
  // even when the file is replaced between the calls. What cannot be opened or looked at is an
  // error of the pass, never an empty file: the caller tells the user, or says nothing of a file
  // not made yet.
  auto& error = pass.result.readError;
  const FileDescriptor file = openCaptureFile(request, error);
  if (!file) return;
  const auto state = fileState(file.get(), request.fileURL, error);
  if (!state) return;

  if (!bufferedData_) bufferedData_ = std::make_unique<ReadBuffer>();
  auto& buffer = *bufferedData_;
  const bool sameFile = state->identity == currentFileIdentity_;
  if (!sameFile) sizeUntold_ = false;
  // A size below what was read means a cut, unless the file holds bytes beyond the size it gives.
  if (sameFile && !sizeUntold_ && state->size < fileOffset_) sizeUntold_ = holdsBytesBeyond(file.get(), state->size);
  // Of a file that does not tell its size (a /proc file says 0 and gives other bytes at every
  // read), neither the size nor its first bytes tell a cut: taken for one, it would be read again
  // from its start at every pass, for ever. It is read on from where the reader is.
  const bool cut = !sizeUntold_ && (state->size < fileOffset_ || !startsAsRead(file.get()));
  if (!sameFile || cut) {
    if (currentFileIdentity_) {
      // The writer only ever cuts its file in place. A cut it made since the last look raised
      // the sequence past the value read before that look.
      const auto sequence = truncationSequence();
      const bool cutByWriter = state->identity == currentFileIdentity_ &&
                               (!sequence || *sequence != truncationSequenceBeforeLastLook_);
      if (!cutByWriter) dropReplacedFile(pass);
    }
    currentFileIdentity_ = state->identity;
    fileOffset_ = 0;
    buffer.size = 0;
    headFingerprint_.clear();
  }
  truncationSequenceBeforeLastLook_ = sequenceBeforeLook.value_or(0);

  const auto count = readAt(file.get(), buffer.bytes.get() + buffer.size, kMaximumReadBytes, fileOffset_);
  if (!count) {
    error = CaptureFileReadError::failed(request.fileURL, errno);
    return;
  }
  if (*count == 0) return;
  pass.result.bytesRead = *count;
  pass.result.moreToRead = *count == kMaximumReadBytes;
  fileOffset_ += *count;
  buffer.size += *count;
  if (headFingerprint_.size() < std::min<std::uint64_t>(fileOffset_, kHeadFingerprintBytes)) {
    headFingerprint_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(fileOffset_, kHeadFingerprintBytes)));
    const auto got = readAt(file.get(), headFingerprint_.data(), headFingerprint_.size(), 0);
    headFingerprint_.resize(got.value_or(0));
  }

  char* const start = buffer.bytes.get();
  const char* const end = start + buffer.size;
  const char* cursor = start;
  while (cursor < end) {
    const auto* feed = static_cast<const char*>(std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor)));
    if (!feed) break;
    if (feed != cursor) {
      // The buffer always has the decoder's padding beyond its end, so lines decode in place.
      if (auto event = decoder_.decodeInPaddedBuffer(std::string_view(cursor, static_cast<std::size_t>(feed - cursor)))) {
        applyEvent(pass, *event);
      }
    }
    cursor = feed + 1;
  }
  const auto remaining = static_cast<std::size_t>(end - cursor);
  if (remaining > kMaximumUnfinishedLineBytes) {
    buffer.size = 0;
  } else {
    if (cursor != start && remaining > 0) std::memmove(start, cursor, remaining);
    buffer.size = remaining;
  }
}

void CaptureEventReader::dropReplacedFile(Pass& pass) {
  forgetSessions();
  countsEveryEvent_ = true;
  pass.tableChanged = true;
  pass.result.fileReplaced = true;
}

bool CaptureEventReader::holdsBytesBeyond(int fd, std::uint64_t size) {
  char byte = 0;
  const auto got = readAt(fd, &byte, 1, size);
  if (!got || *got == 0) return false;  // cut: nothing past its end
  // A byte written after the look is no byte beyond the size: the file has grown since.
  const auto now = sizeNow(fd);
  return now && *now <= size;
}

bool CaptureEventReader::startsAsRead(int fd) const {
  if (headFingerprint_.empty()) return true;
  std::string head(headFingerprint_.size(), '\0');
  const auto got = readAt(fd, head.data(), head.size(), 0);
  return got && *got == head.size() && head == headFingerprint_;
}

void CaptureEventReader::applyEvent(Pass& pass, const CaptureEvent& event) {
  auto& result = pass.result;
  ++result.eventCount;
  if (event.isSummaryRecord()) {
    if (event.jsonlBytes) result.summary.jsonlBytes = event.jsonlBytes;
    if (event.pcapBytes) result.summary.pcapBytes = event.pcapBytes;
    if (event.droppedEvents) result.summary.droppedEvents = event.droppedEvents;
    return;
  }
  if (!event.connectionID) return;

  const double time = eventTime(event);
  if (countsEveryEvent_ || time > pass.request.statisticsCutoff) {
    auto& statistics = result.statistics;
    statistics.connectionIDs.insert(*event.connectionID);
    ++statistics.eventCount;
    const std::int64_t byteCount = std::max<std::int64_t>(0, event.length.value_or(event.capturedLength.value_or(0)));
    if (event.direction && *event.direction == kOutbound) {
      statistics.uploadBytes = saturatingAdd(statistics.uploadBytes, byteCount);
    } else if (event.direction && *event.direction == kInbound) {
      statistics.downloadBytes = saturatingAdd(statistics.downloadBytes, byteCount);
    }
    statistics.lastEventTimestamp = std::max(statistics.lastEventTimestamp, time);
  }

  auto decodePayload = [&] {
    payloadScratch_.clear();
    if (event.payloadBase64 && !base64DecodeAppend(*event.payloadBase64, payloadScratch_)) payloadScratch_.clear();
    return std::span<const std::uint8_t>(payloadScratch_);
  };

  if (auto found = sessionsByID_.find(*event.connectionID); found != sessionsByID_.end()) {
    auto& session = found->second;
    const auto retainedBefore = session.retainedPayloadBytes();
    const auto classBefore = classifyCaptureProtocol(session);
    // Bytes that could not be kept need no decoding; the fold comes out the same.
    const auto payload = session.ignoresPayloadOf(event) ? std::span<const std::uint8_t>() : decodePayload();
    session.applyEvent(event, payload);
    retainedPreviewBytes_ += session.retainedPayloadBytes() - retainedBefore;
    const auto classAfter = classifyCaptureProtocol(session);
    if (classAfter != classBefore) {
      protocolDistribution_.adjust(classBefore, -1);
      protocolDistribution_.adjust(classAfter, +1);
    }
  } else {
    auto session = CaptureSession::initFromEvent(event, decodePayload());
    retainedPreviewBytes_ += session.retainedPayloadBytes();
    protocolDistribution_.adjust(classifyCaptureProtocol(session), +1);
    sessionsByID_.emplace(*event.connectionID, std::move(session));
  }
  pass.tableChanged = true;
}

void CaptureEventReader::finishPass(Pass& pass) {
  auto& result = pass.result;
  const auto& request = pass.request;
  result.sessionsDeferred = request.includeSessions && request.deferSessionsWhileBehind && result.moreToRead &&
                            !result.fileReplaced;
  // The list of a replaced file comes at once: the one the caller shows is of a file that is gone.
  const bool wantsSessions = (request.includeSessions && !result.sessionsDeferred) || result.fileReplaced;
  const auto knownRevision = pass.request.knownSessionRevision;
  if (pass.tableChanged) {
    ++sessionRevision_;
    const bool revisionIsNew = sessionRevision_ != knownRevision;
    if (sessionsByID_.size() > kMaximumSessions) {
      auto snapshot = buildSnapshot();
      if (wantsSessions && revisionIsNew) result.sessions = std::move(snapshot);
    } else if (wantsSessions) {
      if (retainedPreviewBytes_ > kPayloadBudgetBytes || revisionIsNew) {
        auto snapshot = buildSnapshot();
        if (revisionIsNew) result.sessions = std::move(snapshot);
      }
    } else if (retainedPreviewBytes_ > kPayloadBudgetBytes) {
      buildSnapshot();
    }
    result.protocolDistribution = protocolDistribution_;
  } else if (wantsSessions && sessionRevision_ != knownRevision) {
    result.sessions = buildSnapshot();
  }
  result.sessionRevision = sessionRevision_;
}

std::vector<CaptureSession> CaptureEventReader::buildSnapshot() {
  std::vector<CaptureSession*> order;
  order.reserve(sessionsByID_.size());
  for (auto& [id, session] : sessionsByID_) order.push_back(&session);
  const auto kept = std::min(order.size(), kMaximumSessions);
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                    [](const CaptureSession* a, const CaptureSession* b) { return a->lastActivity > b->lastActivity; });

  std::vector<CaptureSession> snapshot;
  snapshot.reserve(kept);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < kept; ++i) {
    auto& session = *order[i];
    const auto size = session.retainedPayloadBytes();
    if (size <= kPayloadBudgetBytes - total) {
      total += size;
    } else {
      session.dropRetainedPayload();
    }
    snapshot.push_back(std::move(session));
  }

  sessionsByID_.clear();
  sessionsByID_.reserve(snapshot.size());
  // Copies share their streams, so the table and the snapshot hold one set of bytes.
  for (const auto& session : snapshot) sessionsByID_.emplace(session.id, session);
  retainedPreviewBytes_ = total;
  recountProtocolDistribution();
  return snapshot;
}

void CaptureEventReader::recountProtocolDistribution() {
  protocolDistribution_ = {};
  for (const auto& [id, session] : sessionsByID_) protocolDistribution_.adjust(classifyCaptureProtocol(session), +1);
}

void CaptureEventReader::resetState() {
  fileOffset_ = 0;
  bufferedData_.reset();
  currentFileIdentity_.reset();
  sizeUntold_ = false;
  headFingerprint_.clear();
  countsEveryEvent_ = false;
  forgetSessions();
  sessionRevision_ = 0;
}

void CaptureEventReader::forgetSessions() {
  sessionsByID_.clear();
  retainedPreviewBytes_ = 0;
  protocolDistribution_ = {};
}

}  // namespace nimbra
