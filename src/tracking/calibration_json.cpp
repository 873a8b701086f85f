/*
 * Converts calibration records to and from nlohmann JSON and compact text without throwing. Each
 * record type has one fields template that lists its keys. Writer walks that template to build an
 * object, and Checker walks it to test encodability without building anything. Reader reads the
 * same keys in the *FromJson functions, which must use the same names. Failures travel as empty
 * optionals: a nested record that cannot be encoded or decoded empties every record containing it.
 * encode and the decode functions chain toJson with dumpJson, or parseJson with a decoder.
 */
#include "tracking/calibration_json.h"

#include <cmath>
#include <exception>

#include "core/geometry_json.h"
#include "platform/defaults.h"

namespace orvanti {

using nlohmann::json;

namespace {

// ---- writing ----

// Each record's fields, told to an output that either builds its JSON (Writer) or only checks that
// it has one (Checker).
template <class Out>
void fields(Out& out, const CalPoint& point);
template <class Out>
void fields(Out& out, const GazeSample& sample);
template <class Out>
void fields(Out& out, const HeadOffset& offset);
template <class Out>
void fields(Out& out, const GazeModel& model);
// The fields templates are declared here so that Writer and Checker, defined before their bodies,
// can name them.
template <class Out>
void fields(Out& out, const ScreenCalibration& calibration);

// A rect is encodable only when all four of its numbers are finite; Writer and Checker share this
// test so both refuse the same bounds.
bool isFinite(const Rect& rect) {
    return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) &&
           std::isfinite(rect.size.width) && std::isfinite(rect.size.height);
}

// Collects the fields of one object and remembers whether any number was not finite.
class Writer {
public:
    // The value is stored even when it is not finite, but ok_ then stays false and result()
    // discards the whole object.
    void number(const char* key, double value) {
        ok_ = ok_ && std::isfinite(value);
        object_[key] = value;
    }
    // An empty optional writes no key at all, which Reader's optional reads take as absent.
    void number(const char* key, const std::optional<double>& value) {
        if (value) number(key, *value);
    }
    void boolean(const char* key, const std::optional<bool>& value) {
        if (value) object_[key] = *value;
    }
    void string(const char* key, const std::optional<std::string>& value) {
        if (value) object_[key] = *value;
    }
    // An empty vector still writes an empty array, so a required array key is present when read
    // back.
    void numbers(const char* key, const std::vector<double>& values) {
        json array = json::array();
        for (double value : values) {
            ok_ = ok_ && std::isfinite(value);
            array.push_back(value);
        }
        object_[key] = std::move(array);
    }
    // Encodes the nested record through its toJson overload, which runs its own Writer; a nested
    // failure marks this object failed.
    template <typename T>
    void record(const char* key, const T& value) {
        auto encoded = toJson(value);
        if (!encoded) {
            ok_ = false;
            return;
        }
        object_[key] = std::move(*encoded);
    }
    template <typename T>
    void record(const char* key, const std::optional<T>& value) {
        if (value) record(key, *value);
    }
    // Stops at the first element that fails and leaves the key unwritten, which does not matter
    // since ok_ is already false.
    template <typename T>
    void records(const char* key, const std::vector<T>& values) {
        json array = json::array();
        for (const T& value : values) {
            auto encoded = toJson(value);
            if (!encoded) {
                ok_ = false;
                return;
            }
            array.push_back(std::move(*encoded));
        }
        object_[key] = std::move(array);
    }
    template <typename T>
    void records(const char* key, const std::optional<std::vector<T>>& values) {
        if (values) records(key, *values);
    }
    void rect(const char* key, const std::optional<Rect>& value) {
        if (!value) return;
        ok_ = ok_ && isFinite(*value);
        object_[key] = rectToJson(*value);
    }

    // One fresh Writer per record, so each nesting level keeps its own object and flag.
    template <typename T>
    static std::optional<json> encode(const T& value) {
        Writer writer;
        fields(writer, value);
        return std::move(writer).result();
    }

