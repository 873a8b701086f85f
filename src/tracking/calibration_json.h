#pragma once

// The stored JSON form of the calibration records: one object per record with a key per field;
// an absent optional is an absent key and a null reads as absent; a required key that is missing,
// null or of the wrong type fails the record and everything containing it; unknown keys are
// ignored; integers are read where a number is stored. Nothing here throws.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracking/screen_calibration.h"

namespace orvanti {

// Display UUID -> calibration of that display.
using CalibrationTable = std::map<std::string, ScreenCalibration>;

// Encoding gives none when any number is not finite: JSON has no value for it, and writing null
// would make the stored table undecodable.
std::optional<nlohmann::json> toJson(const CalPoint& point);
std::optional<nlohmann::json> toJson(const GazeSample& sample);
std::optional<nlohmann::json> toJson(const HeadOffset& offset);
std::optional<nlohmann::json> toJson(const GazeModel& model);
std::optional<nlohmann::json> toJson(const ScreenCalibration& calibration);
std::optional<nlohmann::json> toJson(const CalibrationTable& table);
// Whether the table has a stored form (every number finite, every text valid UTF-8), as
// encode(table) would find, at a small part of its cost.
bool isEncodable(const CalibrationTable& table);

std::optional<CalPoint> calPointFromJson(const nlohmann::json& value);
std::optional<GazeSample> gazeSampleFromJson(const nlohmann::json& value);
std::optional<HeadOffset> headOffsetFromJson(const nlohmann::json& value);
std::optional<GazeModel> gazeModelFromJson(const nlohmann::json& value);
std::optional<ScreenCalibration> screenCalibrationFromJson(const nlohmann::json& value);
// All or nothing: one entry that fails fails the table.
std::optional<CalibrationTable> calibrationTableFromJson(const nlohmann::json& value);

// Entry by entry: the entries that decode, and the keys of those that did not.
struct PartialCalibrationTable {
    CalibrationTable entries;
    std::vector<std::string> dropped;
    friend bool operator==(const PartialCalibrationTable&,
                           const PartialCalibrationTable&) = default;
};
// None only when the value is not a JSON object.
std::optional<PartialCalibrationTable> calibrationEntriesFromJson(const nlohmann::json& value);

// Parses text without throwing; none when it is not JSON (a number too large for a double
// included).
std::optional<nlohmann::json> parseJson(std::string_view text);

// Compact text without throwing; none when a string is not valid UTF-8.
std::optional<std::string> dumpJson(const nlohmann::json& value);

// Compact text, the same records.
std::optional<std::string> encode(const ScreenCalibration& calibration);
std::optional<std::string> encode(const CalibrationTable& table);
std::optional<ScreenCalibration> decodeScreenCalibration(std::string_view text);
std::optional<CalibrationTable> decodeCalibrationTable(std::string_view text);
std::optional<PartialCalibrationTable> decodeCalibrationEntries(std::string_view text);

}  // namespace orvanti
