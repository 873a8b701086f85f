// The only file that instantiates dlib's detector and shape predictor: their templates are heavy,
// and keeping them here keeps the build small.

#include "vision/dlib_face_models.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <opencv2/core.hpp>

namespace orvanti::vision {

namespace {

// Wraps the caller's rows, stride included, in a cv::Mat header and a dlib view without copying
// them, so the view is only usable while `image` lives.
dlib::cv_image<unsigned char> dlibView(const GreyView& image) {
    return dlib::cv_image<unsigned char>(cv::Mat(
        image.height, image.width, CV_8UC1, const_cast<std::uint8_t*>(image.pixels), image.stride));
}

// dlib rectangles are inclusive at both ends, and width() counts both, so left 10 and right 19
// give x 10 and width 10.
PixelRect toPixelRect(const dlib::rectangle& r) {
    return {static_cast<double>(r.left()), static_cast<double>(r.top()),
            static_cast<double>(r.width()), static_cast<double>(r.height())};
}

// Inverse of toPixelRect: the right and bottom edges are rounded, then made inclusive. For
// example, x 10.4 and width 9.8 give left 10 and right lround(20.2) - 1 = 19, which is ten pixels.
dlib::rectangle toDlibRect(const PixelRect& r) {
    const long left = std::lround(r.x);
    const long top = std::lround(r.y);
    return {left, top, std::lround(r.x + r.width) - 1, std::lround(r.y + r.height) - 1};
}

}  // namespace

// dlib's 68-point shape model, laid out for speed. The model's 7500 regression trees pick one
// 136-float leaf each; dlib keeps every leaf in its own allocation, so a fit waits on thousands
// of scattered cache misses. Here the leaves of a cascade lie in one block and are prefetched
// a few trees ahead, once every tree's leaf is known from the cascade's pixel features. The
// arithmetic is dlib's own, in the same order, without rounding the result to whole pixels.
struct ShapeModel::Data {
    // Reads dlib's serialised form; throws dlib::serialization_error on anything unexpected.
    static std::unique_ptr<Data> read(std::istream& in) {
        // Each check below throws before anything is kept, so a file that is cut short or of
        // another layout never yields a half-built model.
        int version = 0;
        dlib::deserialize(version, in);
        if (version != 1) throw dlib::serialization_error("unknown shape model version");
        auto model = std::make_unique<Data>();
        std::vector<std::vector<dlib::impl::regression_tree>> forests;
        std::vector<std::vector<unsigned long>> anchors;
        std::vector<std::vector<dlib::vector<float, 2>>> deltas;
        dlib::deserialize(model->initial_, in);
        dlib::deserialize(forests, in);
        dlib::deserialize(anchors, in);
        dlib::deserialize(deltas, in);
        // The mean shape interleaves x and y for each landmark, so a 68-point model has 136
        // values; every leaf must have this same length.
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
            // All trees of a cascade must share the first tree's depth. Tree t's splits can then
            // start at t * splitsPerTree and its leaves at t * (splitsPerTree + 1) * size in the
            // flat arrays, with no per-tree offsets.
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
                // Releases each dlib tree once it is copied, so the two layouts of the roughly 100
                // MB model are never both whole in memory.
                tree = {};  // hand the memory back as we go
            }
            model->cascades_.push_back(std::move(cascade));
        }
        return model;
    }

    template <typename Image>
    Landmarks fit(const Image& image, const dlib::rectangle& box) const {
        // The shape starts as the model's mean shape, in coordinates relative to the box, and each
        // cascade adds its trees' leaves to it.
        dlib::matrix<float, 0, 1> shape = initial_;
        const auto size = static_cast<std::size_t>(shape.size());
        std::vector<float> features;
        std::vector<std::uint32_t> chosen;
        for (const Cascade& cascade : cascades_) {
            // Pixel features are sampled once per cascade from the shape as it stands before that
            // cascade. Every tree of the cascade therefore reads the same features, and the leaves
            // are only added after all of them are chosen.
            dlib::impl::extract_feature_pixel_values(image, box, shape, initial_, cascade.anchors,
                                                     cascade.deltas, features);
            const std::size_t splits = cascade.splitsPerTree;
            chosen.resize(cascade.trees);
            for (std::size_t t = 0; t < cascade.trees; ++t) {
                const Split* tree = cascade.splits.data() + t * splits;
                std::size_t node = 0;
                // Splits are stored as an implicit binary tree: node n has children 2n + 1 and 2n
                // + 2, and any index at or past `splits` is a leaf. With 3 splits, nodes 3 to 6
                // are leaves 0 to 3.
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
            // While adding tree t's leaf, the leaf of tree t + 6 is fetched. A 136-float leaf is
            // 544 bytes, so it takes nine prefetches at 64-byte steps.
            constexpr std::size_t ahead = 6;
            for (std::size_t t = 0; t < cascade.trees; ++t) {
                if (t + ahead < cascade.trees) {
                    const char* next = reinterpret_cast<const char*>(leaf(t + ahead));
                    for (std::size_t b = 0; b < size * sizeof(float); b += 64) {
                        __builtin_prefetch(next + b);
                    }
                }
                const float* add = leaf(t);
                // Leaves are added in tree order, one float at a time, which keeps the float sums
                // in the same order as dlib's own.
                for (std::size_t k = 0; k < size; ++k) out[k] += add[k];
            }
        }
        // Maps the shape from box-relative coordinates into image pixels; the points are left
        // fractional.
        const dlib::point_transform_affine toImage = dlib::impl::unnormalizing_tform(box);
        Landmarks points;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const dlib::dpoint p = toImage(dlib::impl::location(shape, i));
            points[i] = {p.x(), p.y()};
        }
        return points;
    }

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

