#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/face_analyzer.h"

namespace orvanti::vision {

// Face analysis with dlib's frontal face detector and 68-point shape predictor, and OpenCV for
// head angles (see HeadAngles in face_measure.h for their signs).
//
// Detection on a whole frame costs tens of milliseconds, so a face once found is tracked: each
// frame places the box predicted from the last landmarks (moved on and scaled as the face moved
// and zoomed over the last frame) and runs only the shape predictor and the pose fit. The fit
// checks itself: when its landmarks predict the box it started from, fitting again would only
// repeat it; when they do not (the face moved unevenly, or the box reaches out of the frame),
// the fit runs again from the box they predict until it stops moving. Tracking never trades the
// truth for speed: when the fit looks wrong (it keeps moving when fitted again, the box jumps in
// size, the head turns further than a head can in a frame, or the face region stops looking like
// the face that was confirmed) a small detection around where the face was and where it was
// heading finds it again at once and the landmarks are fitted afresh in the detector's box;
// without a detection the frame has no face. Every few frames a detection over the whole frame
// confirms the face and lets a wider face that came into view take over. A whole-frame search
// runs only while no face is tracked, every few frames. No search scans more pixels than an
// ordinary camera frame, whatever the frame's shape.
//
// Boxes passed to landmarks() may be anything: one that is not finite, empty or far outside the
// image gives none. Exceptions of OpenCV and dlib end in the analyzer (no face for that frame).
//
// Landmark regions: `leftEye` and `leftPupil` are the eye on the image's left (the person's right
// eye in an unmirrored image), `rightEye` and `rightPupil` the other one. Eye contours have six
// points, the outer corner first for the left eye and the inner corner first for the right one.
// A pupil region holds one point, or is absent when the eye is too small to measure.
class DlibFaceAnalyzer final : public platform::FaceAnalyzer {
public:
    static constexpr const char* defaultShapeModel =
        "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

    struct Options {
        std::string shapeModel = defaultShapeModel;
        // Narrowest face that a search must find, as a fraction of the image width.
        double minFaceWidth = 0.08;
        // Tracked frames between two confirming detections over the whole frame.
        int confirmEvery = 15;
        // While no face is tracked, a whole-frame search runs on every n-th frame (the first
        // frame after losing the face always searches); the others report no face.
        int searchEvery = 4;
        // False: search the whole frame at its own resolution and fit landmarks on every frame,
        // without tracking. Only for measuring what tracking saves.
        bool track = true;
    };

    // Loads nothing yet. Analyzers in one process share a loaded model.
    DlibFaceAnalyzer();
    explicit DlibFaceAnalyzer(Options options);
    ~DlibFaceAnalyzer() override;
    DlibFaceAnalyzer(const DlibFaceAnalyzer&) = delete;
    DlibFaceAnalyzer& operator=(const DlibFaceAnalyzer&) = delete;

    // Starts loading the models on a thread of its own at a lower priority (they take a second
    // or more of CPU); the first analysis starts it when nothing did before, and waits for it.
    void startLoading();
    // Waits for the model; false when it could not be read (every analysis then finds no face).
    bool modelLoaded();

    std::vector<platform::FaceObservation> faces(const platform::ImageBuffer& image) override;
    std::optional<platform::LandmarkObservation> landmarks(
        const platform::ImageBuffer& image, const platform::FaceObservation& face) override;

    // Forgets the tracked face; the next frame searches the whole image.
    void reset();

    // What the last faces() call did, for tests and the benchmark.
    enum class Step { none, tracked, confirmed, searched, skippedSearch };
    Step lastStep() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvanti::vision
