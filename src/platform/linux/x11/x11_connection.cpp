#include "platform/linux/x11/x11_connection.h"

#include <poll.h>
#include <xcb/randr.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <algorithm>
#include <vector>

namespace orvanti::x11 {

namespace {
// Posted input not seen within this time never will be: the note must not swallow a user's.
constexpr double postedLifetime = 1.0;
constexpr std::string_view timeProperty = "_ORVANTI_TIMESTAMP";
}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(const std::string& display) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return nullptr;
    }
    std::unique_ptr<X11Connection> connection(new X11Connection(c, it.data));
    if (!connection->initialise()) return nullptr;
    return connection;
}

X11Connection::X11Connection(xcb_connection_t* connection, xcb_screen_t* screen)
    : connection_(connection), screen_(screen) {}

X11Connection::~X11Connection() {
    notifier_.reset();
    if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(connection_);
}

bool X11Connection::initialise() {
    const auto* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
    const auto* xinput = xcb_get_extension_data(connection_, &xcb_input_id);
    const auto* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
    if (!randr || !randr->present || !xinput || !xinput->present || !xtest || !xtest->present) {
        return false;
    }
    randrEventBase_ = randr->first_event;
    xinputOpcode_ = xinput->major_opcode;

    // Announce the versions whose requests we use; the server answers with what it has.
    auto randrVersion = xcb_randr_query_version(connection_, 1, 5);
    auto inputVersion = xcb_input_xi_query_version(connection_, 2, 2);
    auto testVersion = xcb_test_get_version(connection_, 2, 2);
    auto* ewmhCookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
    XcbPtr<xcb_randr_query_version_reply_t> rv(
        xcb_randr_query_version_reply(connection_, randrVersion, nullptr));
    XcbPtr<xcb_input_xi_query_version_reply_t> iv(
        xcb_input_xi_query_version_reply(connection_, inputVersion, nullptr));
    XcbPtr<xcb_test_get_version_reply_t> tv(
        xcb_test_get_version_reply(connection_, testVersion, nullptr));
    ewmhReady_ = xcb_ewmh_init_atoms_replies(&ewmh_, ewmhCookies, nullptr) != 0;
    if (!rv || (rv->major_version == 1 && rv->minor_version < 5) || !iv || iv->major_version < 2 ||
        !tv || !ewmhReady_) {
        return false;
    }

    // The devices XTest input comes from: "Virtual core XTEST pointer" and "… keyboard".
    XcbPtr<xcb_input_xi_query_device_reply_t> devices(xcb_input_xi_query_device_reply(
        connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL), nullptr));
    if (devices) {
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem;
             xcb_input_xi_device_info_next(&it)) {
            const std::string_view name(xcb_input_xi_device_info_name(it.data),
                                        static_cast<std::size_t>(it.data->name_len));
            const bool slave = it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER ||
                               it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD;
            if (slave && name.find("XTEST") != std::string_view::npos) {
                xtestDevices_.push_back(it.data->deviceid);
            }
        }
    }

    // Stacking, activation and top-level windows coming, going and moving.
    const std::uint32_t rootMask =
        XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root(), XCB_CW_EVENT_MASK, &rootMask);

    timeWindow_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, timeWindow_, root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);

    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { dispatch(); });
    // A reply read from the socket may bring events along, which the notifier never sees again:
    // hand them out before the loop goes to sleep.
    if (auto* loop = QAbstractEventDispatcher::instance()) {
        QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, this,
                         [this] { dispatch(); });
    }
    flush();
    return !failed();
}

xcb_atom_t X11Connection::atom(std::string_view name) {
    if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
    auto cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
    XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    if (!reply) return XCB_ATOM_NONE;
    atoms_.emplace(std::string(name), reply->atom);
    return reply->atom;
}

Subscription X11Connection::subscribe(EventHandler handler) {
    const auto id = handlers_->nextId++;
    handlers_->list.emplace(id, std::make_shared<EventHandler>(std::move(handler)));
    std::weak_ptr<Handlers> weak = handlers_;
    return Subscription([weak, id] {
        if (auto h = weak.lock()) h->list.erase(id);
    });
}

void X11Connection::handle(XcbPtr<xcb_generic_event_t> event) {
    std::vector<std::uint64_t> ids;
    for (const auto& entry : handlers_->list) ids.push_back(entry.first);
    auto keep = handlers_;
    for (auto id : ids) {
        auto it = keep->list.find(id);
        if (it == keep->list.end()) continue;  // ended by an earlier handler
        auto fn = it->second;
        (*fn)(*event);
    }
}

void X11Connection::dispatch() {
    if (dispatching_) return;  // a handler's round trip: the outer loop picks up what arrives
    dispatching_ = true;
    while (true) {
        XcbPtr<xcb_generic_event_t> event;
        if (!held_.empty()) {
            event = std::move(held_.front());
            held_.pop_front();
        } else {
            event.reset(xcb_poll_for_event(connection_));
        }
        if (!event) break;
        handle(std::move(event));
    }
    dispatching_ = false;
    // A broken connection leaves its socket readable for good, and nothing will read it again:
    // left on, the notifier would keep the event loop spinning.
    if (failed() && notifier_) notifier_->setEnabled(false);
}

bool X11Connection::waitReadable(std::chrono::milliseconds timeout) const {
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    return ::poll(&fd, 1, static_cast<int>(timeout.count())) > 0;
}

xcb_timestamp_t X11Connection::serverTime() {
    const xcb_atom_t property = atom(timeProperty);
    // Appending nothing changes nothing but still makes the server stamp a PropertyNotify.
    const auto cookie = xcb_change_property(connection_, XCB_PROP_MODE_APPEND, timeWindow_,
                                            property, XCB_ATOM_STRING, 8, 0, nullptr);
    flush();
    while (auto* raw = xcb_wait_for_event(connection_)) {
        XcbPtr<xcb_generic_event_t> event(raw);
        const auto type = event->response_type & 0x7F;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(raw);
            if (notify->window == timeWindow_ && notify->atom == property &&
                notify->state == XCB_PROPERTY_NEW_VALUE) {
                return notify->time;
            }
        }
        // The change was refused (another client may destroy our window, for one): no notify
        // will come, and waiting for it would never end.
        const bool refused = type == 0 && event->full_sequence == cookie.sequence;
        held_.push_back(std::move(event));
        if (refused) break;
    }
    return XCB_CURRENT_TIME;  // the connection broke, or the change was refused
}

void X11Connection::notePosted(Posted kind, double now) {
    posted_.emplace_back(kind, now);
}

bool X11Connection::claimPosted(Posted kind, std::uint16_t sourceDevice, double now) {
    while (!posted_.empty() && !(now - posted_.front().second <= postedLifetime)) {
        posted_.pop_front();
    }
    if (std::find(xtestDevices_.begin(), xtestDevices_.end(), sourceDevice) ==
        xtestDevices_.end()) {
        return false;  // a real device: the user's
    }
    auto it = std::find_if(posted_.begin(), posted_.end(),
                           [kind](const auto& note) { return note.first == kind; });
    if (it == posted_.end()) return false;
    posted_.erase(it);
    return true;
}

}  // namespace orvanti::x11
