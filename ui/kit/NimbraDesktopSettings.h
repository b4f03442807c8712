#pragma once

#include <memory>
#include <optional>

#include <QDBusVariant>
#include <QObject>
#include <QString>

#include "ui/kit/NimbraPalette.h"

namespace nimbra {

class NimbraAppearance;

// Follows the desktop's appearance for NimbraAppearance: the colour scheme from the XDG desktop
// portal (org.freedesktop.appearance color-scheme, over the session bus, asked asynchronously),
// then GNOME's org.gnome.desktop.interface color-scheme, else light; and reduced motion from
// GNOME's enable-animations. GNOME's schema is looked up first: without it (another desktop, a
// minimal system) its keys simply count as absent.
class NimbraDesktopSettings : public QObject {
  Q_OBJECT

 public:
  explicit NimbraDesktopSettings(NimbraAppearance* appearance);
  ~NimbraDesktopSettings() override;

  // The scheme the two sources give: a portal preference wins; "no preference" or no portal
  // falls back to GNOME's setting; anything else is light.
  static NimbraColorScheme resolve(std::optional<unsigned> portalColorScheme, const QString& gnomeColorScheme);

 private slots:
  void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  struct Gnome;
  void readGnome();
  void askPortal();
  void publish();

  NimbraAppearance* appearance_;
  std::unique_ptr<Gnome> gnome_;
  std::optional<unsigned> portalColorScheme_;
  QString gnomeColorScheme_;
  bool gnomeAnimationsEnabled_ = true;
};

}  // namespace nimbra
