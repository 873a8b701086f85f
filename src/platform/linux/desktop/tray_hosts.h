#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <functional>

class QDBusServiceWatcher;

namespace orvanti::desktop {

// The desktop's status areas as they come and go. An XEmbed tray is the owner of the X selection
// _NET_SYSTEM_TRAY_S<screen>, followed with XFixes on Qt's own X connection; a StatusNotifierItem
// host is the watcher org.kde.StatusNotifierWatcher on the session bus with a host registered to
// it. `changed` runs on the main thread each time either comes or goes. Without an X11 platform
// (or a session bus) that kind is simply never there. Main thread only; needs a QGuiApplication.
class TrayHosts final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit TrayHosts(std::function<void()> changed, QObject* parent = nullptr);
    ~TrayHosts() override;
    TrayHosts(const TrayHosts&) = delete;
    TrayHosts& operator=(const TrayHosts&) = delete;

    bool xembed() const { return xembed_; }
    bool statusNotifier() const { return statusNotifier_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private slots:
    // Asks the watcher whether a host is registered: it came, went, or its hosts changed.
    void askStatusNotifier();

private:
    void watchXEmbed();
    void watchStatusNotifier();
    void setXEmbed(bool present);
    void setStatusNotifier(bool present);

    std::function<void()> changed_;
    bool xembed_ = false;
    bool statusNotifier_ = false;
    std::uint32_t selection_ = 0;       // the tray's selection atom
    std::uint8_t selectionNotify_ = 0;  // XFixes' selection event code; 0: not followed
    QDBusServiceWatcher* watcher_ = nullptr;
    std::uint64_t question_ = 0;  // answers to an earlier question are dropped
};

}  // namespace orvanti::desktop
