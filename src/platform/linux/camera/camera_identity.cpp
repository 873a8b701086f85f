/*
 * Turns what the driver and udev report about a Video4Linux node into the camera's id, name, model
 * id and kind. Property reads go through a lookup that trims values and treats blank ones as
 * absent, and link names come from DEVLINKS, kept only when they sit directly in one folder.
 * cameraUniqueIDs builds on cameraUniqueID: it pairs each plain id with a bus position, reuses ids
 * recorded in GivenIds, settles clashes among the reused ones, then hands out new ids and records
 * them. describeCameras runs that once for the whole list and puts each result over the id
 * describeCamera made alone.
 */
#include "platform/linux/camera/camera_identity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <string_view>

namespace orvanti::v4l2 {

namespace {

// The unsigned char cast keeps std::tolower away from negative values, which it does not accept.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Strips spaces, tabs and newlines at both ends: " Cam\n" gives "Cam", and an all-blank string
// gives "".
std::string trimmed(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t\n");
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t\n") - begin + 1);
}

// A missing key and a blank value both count as no property.
std::optional<std::string> property(const DeviceFacts& facts, const std::string& key) {
    const auto it = facts.properties.find(key);
    if (it == facts.properties.end() || trimmed(it->second).empty()) return std::nullopt;
    return trimmed(it->second);
}

// The names of the links in one /dev/v4l folder among DEVLINKS (space-separated paths).
std::vector<std::string> linksIn(const DeviceFacts& facts, std::string_view folder) {
    std::vector<std::string> names;
    std::istringstream links(property(facts, "DEVLINKS").value_or(""));
    for (std::string link; links >> link;) {
        // Keeps only entries directly in the folder, not in a subfolder:
        // "/dev/v4l/by-id/usb-Cam-video-index0" gives "usb-Cam-video-index0".
        if (link.size() > folder.size() && link.compare(0, folder.size(), folder) == 0 &&
            link.find('/', folder.size()) == std::string::npos) {
            names.push_back(link.substr(folder.size()));
        }
    }
    // Sorted so that front() does not depend on the order udev listed the links in.
    std::sort(names.begin(), names.end());
    return names;
}

// udev's *_ENC values escape bytes as \xNN.
std::string decodeEscapes(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs both hex digits present, so "Cam\x20HD" gives "Cam HD", while a cut-off
        // "\x2" at the end is copied unchanged.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
            // With the loop's own increment this moves past all four characters of the escape.
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool endsWith(const std::string& s, std::string_view end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string cameraUniqueID(const DeviceFacts& facts) {
    const auto byId = linksIn(facts, "/dev/v4l/by-id/");
    const auto index0 = std::find_if(byId.begin(), byId.end(), [](const std::string& name) {
        return endsWith(name, "-video-index0");
    });
    if (index0 != byId.end()) return *index0;
    if (!byId.empty()) return byId.front();
    const auto byPath = linksIn(facts, "/dev/v4l/by-path/");
    if (!byPath.empty()) return byPath.front();
    // For example driver "uvcvideo" and bus "usb-0000:00:14.0-8" give
    // "v4l2-uvcvideo-usb-0000:00:14.0-8".
    return "v4l2-" + facts.driver + "-" + facts.busInfo;
}

std::vector<std::string> cameraUniqueIDs(const std::vector<DeviceFacts>& cameras, GivenIds& given) {
    const auto position = [](const DeviceFacts& facts) {
        const auto byPath = linksIn(facts, "/dev/v4l/by-path/");
        if (!byPath.empty()) return byPath.front();
        if (auto path = property(facts, "ID_PATH")) return *path;
        if (!facts.busInfo.empty()) return facts.busInfo;
        return facts.devnode;  // changes with plugging order, but only ever tells twins apart
    };
    std::vector<std::pair<std::string, std::string>> keys;  // plain id, position
    for (const auto& facts : cameras) keys.emplace_back(cameraUniqueID(facts), position(facts));

    // An id is reused only when both the plain id and the position match an earlier call.
    std::vector<std::optional<std::string>> ids(cameras.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (const auto it = given.ids.find(keys[i]); it != given.ids.end()) ids[i] = it->second;
    }
    const auto wasPresent = [&](std::size_t i) {
        return std::find(given.present.begin(), given.present.end(), keys[i]) !=
               given.present.end();
    };
    // Two that were each given the same id at different times: the one that stayed keeps it.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t j = 0; j < ids.size(); ++j) {
            if (i != j && ids[i] && ids[j] && *ids[i] == *ids[j] && !wasPresent(i) &&
                (wasPresent(j) || j < i)) {
                ids[i].reset();
                break;
            }
        }
    }
    const auto taken = [&](const std::string& id) {
        return std::any_of(ids.begin(), ids.end(), [&](const auto& other) { return other == id; });
    };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i]) continue;
        // Not a structured binding: clang 14, which scripts/lint runs, cannot capture one.
        const auto& plain = keys[i].first;
        const auto& where = keys[i].second;
        // Twin counts every camera in this call with the same plain id, itself included, so two
        // identical cameras give a count of 2.
        const bool twin = std::count_if(keys.begin(), keys.end(),
                                        [&](const auto& k) { return k.first == plain; }) > 1;
        // taken also sees ids given earlier in this loop, so a camera whose plain id another
        // already holds gets "plain@position", such as
        // "usb-Cam-video-index0@pci-0000:00:14.0-usb-0:2:1.0".
        ids[i] = twin || taken(plain) ? plain + "@" + where : plain;
        given.ids[keys[i]] = *ids[i];
    }
    // Replaced only after every decision, so the clash rule above compares against the previous
    // call.
    given.present = keys;
    std::vector<std::string> out;
    // Every entry is set by now: the loop above fills each one left empty.
    for (auto& id : ids) out.push_back(std::move(*id));
    return out;
}

