// nimbra-capture-dump FILE: reads a capture file through the event reader, pass by pass as the
// application does, and prints one JSON object per session (newest activity first) followed by
// one object with the statistics of the whole file. The file is read as the person running the tool
// may read it; what cannot be read is said on standard error, with the file and why, and the exit
// status is 1.

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>

#include "platform/ManualExecutor.h"
#include "records/CaptureEventReader.h"
#include "records/SaturatingAdd.h"
#include "tools/capture-dump/TransactionDump.h"

namespace {

using nimbra::CaptureEventReader;
using nimbra::CaptureFileReadError;
using nimbra::CaptureEventReadResult;
using nimbra::CaptureSession;
using Json = nlohmann::ordered_json;

constexpr auto kPassTimeout = std::chrono::seconds(60);

Json sessionJson(const CaptureSession& s) {
  return Json{
      {"id", s.id},
      {"address", s.displayAddress()},
      {"host", s.host},
      {"port", s.port},
      {"protocol", s.transportProtocol},
      {"captureType", s.captureType},
      {"captureAction", s.captureAction},
      {"firstActivity", nimbra::timeIntervalSince1970(s.firstActivity)},
      {"lastActivity", nimbra::timeIntervalSince1970(s.lastActivity)},
      {"uploadBytes", s.uploadBytes},
      {"downloadBytes", s.downloadBytes},
      {"eventCount", s.eventCount},
      {"decrypted", s.decrypted},
      {"truncated", s.truncated},
      {"isMetadataOnly", s.isMetadataOnly},
      {"hasPlaintextStream", s.hasPlaintextStream},
      {"hasRedactedPlaintext", s.hasRedactedPlaintext},
      {"transportPreviewTruncated", s.transportPreviewTruncated},
      {"plaintextPreviewTruncated", s.plaintextPreviewTruncated},
      {"transportRequestBytes", s.transportRequestData.size()},
      {"transportResponseBytes", s.transportResponseData.size()},
      {"plaintextRequestBytes", s.plaintextRequestData.size()},
      {"plaintextResponseBytes", s.plaintextResponseData.size()},
  };
}

nimbra::CaptureEventReadRequest passRequest(const std::filesystem::path& file, bool includeSessions) {
  nimbra::CaptureEventReadRequest request;
  request.fileURL = file;
  request.includeSessions = includeSessions;
  request.statisticsCutoff = -std::numeric_limits<double>::infinity();  // every event counts
  request.place = nimbra::CaptureFilePlace::givenByTheRunner;
  return request;
}

// Why the file could not be read, as command-line tools say it.
std::string reasonText(const CaptureFileReadError& error) {
  using Reason = nimbra::PathRefusal::Reason;
  if (error.kind == CaptureFileReadError::Kind::notRegularFile) return "not a regular file";
  const auto& refusal = error.refusal;
  const std::string where = refusal.where == error.file ? std::string() : refusal.where.string() + ": ";
  switch (refusal.reason) {
    case Reason::anotherUsersFolder:
    case Reason::anotherUsersFile: return where + "belongs to another user (" + std::to_string(refusal.owner) + ")";
    case Reason::anotherUsersLink: return where + "a link of another user (" + std::to_string(refusal.owner) + ")";
    case Reason::readOnly: return where + "read-only";
    case Reason::missing: return where + std::generic_category().message(ENOENT);
    case Reason::notAFolder: return where + std::generic_category().message(ENOTDIR);
    case Reason::openToOtherUsers: return where + "other users may write it and it lacks the sticky bit";
    case Reason::symbolicLink: return where + "a symbolic link";
    case Reason::notWritable: return where + "no permission to write in it";
    case Reason::failed: break;
  }
  return where + std::generic_category().message(refusal.systemError);
}

std::optional<CaptureEventReadResult> runPass(CaptureEventReader& reader, nimbra::ManualExecutor& mainThread,
                                              nimbra::CaptureEventReadRequest request) {
  std::optional<CaptureEventReadResult> result;
  if (!reader.scheduleReadIfIdle(std::move(request), [&](CaptureEventReadResult r) { result = std::move(r); })) {
    return std::nullopt;
  }
  mainThread.runUntil([&] { return result.has_value(); }, kPassTimeout);
  return result;
}

template <class T>
Json optionalJson(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // FILE and, optionally, --transactions in either order.
  std::optional<std::string> fileArgument;
  bool withTransactions = false;
  bool usage = argc < 2 || argc > 3;
  for (int i = 1; i < argc && !usage; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--transactions" && !withTransactions) withTransactions = true;
    else if (argument == "--help" || fileArgument) usage = true;
    else fileArgument = argv[i];
  }
  if (usage || !fileArgument) {
    std::cerr << "usage: nimbra-capture-dump FILE [--transactions]\n"
                 "Reads a capture file (capture-events.jsonl) the way the application does and prints one\n"
                 "JSON object per session, newest first, then one object with the statistics.\n"
                 "--transactions adds each session's HTTP transactions: start lines, headers and each body\n"
                 "as the parsed view shows it.\n";
    return 2;
  }
  const std::filesystem::path file = *fileArgument;

  nimbra::ManualExecutor mainThread;
  CaptureEventReader reader(mainThread);
  // A pass that did not read is never taken for an empty file.
  const auto readFailed = [](const CaptureEventReadResult& result) {
    if (!result.readError) return false;
    std::cerr << "nimbra-capture-dump: " << result.readError->file.string() << ": " << reasonText(*result.readError) << '\n';
    return true;
  };

  std::int64_t lines = 0, countedEvents = 0, uploadBytes = 0, downloadBytes = 0;
  std::uint64_t bytesRead = 0, passes = 0;
  double lastEventTimestamp = 0;
  std::unordered_set<std::string> connections;
  nimbra::CaptureSummaryUpdate summary;
  nimbra::CaptureProtocolDistribution distribution;
  std::vector<CaptureSession> sessions;

  // Passes until one reads nothing new; the last asks for the list, as the application would.
  for (bool caughtUp = false; !caughtUp;) {
    auto result = runPass(reader, mainThread, passRequest(file, false));
    if (!result) {
      std::cerr << "nimbra-capture-dump: the reader did not answer\n";
      return 1;
    }
    if (readFailed(*result)) return 1;
    ++passes;
    caughtUp = result->bytesRead == 0;
    bytesRead += result->bytesRead;
    lines += result->eventCount;
    auto& s = result->statistics;
    countedEvents += s.eventCount;
    uploadBytes = nimbra::saturatingAdd(uploadBytes, s.uploadBytes);
    downloadBytes = nimbra::saturatingAdd(downloadBytes, s.downloadBytes);
    lastEventTimestamp = std::max(lastEventTimestamp, s.lastEventTimestamp);
    connections.merge(s.connectionIDs);
    if (result->summary.jsonlBytes) summary.jsonlBytes = result->summary.jsonlBytes;
    if (result->summary.pcapBytes) summary.pcapBytes = result->summary.pcapBytes;
    if (result->summary.droppedEvents) summary.droppedEvents = result->summary.droppedEvents;
    if (result->protocolDistribution) distribution = *result->protocolDistribution;
  }
  auto last = runPass(reader, mainThread, passRequest(file, true));
  if (!last) {
    std::cerr << "nimbra-capture-dump: the reader did not answer\n";
    return 1;
  }
  if (readFailed(*last)) return 1;
  const std::uint64_t revision = last->sessionRevision;
  if (last->sessions) sessions = std::move(*last->sessions);
  if (last->protocolDistribution) distribution = *last->protocolDistribution;

  for (const auto& session : sessions) {
    Json object = sessionJson(session);
    if (withTransactions) {
      object["transactions"] = nimbra::transactionsJson(session);
      if (object["transactions"].empty())
        object["httpUnavailable"] = {{"title", session.httpUnavailableTitle()}, {"message", session.httpUnavailableMessage()}};
    }
    std::cout << object.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  }
  const Json statistics = {
      {"statistics",
       {
           {"bytesRead", bytesRead},
           {"passes", passes},
           {"lines", lines},
           {"events", countedEvents},
           {"connections", connections.size()},
           {"uploadBytes", uploadBytes},
           {"downloadBytes", downloadBytes},
           {"lastEventTimestamp", lastEventTimestamp},
           {"sessions", sessions.size()},
           {"sessionRevision", revision},
           {"protocols",
            {{"tcp", distribution.tcp}, {"udp", distribution.udp}, {"quic", distribution.quic}, {"icmp", distribution.icmp}}},
           {"summary",
            {{"jsonlBytes", optionalJson(summary.jsonlBytes)},
             {"pcapBytes", optionalJson(summary.pcapBytes)},
             {"droppedEvents", optionalJson(summary.droppedEvents)}}},
       }},
  };
  std::cout << statistics.dump() << '\n';
  return std::cout.good() ? 0 : 1;
}
