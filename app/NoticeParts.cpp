#include "app/NoticeParts.h"

#include <algorithm>

namespace nimbra {

void NoticeParts::add(QString words, NoticeCause cause) {
  if (cause != NoticeCause::none) {
    const auto same = std::find_if(parts_.begin(), parts_.end(), [&](const Part& part) { return part.cause == cause; });
    if (same != parts_.end()) {
      same->words = std::move(words);
      return;
    }
  }
  parts_.push_back(Part{std::move(words), cause});
}

void NoticeParts::append(NoticeParts other) {
  for (auto& part : other.parts_) add(std::move(part.words), part.cause);
}

bool NoticeParts::withdraw(NoticeCause cause) {
  if (cause == NoticeCause::none) return false;
  return std::erase_if(parts_, [&](const Part& part) { return part.cause == cause; }) > 0;
}

std::optional<QString> NoticeParts::text() const {
  if (parts_.empty()) return std::nullopt;
  QString text = parts_.front().words;
  for (auto part = parts_.begin() + 1; part != parts_.end(); ++part) text += QStringLiteral("\n\n") + part->words;
  return text;
}

}  // namespace nimbra
