#include "tests/support/ui/AccessibleTextQuestions.h"

#include <cstdio>
#include <cstdlib>

#include <QRect>

#include "ui/kit/accessibility/NimbraAccessibleText.h"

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

std::vector<std::pair<int, int>> drawnRows(QAccessibleTextInterface* text, int begin, int end) {
  std::vector<std::pair<int, int>> rows;
  int top = 0;
  for (int offset = begin; offset < end; ++offset) {
    const int y = text->characterRect(offset).top();
    if (rows.empty() || y != top) {
      if (!rows.empty()) rows.back().second = offset;
      rows.emplace_back(offset, end);
      top = y;
    }
  }
  return rows;
}

QStringList drawnRowFaults(QAccessibleInterface* accessible, int begin, int end, const QString& name) {
  QAccessibleTextInterface* text = accessible ? accessible->textInterface() : nullptr;
  auto* pieces = dynamic_cast<NimbraAccessibleText*>(text);
  if (!pieces) return {name + QStringLiteral(": not a text of the kit")};
  const auto rows = drawnRows(text, begin, end);
  if (rows.size() < 3) return {name + QStringLiteral(": %1 rows drawn, not three or more").arg(rows.size())};
  const int count = text->characterCount();
  // The line break after the paragraph, and the one before it.
  const int breakAfter = end < count ? 1 : 0;
  const int breakBefore = begin > 0 ? 1 : 0;
  QStringList faults;
  const auto expect = [&](const char* question, int offset, const QString& piece, int start, int stop, int wantStart,
                          int wantEnd) {
    if (start == wantStart && stop == wantEnd && piece == text->text(wantStart, wantEnd)) return;
    faults << name + QStringLiteral(": %1 at %2 gave \"%3\" %4..%5, the row drawn is %6..%7")
                         .arg(QLatin1String(question))
                         .arg(offset)
                         .arg(piece)
                         .arg(start)
                         .arg(stop)
                         .arg(wantStart)
                         .arg(wantEnd);
  };
  const std::size_t last = rows.size() - 1;
  for (const std::size_t i : {std::size_t{0}, rows.size() / 2, last}) {
    const auto [rowStart, rowEnd] = rows[i];
    const int offset = (rowStart + rowEnd) / 2;
    int start = -1, stop = -1;
    QString piece = text->textAtOffset(offset, QAccessible::LineBoundary, &start, &stop);
    expect("the line from the starts", offset, piece, start, stop, rowStart, i == last ? rowEnd + breakAfter : rowEnd);
    piece = pieces->piece(offset, QAccessible::LineBoundary, NimbraTextBoundaries::Side::at,
                          NimbraTextBoundaries::Edge::end, &start, &stop);
    expect("the line from the ends", offset, piece, start, stop, i == 0 ? rowStart - breakBefore : rowStart, rowEnd);
    if (i > 0) {
      piece = text->textBeforeOffset(offset, QAccessible::LineBoundary, &start, &stop);
      expect("the line before", offset, piece, start, stop, rows[i - 1].first, rows[i - 1].second);
    }
    if (i < last) {
      piece = text->textAfterOffset(offset, QAccessible::LineBoundary, &start, &stop);
      expect("the line after", offset, piece, start, stop, rows[i + 1].first,
             i + 1 == last ? rows[i + 1].second + breakAfter : rows[i + 1].second);
    }
  }
  return faults;
}

}  // namespace nimbra::test
