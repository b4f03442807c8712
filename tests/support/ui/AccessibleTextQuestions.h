#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QStringList>

namespace nimbra::test {

// Ends the test program, with a message naming the question, when a question asked on the main
// thread is not answered in time: a question that never returns holds the main thread, so the
// test could neither fail nor end (only the test runner's time-out would, minutes later,
// without saying where).
class QuestionWatchdog {
 public:
  explicit QuestionWatchdog(std::chrono::milliseconds limit);
  ~QuestionWatchdog();
  QuestionWatchdog(const QuestionWatchdog&) = delete;
  QuestionWatchdog& operator=(const QuestionWatchdog&) = delete;

  // Runs `ask` and returns what it returns, watched.
  template <class Ask>
  auto watch(const std::string& question, Ask&& ask) {
    begin(question);
    struct End {
      QuestionWatchdog* watchdog;
      ~End() { watchdog->end(); }
    } end{this};
    return ask();
  }

 private:
  void begin(const std::string& question);
  void end();
  void run();

  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string question_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool stopping_ = false;
  std::thread thread_;
};

// Asks an accessible text every question a screen reader asks of it: the text at, before and
// after each offset from 0 to its character count inclusive for each boundary (character, word,
// sentence, line, none), the attributes there, the character's rectangle and the offset back
// from its middle, and the caret and the selection; each under `watchdog`. Returns what breaks
// the rules of a text interface, one message each: a piece that does not hold or border its
// offset, lies outside the text or is not the text between its offsets, an attribute run that
// does not hold its offset, a caret or selection outside the text. `name` is for the messages.
QStringList askEveryTextQuestion(QAccessibleInterface* accessible, const QString& name, QuestionWatchdog& watchdog);

// The rows a paragraph [begin, end) of a text is drawn in, as the screen shows them: runs of its
// characters whose rectangles share a top, each [start, end) (the last ends at `end`).
std::vector<std::pair<int, int>> drawnRows(QAccessibleTextInterface* text, int begin, int end);

// What a screen reader is given for the lines of a paragraph [begin, end) that the text wraps,
// at an offset inside its first, a middle and its last drawn row (at least three): the line at
// the offset, counted from the starts (the row, the last with the paragraph's line break) and
// from the ends (the row, the first with the line break before it), and the lines before and
// after it. Returns where the answers are not those rows, one message each; `name` is for the
// messages.
QStringList drawnRowFaults(QAccessibleInterface* accessible, int begin, int end, const QString& name);

}  // namespace nimbra::test
