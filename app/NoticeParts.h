#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "app/NoticeCause.h"

namespace nimbra {

// One notice as the parts it was told in, each with its cause, so that a part whose cause is
// gone can be taken out of the notice while it waits or shows. Its text is the parts' words in
// the order told, joined by a blank line.
class NoticeParts {
 public:
  // Adds a part at the end; a part of a cause already there takes the older one's place instead
  // (the newer words about the same cause).
  void add(QString words, NoticeCause cause);
  // Adds the other notice's parts after these, in their order.
  void append(NoticeParts other);
  // Takes out the part of `cause`; false when there was none (always for `NoticeCause::none`).
  bool withdraw(NoticeCause cause);

  bool empty() const { return parts_.empty(); }
  // None when there is no part.
  std::optional<QString> text() const;

 private:
  struct Part {
    QString words;
    NoticeCause cause = NoticeCause::none;
  };
  std::vector<Part> parts_;
};

}  // namespace nimbra
