/*
 * Reads an older settings file into a map of typed values. QSettings parses the INI, and decode
 * gives each value a kind: Data for byte arrays, Bools and Doubles for tagged text, and, for
 * untagged text, a kind by its shape. Unlike the store's own reading, a bare "true", "false" or
 * finite number reads as a Bool or Double, not as a String.
 */
#include "platform/linux/session/qsettings_import.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace orvanti::session {
namespace {

std::optional<std::string_view> tagged(std::string_view text, std::string_view tag) {
    if (!text.starts_with(tag) || !text.ends_with(')')) return std::nullopt;
    return text.substr(tag.size(), text.size() - tag.size() - 1);
}

std::optional<double> number(std::string_view text) {
    double v = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Empty text or text with anything after the number gives none: "0.5" gives 0.5, "12abc" gives
    // none.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

std::optional<platform::DefaultsValue> decode(const QVariant& stored) {
    if (stored.typeId() == QMetaType::QByteArray) {
        auto bytes = stored.toByteArray();
        return platform::Data(bytes.begin(), bytes.end());
    }
    if (stored.typeId() != QMetaType::QString) return std::nullopt;
    const std::string text = stored.toString().toStdString();
    // An escaped string loses one '@' and is never taken for a tag.
    if (text.starts_with("@@")) return text.substr(1);
    if (auto inner = tagged(text, "@Bool(")) {
        if (*inner == "true") return platform::DefaultsValue(std::in_place_type<bool>, true);
        if (*inner == "false") return platform::DefaultsValue(std::in_place_type<bool>, false);
        return std::nullopt;
    }
    if (auto inner = tagged(text, "@Double(")) {
        if (auto v = number(*inner)) return *v;
        return std::nullopt;
    }
    // Untagged words as a person would type them; "True" stays a String, since the match is exact.
    if (text == "true") return platform::DefaultsValue(std::in_place_type<bool>, true);
    if (text == "false") return platform::DefaultsValue(std::in_place_type<bool>, false);
    // The finite check keeps "nan" and "inf" as Strings, while "0.5" becomes the Double 0.5.
    if (auto v = number(text); v && std::isfinite(*v)) return *v;
    return text;
}

}  // namespace

std::optional<std::map<std::string, platform::DefaultsValue>> importQSettingsFile(
    const std::filesystem::path& file) {
    std::error_code error;
    // The error_code form keeps a missing or unreadable path from throwing: both give none.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    // A file damaged part way still gives the keys before the damage.
    QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
    std::map<std::string, platform::DefaultsValue> values;
    for (const QString& key : settings.allKeys()) {
        // A value decode cannot read, such as a list, is left out rather than failing the whole
        // import.
        if (auto value = decode(settings.value(key))) {
            values.insert_or_assign(key.toStdString(), std::move(*value));
        }
    }
    return values;
}

}  // namespace orvanti::session
