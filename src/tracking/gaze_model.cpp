/*
 * Fits and applies a linear map from a feature vector to a 2-D point by ridge-regularised least
 * squares. fit() centres each feature on its mean, builds normal equations with a bias column,
 * adds a ridge scaled by the row count to each feature diagonal but not the bias, and solves them
 * with solve() once for x and once for y. predict() centres incoming features with the stored mean
 * and applies both weight vectors, and only for a vector whose length accepts() matches.
 */
#include <cmath>
#include <utility>

#include "tracking/screen_calibration.h"

namespace orvanti {

namespace {

bool allFinite(const std::vector<double>& values) {
    for (double value : values) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

}  // namespace

std::optional<GazeModel> GazeModel::fit(const std::vector<std::vector<double>>& features,
                                        const std::vector<Point>& targets, double lambda) {
    const std::size_t n = features.size();
    // Targets beyond the first n rows are ignored.
    if (n < minimumRows || targets.size() < n) return std::nullopt;
    const std::size_t d = features.front().size();
    for (const auto& row : features) {
        if (row.size() != d) return std::nullopt;
    }

    std::vector<double> mean(d, 0.0);
    for (const auto& row : features) {
        // Dividing each value by n while summing gives the mean directly.
        for (std::size_t j = 0; j < d; ++j) mean[j] += row[j] / static_cast<double>(n);
    }

    // Normal equations of the centred rows with a leading 1 for the bias.
    const std::size_t m = d + 1;
    std::vector<std::vector<double>> a(m, std::vector<double>(m, 0.0));
    std::vector<double> bu(m, 0.0);
    std::vector<double> bv(m, 0.0);
    // x[0] is never overwritten and stays 1, which is the bias column.
    std::vector<double> x(m, 1.0);
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t j = 0; j < d; ++j) x[j + 1] = features[row][j] - mean[j];
        const Point target = targets[row];
        for (std::size_t o = 0; o < m; ++o) {
            bu[o] += x[o] * target.x;
            bv[o] += x[o] * target.y;
            for (std::size_t k = 0; k < m; ++k) a[o][k] += x[o] * x[k];
        }
    }
    // The ridge grows with the number of rows so that it weighs the same for any sample count;
    // the bias stays free.
    for (std::size_t k = 1; k < m; ++k) a[k][k] += lambda * static_cast<double>(n);

    // solve() takes its matrix by value, so the first call works on a copy and the second may
    // consume a.
    auto wx = solve(a, std::move(bu));
    if (!wx) return std::nullopt;
    auto wy = solve(std::move(a), std::move(bv));
    if (!wy) return std::nullopt;
    if (!allFinite(mean)) return std::nullopt;
    return GazeModel{std::move(mean), std::move(*wx), std::move(*wy)};
}

std::optional<std::vector<double>> GazeModel::solve(std::vector<std::vector<double>> a,
                                                    std::vector<double> b) {
    const std::size_t m = b.size();
    if (a.size() != m) return std::nullopt;
    for (const auto& row : a) {
        if (row.size() != m) return std::nullopt;
    }

    // Gaussian elimination with partial pivoting: the row with the largest magnitude in column i
    // at or below row i becomes the pivot.
    for (std::size_t i = 0; i < m; ++i) {
        std::size_t pivot = i;
        for (std::size_t j = i + 1; j < m; ++j) {
            if (std::abs(a[j][i]) > std::abs(a[pivot][i])) pivot = j;
        }
        // Written so that a NaN pivot fails too.
        if (!(std::abs(a[pivot][i]) > pivotLimit)) return std::nullopt;
        if (pivot != i) {
            std::swap(a[pivot], a[i]);
            std::swap(b[pivot], b[i]);
        }
        for (std::size_t j = i + 1; j < m; ++j) {
            const double f = a[j][i] / a[i][i];
            // Starts at column i because columns left of it are already zero in these rows.
            for (std::size_t k = i; k < m; ++k) a[j][k] -= a[i][k] * f;
            b[j] -= f * b[i];
        }
    }

    std::vector<double> x(m, 0.0);
    // Back substitution from the last row up; i-- > 0 lets the unsigned index stop after row 0.
    for (std::size_t i = m; i-- > 0;) {
        double sum = 0;
        for (std::size_t k = i + 1; k < m; ++k) sum += a[i][k] * x[k];
        x[i] = (b[i] - sum) / a[i][i];
    }
    if (!allFinite(x)) return std::nullopt;
    return x;
}

bool GazeModel::accepts(std::size_t featureCount) const {
    return mean.size() == featureCount && wx.size() == featureCount + 1 &&
           wy.size() == featureCount + 1;
}

std::optional<Point> GazeModel::predict(std::span<const double> features) const {
    // A damaged stored model must not be summed over a shorter vector.
    if (!accepts(features.size())) return std::nullopt;
    // Because the fitted features were centred and the bias is not penalised, wx[0] and wy[0] come
    // out as the mean targets.
    double u = wx[0];
    double v = wy[0];
    for (std::size_t j = 0; j < features.size(); ++j) {
        const double centred = features[j] - mean[j];
        u += centred * wx[j + 1];
        v += centred * wy[j + 1];
    }
    if (!std::isfinite(u) || !std::isfinite(v)) return std::nullopt;
    return Point{u, v};
}

}  // namespace orvanti
