#pragma once

#include <QAbstractButton>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "core/published.h"
#include "ui/settings_ui_state.h"

namespace orvanti {

class TextLabel;

// The explanation an info button opens: the text on a white card 280 px wide, below the button
// with an arrow pointing up at it (above, pointing down, when the screen has no room below). Closes
// like any popup (a click outside, Escape); onDismissed then reports it, but not when it is closed
// through dismissQuietly().
class InfoPopover : public QWidget {
    Q_OBJECT

public:
    static constexpr int popoverWidth = 280;
    static constexpr int padding = 14;
    static constexpr int arrowHeight = 8;

    InfoPopover(const QString& text, QWidget* parent);

    // Shows it below `anchor`, its arrow at the anchor's bottom edge, kept on the anchor's screen.
    void popUp(const QWidget& anchor);
    // Closes it without calling onDismissed.
    void dismissQuietly();
    const QString& text() const { return text_; }

    std::function<void()> onDismissed;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The card and its arrow in this widget's coordinates, `inset` pixels inside its edge.
    QPainterPath outline(double inset = 0) const;

    QString text_;
    TextLabel* label_;
    QPointer<QWidget> anchor_;
    double arrowX_ = popoverWidth / 2.0;
    bool arrowBelow_ = false;  // opened above the button
    bool quiet_ = false;
};

// A borderless "info.circle" button. Its popover is open exactly while ui.info holds its id, so
// that opening one closes every other of the window.
class InfoButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int side = 16;

    InfoButton(std::string id, QString text, SettingsUIState& ui, QWidget* parent = nullptr);
    ~InfoButton() override;

    const std::string& id() const { return id_; }
    const QString& text() const { return text_; }
    // The popover while it is shown; null otherwise.
    InfoPopover* popover() const;

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow(const std::optional<std::string>& open);

    std::string id_;
    QString text_;
    SettingsUIState& ui_;
    QPointer<InfoPopover> popover_;
    Subscription subscription_;
};

}  // namespace orvanti
