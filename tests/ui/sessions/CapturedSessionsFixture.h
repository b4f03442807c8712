#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/NimbraAppModel.h"
#include "tests/support/app/AppModelTestEnvironment.h"

namespace nimbra::test {

// The connections of the capture file the sessions page tests read, oldest first.
struct CapturedSessions {
  std::string api;      // api.example.test:80, one GET answered with JSON ("café")
  std::string shop;     // shop.example.test:443, decrypted, three transactions: 200, 302, 404
  std::string cdn;      // cdn.example.test:443, TLS transport bytes only
  std::string ipv6;     // [::1]:8080, a POST answered 500
  std::string tracker;  // tracker.example.test:443, metadata only
  std::string poll;     // poll.example.test:443, decrypted, twenty transactions
  std::vector<std::string> newestFirst() const { return {poll, tracker, ipv6, cdn, shop, api}; }
};

// Writes "capture-events.jsonl" into `folder` through the capture engine's writer, one event per
// chunk as the proxy would record them.
CapturedSessions writeCapturedSessions(const std::filesystem::path& folder);

// Appends one chunk of a connection to the capture file in `folder` through the writer, as more
// traffic would: a connection not seen before is a new session. `sequence` orders the chunks
// appended after the file was written (their time stamps follow it).
void appendCapturedChunk(const std::filesystem::path& folder, int sequence, const std::string& connectionID,
                         const std::string& host, std::uint16_t port, const std::string& payload, bool outbound = true);

// Moves the model's clock by its list interval until it has published a session list newer than
// the one it had.
void waitForNewSessionRevision(AppModelTestEnvironment& environment, const NimbraAppModel& model);

// The application model over faked services and the real capture-event reader, fed from the
// file above.
struct CapturedSessionsModel {
  CapturedSessionsModel();

  // Starts the model and waits until it lists every session of the file.
  void load();
  // Moves the model's clock and lets the reader's answers come back.
  void advance(std::chrono::milliseconds step);
  // Appends one chunk to a connection through the writer, as more traffic of it would.
  void appendChunk(const std::string& connectionID, const std::string& host, std::uint16_t port,
                   const std::string& payload, bool outbound = true);
  // Lets the model refresh until it published a session list with a newer revision.
  void waitForNewRevision();

  AppModelTestEnvironment environment;
  CapturedSessions sessions;
  std::unique_ptr<NimbraAppModel> model;

 private:
  int appended_ = 0;
};

}  // namespace nimbra::test
