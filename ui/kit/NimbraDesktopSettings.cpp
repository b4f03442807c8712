// GIO first: its headers use the word Qt defines as a keyword macro.
#include <gio/gio.h>

#include "ui/kit/NimbraDesktopSettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "ui/kit/NimbraAppearance.h"

namespace nimbra {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceGroup = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr const char* kGnomeInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kGnomeAnimationsKey = "enable-animations";

// Older portals wrap the value of Read in one more variant.
QVariant unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

std::optional<unsigned> portalScheme(const QVariant& wrapped) {
  const QVariant value = unwrap(wrapped);
  bool ok = false;
  const unsigned scheme = value.toUInt(&ok);
  if (!ok) return std::nullopt;
  return scheme;
}

struct SchemaDeleter {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct ObjectDeleter {
  void operator()(GSettings* settings) const { g_object_unref(settings); }
};

}  // namespace

struct NimbraDesktopSettings::Gnome {
  std::unique_ptr<GSettingsSchema, SchemaDeleter> schema;
  std::unique_ptr<GSettings, ObjectDeleter> settings;
  bool hasColorScheme = false;
  bool hasAnimations = false;
  gulong handler = 0;
};

NimbraDesktopSettings::NimbraDesktopSettings(NimbraAppearance* appearance)
    : QObject(appearance), appearance_(appearance) {
  // A local read of dconf's database: quick enough for the first frame to have the right
  // scheme. The portal is asked without waiting and corrects it when it answers.
  if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
    if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeInterfaceSchema, TRUE)) {
      gnome_ = std::make_unique<Gnome>();
      gnome_->schema.reset(schema);
      gnome_->hasColorScheme = g_settings_schema_has_key(schema, kColorSchemeKey);
      gnome_->hasAnimations = g_settings_schema_has_key(schema, kGnomeAnimationsKey);
      gnome_->settings.reset(g_settings_new_full(schema, nullptr, nullptr));
      // Delivered by GLib's main context, which Qt's event loop runs on Linux.
      gnome_->handler = g_signal_connect(gnome_->settings.get(), "changed",
                                         G_CALLBACK(+[](GSettings*, gchar*, gpointer self) {
                                           static_cast<NimbraDesktopSettings*>(self)->readGnome();
                                           static_cast<NimbraDesktopSettings*>(self)->publish();
                                         }),
                                         this);
      readGnome();
    }
  }
  publish();
  askPortal();
}

NimbraDesktopSettings::~NimbraDesktopSettings() {
  if (gnome_ && gnome_->handler) g_signal_handler_disconnect(gnome_->settings.get(), gnome_->handler);
}

NimbraColorScheme NimbraDesktopSettings::resolve(std::optional<unsigned> portalColorScheme,
                                                 const QString& gnomeColorScheme) {
  if (portalColorScheme == 1u) return NimbraColorScheme::dark;
  if (portalColorScheme == 2u) return NimbraColorScheme::light;
  if (gnomeColorScheme == QLatin1String("prefer-dark")) return NimbraColorScheme::dark;
  return NimbraColorScheme::light;
}

void NimbraDesktopSettings::readGnome() {
  if (!gnome_) return;
  if (gnome_->hasColorScheme) {
    gchar* value = g_settings_get_string(gnome_->settings.get(), kColorSchemeKey);
    gnomeColorScheme_ = QString::fromUtf8(value ? value : "");
    g_free(value);
  }
  if (gnome_->hasAnimations) gnomeAnimationsEnabled_ = g_settings_get_boolean(gnome_->settings.get(), kGnomeAnimationsKey);
}

void NimbraDesktopSettings::askPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // The slot's argument type must be known by name before the connection can match it.
  qRegisterMetaType<QDBusVariant>();
  bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath), QString::fromLatin1(kPortalInterface),
              QStringLiteral("SettingChanged"), this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                     QString::fromLatin1(kPortalInterface), QStringLiteral("Read"));
  call << QString::fromLatin1(kAppearanceGroup) << QString::fromLatin1(kColorSchemeKey);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    QDBusPendingReply<QVariant> reply = *finished;
    if (reply.isError()) return;  // no portal: GNOME's value stands
    portalColorScheme_ = portalScheme(reply.value());
    publish();
  });
}

void NimbraDesktopSettings::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group != QLatin1String(kAppearanceGroup) || key != QLatin1String(kColorSchemeKey)) return;
  portalColorScheme_ = portalScheme(value.variant());
  publish();
}

void NimbraDesktopSettings::publish() {
  appearance_->setSystemColorScheme(resolve(portalColorScheme_, gnomeColorScheme_));
  appearance_->setReduceMotion(!gnomeAnimationsEnabled_);
}

}  // namespace nimbra
