#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvanti::x11 {

// What a monitor says about itself in the base block of its EDID.
struct Edid {
    std::string vendor;  // three-letter manufacturer code, e.g. "DEL"
    std::uint16_t product = 0;
    std::uint32_t serial = 0;         // 0 when the monitor gives none
    std::string serialText;           // the serial-number descriptor, empty when absent
    std::optional<std::string> name;  // the monitor-name descriptor

    friend bool operator==(const Edid&, const Edid&) = default;
};

// The base block's identity; none when the data is shorter than 128 bytes, lacks the fixed
// header or fails its checksum (a corrupt block must not produce a plausible identity).
std::optional<Edid> parseEdid(std::span<const std::uint8_t> data);

// One RandR monitor as far as its identity goes.
struct MonitorIdentity {
    std::optional<Edid> edid;  // of its first output, when that has one
    std::string outputName;    // its first output's name, empty for a monitor without output
    std::string monitorName;   // the RandR monitor's name
};

// Persistent display UUIDs in upper-case 8-4-4-4-12 form, one per monitor in order. They come
// from vendor, product and serial; the output name is mixed in when the serial is missing or two
// monitors would otherwise share one. A monitor without EDID (virtual servers) gets one from its
// name, so it still counts as a display.
std::vector<std::string> displayUuids(const std::vector<MonitorIdentity>& monitors);

}  // namespace orvanti::x11