    // Callable only on an rvalue, so the built object is moved out rather than copied; none when
    // any field was refused.
    std::optional<json> result() && {
        if (!ok_) return std::nullopt;
        return std::move(object_);
    }

private:
    json object_ = json::object();
    bool ok_ = true;
};

// What Writer would refuse, and text dumpJson() would refuse, without building anything.
class Checker {
public:
    // Refuses what Writer refuses but builds nothing; it also refuses text that is not valid
    // UTF-8, which Writer accepts and dumpJson later rejects.
    void number(const char*, double value) { ok_ = ok_ && std::isfinite(value); }
    void number(const char* key, const std::optional<double>& value) {
        if (value) number(key, *value);
    }
    void boolean(const char*, const std::optional<bool>&) {}
    // An absent string passes; a present one must be valid UTF-8.
    void string(const char*, const std::optional<std::string>& value) {
        ok_ = ok_ && (!value || platform::isValidUtf8(*value));
    }
    void numbers(const char* key, const std::vector<double>& values) {
        for (double value : values) number(key, value);
    }
    // Walks the nested record's fields with this same Checker instead of a new one, and skips the
    // walk once anything has failed.
    template <typename T>
    void record(const char*, const T& value) {
        if (ok_) fields(*this, value);
    }
    template <typename T>
    void record(const char* key, const std::optional<T>& value) {
        if (value) record(key, *value);
    }
    template <typename T>
    void records(const char* key, const std::vector<T>& values) {
        for (const T& value : values) record(key, value);
    }
    template <typename T>
    void records(const char* key, const std::optional<std::vector<T>>& values) {
        if (values) records(key, *values);
    }
    void rect(const char*, const std::optional<Rect>& value) {
        ok_ = ok_ && (!value || isFinite(*value));
    }

    bool ok() const { return ok_; }

private:
    bool ok_ = true;
};

template <class Out>
void fields(Out& out, const CalPoint& point) {
    out.number("yaw", point.yaw);
    out.number("pitch", point.pitch);
}

template <class Out>
void fields(Out& out, const GazeSample& sample) {
    out.number("yaw", sample.yaw);
    out.number("pitch", sample.pitch);
    out.number("eyeX", sample.eyeX);
    out.number("eyeY", sample.eyeY);
    out.number("eyeOpen", sample.eyeOpen);
    out.number("faceHeight", sample.faceHeight);
    out.number("faceX", sample.faceX);
    out.number("faceY", sample.faceY);
    out.number("u", sample.u);
    out.number("v", sample.v);
    out.boolean("eyesOnly", sample.eyesOnly);
}

template <class Out>
void fields(Out& out, const HeadOffset& offset) {
    out.number("yaw", offset.yaw);
    out.number("pitch", offset.pitch);
    out.number("faceX", offset.faceX);
    out.number("faceY", offset.faceY);
}

template <class Out>
void fields(Out& out, const GazeModel& model) {
    out.numbers("mean", model.mean);
    out.numbers("wx", model.wx);
    out.numbers("wy", model.wy);
}

// The key names here must match those read in screenCalibrationFromJson, or a written calibration
// will not read back.
template <class Out>
void fields(Out& out, const ScreenCalibration& calibration) {
    out.number("referenceFaceHeight", calibration.referenceFaceHeight);
    out.record("center", calibration.center);
    out.records("dots", calibration.dots);
    out.records("calibrationSamples", calibration.calibrationSamples);
    out.records("clickSamples", calibration.clickSamples);
    out.records("headOffsets", calibration.headOffsets);
    out.rect("bounds", calibration.bounds);
    out.record("full", calibration.full);
    out.record("head", calibration.head);
    out.string("eyeSignal", calibration.eyeSignal);
    out.boolean("eyesHelp", calibration.eyesHelp);
}

// ---- reading ----

// Reads the fields of one object; the first required key that is missing, null or of the wrong
// type, or optional key of the wrong type, fails the whole record.
class Reader {
public:
    // A value that is not an object starts the reader failed, so every read below does nothing and
    // finish gives none.
    explicit Reader(const json& value) : object_(value), ok_(value.is_object()) {}

    // is_number also holds for integers, which get<double> converts, so a stored 3 reads as 3.0.
    void number(const char* key, double& out) {
        const json* value = required(key);
        if (!value) return;
        if (!value->is_number()) return fail();
        out = value->get<double>();
    }
    // An absent or null key leaves out unchanged; a present value that is not a number fails the
    // record.
    void number(const char* key, std::optional<double>& out) {
        const json* value = optional(key);
        if (!value) return;
        if (!value->is_number()) return fail();
        out = value->get<double>();
    }
    void boolean(const char* key, std::optional<bool>& out) {
        const json* value = optional(key);
        if (!value) return;
        if (!value->is_boolean()) return fail();
        out = value->get<bool>();
    }
    void string(const char* key, std::optional<std::string>& out) {
        const json* value = optional(key);
        if (!value) return;
        if (!value->is_string()) return fail();
        out = value->get<std::string>();
    }
    // Any element that is not a number fails the record; out may then be left half filled, but
    // finish discards it.
    void numbers(const char* key, std::vector<double>& out) {
        const json* value = required(key);
        if (!value) return;
        if (!value->is_array()) return fail();
        out.clear();
        out.reserve(value->size());
        for (const json& element : *value) {
            if (!element.is_number()) return fail();
            out.push_back(element.get<double>());
        }
    }
    template <typename T, typename Decode>
    void record(const char* key, T& out, Decode decode) {
        const json* value = required(key);
        if (!value) return;
        assign(decode(*value), out);
    }
    // An absent key leaves out empty, but a present value that does not decode fails the whole
    // record.
    template <typename T, typename Decode>
    void record(const char* key, std::optional<T>& out, Decode decode) {
        const json* value = optional(key);
        if (!value) return;
        std::optional<T> decoded = decode(*value);
        if (!decoded) return fail();
        out = std::move(decoded);
    }
    template <typename T, typename Decode>
    void records(const char* key, std::vector<T>& out, Decode decode) {
        const json* value = required(key);
        if (!value) return;
        assign(arrayOf<T>(*value, decode), out);
    }
    template <typename T, typename Decode>
    void records(const char* key, std::optional<std::vector<T>>& out, Decode decode) {
        const json* value = optional(key);
        if (!value) return;
        auto decoded = arrayOf<T>(*value, decode);
        if (!decoded) return fail();
        out = std::move(decoded);
    }

