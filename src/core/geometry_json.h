#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "core/geometry.h"

namespace orvanti {

// The stored form of a rectangle: [[x,y],[width,height]].
nlohmann::json rectToJson(const Rect& rect);
// None unless the value is exactly two arrays of two numbers each.
std::optional<Rect> rectFromJson(const nlohmann::json& value);

}  // namespace orvanti