// With empty memory, nothing is reused and only twins get a position added.
std::vector<std::string> cameraUniqueIDs(const std::vector<DeviceFacts>& cameras) {
    GivenIds fresh;
    return cameraUniqueIDs(cameras, fresh);
}

std::string cameraName(const DeviceFacts& facts) {
    if (std::string card = trimmed(facts.card); !card.empty()) return card;
    // Trimmed again after decoding, since escapes can stand for spaces at either end.
    if (const auto model = property(facts, "ID_MODEL_ENC")) return trimmed(decodeEscapes(*model));
    if (auto model = property(facts, "ID_V4L_PRODUCT")) return *model;
    if (auto model = property(facts, "ID_MODEL")) {
        std::replace(model->begin(), model->end(), '_', ' ');
        return *model;
    }
    return facts.devnode;
}

std::string cameraModelID(const DeviceFacts& facts) {
    const auto vendor = property(facts, "ID_VENDOR_ID");
    const auto product = property(facts, "ID_MODEL_ID");
    // For example "046D" and "0825" give "046d:0825"; with either missing, the driver name stands
    // in.
    if (vendor && product) return lower(*vendor) + ":" + lower(*product);
    return facts.driver;
}

platform::CameraKind cameraKind(const DeviceFacts& facts) {
    static constexpr std::array<std::string_view, 4> virtualDrivers = {
        "v4l2 loopback", "v4l2loopback", "vivid", "vimc"};
    const std::string driver = lower(facts.driver);
    const std::string name = lower(cameraName(facts));
    // The driver must match an entry exactly once lower-cased; the name only has to contain one of
    // the two words.
    if (std::find(virtualDrivers.begin(), virtualDrivers.end(), driver) != virtualDrivers.end() ||
        name.find("virtual") != std::string::npos || name.find("loopback") != std::string::npos) {
        return platform::CameraKind::virtualCamera;
    }
    const std::string bus = lower(property(facts, "ID_BUS").value_or(""));
    // Any one of the three signs counts as USB.
    const bool onUsb =
        bus == "usb" || facts.usbRemovable.has_value() || facts.busInfo.rfind("usb-", 0) == 0;
    if (!onUsb) return platform::CameraKind::builtIn;
    if (facts.usbRemovable && lower(*facts.usbRemovable) == "fixed") {
        return platform::CameraKind::builtIn;
    }
    return platform::CameraKind::external;
}

platform::CameraDevice describeCamera(const DeviceFacts& facts) {
    return {cameraUniqueID(facts), cameraName(facts), cameraModelID(facts), cameraKind(facts),
            true};
}

std::vector<platform::CameraDevice> describeCameras(const std::vector<DeviceFacts>& cameras) {
    GivenIds fresh;
    return describeCameras(cameras, fresh);
}

std::vector<platform::CameraDevice> describeCameras(const std::vector<DeviceFacts>& cameras,
                                                    GivenIds& given) {
    const auto ids = cameraUniqueIDs(cameras, given);
    std::vector<platform::CameraDevice> described;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        // describeCamera's own id is overwritten, since only the joint decision tells twins apart.
        described.push_back(describeCamera(cameras[i]));
        described.back().uniqueID = ids[i];
    }
    return described;
}

}  // namespace orvanti::v4l2
