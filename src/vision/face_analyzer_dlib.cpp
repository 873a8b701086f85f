// The only file that instantiates dlib's detector and shape predictor: their templates are heavy,
// and keeping them here keeps the build small.

// Unoptimised, dlib's detector needs seconds per frame, which would make the sanitizer build's
// tests crawl; debug builds optimise this one file anyway.
#ifndef __OPTIMIZE__
#pragma GCC optimize("O2")
#endif

#include "vision/face_analyzer_dlib.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <opencv2/imgproc.hpp>

#include "vision/face_measure.h"

namespace orvanti::vision {

using platform::FaceLandmarks;
using platform::FaceObservation;
using platform::ImageBuffer;
using platform::LandmarkObservation;
using platform::NormalizedPoint;
using platform::NormalizedRect;

namespace {

using Landmarks = std::array<PixelPoint, 68>;

// Smallest face, in pixels, that the frontal detector reliably reports.
constexpr double detectableFace = 64;
// Scale at which the confirming detection sees the tracked face: comfortably above the smallest
// detectable size, so a face that shrank a little is still found.
constexpr double confirmFace = 84;
// Detections below this score are mostly faces in clothing and backgrounds.
constexpr double minScore = 0.2;
// Tracking is lost when the tracked box and the confirming detection overlap less than this, and
// the box jumps to the detection when they overlap less than adoptOverlap.
constexpr double confirmOverlap = 0.3;
constexpr double adoptOverlap = 0.6;
// Below this correlation with the confirmed face's look, the face is confirmed at once.
constexpr double minLikeness = 0.6;
constexpr int patchSide = 16;
// Upscaling the whole frame beyond this to find small faces costs more than it finds.
constexpr double maxSearchScale = 2.0;

// dlib's 68-point shape model, laid out for speed. The model's 7500 regression trees pick one
// 136-float leaf each; dlib keeps every leaf in its own allocation, so a fit waits on thousands
// of scattered cache misses. Here the leaves of a cascade lie in one block and are prefetched
// a few trees ahead, once every tree's leaf is known from the cascade's pixel features. The
// arithmetic is dlib's own, in the same order, without rounding the result to whole pixels.
class ShapeModel {
public:
    // Reads dlib's serialised form; throws dlib::serialization_error on anything unexpected.
    static std::shared_ptr<const ShapeModel> read(std::istream& in) {
        int version = 0;
        dlib::deserialize(version, in);
        if (version != 1) throw dlib::serialization_error("unknown shape model version");
        auto model = std::make_shared<ShapeModel>();
        std::vector<std::vector<dlib::impl::regression_tree>> forests;
        std::vector<std::vector<unsigned long>> anchors;
        std::vector<std::vector<dlib::vector<float, 2>>> deltas;
        dlib::deserialize(model->initial_, in);
        dlib::deserialize(forests, in);
        dlib::deserialize(anchors, in);
        dlib::deserialize(deltas, in);
        const auto size = static_cast<std::size_t>(model->initial_.size());
        if (size != 2 * std::tuple_size_v<Landmarks> || anchors.size() != forests.size() ||
            deltas.size() != forests.size()) {
            throw dlib::serialization_error("shape model of another kind");
        }
        for (std::size_t c = 0; c < forests.size(); ++c) {
            Cascade cascade;
            cascade.anchors = std::move(anchors[c]);
            cascade.deltas = std::move(deltas[c]);
            if (cascade.anchors.size() != cascade.deltas.size() || forests[c].empty()) {
                throw dlib::serialization_error("malformed cascade");
            }
            cascade.splitsPerTree = forests[c].front().splits.size();
            const std::size_t leaves = cascade.splitsPerTree + 1;
            cascade.trees = forests[c].size();
            cascade.leaves.reserve(cascade.trees * leaves * size);
            for (auto& tree : forests[c]) {
                if (tree.splits.size() != cascade.splitsPerTree ||
                    tree.leaf_values.size() != leaves) {
                    throw dlib::serialization_error("trees of unequal depth");
                }
                for (const auto& split : tree.splits) {
                    if (split.idx1 >= cascade.anchors.size() ||
                        split.idx2 >= cascade.anchors.size()) {
                        throw dlib::serialization_error("split on a missing feature");
                    }
                    cascade.splits.push_back({static_cast<std::uint32_t>(split.idx1),
                                              static_cast<std::uint32_t>(split.idx2),
                                              split.thresh});
                }
                for (const auto& leaf : tree.leaf_values) {
                    if (static_cast<std::size_t>(leaf.size()) != size) {
                        throw dlib::serialization_error("leaf of the wrong size");
                    }
                    cascade.leaves.insert(cascade.leaves.end(), leaf.begin(), leaf.end());
                }
                tree = {};  // hand the memory back as we go
            }
            model->cascades_.push_back(std::move(cascade));
        }
        return model;
    }

