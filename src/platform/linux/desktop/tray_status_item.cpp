#include "platform/linux/desktop/tray_status_item.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// Resources of a static library are registered by hand, outside any namespace.
static void initStatusIcons() {
    Q_INIT_RESOURCE(status_icons);
}

namespace orvanti::desktop {

namespace {

Qt::KeyboardModifiers modifiersOf(std::uint64_t bits) {
    namespace m = platform::hot_key_modifier;
    Qt::KeyboardModifiers mods;
    if (bits & m::control) mods |= Qt::ControlModifier;
    if (bits & m::option) mods |= Qt::AltModifier;
    if (bits & m::shift) mods |= Qt::ShiftModifier;
    if (bits & m::command) mods |= Qt::MetaModifier;
    return mods;
}

}  // namespace

TrayStatusItem::TrayStatusItem(QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()) {
    initStatusIcons();
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        if (auto handler = willOpen_) handler();  // it may replace itself
    });
    hosts_ = std::make_unique<TrayHosts>([this] { hostsChanged(); });
    hostsChanged();
}

TrayStatusItem::TrayStatusItem(const std::string& symbol, QObject* parent)
    : TrayStatusItem(parent) {
    setIcon(symbol);
}

void TrayStatusItem::hostsChanged() {
    if (!tray_ && (hosts_->statusNotifier() || hosts_->xembed())) makeTrayIcon();
    if (trayAvailable() == available_) return;
    available_ = !available_;
    if (auto handler = trayChanged_) handler();
}

void TrayStatusItem::makeTrayIcon() {
    // Qt's own check, at this moment, agrees: a registered host means StatusNotifierItem.
    statusNotifier_ = hosts_->statusNotifier();
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip("Orvanti");
    tray_->setContextMenu(menu_.get());
    // A left click opens the menu too: the menu is all the item offers.
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) {
                    menu_->popup(QCursor::pos());
                }
            });
    if (!symbol_.empty()) setIcon(symbol_);
}

TrayStatusItem::~TrayStatusItem() {
    hosts_.reset();
    tray_.reset();  // before the menu it refers to
}

QIcon TrayStatusItem::icon(const std::string& symbol) {
    initStatusIcons();
    const QString path = ":/status/" + QString::fromStdString(symbol) + ".svg";
    if (symbol.empty() || symbol.find('/') != std::string::npos || !QFile::exists(path)) {
        return {};
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void TrayStatusItem::setIcon(const std::string& symbol) {
    symbol_ = symbol;
    if (!tray_) return;
    tray_->setIcon(icon(symbol));
    if (!tray_->isVisible()) tray_->show();
}

QKeySequence TrayStatusItem::keySequence(const platform::KeyEquivalent& key) {
    const QString text = QString::fromStdString(key.key);
    if (text.size() != 1) return {};  // one character (one UTF-16 unit) or none
    const QChar c = text.front();
    Qt::KeyboardModifiers mods = modifiersOf(key.modifiers);
    // An upper-case letter asks for shift, as on the other platform.
    if (c.isUpper()) mods |= Qt::ShiftModifier;
    return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(c.toUpper().unicode())));
}

QString TrayStatusItem::shortcutText(const platform::KeyEquivalent& key) {
    if (keySequence(key).isEmpty()) return {};
    auto modifiers = key.modifiers;
    if (QString::fromStdString(key.key).front().isUpper()) {
        modifiers |= platform::hot_key_modifier::shift;
    }
    return QString::fromStdString(platform::shortcutText(modifiers, key.key));
}

void TrayStatusItem::fill(QMenu& menu, const platform::MenuModel& model, bool drawnByQt) {
    // Removed, then deleted later: the action that triggered this rebuild may still be running.
    for (auto* old : menu.actions()) {
        menu.removeAction(old);
        old->deleteLater();
    }
    for (const auto& item : model.items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        // '&' marks a mnemonic in an action's text; names from devices must read as they are.
        QString title = QString::fromStdString(item.title).replace("&", "&&");
        // QMenu draws what follows a tab as the shortcut, in place of the sequence's own text.
        const QString shortcut = drawnByQt ? shortcutText(item.keyEquivalent) : QString();
        if (!shortcut.isEmpty()) title += '\t' + shortcut;
        auto* action = menu.addAction(title);
        action->setEnabled(item.enabled);
        action->setShortcut(keySequence(item.keyEquivalent));
        action->setShortcutVisibleInContextMenu(true);
        if (item.action) {
            QObject::connect(action, &QAction::triggered, action, [run = item.action] {
                auto copy = run;  // the action may rebuild the menu that holds it
                copy();
            });
        }
    }
}

void TrayStatusItem::setMenu(platform::MenuModel model) {
    fill(*menu_, model, !statusNotifier_);
}

void TrayStatusItem::setMenuWillOpen(std::function<void()> handler) {
    willOpen_ = std::move(handler);
}

bool TrayStatusItem::trayAvailable() const {
    // Qt cannot move an icon between the two kinds of status area.
    if (!tray_) return false;
    return statusNotifier_ ? hosts_->statusNotifier() : hosts_->xembed();
}

void TrayStatusItem::setTrayChanged(std::function<void()> handler) {
    trayChanged_ = std::move(handler);
}

bool TrayStatusItem::announcesMenuOpening() const {
    return !statusNotifier_;
}

}  // namespace orvanti::desktop