    bool ok() const { return ok_; }

private:
    // Once the reader has failed, both lookups return null so later reads are skipped; a missing
    // or null required key fails the record.
    const json* required(const char* key) {
        if (!ok_) return nullptr;
        auto found = object_.find(key);
        if (found == object_.end() || found->is_null()) {
            fail();
            return nullptr;
        }
        return &*found;
    }
    const json* optional(const char* key) {
        if (!ok_) return nullptr;
        auto found = object_.find(key);
        if (found == object_.end() || found->is_null()) return nullptr;
        return &*found;
    }
    template <typename T>
    void assign(std::optional<T> decoded, T& out) {
        if (!decoded) return fail();
        out = std::move(*decoded);
    }
    // All or nothing: a value that is not an array, or any one element that does not decode, gives
    // none.
    template <typename T, typename Decode>
    static std::optional<std::vector<T>> arrayOf(const json& value, Decode decode) {
        if (!value.is_array()) return std::nullopt;
        std::vector<T> result;
        result.reserve(value.size());
        for (const json& element : value) {
            std::optional<T> decoded = decode(element);
            if (!decoded) return std::nullopt;
            result.push_back(std::move(*decoded));
        }
        return result;
    }
    void fail() { ok_ = false; }

    // A reference to the caller's json, so a Reader must not outlive the value it was built on.
    const json& object_;
    bool ok_;
};

// Discards the partly filled value when any read failed.
template <typename T>
std::optional<T> finish(const Reader& reader, T&& value) {
    if (!reader.ok()) return std::nullopt;
    return std::forward<T>(value);
}

// None when the text is not JSON or when decode refuses it.
template <typename T, typename Decode>
std::optional<T> parseThen(std::string_view text, Decode decode) {
    auto value = parseJson(text);
    if (!value) return std::nullopt;
    return decode(*value);
}

}  // namespace

std::optional<json> toJson(const CalPoint& point) {
    return Writer::encode(point);
}

std::optional<json> toJson(const GazeSample& sample) {
    return Writer::encode(sample);
}

std::optional<json> toJson(const HeadOffset& offset) {
    return Writer::encode(offset);
}

std::optional<json> toJson(const GazeModel& model) {
    return Writer::encode(model);
}

std::optional<json> toJson(const ScreenCalibration& calibration) {
    return Writer::encode(calibration);
}

// Keys are the display UUIDs; one calibration that cannot be encoded makes the whole table
// unencodable.
std::optional<json> toJson(const CalibrationTable& table) {
    json object = json::object();
    for (const auto& [uuid, calibration] : table) {
        auto encoded = toJson(calibration);
        if (!encoded) return std::nullopt;
        object[uuid] = std::move(*encoded);
    }
    return object;
}

// Also checks each UUID, since dumping the table writes the keys as text; one Checker serves all
// entries, and the loop stops at the first failing one.
bool isEncodable(const CalibrationTable& table) {
    Checker checker;
    for (const auto& [uuid, calibration] : table) {
        if (!platform::isValidUtf8(uuid)) return false;
        fields(checker, calibration);
        if (!checker.ok()) return false;
    }
    return true;
}

std::optional<CalPoint> calPointFromJson(const json& value) {
    Reader reader(value);
    CalPoint point;
    reader.number("yaw", point.yaw);
    reader.number("pitch", point.pitch);
    return finish(reader, std::move(point));
}