ShapeModel::ShapeModel(std::unique_ptr<Data> data) : data_(std::move(data)) {}

ShapeModel::~ShapeModel() = default;

// A cache of weak pointers: a model stays shared while any holder keeps it, and after the last
// holder releases it, a later load reads the file again. The mutex is held through the read, so
// concurrent loads of one path read it only once.
std::shared_ptr<const ShapeModel> ShapeModel::load(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<const ShapeModel>> loaded;
    std::lock_guard lock(mutex);
    if (auto model = loaded[path].lock()) return model;
    try {
        std::ifstream in(path, std::ios::binary);
        // Nothing is cached on failure, so a later call with the same path tries the file again.
        if (!in) return nullptr;
        auto model = std::make_shared<const ShapeModel>(Data::read(in));
        loaded[path] = model;
        return model;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The box goes through toDlibRect, so non-finite or huge coordinates reach std::lround.
Landmarks ShapeModel::fit(const GreyView& image, const PixelRect& box) const {
    return data_->fit(dlibView(image), toDlibRect(box));
}

struct FaceDetector::Detector {
    // Unpacks dlib's built-in detector model when this struct is constructed, which is the slow
    // part of load().
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
};

// Leaves detector_ null, so detect() returns nothing until load() has been moved in.
FaceDetector::FaceDetector() = default;

FaceDetector FaceDetector::load() {
    FaceDetector loaded;
    loaded.detector_ = std::make_unique<Detector>();
    return loaded;
}

FaceDetector::~FaceDetector() = default;
FaceDetector::FaceDetector(FaceDetector&&) noexcept = default;
FaceDetector& FaceDetector::operator=(FaceDetector&&) noexcept = default;

std::vector<FaceDetector::Detection> FaceDetector::detect(const GreyView& image) {
    if (!detector_) return {};
    std::vector<dlib::rect_detection> found;
    // An adjustment of 0 keeps the detector's own threshold; scores are not filtered here, so
    // callers apply their own minimum.
    detector_->detector(dlibView(image), found, 0.0);
    std::vector<Detection> out;
    out.reserve(found.size());
    for (const auto& d : found) out.push_back({d.detection_confidence, toPixelRect(d.rect)});
    return out;
}

}  // namespace orvanti::vision
