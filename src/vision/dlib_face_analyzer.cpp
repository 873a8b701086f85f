#include "vision/dlib_face_analyzer.h"

#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <future>
#include <mutex>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "vision/dlib_face_models.h"
#include "vision/face_measure.h"

namespace orvanti::vision {

using platform::FaceLandmarks;
using platform::FaceObservation;
using platform::ImageBuffer;
using platform::LandmarkObservation;
using platform::NormalizedPoint;
using platform::NormalizedRect;

namespace {

// The niceness of the thread that loads the models.
constexpr int loadingNiceness = 5;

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
// A face found again after a doubtful fit lies at most this far, in widths of its box, from
// where it was or was heading, and has changed its width by at most this factor.
constexpr double maxRecoverMove = 0.6;
constexpr double maxRecoverGrowth = 1.5;
// Below this correlation with the confirmed face's look, the face is confirmed at once.
constexpr double minLikeness = 0.6;
// Upscaling the whole frame beyond this to find small faces costs more than it finds.
constexpr double maxSearchScale = 2.0;

// A fit whose landmarks predict nearly the box it started from would only repeat itself when
// fitted again from that box, and stands as it is; a second fit from a box this close moves the
// landmarks by about 1 % of their spread. The change is the move of the box's centre over its
// width plus the change of its width, as fractions. A box reaching out of the frame always has
// the fit checked again: the fit reads the pixels beyond the edge as black.
constexpr double maxBoxChange = 0.05;
// A face that moves or zooms steadily is met where it will be; the change of its width over the
// last frame is trusted up to this factor (a real zoom gives a few per cent a frame).
constexpr double maxPredictedGrowth = 1.1;

// Signs that a tracked fit has slid off the face; any of them has the face detected again at
// once. A good fit moves by about 1 % of the landmarks' spread when fitted again from the box it
// predicts itself, one that slides by 15 % or more.
constexpr double maxRefitShift = 0.08;
// No head turns by this much in one frame (1/15 s).
constexpr double maxTurnPerFrame = 20 * std::numbers::pi / 180;
// Box width from one frame to the next, and since the last detection.
constexpr double maxGrowthPerFrame = 1.18;
constexpr double maxGrowthSinceDetection = 1.35;

NormalizedRect normalise(const PixelRect& box, int width, int height) {
    return {box.x / width, 1 - (box.y + box.height) / height, box.width / width,
            box.height / height};
}

PixelRect denormalise(const NormalizedRect& box, int width, int height) {
    return {box.x * width, (1 - box.y - box.height) * height, box.width * width,
            box.height * height};
}

// A box the shape model may be run on: finite, not empty, touching the image and no more than a
// few times its size, so that every coordinate stays far inside what the fit's integers hold.
bool fittable(const PixelRect& box, int width, int height) {
    const double limit = 4.0 * std::max(width, height);
    return std::isfinite(box.x) && std::isfinite(box.y) && box.width >= 1 && box.height >= 1 &&
           box.width <= limit && box.height <= limit && box.x < width && box.y < height &&
           box.x + box.width > 0 && box.y + box.height > 0;
}

PixelPoint centre(const PixelRect& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// `r` moved by `by` and scaled by `scale` about its centre.
PixelRect moved(const PixelRect& r, const PixelPoint& by, double scale) {
    const double width = r.width * scale;
    const double height = r.height * scale;
    return {r.x + by.x - (width - r.width) / 2, r.y + by.y - (height - r.height) / 2, width,
            height};
}

double boxChange(const PixelRect& from, const PixelRect& to) {
    const PixelPoint a = centre(from);
    const PixelPoint b = centre(to);
    return std::hypot(b.x - a.x, b.y - a.y) / from.width + std::abs(to.width / from.width - 1);
}

cv::Rect toCvRect(const PixelRegion& r) {
    return {r.x, r.y, r.width, r.height};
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
        FaceDetector detector;
    };
    std::future<Loaded> loading;
    std::shared_ptr<const ShapeModel> model;
    FaceDetector detector;
    // Loading may be asked for on one thread and awaited on another; the future can be taken
    // only once.
    std::once_flag loadStarted;
    std::once_flag loadSettled;

    void startLoading() {
        std::call_once(loadStarted, [this] {
            loading = std::async(std::launch::async, [path = options.shapeModel] {
                // Behind the program's own work where they share a core: the user waits for the
                // status item and menus, not for the first tracked frame.
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), loadingNiceness);
                return Loaded{ShapeModel::load(path), FaceDetector::load()};
            });
        });
    }

