/*
 * Builds the closing onboarding page: a header row with a painted check badge, then a card with a
 * tray-icon row, a shortcut row and a launch-at-login row with a toggle switch. The shortcut row
 * starts with empty text, and refresh() fills it from hotKeyText(); the constructor passes
 * settings.hotKey to watch(). The toggle is bound to model.launchAtLogin, and its toggled signal
 * hands the new value to model.applyLaunchAtLogin().
 */
#include "ui/done_page.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/onboarding_rows.h"
#include "widgets/binding.h"
#include "widgets/card.h"
#include "widgets/divider.h"
#include "widgets/icon_badge.h"
#include "widgets/layouts.h"
#include "widgets/symbol.h"
#include "widgets/text_label.h"
#include "widgets/theme.h"
#include "widgets/toggle_switch.h"

namespace orvanti {

namespace {

// The done page's badge: a white checkmark in an accent circle.
class DoneBadge : public QWidget {
public:
    // The fixed 56×56 size keeps the painted circle round whatever room the layout offers.
    explicit DoneBadge(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent);
        painter.drawEllipse(QRectF(rect()));
        const double s = 26;
        // The 26-pixel symbol box is centred on rect().center(), which is (27, 27) for this
        // widget, moved by half a pixel to (27.5, 27.5).
        paintSymbol(
            painter,
            QRectF(QPointF(rect().center()) + QPointF(0.5, 0.5) - QPointF(s, s) / 2, QSizeF(s, s)),
            QStringLiteral("checkmark"), Qt::white, SymbolWeight::bold);
    }
};

}  // namespace

DonePage::DonePage(const OnboardingContext& context, QWidget* parent)
    : OnboardingPage(Step::done, context, 22, parent) {
    auto* top = new QWidget;
    auto* topRow = rowLayout(top, 16);
    topRow->addWidget(new DoneBadge, 0, Qt::AlignVCenter);
    topRow->addWidget(header(QStringLiteral("You're all set"),
                             QStringLiteral("Orvanti now runs quietly in your system tray. Here's "
                                            "how to reach it.")),
                      1, Qt::AlignVCenter);
    add(top);

    auto* card = pageCard();
    auto* stack = columnLayout(card, 0);
    stack->addWidget(new InfoRow(QStringLiteral("eye"), QStringLiteral("Tray icon"),
                                 QStringLiteral("Click the eye in the system tray to pause, "
                                                "recalibrate or open Settings.")));
    stack->addWidget(new Divider(66));
    shortcut_ =
        new InfoRow(QStringLiteral("keyboard"), QStringLiteral("Keyboard shortcut"), QString());
    stack->addWidget(shortcut_);
    stack->addWidget(new Divider(66));

    auto* launch = new QWidget;
    auto* launchRow = rowLayout(launch, 14, {14, 14, 14, 14});
    launchRow->addWidget(
        new IconBadge(QStringLiteral("power"), 36, Theme::accent, Theme::accentSoft), 0,
        Qt::AlignVCenter);
    // This layout has no widget of its own. It is nested in the row by addLayout with stretch 1,
    // so the two texts take the room between the badge and the switch.
    auto* texts = columnLayout(nullptr, 2);
    texts->addWidget(
        text(QStringLiteral("Launch at login"), themeFont(TextStyle::headline), Theme::ink));
    texts->addWidget(text(QStringLiteral("Start Orvanti automatically when you log in."),
                          themeFont(TextStyle::callout), Theme::inkSecondary));
    launchRow->addLayout(texts, 1);
    launch_ = new ToggleSwitch(ToggleSwitch::Size::regular);
    launchRow->addWidget(launch_, 0, Qt::AlignVCenter);
    stack->addWidget(launch);
    add(card);

    // The switch follows the model; a flip by the user is written once, then registered or
    // unregistered, and the switch ends on what the login-item service reports.
    auto& model = context_.model;
    bindChecked(model.launchAtLogin, launch_);
    QObject::connect(launch_, &QAbstractButton::toggled, this,
                     [&model](bool on) { model.applyLaunchAtLogin(on); });

    watch(context_.settings.hotKey);
}

void DonePage::refresh() {
    // Rebuilds the whole sentence each time, so the row names whatever hotKeyText() returns when
    // refresh runs.
    shortcut_->setText(QStringLiteral("Press ") + hotKeyText() +
                       QStringLiteral(" anywhere to pause or resume."));
}

}  // namespace orvanti
