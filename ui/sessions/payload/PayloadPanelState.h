#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "records/PayloadPresentation.h"
#include "ui/sessions/payload/core/DetailPayload.h"
#include "ui/sessions/payload/core/PayloadRenderCache.h"
#include "ui/sessions/payload/core/PayloadRenderRequest.h"
#include "ui/sessions/payload/PreparedPayload.h"

namespace nimbra {

class BackgroundTaskRunner;
class Scheduler;

// What one payload panel shows and keeps, and the work that keeps it current. Every change of
// an input that the shown result depends on (presentation, query, colour scheme, language, the
// payload's size) makes a new render request: it is answered from the panel's cache of twelve
// results or by a render on a background thread. A render that finishes after its request was
// replaced, or after the panel was deactivated, is dropped. Main thread only.
class PayloadPanelState : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kCopyCheckmarkDuration{1200};

  // An inactive state renders nothing until activated (a panel activates it when first shown,
  // after its page has given it the search query and the rest).
  PayloadPanelState(DetailPayload payload, BackgroundTaskRunner& runner, Scheduler& scheduler,
                    QObject* parent = nullptr, bool active = true);

  // Inputs. A payload with another id starts the state afresh (presentation parsed, empty cache).
  void setPayload(DetailPayload payload);
  void setSearchQuery(const std::string& query);
  void setDarkAppearance(bool dark);
  void setLanguage(const std::string& languageCode);
  void selectPresentation(PayloadPresentation presentation);
  // A panel off screen renders nothing; in-flight results are dropped.
  void setActive(bool active);

  const DetailPayload& payload() const { return payload_; }
  PayloadPresentation selectedPresentation() const { return presentation_; }
  bool isRendering() const { return isRendering_; }
  // The applied result; null until the first one arrives ("preparing" is shown meanwhile).
  const std::shared_ptr<const PreparedPayload>& shownResult() const { return shown_; }
  std::size_t searchMatchCount() const { return searchMatchCount_; }
  // The count for the badge: 0 whenever the trimmed query is empty.
  std::size_t visibleSearchMatchCount() const;
  const PayloadSearchQuery& searchQuery() const { return query_; }
  bool usesDarkAppearance() const { return dark_; }
  bool isCopying() const { return isCopying_; }
  bool didCopy() const { return didCopy_; }
  std::size_t cachedResultCount() const { return cache_.size(); }
  // How many renders were started: a cache hit starts none.
  std::uint64_t renderCount() const { return renderCount_; }

  PayloadRenderRequest makeRenderRequest() const;

  // Puts the whole text of the current presentation (not cut like the screen) on the clipboard.
  void copyDisplayedContent();

 signals:
  // Any of the values above changed.
  void changed();
  // The copied text reached the clipboard; `isPartial` when the body was captured incompletely.
  void copyCompleted(bool isPartial);

 private:
  void updateRenderedPayload();
  void applyRenderResult(std::shared_ptr<const PreparedPayload> result);
  void completeCopy(const QString& text, bool isPartial);

  DetailPayload payload_;
  BackgroundTaskRunner& runner_;
  Scheduler& scheduler_;
  PayloadPresentation presentation_ = PayloadPresentation::parsed;
  PayloadSearchQuery query_;
  bool dark_ = false;
  std::string language_;
  bool active_ = true;

  PayloadRenderCache<std::shared_ptr<const PreparedPayload>> cache_;
  std::shared_ptr<const PreparedPayload> shown_;
  // The decoded picture of the current content, shared by every request that shows it.
  std::optional<DecodedPayloadImage> decodedImage_;
  std::int64_t decodedImageVersion_ = -1;
  std::size_t searchMatchCount_ = 0;
  bool isRendering_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t renderCount_ = 0;

  bool isCopying_ = false;
  bool didCopy_ = false;
  std::uint64_t copyRequest_ = 0;     // a copy finishing for an older request is dropped
  std::uint64_t copyGeneration_ = 0;  // only the latest copy's checkmark timer clears it
};

}  // namespace nimbra
