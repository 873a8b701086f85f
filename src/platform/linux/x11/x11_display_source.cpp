/*
 * Lists the server's active RandR monitors as platform screens and tells subscribers when their
 * layout changes. The constructor selects RandR screen, CRTC and output notifications on the root
 * window and folds each burst of them into one announcement posted to the Qt event loop. screens()
 * queries the server on every call. It reads each monitor's geometry, name and first output's
 * EDID, puts primaries first, and gets one UUID per monitor from displayUuids, whose results line
 * up index by index with the entries.
 */
#include "platform/linux/x11/x11_display_source.h"

#include <xcb/randr.h>

#include <QTimer>
#include <algorithm>

#include "platform/linux/x11/x11_edid.h"

namespace orvanti::x11 {

namespace {

// Resolves an atom to its text with a round trip; an empty string when the server gives no reply.
std::string atomName(xcb_connection_t* c, xcb_atom_t atom) {
    auto r =
        reply<xcb_get_atom_name_reply_t>(c, xcb_get_atom_name_reply, xcb_get_atom_name(c, atom));
    if (!r) return {};
    return std::string(xcb_get_atom_name_name(r.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())));
}

}  // namespace

X11DisplaySource::X11DisplaySource(X11Connection& x11) : x11_(x11) {
    xcb_randr_select_input(x11.xcb(), x11.root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    x11.flush();
    events_ = x11.subscribe([this](const xcb_generic_event_t& e) {
        const auto type = e.response_type & 0x7F;
        if (type == x11_.randrEventBase() + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
            type == x11_.randrEventBase() + XCB_RANDR_NOTIFY) {
            // While one announcement is pending, the rest of the burst is dropped. The zero-delay
            // timer fires only after the event loop has handled what is already queued. announcer_
            // as its context keeps the callback from running once this object is destroyed.
            if (announcing_) return;
            announcing_ = true;
            QTimer::singleShot(0, &announcer_, [this] {
                announcing_ = false;
                changes_.set(0);
            });
        }
    });
}

Subscription X11DisplaySource::subscribeChanges(std::function<void()> onChange) {
    return changes_.subscribe([fn = std::move(onChange)](const int&) { fn(); });
}

std::vector<platform::Screen> X11DisplaySource::screens() const {
    auto* c = x11_.xcb();
    auto monitors = reply<xcb_randr_get_monitors_reply_t>(
        c, xcb_randr_get_monitors_reply, xcb_randr_get_monitors(c, x11_.root(), 1));
    if (!monitors) return {};

    struct Entry {
        bool primary;
        xcb_atom_t nameAtom;
        Rect bounds;
        MonitorIdentity identity;
    };
    std::vector<Entry> entries;
    const xcb_atom_t edidAtom = x11_.atom("EDID");
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const auto* m = it.data;
        Entry e{m->primary != 0, m->name, Rect(m->x, m->y, m->width, m->height), {}};
        e.identity.monitorName = atomName(c, m->name);
        // A monitor without outputs keeps an empty output name and no EDID, so displayUuids falls
        // back to its RandR name.
        if (xcb_randr_monitor_info_outputs_length(m) > 0) {
            const xcb_randr_output_t output = xcb_randr_monitor_info_outputs(m)[0];
            auto info = reply<xcb_randr_get_output_info_reply_t>(
                c, xcb_randr_get_output_info_reply,
                xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME));
            if (info) {
                e.identity.outputName.assign(
                    reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                    static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
            }
            auto edid = reply<xcb_randr_get_output_property_reply_t>(
                c, xcb_randr_get_output_property_reply,
                xcb_randr_get_output_property(c, output, edidAtom, XCB_ATOM_ANY, 0, 256, 0, 0));
            // Only an 8-bit property is taken as EDID bytes; any other format leaves the monitor
            // without one.
            if (edid && edid->format == 8) {
                const auto* bytes = xcb_randr_get_output_property_data(edid.get());
                const auto n = xcb_randr_get_output_property_data_length(edid.get());
                e.identity.edid = parseEdid({bytes, static_cast<std::size_t>(n)});
            }
        }
        entries.push_back(std::move(e));
    }
    // Primaries move to the front, and monitors keep the server's order within each group.
    std::stable_partition(entries.begin(), entries.end(), [](const Entry& e) { return e.primary; });

    std::vector<MonitorIdentity> identities;
    for (const auto& e : entries) identities.push_back(e.identity);
    const auto uuids = displayUuids(identities);

    std::vector<platform::Screen> screens;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        platform::Screen s;
        s.id = e.nameAtom;
        s.uuid = uuids[i];
        const auto& edid = e.identity.edid;
        // The EDID's monitor-name descriptor wins; without it the RandR monitor name is shown.
        s.name = edid && edid->name ? *edid->name : e.identity.monitorName;
        s.bounds = e.bounds;
        s.handle = platform::ScreenHandle{e.identity.monitorName};
        screens.push_back(std::move(s));
    }
    return screens;
}

}  // namespace orvanti::x11