    template <typename Image>
    Landmarks fit(const Image& image, const dlib::rectangle& box) const {
        dlib::matrix<float, 0, 1> shape = initial_;
        const auto size = static_cast<std::size_t>(shape.size());
        std::vector<float> features;
        std::vector<std::uint32_t> chosen;
        for (const Cascade& cascade : cascades_) {
            dlib::impl::extract_feature_pixel_values(image, box, shape, initial_, cascade.anchors,
                                                     cascade.deltas, features);
            const std::size_t splits = cascade.splitsPerTree;
            chosen.resize(cascade.trees);
            for (std::size_t t = 0; t < cascade.trees; ++t) {
                const Split* tree = cascade.splits.data() + t * splits;
                std::size_t node = 0;
                while (node < splits) {
                    const Split& s = tree[node];
                    node = features[s.a] - features[s.b] > s.thresh ? 2 * node + 1 : 2 * node + 2;
                }
                chosen[t] = static_cast<std::uint32_t>(node - splits);
            }
            float* out = &shape(0);
            const auto leaf = [&](std::size_t t) {
                return cascade.leaves.data() + (t * (splits + 1) + chosen[t]) * size;
            };
            constexpr std::size_t ahead = 6;
            for (std::size_t t = 0; t < cascade.trees; ++t) {
                if (t + ahead < cascade.trees) {
                    const char* next = reinterpret_cast<const char*>(leaf(t + ahead));
                    for (std::size_t b = 0; b < size * sizeof(float); b += 64) {
                        __builtin_prefetch(next + b);
                    }
                }
                const float* add = leaf(t);
                for (std::size_t k = 0; k < size; ++k) out[k] += add[k];
            }
        }
        const dlib::point_transform_affine toImage = dlib::impl::unnormalizing_tform(box);
        Landmarks points;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const dlib::dpoint p = toImage(dlib::impl::location(shape, i));
            points[i] = {p.x(), p.y()};
        }
        return points;
    }

private:
    struct Split {
        std::uint32_t a;
        std::uint32_t b;
        float thresh;
    };
    struct Cascade {
        std::vector<unsigned long> anchors;
        std::vector<dlib::vector<float, 2>> deltas;
        std::size_t trees = 0;
        std::size_t splitsPerTree = 0;
        std::vector<Split> splits;
        std::vector<float> leaves;  // tree by tree, leaf by leaf
    };
    dlib::matrix<float, 0, 1> initial_;
    std::vector<Cascade> cascades_;
};

std::shared_ptr<const ShapeModel> loadShapeModel(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<const ShapeModel>> loaded;
    std::lock_guard lock(mutex);
    if (auto model = loaded[path].lock()) return model;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return nullptr;
        auto model = ShapeModel::read(in);
        loaded[path] = model;
        return model;
    } catch (const std::exception&) {
        return nullptr;
    }
}

PixelRect toPixelRect(const dlib::rectangle& r) {
    return {static_cast<double>(r.left()), static_cast<double>(r.top()),
            static_cast<double>(r.width()), static_cast<double>(r.height())};
}

dlib::rectangle toDlibRect(const PixelRect& r) {
    const long left = std::lround(r.x);
    const long top = std::lround(r.y);
    return {left, top, std::lround(r.x + r.width) - 1, std::lround(r.y + r.height) - 1};
}

NormalizedRect normalise(const PixelRect& box, int width, int height) {
    return {box.x / width, 1 - (box.y + box.height) / height, box.width / width,
            box.height / height};
}

PixelRect denormalise(const NormalizedRect& box, int width, int height) {
    return {box.x * width, (1 - box.y - box.height) * height, box.width * width,
            box.height * height};
}

