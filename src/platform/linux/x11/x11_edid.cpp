/*
 * Reads the identity fields of an EDID base block and turns monitor identities into persistent
 * UUIDs. parseEdid checks length, header and checksum before it reads vendor, product, serial and
 * the name and serial descriptors. displayUuids builds a text key per monitor and hashes it with
 * UUID version 5, so equal keys always give equal UUIDs.
 */
#include "platform/linux/x11/x11_edid.h"

#include <fmt/format.h>

#include <QByteArray>
#include <QUuid>
#include <algorithm>
#include <map>

namespace orvanti::x11 {

namespace {

constexpr std::size_t blockSize = 128;
constexpr std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Descriptor text: up to 13 bytes, ended by a line feed and padded with spaces.
std::string descriptorText(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (auto b : bytes) {
        // Stops at a line feed or NUL; bytes outside printable ASCII become '?'.
        if (b == 0x0A || b == 0x00) break;
        text.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A fixed namespace so that the same monitor gets the same UUID on every machine and run.
const QUuid uuidNamespace("{6f3e5a2c-9b1d-4c7e-8a40-2d5b1e9c7f03}");

std::string uuidFor(const std::string& key) {
    const auto uuid = QUuid::createUuidV5(uuidNamespace, QByteArray::fromStdString(key));
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::string edidKey(const Edid& edid) {
    return fmt::format("edid:{}:{:04X}:{:08X}:{}", edid.vendor, edid.product, edid.serial,
                       edid.serialText);
}

bool hasSerial(const Edid& edid) {
    return edid.serial != 0 || !edid.serialText.empty();
}

}  // namespace

std::optional<Edid> parseEdid(std::span<const std::uint8_t> data) {
    if (data.size() < blockSize) return std::nullopt;
    if (!std::equal(std::begin(header), std::end(header), data.begin())) return std::nullopt;
    std::uint8_t sum = 0;
    // The 128 bytes must add up to zero modulo 256; the 8-bit sum wraps on its own.
    for (std::size_t i = 0; i < blockSize; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
    if (sum != 0) return std::nullopt;

    Edid edid;
    const unsigned packed = (unsigned{data[8]} << 8) | data[9];
    // Three 5-bit letters, highest first, where 1 stands for 'A': a field of 4 gives 'D'.
    for (int shift : {10, 5, 0}) {
        const unsigned letter = (packed >> shift) & 0x1F;
        edid.vendor.push_back(letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1)
                                                          : '?');
    }
    // Product and serial are stored little-endian.
    edid.product = static_cast<std::uint16_t>(data[10] | (data[11] << 8));
    edid.serial = std::uint32_t{data[12]} | (std::uint32_t{data[13]} << 8) |
                  (std::uint32_t{data[14]} << 16) | (std::uint32_t{data[15]} << 24);
    // The four 18-byte slots start at 54, 72, 90 and 108; the last ends at 126, before the
    // extension count and checksum.
    for (std::size_t at = 54; at + 18 <= 126; at += 18) {
        auto d = data.subspan(at, 18);
        if (d[0] != 0 || d[1] != 0 || d[2] != 0) continue;  // a timing, not a descriptor
        if (d[3] == 0xFC) {
            auto name = descriptorText(d.subspan(5));
            if (!name.empty()) edid.name = std::move(name);
        } else if (d[3] == 0xFF) {
            edid.serialText = descriptorText(d.subspan(5));
        }
    }
    return edid;
}

std::vector<std::string> displayUuids(const std::vector<MonitorIdentity>& monitors) {
    std::vector<std::string> keys;
    std::map<std::string, int> uses;
    for (const auto& m : monitors) {
        std::string key = m.edid ? edidKey(*m.edid) : "name:" + m.monitorName;
        // Without a serial, two identical monitors would share a key, so the connector is always
        // mixed in, e.g. "edid:DEL:1234:00000000::DP-1".
        if (m.edid && !hasSerial(*m.edid)) key += ":" + m.outputName;
        ++uses[key];
        keys.push_back(std::move(key));
    }
    std::vector<std::string> uuids;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        std::string key = keys[i];
        // Two identical monitors without distinct serials: tell them apart by connector.
        if (uses[key] > 1 && monitors[i].edid && hasSerial(*monitors[i].edid)) {
            key += ":" + monitors[i].outputName;
        }
        uuids.push_back(uuidFor(key));
    }
    return uuids;
}

}  // namespace orvanti::x11
