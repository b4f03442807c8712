#pragma once

#include <utility>

#include <QString>

namespace nimbra {

// What became of rules handed to the model to store: stored, refused as invalid rule text (with
// the reason in the interface language), refused because the text held no rule at all, or not
// stored because the settings file could not be written (then nothing changed).
struct RuleSaveOutcome {
  enum class Kind { saved, invalid, nothingToSave, notStored };

  Kind kind = Kind::saved;
  QString message;  // why it was refused; empty when saved

  static RuleSaveOutcome saved() { return {}; }
  static RuleSaveOutcome invalid(QString message) { return {Kind::invalid, std::move(message)}; }
  static RuleSaveOutcome nothingToSave(QString message) { return {Kind::nothingToSave, std::move(message)}; }
  static RuleSaveOutcome notStored(QString message) { return {Kind::notStored, std::move(message)}; }

  bool isSaved() const { return kind == Kind::saved; }
  explicit operator bool() const { return isSaved(); }
};

}  // namespace nimbra
