/*
 * Tracks whether an XEmbed tray and a StatusNotifierItem host are present, each as a bool that
 * calls changed only when it really changes. The XEmbed side interns the tray selection for Qt's X
 * screen and reads its current owner once without calling changed. If XFixes is present, it also
 * installs this object as a native event filter for later owner changes. The StatusNotifier side
 * asks the watcher's IsStatusNotifierHostRegistered property asynchronously, at start and whenever
 * the watcher changes owner or signals a host change. Each question is numbered so that only the
 * latest answer counts.
 */
#include "platform/linux/desktop/tray_hosts.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>

namespace orvanti::desktop {
namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

// xcb replies are allocated with malloc and must be released with free.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

TrayHosts::TrayHosts(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
    watchXEmbed();
    watchStatusNotifier();
}

TrayHosts::~TrayHosts() {
    // The filter was installed only when selectionNotify_ was set, and the application may already
    // be gone at destruction.
    if (selectionNotify_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void TrayHosts::watchXEmbed() {
    // On a platform other than X11 this is null, and xembed_ stays false for good.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    // The selection names the screen of the display Qt opened (the one DISPLAY names).
    int screenNumber = 0;
    char* host = nullptr;
    int display = 0;
    // Parsing DISPLAY, given a null name, yields the screen number: ":0.1" gives 1. On failure the
    // number stays 0. xcb allocates the host string, which is freed here.
    if (xcb_parse_display(nullptr, &host, &display, &screenNumber)) std::free(host);
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps the roots iterator to that screen; if there are too few screens, the method returns.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return;
    const xcb_window_t root = screens.data->root;

    // Screen 0 gives _NET_SYSTEM_TRAY_S0.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
    // only_if_exists is 0, so the atom is created if it does not exist yet.
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr),
        &std::free);
    if (!atom) return;
    selection_ = atom->atom;

    // Selection events from XFixes: a tray that takes the selection, quits or crashes.
    const auto* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // The XFixes version is queried before any other XFixes request; the reply is freed
        // unread.
        std::free(xcb_xfixes_query_version_reply(
            c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        xcb_xfixes_select_selection_input(
            c, root, selection_,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        // Extension event codes start at the server-assigned first_event, so the selection-notify
        // code is that base plus its offset.
        selectionNotify_ =
            static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // The owner is read after subscribing, so a change made in between still arrives as an event.
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr),
        &std::free);
    xembed_ = owner && owner->owner != XCB_WINDOW_NONE;
}

void TrayHosts::watchStatusNotifier() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, statusNotifier_ stays false.
    if (!bus.isConnected()) return;
    watcher_ = new QDBusServiceWatcher(watcherService, bus,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    // serviceOwnerChanged covers the watcher appearing, going away or being replaced.
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &TrayHosts::askStatusNotifier);
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        // QDBusConnection::connect takes the slot by name, which is why askStatusNotifier is
        // declared as a slot.
        bus.connect(watcherService, watcherPath, watcherService, signal, this,
                    SLOT(askStatusNotifier()));
    }
    askStatusNotifier();
}

void TrayHosts::askStatusNotifier() {
    // If questions 3 and 4 are both in flight, the answer to 3 finds question_ at 4 and is
    // dropped.
    const auto question = ++question_;
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Parented to this object and deleted later in its own finished handler.
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, question](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                if (question != question_) return;
                // The property arrives as a variant wrapping a bool.
                const QDBusPendingReply<QDBusVariant> reply = *answered;
                // No watcher at all answers with an error.
                setStatusNotifier(!reply.isError() && reply.value().variant().toBool());
            });
}

bool TrayHosts::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client; masking it off lets those events match too.
    if ((event->response_type & 0x7f) != selectionNotify_) return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    // Notices about other selections are ignored. An owner of NONE means the tray quit or crashed.
    if (notify->selection == selection_) setXEmbed(notify->owner != XCB_WINDOW_NONE);
    return false;  // Qt may want it too
}

void TrayHosts::setXEmbed(bool present) {
    // An unchanged value does not call changed, so repeated notices stay quiet; setStatusNotifier
    // below keeps the same rule.
    if (present == xembed_) return;
    xembed_ = present;
    if (changed_) changed_();
}

void TrayHosts::setStatusNotifier(bool present) {
    if (present == statusNotifier_) return;
    statusNotifier_ = present;
    if (changed_) changed_();
}

}  // namespace orvanti::desktop
