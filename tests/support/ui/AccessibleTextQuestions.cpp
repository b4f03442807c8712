#include "tests/support/ui/AccessibleTextQuestions.h"

#include <cstdio>
#include <cstdlib>

#include <QRect>

namespace nimbra::test {

QuestionWatchdog::QuestionWatchdog(std::chrono::milliseconds limit) : limit_(limit), thread_([this] { run(); }) {}

QuestionWatchdog::~QuestionWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void QuestionWatchdog::begin(const std::string& question) {
  {
    std::lock_guard lock(mutex_);
    question_ = question;
    deadline_ = std::chrono::steady_clock::now() + limit_;
  }
  changed_.notify_all();
}

void QuestionWatchdog::end() {
  std::lock_guard lock(mutex_);
  deadline_.reset();
}

void QuestionWatchdog::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!deadline_) {
      changed_.wait(lock);
      continue;
    }
    const auto deadline = *deadline_;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && deadline_ == deadline) {
      std::fprintf(stderr, "\nNo answer within %lld ms, the main thread hangs: %s\n",
                   static_cast<long long>(limit_.count()), question_.c_str());
      std::fflush(stderr);
      std::_Exit(EXIT_FAILURE);
    }
  }
}

namespace {

struct Boundary {
  QAccessible::TextBoundaryType type;
  const char* name;
};
constexpr Boundary kBoundaries[] = {{QAccessible::CharBoundary, "character"},
                                    {QAccessible::WordBoundary, "word"},
                                    {QAccessible::SentenceBoundary, "sentence"},
                                    {QAccessible::LineBoundary, "line"},
                                    {QAccessible::NoBoundary, "no boundary"}};

enum class Side { before, at, after };
constexpr Side kSides[] = {Side::before, Side::at, Side::after};
const char* nameOf(Side side) {
  switch (side) {
    case Side::before: return "before";
    case Side::at: return "at";
    case Side::after: return "after";
  }
  return "";
}

}  // namespace

QStringList askEveryTextQuestion(QAccessibleInterface* accessible, const QString& name, QuestionWatchdog& watchdog) {
  QStringList faults;
  QAccessibleTextInterface* text = accessible ? accessible->textInterface() : nullptr;
  if (!text) return {name + QStringLiteral(": no text interface")};
  const std::string who = name.toStdString();
  const int count = watchdog.watch(who + ": characterCount()", [&] { return text->characterCount(); });
  const QString whole = watchdog.watch(who + ": text(0, count)", [&] { return text->text(0, count); });
  const auto fault = [&](const QString& message) { faults << name + QStringLiteral(": ") + message; };
  if (count < 0) fault(QStringLiteral("character count %1").arg(count));
  const QList<uint> characters = whole.toUcs4();
  if (characters.size() != count)
    fault(QStringLiteral("%1 characters in a text of count %2").arg(characters.size()).arg(count));
  const auto between = [&](int start, int end) { return characters.mid(start, end - start); };

  const int cursor = watchdog.watch(who + ": cursorPosition()", [&] { return text->cursorPosition(); });
  if (cursor < 0 || cursor > count) fault(QStringLiteral("caret at %1 of %2").arg(cursor).arg(count));
  const int selections = watchdog.watch(who + ": selectionCount()", [&] { return text->selectionCount(); });
  for (int i = 0; i < selections; ++i) {
    int start = -1, end = -1;
    watchdog.watch(who + ": selection()", [&] { text->selection(i, &start, &end); });
    if (start < 0 || start > end || end > count)
      fault(QStringLiteral("selection %1..%2 of %3").arg(start).arg(end).arg(count));
  }

  for (int offset = 0; offset <= count; ++offset) {
    const std::string at = " at offset " + std::to_string(offset) + " of " + std::to_string(count);
    for (const Boundary& boundary : kBoundaries) {
      for (const Side side : kSides) {
        const std::string question = who + ": text " + nameOf(side) + " offset, " + boundary.name + at;
        int start = -1, end = -1;
        const QString piece = watchdog.watch(question, [&] {
          switch (side) {
            case Side::before: return text->textBeforeOffset(offset, boundary.type, &start, &end);
            case Side::at: return text->textAtOffset(offset, boundary.type, &start, &end);
            case Side::after: return text->textAfterOffset(offset, boundary.type, &start, &end);
          }
          return QString();
        });
        const QString described = QString::fromStdString(question.substr(who.size() + 2)) +
                                  QStringLiteral(": \"%1\" %2..%3").arg(piece).arg(start).arg(end);
        if (start < 0 || start > end || end > count) {
          fault(described + QStringLiteral(" lies outside the text"));
          continue;
        }
        if (piece.toUcs4() != between(start, end)) fault(described + QStringLiteral(" is not the text there"));
        const bool holds = side == Side::at ? start <= offset && offset <= end
                                            : (side == Side::before ? end <= offset : start >= offset);
        if (!holds) fault(described + QStringLiteral(" misses its offset"));
        // Only the end of the text has an empty piece (no character, the line after a final break).
        if (side == Side::at && start == end && offset < count)
          fault(described + QStringLiteral(" is empty inside the text"));
      }
    }
    int start = -1, end = -1;
    watchdog.watch(who + ": attributes" + at, [&] { return text->attributes(offset, &start, &end); });
    if (start < 0 || start > offset || end < offset || end > count || (count > 0 && start == end))
      fault(QStringLiteral("attribute run %1..%2%3").arg(start).arg(end).arg(QString::fromStdString(at)));
    const QRect rect = watchdog.watch(who + ": characterRect" + at, [&] { return text->characterRect(offset); });
    if (rect.isValid()) {
      const int back = watchdog.watch(who + ": offsetAtPoint" + at, [&] { return text->offsetAtPoint(rect.center()); });
      if (back < -1 || back > count)
        fault(QStringLiteral("offset %1 at the middle of the character%2").arg(back).arg(QString::fromStdString(at)));
    }
  }
  return faults;
}

}  // namespace nimbra::test
