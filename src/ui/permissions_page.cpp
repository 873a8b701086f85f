/*
 * Builds the permissions step: a header, camera and accessibility permission cards, an "all set"
 * line and a hint box. The constructor watches the camera authorization, the camera list and the
 * accessibility flag. refresh() derives each card's granted state, the camera button's title and
 * its detail, and shows exactly one of the all-set line and the hint. Each card's button calls the
 * matching request action from the context and does nothing when that action is empty.
 */
#include "ui/permissions_page.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/onboarding_rows.h"
#include "widgets/card.h"
#include "widgets/layouts.h"
#include "widgets/symbol.h"
#include "widgets/text_label.h"
#include "widgets/theme.h"

namespace orvanti {

namespace {

using platform::CameraAuthorization;

// The permissions page's hint: a light warning fill with no border or shadow.
class HintBox : public QWidget {
public:
    // The bulb is top-aligned with the text so it stays on the first line when the text wraps; the
    // box stretches across the page.
    explicit HintBox(const QString& body, QWidget* parent = nullptr) : QWidget(parent) {
        auto* layout = rowLayout(this, 10, {14, 14, 14, 14});
        layout->addWidget(new SymbolView(QStringLiteral("lightbulb.fill"), 14, Theme::warning), 0,
                          Qt::AlignTop);
        layout->addWidget(text(body, themeFont(TextStyle::callout), Theme::ink), 1, Qt::AlignTop);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    // A transparent pen of width 0 leaves only the rounded fill, with no outline.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintRoundedBox(painter, QRectF(rect()), 12, Theme::warningSoft, Qt::transparent, 0);
    }
};

}  // namespace

PermissionsPage::PermissionsPage(const OnboardingContext& context, QWidget* parent)
    : OnboardingPage(Step::permissions, context, 24, parent) {
    add(header(QStringLiteral("Allow two permissions"),
               QStringLiteral("Linux needs these once. Orvanti can't see or control anything "
                              "until you do.")));

    auto* rows = new QWidget;
    auto* rowsLayout = columnLayout(rows, 12);
    // The lambdas capture a reference to context_.actions, so a click calls whatever that member
    // holds at that moment.
    const auto& actions = context_.actions;
    // Both cards start as needed and the camera's button title empty; the first refresh() sets
    // both.
    camera_ = new PermissionRow(
        QStringLiteral("camera.fill"), QStringLiteral("Camera"),
        QStringLiteral("To tell which way you're facing. Frames are analysed in memory and never "
                       "saved."),
        false, QString(), [&actions] {
            if (actions.requestCamera) actions.requestCamera();
        });
    accessibility_ = new PermissionRow(
        QStringLiteral("hand.point.up.left.and.window"), QStringLiteral("Accessibility"),
        QStringLiteral("To bring the window you look at to the front and move the pointer."), false,
        QStringLiteral("How to Allow"), [&actions] {
            if (actions.requestAccessibility) actions.requestAccessibility();
        });
    rowsLayout->addWidget(camera_);
    rowsLayout->addWidget(accessibility_);
    add(rows);

    allSet_ = symbolLabel(QStringLiteral("checkmark.circle.fill"),
                          QStringLiteral("All set — press Continue."), themeFont(12, QFont::Medium),
                          Theme::accent);
    add(allSet_, 0, Qt::AlignLeft);
    hint_ =
        new HintBox(QStringLiteral("Allow both as the buttons explain. Then come back here — "
                                   "this page updates by itself."));
    add(hint_);

    // The camera list is watched too because the camera's detail line depends on it.
    watch(context_.model.camera);
    watch(context_.model.cameras);
    watch(context_.model.accessibilityGranted);
}

// Example: an undetermined camera is not granted and shows "Allow Camera"; an authorized one with
// an empty camera list is granted and gets the detail line; any other state shows "How to Allow".
void PermissionsPage::refresh() {
    const auto camera = context_.model.camera();
    const bool cameraGranted = camera == CameraAuthorization::authorized;
    const bool trusted = context_.model.accessibilityGranted();
    camera_->setGranted(cameraGranted);
    camera_->setButtonTitle(camera == CameraAuthorization::notDetermined
                                ? QStringLiteral("Allow Camera")
                                : QStringLiteral("How to Allow"));
    // Allowed on Linux only means the user may open video devices: it says nothing of a camera.
    camera_->setDetail(cameraGranted && context_.model.cameras().empty()
                           ? QStringLiteral("“Allowed” means you may open video devices; none "
                                            "is connected now.")
                           : QString());
    accessibility_->setGranted(trusted);
    // The two conditions are complements, so exactly one of the all-set line and the hint is
    // shown.
    allSet_->setVisible(cameraGranted && trusted);
    hint_->setVisible(!(cameraGranted && trusted));
}

// isHidden() reflects only the page's own setVisible() calls, so the answer holds even while the
// page itself is off screen.
bool PermissionsPage::showsAllSet() const {
    return !allSet_->isHidden();
}
bool PermissionsPage::showsHint() const {
    return !hint_->isHidden();
}

// Ends the tint animation of both cards.
void PermissionsPage::finishAnimations() {
    camera_->finishAnimations();
    accessibility_->finishAnimations();
}

}  // namespace orvanti