// Landmarks and pupils are in pixel-index coordinates (pixel i spans i to i + 1 of the box's
// continuous coordinates), so a point lies half a pixel further in.
NormalizedPoint inBox(const PixelPoint& p, const PixelRect& box) {
    return {(p.x + 0.5 - box.x) / box.width, 1 - (p.y + 0.5 - box.y) / box.height};
}

bool validImage(const ImageBuffer& image) {
    if (image.width <= 0 || image.height <= 0) return false;
    const auto rowBytes = static_cast<std::size_t>(image.width) * 3;
    if (image.stride < rowBytes || image.pixels.size() < rowBytes) return false;
    // Divided rather than multiplied: stride * (height - 1) may wrap around.
    return (image.pixels.size() - rowBytes) / image.stride >=
           static_cast<std::size_t>(image.height - 1);
}

}  // namespace

struct DlibFaceAnalyzer::Impl {
    Options options;
    // Both models take a while to unpack; neither is needed before the first frame.
    struct Loaded {
        std::shared_ptr<const ShapeModel> model;
        dlib::frontal_face_detector detector;
    };
    std::future<Loaded> loading;
    std::shared_ptr<const ShapeModel> model;
    dlib::frontal_face_detector detector;
    // modelLoaded() may be asked on another thread than the one analysing; the future can be
    // taken only once.
    std::once_flag loadSettled;

    cv::Mat grey;
    cv::Mat scratch;
    Step step = Step::none;

    struct Track {
        BoxRelation relation;
        Landmarks landmarks;
        cv::Mat look;  // the face region at the last confirmation, patchSide x patchSide
        int sinceConfirm = 0;
    };
    std::optional<Track> track;
    int sinceSearch = 0;
    bool searchedOnce = false;

    // Landmark results of the last analysed frame, by the box they were reported with.
    struct Known {
        NormalizedRect box;
        LandmarkObservation observation;
    };
    std::vector<Known> known;

    bool ready() {
        std::call_once(loadSettled, [this] {
            Loaded loaded = loading.get();
            model = std::move(loaded.model);
            detector = std::move(loaded.detector);
        });
        return model != nullptr;
    }

    GreyView greyView() const {
        return {grey.data, grey.cols, grey.rows, static_cast<std::size_t>(grey.step)};
    }

    void toGrey(const ImageBuffer& image) {
        const cv::Mat rgb(image.height, image.width, CV_8UC3,
                          const_cast<std::uint8_t*>(image.pixels.data()), image.stride);
        cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    }

    Landmarks fit(const PixelRect& box) const {
        return model->fit(dlib::cv_image<unsigned char>(grey), toDlibRect(box));
    }

