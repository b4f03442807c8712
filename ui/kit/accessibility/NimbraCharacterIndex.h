#pragma once

#include <vector>

#include <QString>

namespace nimbra {

// Where the characters (code points) of a text start among its UTF-16 units, so that a screen
// reader's question about a long text converts its offsets without counting from the start each
// time: a mark every kStride characters, made once per text. It holds the text it indexed
// (shared, not copied), so a text at the same units with the same length is that same text, and
// a changed one is indexed anew.
class NimbraCharacterIndex {
 public:
  static constexpr int kStride = 1024;

  // Indexes `text` unless it is the text indexed already.
  void use(const QString& text);

  int count() const { return count_; }
  // The units of the first `characters` characters (clamped to the text).
  int unitsBefore(int characters) const;
  // The characters the units before `units` make; a position inside a character counts as its start.
  int charactersBefore(int units) const;

 private:
  QString text_;
  std::vector<int> marks_;  // marks_[k]: where character k * kStride starts
  int count_ = 0;
  bool indexed_ = false;
};

}  // namespace nimbra
