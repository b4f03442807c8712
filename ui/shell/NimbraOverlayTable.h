#pragma once

#include <functional>

#include "ui/kit/NimbraLegalDocument.h"

class QWidget;

namespace nimbra {

class NimbraAppModel;
class NimbraOverlay;

// The overlays the root view hosts but other folders build, one line each in
// NimbraOverlayTable.cpp. An empty line means the overlay is not there yet: the rules import
// then goes straight to choosing the file, the proxy guides and legal documents show nothing,
// and without a consent record the model starts at once.
struct NimbraOverlayTable {
  // The rules page's import guide; `onContinue` leads on to choosing the file.
  std::function<NimbraOverlay*(QWidget* parent, std::function<void()> onCancel, std::function<void()> onContinue)>
      rulesImportGuide;
  // The desktop proxy guides, shown while the model's flags are set.
  std::function<NimbraOverlay*(NimbraAppModel& model, QWidget* parent)> proxySetupGuide;
  std::function<NimbraOverlay*(NimbraAppModel& model, QWidget* parent)> proxyStopGuide;
  // The legal documents: for reading (`requiresConsent` false, from the settings page) or for
  // the first start's consent (`onAccept` records it; refusing quits through the quit path).
  std::function<NimbraOverlay*(QWidget* parent, NimbraLegalDocument initialDocument, bool requiresConsent,
                               std::function<void()> onDismiss, std::function<void()> onAccept)>
      legalOverlay;
  // The consent record of the current legal version; recorded through the model, which says so
  // when the settings file does not take it.
  std::function<bool()> hasAcceptedCurrentLegalVersion;
  std::function<void(NimbraAppModel& model)> recordLegalConsent;
};

// The application's table.
NimbraOverlayTable nimbraOverlayTable();

}  // namespace nimbra