    // Detections in `region` of the grey frame, seen at `scale`, in frame pixels, best first.
    std::vector<std::pair<double, PixelRect>> detect(const cv::Rect& region, double scale) {
        std::vector<std::pair<double, PixelRect>> found;
        // cv::resize throws rather than give a result without rows or columns.
        if (region.width * scale < 1 || region.height * scale < 1) return found;
        const cv::Mat part = grey(region);
        const cv::Mat* input = &part;
        if (scale != 1.0) {
            cv::resize(part, scratch, cv::Size(), scale, scale,
                       scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
            input = &scratch;
        }
        if (input->cols < 8 || input->rows < 8) return found;
        const dlib::cv_image<unsigned char> view(*input);
        std::vector<dlib::rect_detection> detections;
        detector(view, detections, 0.0);
        for (const auto& d : detections) {
            if (d.detection_confidence < minScore) continue;
            const PixelRect r = toPixelRect(d.rect);
            found.push_back({d.detection_confidence,
                             {region.x + r.x / scale, region.y + r.y / scale, r.width / scale,
                              r.height / scale}});
        }
        return found;
    }

    cv::Mat lookOf(const PixelRect& box) const {
        const cv::Rect r =
            cv::Rect(static_cast<int>(std::lround(box.x)), static_cast<int>(std::lround(box.y)),
                     static_cast<int>(std::lround(box.width)),
                     static_cast<int>(std::lround(box.height))) &
            cv::Rect(0, 0, grey.cols, grey.rows);
        if (r.width < 4 || r.height < 4) return {};
        cv::Mat patch;
        cv::resize(grey(r), patch, cv::Size(patchSide, patchSide), 0, 0, cv::INTER_AREA);
        return patch;
    }

    static double likeness(const cv::Mat& a, const cv::Mat& b) {
        if (a.empty() || b.empty()) return 0;
        cv::Mat score;
        cv::matchTemplate(a, b, score, cv::TM_CCOEFF_NORMED);
        const double s = score.at<float>(0, 0);
        return std::isfinite(s) ? s : 0;
    }

    bool startTrack(const PixelRect& box) {
        const Landmarks points = fit(box);
        const auto relation = relateBox(box, points);
        if (!relation) return false;
        track = Track{*relation, points, lookOf(box), 0};
        return true;
    }

    // Runs the shape predictor on the box predicted from the last landmarks, once more when the
    // face moved far enough for the first fit to start off-centre.
    bool follow() {
        PixelRect box = predictBox(track->relation, track->landmarks);
        Landmarks points = fit(box);
        const PixelRect moved = predictBox(track->relation, points);
        const double shift = std::hypot(moved.x + moved.width / 2 - box.x - box.width / 2,
                                        moved.y + moved.height / 2 - box.y - box.height / 2);
        if (shift > 0.08 * box.width || std::abs(moved.width / box.width - 1) > 0.08) {
            points = fit(moved);
        }
        track->landmarks = points;
        const PixelRect now = predictBox(track->relation, points);
        const double centreX = now.x + now.width / 2;
        const double centreY = now.y + now.height / 2;
        return now.width >= 0.5 * options.minFaceWidth * grey.cols &&
               now.width <= 2.0 * grey.cols && centreX >= 0 && centreX < grey.cols &&
               centreY >= 0 && centreY < grey.rows;
    }

    // Looks for the face around its tracked box; false when it is gone.
    bool confirm() {
        const PixelRect box = predictBox(track->relation, track->landmarks);
        const double margin = 0.6 * box.width;
        const cv::Rect region = cv::Rect(static_cast<int>(std::floor(box.x - margin)),
                                         static_cast<int>(std::floor(box.y - margin)),
                                         static_cast<int>(std::ceil(box.width + 2 * margin)),
                                         static_cast<int>(std::ceil(box.height + 2 * margin))) &
                                cv::Rect(0, 0, grey.cols, grey.rows);
        if (region.width < 4 || region.height < 4) return false;
        const double scale = std::min(maxSearchScale, confirmFace / box.width);
        double best = 0;
        PixelRect found;
        for (const auto& [score, r] : detect(region, scale)) {
            const double o = overlap(r, box);
            if (o > best) {
                best = o;
                found = r;
            }
        }
        if (best < confirmOverlap) return false;
        if (best < adoptOverlap) return startTrack(found);
        track->look = lookOf(box);
        track->sinceConfirm = 0;
        return true;
    }

    // The whole frame, at the scale that brings the narrowest wanted face to a detectable size;
    // the detector's pyramid covers the larger ones.
    std::vector<PixelRect> search(bool nativeScale) {
        const double scale =
            nativeScale
                ? 1.0
                : std::min(maxSearchScale, detectableFace / (options.minFaceWidth * grey.cols));
        std::vector<PixelRect> boxes;
        for (const auto& found : detect(cv::Rect(0, 0, grey.cols, grey.rows), scale)) {
            boxes.push_back(found.second);
        }
        return boxes;
    }

    LandmarkObservation describe(const Landmarks& points, const PixelRect& box) const {
        const GreyView view = greyView();
        FaceLandmarks regions;
        const auto eye = [&](std::size_t first) {
            std::vector<NormalizedPoint> contour;
            for (std::size_t i = first; i < first + 6; ++i)
                contour.push_back(inBox(points[i], box));
            return contour;
        };
        const auto pupil = [&](std::size_t first) -> std::optional<std::vector<NormalizedPoint>> {
            const auto found =
                estimatePupil(view, std::span<const PixelPoint>(points.data() + first, 6));
            if (!found) return std::nullopt;
            return std::vector<NormalizedPoint>{inBox(*found, box)};
        };
        regions.leftEye = eye(36);
        regions.rightEye = eye(42);
        regions.leftPupil = pupil(36);
        regions.rightPupil = pupil(42);
        return {normalise(box, grey.cols, grey.rows), regions};
    }

    FaceObservation observe(const Landmarks& points, const PixelRect& box) {
        FaceObservation face{normalise(box, grey.cols, grey.rows), std::nullopt, std::nullopt};
        if (const auto angles = headAngles(points, grey.cols, grey.rows)) {
            face.yaw = angles->yaw;
            face.pitch = angles->pitch;
        }
        known.push_back({face.boundingBox, describe(points, box)});
        return face;
    }

    std::vector<FaceObservation> analyse(const ImageBuffer& image) {
        known.clear();
        step = Step::none;
        if (!validImage(image) || !ready()) return {};
        if (image.width != grey.cols || image.height != grey.rows) {
            // Another capture size: the tracked box means nothing in it.
            track.reset();
            searchedOnce = false;
        }
        toGrey(image);

        if (!options.track) {
            step = Step::searched;
            std::vector<FaceObservation> result;
            for (const PixelRect& box : search(true)) {
                const Landmarks points = fit(box);
                result.push_back(observe(points, box));
            }
            return result;
        }

        if (track) {
            bool kept = follow();
            step = Step::tracked;
            if (kept) {
                ++track->sinceConfirm;
                const PixelRect box = predictBox(track->relation, track->landmarks);
                if (track->sinceConfirm >= options.confirmEvery ||
                    likeness(lookOf(box), track->look) < minLikeness) {
                    kept = confirm();
                    step = Step::confirmed;
                }
            }
            if (!kept) {
                track.reset();
                sinceSearch = options.searchEvery;  // search at once: the face may have moved
            }
        }
        if (!track) {
            if (searchedOnce && ++sinceSearch < options.searchEvery) {
                step = Step::skippedSearch;
                return {};
            }
            searchedOnce = true;
            sinceSearch = 0;
            step = Step::searched;
            std::vector<PixelRect> boxes = search(false);
            const auto widest = std::max_element(
                boxes.begin(), boxes.end(),
                [](const PixelRect& a, const PixelRect& b) { return a.width < b.width; });
            if (widest == boxes.end() || !startTrack(*widest)) return {};
        }
        const PixelRect box = predictBox(track->relation, track->landmarks);
        return {observe(track->landmarks, box)};
    }

    std::optional<LandmarkObservation> landmarksFor(const ImageBuffer& image,
                                                    const FaceObservation& face) {
        for (const auto& k : known) {
            if (k.box == face.boundingBox) return k.observation;
        }
        if (!validImage(image) || !ready() || grey.cols != image.width ||
            grey.rows != image.height) {
            return std::nullopt;
        }
        const PixelRect box = denormalise(face.boundingBox, image.width, image.height);
        if (!(box.width >= 1 && box.height >= 1)) return std::nullopt;
        const Landmarks points = fit(box);
        return describe(points, box);
    }
};

DlibFaceAnalyzer::DlibFaceAnalyzer() : DlibFaceAnalyzer(Options{}) {}

DlibFaceAnalyzer::DlibFaceAnalyzer(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->options.confirmEvery = std::max(1, impl_->options.confirmEvery);
    impl_->options.searchEvery = std::max(1, impl_->options.searchEvery);
    impl_->loading = std::async(std::launch::async, [path = impl_->options.shapeModel] {
        return Impl::Loaded{loadShapeModel(path), dlib::get_frontal_face_detector()};
    });
}

DlibFaceAnalyzer::~DlibFaceAnalyzer() = default;

bool DlibFaceAnalyzer::modelLoaded() {
    return impl_->ready();
}

std::vector<FaceObservation> DlibFaceAnalyzer::faces(const ImageBuffer& image) {
    return impl_->analyse(image);
}

std::optional<LandmarkObservation> DlibFaceAnalyzer::landmarks(const ImageBuffer& image,
                                                               const FaceObservation& face) {
    return impl_->landmarksFor(image, face);
}

void DlibFaceAnalyzer::reset() {
    impl_->track.reset();
    impl_->searchedOnce = false;
}

DlibFaceAnalyzer::Step DlibFaceAnalyzer::lastStep() const {
    return impl_->step;
}

}  // namespace orvanti::vision
