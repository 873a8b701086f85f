// Until the finished views take their place, each window shows a plain page in the theme that
// says what it is for and reaches the core's callbacks through two buttons.
#include "app/window_content.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "calibration/controls.h"

namespace orvanti {

namespace {

class PlaceholderPage final : public QWidget {
    Q_OBJECT

public:
    PlaceholderPage(const QString& heading, const QString& body) {
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(44, 44, 44, 32);
        layout->setSpacing(12);
        layout->addWidget(new TextLabel(heading, themeFont(22, QFont::Bold), Theme::ink, this));
        body_ = new TextLabel(body, themeFont(TextStyle::body), Theme::inkSecondary, this);
        body_->setLineSpacing(3);
        layout->addWidget(body_);
        layout->addStretch(1);
        buttons_ = new QHBoxLayout;
        buttons_->addStretch(1);
        layout->addLayout(buttons_);
    }

    void addButton(const QString& text, ButtonStyle style, std::function<void()> action) {
        auto* button = new StyledButton(text, style, true, this);
        connect(button, &QPushButton::clicked, this, [action = std::move(action)] {
            if (action) action();
        });
        buttons_->addWidget(button);
    }

    // The body follows the store.
    void follow(Published<std::string>& text) {
        following_ = text.subscribeNow(
            [this](const std::string& value) { body_->setText(QString::fromStdString(value)); });
    }

private:
    TextLabel* body_;
    QHBoxLayout* buttons_;
    Subscription following_;
};

}  // namespace

WindowContent makeOnboardingContent(std::shared_ptr<OnboardingModel> model, Settings& /*settings*/,
                                    AppState& /*state*/, const OnboardingActions& actions) {
    auto page = std::make_unique<PlaceholderPage>(
        QStringLiteral("Welcome to Orvanti"),
        QStringLiteral("Orvanti gives the keyboard to the display you look at. Calibrate your "
                       "displays once so that it can tell them apart; its menu in the panel's "
                       "status area pauses tracking and opens the settings."));
    page->addButton(QStringLiteral("Start Calibration"), ButtonStyle::secondary, actions.calibrate);
    page->addButton(QStringLiteral("Start Using Orvanti"), ButtonStyle::primary, actions.finish);
    return {std::move(page), std::move(model)};
}

WindowContent makeSettingsContent(AppServices& /*services*/, Settings& /*settings*/,
                                  AppState& state, const SettingsActions& actions) {
    auto page = std::make_unique<PlaceholderPage>(QStringLiteral("Orvanti Settings"), QString());
    page->follow(state.statusText);
    page->addButton(QStringLiteral("Calibrate Missing"), ButtonStyle::secondary,
                    actions.calibrateMissing);
    page->addButton(QStringLiteral("Recalibrate All"), ButtonStyle::primary, actions.recalibrate);
    return {std::move(page), nullptr};
}

}  // namespace orvanti

#include "window_content.moc"
