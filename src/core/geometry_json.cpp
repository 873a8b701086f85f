#include "core/geometry_json.h"

#include <nlohmann/json.hpp>

namespace orvanti {

namespace {

std::optional<std::pair<double, double>> pairOf(const nlohmann::json& value) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
        return std::nullopt;
    }
    return std::pair{value[0].get<double>(), value[1].get<double>()};
}

}  // namespace

nlohmann::json rectToJson(const Rect& rect) {
    return nlohmann::json::array({nlohmann::json::array({rect.origin.x, rect.origin.y}),
                                  nlohmann::json::array({rect.size.width, rect.size.height})});
}

std::optional<Rect> rectFromJson(const nlohmann::json& value) {
    if (!value.is_array() || value.size() != 2) return std::nullopt;
    auto origin = pairOf(value[0]);
    auto size = pairOf(value[1]);
    if (!origin || !size) return std::nullopt;
    return Rect(origin->first, origin->second, size->first, size->second);
}

}  // namespace orvanti
