#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QSignalSpy>
#include <QTest>

#include "localization/Localization.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraBadge.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCard.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraEmptyState.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraMetricCard.h"
#include "ui/kit/NimbraMotion.h"
#include "ui/kit/NimbraOverlayCard.h"
#include "ui/kit/NimbraPageHeader.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraStyle.h"
#include "ui/kit/NimbraToastCard.h"

namespace nimbra {
namespace {

QString accessibleName(QWidget* widget) {
  QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
  return interface ? interface->text(QAccessible::Name) : QString();
}

QAccessible::Role accessibleRole(QWidget* widget) {
  QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
  return interface ? interface->role() : QAccessible::NoRole;
}

class KitComponents : public ::testing::Test {
 protected:
  void SetUp() override { NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::light); }
  void TearDown() override { NimbraAppearance::instance().setPreference(NimbraAppearance::Preference::system); }
};

// Curly quotes and apostrophes sit with their words in a Latin-script interface and keep the
// width their language's CJK family gives them in Chinese, Japanese and Korean; the Han characters keep
// the shapes of their language's CJK family and the line keeps about its height.
TEST(NimbraFonts, PunctuationTakesTheShapesOfTheInterfacesScript) {
  const struct {
    const char* language;
    bool latin;
    const char* cjkFamily;
  } cases[] = {
      {"en", true, "Noto Sans CJK SC"},
      {"zh-Hans", false, "Noto Sans CJK SC"},
      {"ja", false, "Noto Sans CJK JP"},
      {"ko", false, "Noto Sans CJK KR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // Without it every measurement below compares fallbacks; say so rather than report widths.
    ASSERT_TRUE(QFontDatabase::hasFamily(QString::fromLatin1(c.cjkFamily)))
        << c.cjkFamily << " is not installed (fonts-noto-cjk; scripts/install-deps.sh installs it)";
    setInterfaceLanguage(c.language);
    const QStringList families = nimbraFontFamilies(c.language);
    EXPECT_EQ(families.indexOf(QString::fromLatin1(c.cjkFamily)), c.latin ? 1 : 0) << families.join(", ").toStdString();
    const QFontMetricsF metrics(nimbraFont(20));
    QFont cjk;
    cjk.setFamily(QString::fromLatin1(c.cjkFamily));
    cjk.setPixelSize(20);
    const QFontMetricsF cjkMetrics(cjk);
    for (const char16_t mark : {u'\u201C', u'\u201D', u'\u2018', u'\u2019'}) {
      const double advance = metrics.horizontalAdvance(QChar(mark));
      if (c.latin) {
        EXPECT_LT(advance, 0.5 * 20) << "U+" << std::hex << static_cast<int>(mark);
      } else {
        // As the language's own CJK family sets it (full-width in Chinese).
        EXPECT_DOUBLE_EQ(advance, cjkMetrics.horizontalAdvance(QChar(mark))) << "U+" << std::hex << static_cast<int>(mark);
      }
    }
    if (std::string_view(c.language) == "zh-Hans") {
      EXPECT_GT(metrics.horizontalAdvance(QChar(u'\u201C')), 0.9 * 20);
    }
    // Han characters in an English text (a captured host name, a Chinese rule set name) still
    // come from the CJK family: one em each.
    EXPECT_NEAR(metrics.horizontalAdvance(QStringLiteral("抓包")), 2 * 20, 1);
  }
  // The line is about as tall in English as in Chinese, so no row or label needs another size.
  setInterfaceLanguage("en");
  const double english = QFontMetricsF(nimbraFont(13)).height();
  setInterfaceLanguage("zh-Hans");
  const double chinese = QFontMetricsF(nimbraFont(13)).height();
  EXPECT_LE(english, chinese);
  EXPECT_GT(english, chinese - 2);
}

TEST_F(KitComponents, ButtonLooksFollowKindTintAndPress) {
  NimbraButton primary(NimbraButton::Kind::primary, QStringLiteral("Apply"), nullptr);
  primary.setTint(nimbraCoral());
  EXPECT_EQ(primary.labelColor(), QColor(Qt::white));
  EXPECT_EQ(primary.fillColor(), nimbraCoral());
  primary.setDown(true);
  EXPECT_NEAR(primary.fillColor().alphaF(), 0.78, 0.01);

  NimbraButton secondary(NimbraButton::Kind::secondary, QStringLiteral("Cancel"), nullptr);
  const NimbraPalette light(NimbraColorScheme::light);
  EXPECT_EQ(secondary.labelColor(), light.primaryText());
  EXPECT_EQ(secondary.outlineColor(), light.border());
  secondary.setTint(nimbraDeepGreen());
  EXPECT_EQ(secondary.labelColor(), nimbraDeepGreen());
  EXPECT_NEAR(secondary.outlineColor()->alphaF(), 0.7, 0.01);
  secondary.setDown(true);
  EXPECT_NEAR(secondary.fillColor().alphaF(), light.controlFill().alphaF() * 0.7, 0.01);

  // Never lower than 34 (46 for the capture button), and wider with a longer label.
  NimbraButton capture(NimbraButton::Kind::capture, QStringLiteral("Start"), nullptr);
  EXPECT_GE(primary.sizeHint().height(), 34);
  EXPECT_GE(capture.sizeHint().height(), 46);
  NimbraButton longer(NimbraButton::Kind::primary, QStringLiteral("Apply every setting now"), nullptr);
  EXPECT_GT(longer.sizeHint().width(), primary.sizeHint().width());
  EXPECT_EQ(accessibleName(&primary), QStringLiteral("Apply"));
  EXPECT_EQ(accessibleRole(&primary), QAccessible::Button);
}

TEST_F(KitComponents, CaptureButtonGlowsOnlyWhileCapturing) {
  NimbraButton capture(NimbraButton::Kind::capture, QStringLiteral("Start"), nullptr);
  EXPECT_EQ(capture.graphicsEffect(), nullptr);
  capture.setCapturing(true);
  EXPECT_NE(capture.graphicsEffect(), nullptr);
  capture.setCapturing(false);
  EXPECT_EQ(capture.graphicsEffect(), nullptr);

  // A change of colour scheme redraws the glow and leaves alone an effect a page put on a button
  // (the certificates page fades its check button while a check runs, and keeps the effect).
  NimbraButton check(NimbraButton::Kind::secondary, QStringLiteral("Check"), nullptr);
  QPointer<QGraphicsOpacityEffect> fade = new QGraphicsOpacityEffect(&check);
  check.setGraphicsEffect(fade);
  auto& appearance = NimbraAppearance::instance();
  appearance.setPreference(NimbraAppearance::Preference::dark);
  appearance.setPreference(NimbraAppearance::Preference::light);
  appearance.setPreference(NimbraAppearance::Preference::system);
  ASSERT_FALSE(fade.isNull()) << "the scheme change deleted the page's effect";
  EXPECT_EQ(check.graphicsEffect(), fade.data());
}

TEST_F(KitComponents, CardsAreTranslucentSurfacesInsideAHairlineOutline) {
  for (bool emphasized : {false, true}) {
    NimbraCard card(nullptr, 12, emphasized);
    card.resize(200, 100);
    QImage image(card.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    card.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QColor middle = image.pixelColor(100, 50);
    EXPECT_EQ(middle.red(), 255);
    EXPECT_NEAR(middle.alphaF(), emphasized ? 0.94 : 0.82, 0.01);
    // The outline: black at 0.09 over the fill, on the left edge half-way down.
    const QColor edge = image.pixelColor(0, 50);
    EXPECT_LT(edge.red(), middle.red());
  }
}

// Overlay cards and toasts float over a page: in either scheme the page's text must not show
// through them, so their middle is opaque.
TEST_F(KitComponents, FloatingCardsHideThePageUnderThemInBothSchemes) {
  for (const auto scheme : {NimbraAppearance::Preference::light, NimbraAppearance::Preference::dark}) {
    NimbraAppearance::instance().setPreference(scheme);
    QWidget overlay;
    overlay.resize(600, 400);
    auto* card = new NimbraOverlayCard({20, {nimbraGreen(), 0.1, 0.06, nimbraCoral(), 0.04, 0.02},
                                        &NimbraPalette::border, {0.5, 0.2, 0.4, 0.2, 30, QPointF(0, 14)}},
                                       300, &overlay);
    card->centre(200, 24);
    auto* toast = new NimbraToastCard(NimbraToast::make(NimbraToastStyle::success, "Saved", "Done"), [] {}, &overlay);
    toast->resize(toast->sizeHint());
    for (QWidget* floating : {static_cast<QWidget*>(card), static_cast<QWidget*>(toast)}) {
      QImage image(floating->size(), QImage::Format_ARGB32);
      image.fill(Qt::transparent);
      floating->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
      EXPECT_EQ(image.pixelColor(floating->width() / 2, floating->height() / 2).alpha(), 255)
          << floating->metaObject()->className() << (scheme == NimbraAppearance::Preference::dark ? " dark" : " light");
    }
  }
  // Opaque, and in the light scheme no darker than the translucent white over the canvas.
  const NimbraPalette light(NimbraColorScheme::light);
  EXPECT_EQ(light.floatingSurface().alpha(), 255);
  EXPECT_GE(light.floatingSurface().lightnessF(), light.canvasGradient()[1].lightnessF());
  const NimbraPalette dark(NimbraColorScheme::dark);
  EXPECT_EQ(dark.floatingSurface(), dark.raisedSurface()) << "the dark raised surface is opaque already";
}

// A label draws in its own colour wherever it sits, also inside a button (whose children would
// otherwise take the button text colour) and when it wraps.
TEST_F(KitComponents, LabelsKeepTheirColourInsideButtons) {
  const QColor coral = nimbraCoral();
  for (const bool wraps : {false, true}) {
    QPushButton button;
    button.resize(300, 60);
    auto* label = new NimbraLabel(QStringLiteral("████"), 20, QFont::Bold, nimbraFixedColor(coral), &button);
    label->setWordWrap(wraps);
    label->setGeometry(10, 10, 280, 40);
    const QImage picture = label->grab().toImage();
    bool found = false;
    for (int y = 0; y < picture.height() && !found; ++y)
      for (int x = 0; x < picture.width() && !found; ++x) found = picture.pixelColor(x, y).rgb() == coral.rgb();
    EXPECT_TRUE(found) << (wraps ? "wrapping" : "one line");
  }
}

// Scroll bars show where a reader is: in either scheme the handle stands out from the bar, and the
// bar has no arrow buttons; a click beside the handle still pages.
TEST_F(KitComponents, ScrollBarHandlesStandOutInBothSchemesAndClicksBesideThemPage) {
  NimbraStyle style;
  for (const auto scheme : {NimbraAppearance::Preference::light, NimbraAppearance::Preference::dark}) {
    NimbraAppearance::instance().setPreference(scheme);
    const NimbraPalette palette = NimbraPalette::current();
    QWidget host;
    host.resize(40, 300);
    QScrollBar* bar = new QScrollBar(Qt::Vertical, &host);
    bar->setStyle(&style);
    bar->setRange(0, 400);
    bar->setPageStep(100);
    bar->setGeometry(0, 0, 14, 300);
    host.show();
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 400;
    option.pageStep = 100;
    option.sliderPosition = 0;
    EXPECT_TRUE(style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty());
    const QRect handle = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    EXPECT_EQ(handle, QRect(0, 0, 14, 60)) << "a fifth of the bar for a fifth of the content";

    QImage picture(host.size(), QImage::Format_ARGB32);
    picture.fill(palette.canvasGradient()[1]);
    host.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor onHandle = picture.pixelColor(7, 30);
    const QColor beside = picture.pixelColor(7, 200);
    EXPECT_EQ(beside.rgb(), palette.canvasGradient()[1].rgb()) << "the groove is clear";
    EXPECT_GT(std::abs(onHandle.lightnessF() - beside.lightnessF()), 0.15)
        << (scheme == NimbraAppearance::Preference::dark ? "dark" : "light");

    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(7, 200));
    EXPECT_EQ(bar->value(), 100);
  }
}

TEST_F(KitComponents, BadgeIsTwentyTwoHighAndAsWideAsItsTextPlusPadding) {
  NimbraBadge badge(QStringLiteral("HTTPS"), nimbraGreen(), nullptr);
  const double text = QFontMetricsF(nimbraFont(11, QFont::Medium)).horizontalAdvance(QStringLiteral("HTTPS"));
  EXPECT_EQ(badge.sizeHint().height(), 22);
  EXPECT_NEAR(badge.sizeHint().width(), text + 14, 1.0);
  EXPECT_EQ(accessibleName(&badge), QStringLiteral("HTTPS"));
  EXPECT_EQ(accessibleRole(&badge), QAccessible::StaticText);
  badge.setTitle(QStringLiteral("A much longer badge title"));
  EXPECT_EQ(badge.sizeHint().height(), 22);
  EXPECT_EQ(accessibleName(&badge), QStringLiteral("A much longer badge title"));
}

TEST_F(KitComponents, PageHeaderIsSeventyEightHighWithOrWithoutTrailingControls) {
  NimbraPageHeader header(QStringLiteral("Rules"), 24, nullptr);
  header.resize(900, header.sizeHint().height());
  EXPECT_EQ(header.height(), 78);
  EXPECT_EQ(header.title(), QStringLiteral("Rules"));
  auto* button = new NimbraButton(NimbraButton::Kind::secondary, QStringLiteral("Import"), &header);
  header.trailingLayout()->addWidget(button);
  header.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(header.height(), 78);
  // The trailing control sits at the right edge, inside the 24-pixel padding.
  EXPECT_EQ(button->geometry().right(), 900 - 24 - 1);
}

TEST_F(KitComponents, MetricCardFillsItsWidthAndKeepsItsIconCircle) {
  QWidget container;
  auto* card = new NimbraMetricCard(QStringLiteral("Sessions"), QStringLiteral("1,204"), "bubble.left.and.text.bubble.right",
                                    nimbraGreen(), &container);
  card->setGeometry(0, 0, 520, card->sizeHint().height());
  container.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(card->width(), 520);
  EXPECT_EQ(accessibleName(card), QStringLiteral("Sessions: 1,204"));
  card->setValue(QStringLiteral("2"));
  EXPECT_EQ(accessibleName(card), QStringLiteral("Sessions: 2"));
}

TEST_F(KitComponents, ParagraphWrapsAndCutsAtItsLineLimit) {
  const QString text = QString(QStringLiteral("word ")).repeated(200);
  NimbraParagraph paragraph(text, 11, QFont::Normal, &NimbraPalette::secondaryText, nullptr);
  const int oneLine = paragraph.heightForWidth(10'000);
  const int wrapped = paragraph.heightForWidth(300);
  EXPECT_GT(wrapped, 3 * oneLine);
  paragraph.setMaximumLines(2);
  EXPECT_LE(paragraph.heightForWidth(300), 2 * oneLine + 1);
  EXPECT_EQ(accessibleName(&paragraph), text);
}

TEST_F(KitComponents, EmptyStateKeepsItsMessageWithinThreeHundredTwenty) {
  NimbraEmptyState empty("magnifyingglass", QStringLiteral("No sessions"),
                         QString(QStringLiteral("Nothing recorded yet. ")).repeated(12), nullptr);
  empty.resize(900, 600);
  empty.show();
  QCoreApplication::processEvents();
  auto* message = empty.findChild<NimbraParagraph*>();
  ASSERT_NE(message, nullptr);
  EXPECT_LE(message->width(), 320);
  EXPECT_GT(message->height(), 20);  // wrapped onto several lines
  EXPECT_EQ(message->geometry().center().x(), empty.rect().center().x());
}

TEST_F(KitComponents, AppearancePreferenceOverridesTheDesktop) {
  auto& appearance = NimbraAppearance::instance();
  QSignalSpy changed(&appearance, &NimbraAppearance::colorSchemeChanged);
  appearance.setPreference(NimbraAppearance::Preference::system);
  appearance.setSystemColorScheme(NimbraColorScheme::dark);
  EXPECT_TRUE(appearance.isDark());
  appearance.setPreference(NimbraAppearance::Preference::light);
  EXPECT_FALSE(appearance.isDark());
  // The desktop changing under a fixed choice changes nothing.
  const int before = changed.count();
  appearance.setSystemColorScheme(NimbraColorScheme::light);
  appearance.setSystemColorScheme(NimbraColorScheme::dark);
  EXPECT_EQ(changed.count(), before);
  appearance.setPreference(NimbraAppearance::Preference::system);
  EXPECT_TRUE(appearance.isDark());
  appearance.setSystemColorScheme(NimbraColorScheme::light);
  EXPECT_EQ(NimbraPalette::current().primaryText(), nimbraForest());
}

TEST(NimbraMotion, SpringSettlesAtOneAndCurvesEndWhereTheyShould) {
  EXPECT_NEAR(nimbraSpringValue(0, 0.38, 0.86), 0.0, 1e-9);
  EXPECT_NEAR(nimbraSpringValue(0.49, 0.38, 0.86), 1.0, 0.01);
  // Slightly under-damped: a small overshoot, never a bounce back below the start.
  double peak = 0;
  for (double t = 0; t < 1.0; t += 0.005) peak = std::max(peak, nimbraSpringValue(t, 0.38, 0.86));
  EXPECT_GT(peak, 1.0);
  EXPECT_LT(peak, 1.02);
  EXPECT_DOUBLE_EQ(nimbraToastSpring().valueForProgress(1.0), 1.0);
  EXPECT_DOUBLE_EQ(nimbraEaseOut().valueForProgress(0.0), 0.0);
  EXPECT_DOUBLE_EQ(nimbraEaseOut().valueForProgress(1.0), 1.0);
  // Ease-out is ahead of linear in the middle.
  EXPECT_GT(nimbraEaseOut().valueForProgress(0.5), 0.6);
}

TEST(NimbraMotion, ZeroDurationAppliesTheEndAtOnce) {
  QObject owner;
  double applied = -1;
  bool done = false;
  EXPECT_EQ(nimbraAnimate(&owner, 0, 1, std::chrono::milliseconds(0), nimbraEaseOut(), [&](double v) { applied = v; },
                          [&] { done = true; }),
            nullptr);
  EXPECT_EQ(applied, 1.0);
  EXPECT_TRUE(done);
}

}  // namespace

// A gradient painted band by band is the gradient painted at once, inside the exposed part only.
TEST(PaintingInBands, PaintsWhatOneFillPaintsWithinTheExposedPart) {
  const QRect whole(0, 0, 300, 500);
  QLinearGradient gradient(whole.topLeft(), whole.bottomRight());
  gradient.setColorAt(0, QColor(250, 252, 240, 230));
  gradient.setColorAt(1, QColor(20, 40, 30, 200));
  for (const QRect exposed : {whole, QRect(10, 37, 150, 301)}) {
    QImage banded(whole.size(), QImage::Format_ARGB32_Premultiplied);
    QImage once(whole.size(), QImage::Format_ARGB32_Premultiplied);
    banded.fill(Qt::transparent);
    once.fill(Qt::transparent);
    {
      QPainter painter(&banded);
      paintNimbraInBands(painter, exposed, [&] { painter.fillRect(whole, gradient); });
    }
    {
      QPainter painter(&once);
      painter.fillRect(exposed, gradient);
    }
    EXPECT_EQ(banded, once) << exposed.y() << " " << exposed.height();
  }
}

}  // namespace nimbra
