#pragma once

// How a page plugs into the window
// --------------------------------
// A page is a QWidget built by the root view each time its section is shown, and deleted when
// another section is shown (page-local state starts anew by design; nothing may keep a raw
// pointer to a page). The root view builds it through the page table in
// ui/shell/NimbraPageTable.cpp: one line per section naming a function
//     QWidget* make(const NimbraPageContext& context, QWidget* parent)
// A section whose line is still empty shows an empty page.
//
// The context gives the page what it may use for its whole life:
// - `model`: the application model, the only source of state. Read its values, connect to its
//   change signals, call its operations; never keep a copy of model state that could go stale.
// - `host`: the window's overlay host. Pages never show a modal layer themselves; they ask the
//   host (a confirmation, the rules import guide, a legal document) and it decides, shows the
//   overlay and, after the user confirms, runs the given work a fraction of a second later.
//   The work runs after the page may be gone: capture the model, not the page, or guard the
//   page with a QPointer.
// - `scheduler`: every delay (toasts, debounces) goes through it, so tests drive a manual clock.
//
// Colours come from NimbraPalette::current() at paint time, fonts from nimbraFont(), symbols
// from NimbraSymbols.h, texts from qt::localized() at the moment they are shown; repaint on
// NimbraAppearance's signals and re-read texts when the model's interface language changes.

#include <functional>
#include <memory>
#include <optional>

#include <QObject>

#include "ui/kit/NimbraConfirmationContent.h"
#include "ui/kit/NimbraLegalDocument.h"

namespace nimbra {

class NimbraAppModel;
class Scheduler;

// A confirmation a page asks for: what it shows, and what runs once the user confirmed. The
// work may hand back a follow-up confirmation of the same kind, shown after a short pause
// unless one of that kind is up by then (removing the local certificate leads on to the system
// removal step this way).
struct NimbraConfirmationRequest {
  std::shared_ptr<const NimbraConfirmationContent> content;
  std::function<std::optional<NimbraConfirmationRequest>()> perform;
};

// The window's overlay host as pages see it. Each kind keeps at most one pending request; a
// request of a kind already on screen is ignored (the rules import guide replaces its action).
class NimbraPageHost : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Export or clearing of the capture (dashboard and sessions pages): `action` runs 0.18 s after
  // the confirm; cancelling drops it.
  virtual void requestExportConfirmation(std::shared_ptr<const NimbraConfirmationContent> content,
                                         std::function<void()> action) = 0;
  // Apply or restore-defaults of the settings page: performed 0.18 s after the confirm.
  virtual void requestSettingsConfirmation(NimbraConfirmationRequest request) = 0;
  // The certificates page's actions: performed 0.17 s after the confirm; a follow-up appears
  // 0.08 s after that.
  virtual void requestCertificateConfirmation(NimbraConfirmationRequest request) = 0;
  // The rules page's import guide: `action` (choosing the file) runs 0.12 s after "continue".
  virtual void requestImportGuide(std::function<void()> action) = 0;
  // A legal document opened from the settings page, in reading mode.
  virtual void requestLegalDocument(NimbraLegalDocument document) = 0;

  // Raised each time the status bar's rules button is pressed while the rules page is shown;
  // the rules page shows its "already open" notice on each new value.
  virtual int rulesPageToastSignal() const = 0;

 signals:
  void rulesPageToastSignalChanged(int value);
};

struct NimbraPageContext {
  NimbraAppModel& model;
  NimbraPageHost& host;
  Scheduler& scheduler;
};

}  // namespace nimbra