    cv::Mat grey;
    cv::Mat scratch;
    Step step = Step::none;

    struct Track {
        BoxRelation relation;
        Landmarks landmarks;
        PixelRect box;                     // the box reported with the landmarks
        std::optional<HeadAngles> angles;  // of the landmarks
        std::optional<Look> look;          // of the box at the last confirmation
        double detectedWidth = 0;          // box width when the face was last detected
        int sinceConfirm = 0;
        PixelPoint motion;  // of the box's centre over the last frame
        double growth = 1;  // of the box's width over the last frame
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
        startLoading();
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

    Landmarks fit(const PixelRect& box) const { return model->fit(greyView(), box); }

    std::optional<HeadAngles> anglesOf(const Landmarks& points) const {
        return headAngles(points, grey.cols, grey.rows);
    }

    // Detections in `box` (clipped to the frame) seen at `scale` or less, in frame pixels.
    std::vector<PixelRect> detect(const PixelRect& box, double wantedScale) {
        std::vector<PixelRect> found;
        const auto region = regionInImage(box, grey.cols, grey.rows);
        if (!region) return found;
        const double scale = boundedScale(wantedScale, region->width, region->height);
        // cv::resize throws rather than give a result without rows or columns.
        if (region->width * scale < 8 || region->height * scale < 8) return found;
        const cv::Mat part = grey(toCvRect(*region));
        const cv::Mat* input = &part;
        if (scale != 1.0) {
            cv::resize(part, scratch, cv::Size(), scale, scale,
                       scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
            input = &scratch;
        }
        if (input->cols < 8 || input->rows < 8) return found;
        const GreyView view{input->data, input->cols, input->rows,
                            static_cast<std::size_t>(input->step)};
        for (const auto& [score, r] : detector.detect(view)) {
            if (score < minScore) continue;
            found.push_back({region->x + r.x / scale, region->y + r.y / scale, r.width / scale,
                             r.height / scale});
        }
        return found;
    }

    bool wholeInImage(const PixelRect& box) const {
        return box.x >= 0 && box.y >= 0 && box.x + box.width <= grey.cols &&
               box.y + box.height <= grey.rows;
    }

    // Whether the tracked box still shows the face it showed at the last confirmation.
    bool looksAlike() const {
        const auto now = lookOf(greyView(), track->box);
        return now && track->look && likeness(*now, *track->look) >= minLikeness;
    }

    // A new track from a detector's box, fitted the way a search fits it. When the detection is
    // of the face already tracked, the box keeps half of where the earlier detections put it
    // around the landmarks: a detector's box jitters by a good part of its grid cell.
    bool startTrack(const PixelRect& box, bool sameFace = false) {
        if (!fittable(box, grey.cols, grey.rows)) return false;
        const Landmarks points = fit(box);
        auto relation = relateBox(box, points);
        if (!relation) return false;
        if (sameFace && track) relation = blend(track->relation, *relation);
        const PixelRect reported = predictBox(*relation, points);
        PixelPoint motion;
        if (sameFace && track) {
            motion = {centre(reported).x - centre(track->box).x,
                      centre(reported).y - centre(track->box).y};
        }
        track =
            Track{*relation,      points, reported, anglesOf(points), lookOf(greyView(), reported),
                  reported.width, 0,      motion};
        return true;
    }

    static BoxRelation blend(const BoxRelation& a, const BoxRelation& b) {
        return {(a.offsetX + b.offsetX) / 2, (a.offsetY + b.offsetY) / 2, (a.width + b.width) / 2,
                (a.height + b.height) / 2};
    }

    // Runs the shape predictor on the box predicted from the last landmarks, where the face will
    // be if it goes on moving and zooming as it did over the last frame. The fit checks itself:
    // when its landmarks predict nearly the box it started from, it stands; otherwise it runs
    // again from the box they predict until it stops moving (a face that turned back or moved
    // unevenly starts off-centre). False when the face left the frame or the fit looks wrong:
    // it kept moving, the box jumped in size, or the head turned faster than a head can.
    bool follow() {
        const PixelRect before = track->box;
        const double growth = std::clamp(track->growth, 1 / maxPredictedGrowth, maxPredictedGrowth);
        PixelRect box = moved(predictBox(track->relation, track->landmarks), track->motion, growth);
        if (!fittable(box, grey.cols, grey.rows)) return false;
        Landmarks points = fit(box);
        PixelRect predicted = predictBox(track->relation, points);
        bool settled = boxChange(box, predicted) <= maxBoxChange && wholeInImage(predicted);
        for (int pass = 0; pass < 2 && !settled; ++pass) {
            if (!fittable(predicted, grey.cols, grey.rows)) return false;
            const Landmarks again = fit(predicted);
            settled = refitShift(points, again) <= maxRefitShift;
            points = again;
            predicted = predictBox(track->relation, points);
        }
        track->landmarks = points;
        track->box = predicted;
        track->growth = predicted.width / before.width;
        track->motion = {centre(track->box).x - centre(before).x,
                         centre(track->box).y - centre(before).y};
        const auto angles = anglesOf(track->landmarks);
        const auto previous = std::exchange(track->angles, angles);

        const PixelRect& now = track->box;
        const PixelPoint middle = centre(now);
        const bool inFrame = now.width >= 0.5 * options.minFaceWidth * grey.cols &&
                             now.width <= 2.0 * grey.cols && middle.x >= 0 &&
                             middle.x < grey.cols && middle.y >= 0 && middle.y < grey.rows;
        const auto within = [](double ratio, double limit) {
            return ratio <= limit && ratio >= 1 / limit;
        };
        const bool steady =
            settled && within(now.width / before.width, maxGrowthPerFrame) &&
            within(now.width / track->detectedWidth, maxGrowthSinceDetection) && angles &&
            (!previous || (std::abs(angles->yaw - previous->yaw) <= maxTurnPerFrame &&
                           std::abs(angles->pitch - previous->pitch) <= maxTurnPerFrame));
        return inFrame && steady;
    }

    // After a fit that looked wrong: a detection around where the face was and where it was
    // heading finds it again, and the landmarks are fitted afresh in the detector's box. The
    // face is the detection of about its size nearest to where it was expected, within the
    // distance that a face moves in a frame. False when the face is not there.
    bool recover() {
        const PixelRect was = track->box;
        const PixelRect ahead = moved(was, track->motion, 1);
        const double margin = maxRecoverMove * was.width;
        const double left = std::min(was.x, ahead.x) - margin;
        const double top = std::min(was.y, ahead.y) - margin;
        const double right = std::max(was.x, ahead.x) + was.width + margin;
        const double bottom = std::max(was.y, ahead.y) + was.height + margin;
        const auto found = detect({left, top, right - left, bottom - top},
                                  std::min(maxSearchScale, confirmFace / was.width));
        const auto distance = [](const PixelRect& a, const PixelRect& b) {
            return std::hypot(centre(a).x - centre(b).x, centre(a).y - centre(b).y);
        };
        const PixelRect* same = nullptr;
        double nearest = margin;
        for (const PixelRect& r : found) {
            const double d = std::min(distance(r, was), distance(r, ahead));
            if (d <= nearest && r.width <= maxRecoverGrowth * was.width &&
                r.width * maxRecoverGrowth >= was.width) {
                nearest = d;
                same = &r;
            }
        }
        return same && startTrack(*same, true);
    }

    // A detection over the whole frame, now and then: it confirms the tracked face, and a wider
    // face that came into view takes over (the widest face is the one that counts). The track
    // restarts from the detection when it sits elsewhere; otherwise it keeps its landmarks.
    // False when the face is gone.
    bool confirm() {
        const PixelRect box = track->box;
        const auto found =
            detect({0, 0, static_cast<double>(grey.cols), static_cast<double>(grey.rows)},
                   std::min(maxSearchScale, confirmFace / box.width));
        const PixelRect* same = nullptr;
        const PixelRect* widest = nullptr;
        double best = 0;
        for (const PixelRect& r : found) {
            if (const double o = overlap(r, box); o > best) {
                best = o;
                same = &r;
            }
            if (!widest || r.width > widest->width) widest = &r;
        }
        if (best < confirmOverlap) same = nullptr;
        if (widest && (!same || widest->width > same->width)) return startTrack(*widest);
        if (!same) return false;
        if (best < adoptOverlap) return startTrack(*same, true);
        track->look = lookOf(greyView(), track->box);
        track->detectedWidth = track->box.width;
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
        return detect({0, 0, static_cast<double>(grey.cols), static_cast<double>(grey.rows)},
                      scale);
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

    FaceObservation observe(const Landmarks& points, const PixelRect& box,
                            const std::optional<HeadAngles>& angles) {
        FaceObservation face{normalise(box, grey.cols, grey.rows), std::nullopt, std::nullopt};
        if (angles) {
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
                if (!fittable(box, grey.cols, grey.rows)) continue;
                const Landmarks points = fit(box);
                result.push_back(observe(points, box, anglesOf(points)));
            }
            return result;
        }

        if (track) {
            step = Step::tracked;
            const Track last = *track;
            bool kept = true;
            if (!follow() || !looksAlike()) {
                // Better no face for a frame than a pose the face does not have: the detection
                // decides, and the landmarks are fitted afresh in its box.
                *track = last;
                kept = recover();
                step = Step::confirmed;
            } else if (++track->sinceConfirm >= options.confirmEvery) {
                kept = confirm();
                step = Step::confirmed;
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
        return {observe(track->landmarks, track->box, track->angles)};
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
        if (!fittable(box, image.width, image.height)) return std::nullopt;
        const Landmarks points = fit(box);
        return describe(points, box);
    }
};

DlibFaceAnalyzer::DlibFaceAnalyzer() : DlibFaceAnalyzer(Options{}) {}

DlibFaceAnalyzer::DlibFaceAnalyzer(Options options) : impl_(std::make_unique<Impl>()) {
    // A frame is small and one comes every 66 ms: OpenCV's worker threads would spend more
    // waking and spinning after each call than they save (process-wide, for the eye network too).
    cv::setNumThreads(0);
    impl_->options = std::move(options);
    impl_->options.confirmEvery = std::max(1, impl_->options.confirmEvery);
    impl_->options.searchEvery = std::max(1, impl_->options.searchEvery);
}

void DlibFaceAnalyzer::startLoading() {
    impl_->startLoading();
}

DlibFaceAnalyzer::~DlibFaceAnalyzer() = default;

bool DlibFaceAnalyzer::modelLoaded() {
    return impl_->ready();
}

// OpenCV and dlib report trouble by throwing; none of it may reach the tracker. A frame that
// throws counts as a frame without a face, and tracking starts over.
std::vector<FaceObservation> DlibFaceAnalyzer::faces(const ImageBuffer& image) {
    try {
        return impl_->analyse(image);
    } catch (...) {
        reset();
        impl_->known.clear();
        return {};
    }
}

std::optional<LandmarkObservation> DlibFaceAnalyzer::landmarks(const ImageBuffer& image,
                                                               const FaceObservation& face) {
    try {
        return impl_->landmarksFor(image, face);
    } catch (...) {
        return std::nullopt;
    }
}

void DlibFaceAnalyzer::reset() {
    impl_->track.reset();
    impl_->searchedOnce = false;
}

DlibFaceAnalyzer::Step DlibFaceAnalyzer::lastStep() const {
    return impl_->step;
}

}  // namespace orvanti::vision