std::optional<GazeSample> gazeSampleFromJson(const json& value) {
    Reader reader(value);
    GazeSample sample;
    reader.number("yaw", sample.yaw);
    reader.number("pitch", sample.pitch);
    reader.number("eyeX", sample.eyeX);
    reader.number("eyeY", sample.eyeY);
    reader.number("eyeOpen", sample.eyeOpen);
    reader.number("faceHeight", sample.faceHeight);
    reader.number("faceX", sample.faceX);
    reader.number("faceY", sample.faceY);
    reader.number("u", sample.u);
    reader.number("v", sample.v);
    reader.boolean("eyesOnly", sample.eyesOnly);
    return finish(reader, std::move(sample));
}

std::optional<HeadOffset> headOffsetFromJson(const json& value) {
    Reader reader(value);
    HeadOffset offset;
    reader.number("yaw", offset.yaw);
    reader.number("pitch", offset.pitch);
    reader.number("faceX", offset.faceX);
    reader.number("faceY", offset.faceY);
    return finish(reader, std::move(offset));
}

std::optional<GazeModel> gazeModelFromJson(const json& value) {
    Reader reader(value);
    GazeModel model;
    reader.numbers("mean", model.mean);
    reader.numbers("wx", model.wx);
    reader.numbers("wy", model.wy);
    return finish(reader, std::move(model));
}

// Each decoder passed here matches its field's type; whether a key is required follows from which
// Reader overload the field's type selects.
std::optional<ScreenCalibration> screenCalibrationFromJson(const json& value) {
    Reader reader(value);
    ScreenCalibration calibration;
    reader.number("referenceFaceHeight", calibration.referenceFaceHeight);
    reader.record("center", calibration.center, calPointFromJson);
    reader.records("dots", calibration.dots, calPointFromJson);
    reader.records("calibrationSamples", calibration.calibrationSamples, gazeSampleFromJson);
    reader.records("clickSamples", calibration.clickSamples, gazeSampleFromJson);
    reader.records("headOffsets", calibration.headOffsets, headOffsetFromJson);
    reader.record("bounds", calibration.bounds, rectFromJson);
    reader.record("full", calibration.full, gazeModelFromJson);
    reader.record("head", calibration.head, gazeModelFromJson);
    reader.string("eyeSignal", calibration.eyeSignal);
    reader.boolean("eyesHelp", calibration.eyesHelp);
    return finish(reader, std::move(calibration));
}

// Returns none at the first entry that fails, even if others decoded.
std::optional<CalibrationTable> calibrationTableFromJson(const json& value) {
    if (!value.is_object()) return std::nullopt;
    CalibrationTable table;
    for (const auto& [uuid, entry] : value.items()) {
        auto calibration = screenCalibrationFromJson(entry);
        if (!calibration) return std::nullopt;
        table.emplace(uuid, std::move(*calibration));
    }
    return table;
}

// Never stops early: each entry either joins entries or has its key appended to dropped.
std::optional<PartialCalibrationTable> calibrationEntriesFromJson(const json& value) {
    if (!value.is_object()) return std::nullopt;
    PartialCalibrationTable result;
    for (const auto& [uuid, entry] : value.items()) {
        auto calibration = screenCalibrationFromJson(entry);
        if (calibration) {
            result.entries.emplace(uuid, std::move(*calibration));
        } else {
            result.dropped.push_back(uuid);
        }
    }
    return result;
}

// With exceptions off, nlohmann marks bad input as a discarded value instead of throwing.
std::optional<json> parseJson(std::string_view text) {
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// nlohmann's dump throws on a string that is not valid UTF-8; that exception becomes none here.
std::optional<std::string> dumpJson(const json& value) {
    try {
        return value.dump();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Fails in two ways: toJson on a number that is not finite, and dumpJson on text that is not valid
// UTF-8.
std::optional<std::string> encode(const ScreenCalibration& calibration) {
    auto value = toJson(calibration);
    if (!value) return std::nullopt;
    return dumpJson(*value);
}

std::optional<std::string> encode(const CalibrationTable& table) {
    auto value = toJson(table);
    if (!value) return std::nullopt;
    return dumpJson(*value);
}

// Parsing and decoding both give none rather than throwing, so a corrupt stored string simply
// decodes to nothing.
std::optional<ScreenCalibration> decodeScreenCalibration(std::string_view text) {
    return parseThen<ScreenCalibration>(text, screenCalibrationFromJson);
}

std::optional<CalibrationTable> decodeCalibrationTable(std::string_view text) {
    return parseThen<CalibrationTable>(text, calibrationTableFromJson);
}

std::optional<PartialCalibrationTable> decodeCalibrationEntries(std::string_view text) {
    return parseThen<PartialCalibrationTable>(text, calibrationEntriesFromJson);
}

}  // namespace orvanti
