/*
 * Solves for the geodesic between two points by iterating the longitude difference on an auxiliary
 * sphere until it settles, then turning the spherical arc into an ellipsoidal distance and two
 * azimuths. The loop leaves its last sines, cosines and arc in variables declared outside it, and
 * the closing formulas read them from there. Nothing is kept between calls.
 */
#include "geo/ZVVincenty.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace Zenvarlabs {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr int kMaxIterations = 200;
// Radians: on a radius of 6378 km this is an arc of about 6 micrometres.
constexpr double kConvergence = 1e-12;

// fmod keeps the sign of its argument, so a westward -90 from atan2 comes out negative and becomes
// 270.
double azimuthDegrees(double radians) {
    double degrees = std::fmod(radians / kRadiansPerDegree, 360.0);
    if (degrees < 0.0) {
        degrees += 360.0;
    }
    // A tiny negative angle plus 360 rounds to exactly 360, which has to become 0 to stay inside
    // the half-open range.
    return degrees >= 360.0 ? 0.0 : degrees;
}

} // namespace

ZVGeodesicInverse zvVincentyInverse(double a, double b, double longitude1, double latitude1,
                                    double longitude2, double latitude2) {
    ZVGeodesicInverse result;
    const double f = 1.0 - b / a;
    const double L = (longitude2 - longitude1) * kRadiansPerDegree;
    // Reduced latitudes: 1 - f is b / a, so on a sphere they equal the latitudes given.
    const double U1 = std::atan((1.0 - f) * std::tan(latitude1 * kRadiansPerDegree));
    const double U2 = std::atan((1.0 - f) * std::tan(latitude2 * kRadiansPerDegree));
    const double sinU1 = std::sin(U1);
    const double cosU1 = std::cos(U1);
    const double sinU2 = std::sin(U2);
    const double cosU2 = std::cos(U2);

    double lambda = L;
    double sinLambda = 0.0;
    double cosLambda = 0.0;
    double sinSigma = 0.0;
    double cosSigma = 0.0;
    double sigma = 0.0;
    double cosSqAlpha = 0.0;
    double cos2SigmaM = 0.0;
    bool converged = false;
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        sinLambda = std::sin(lambda);
        cosLambda = std::cos(lambda);
        const double p = cosU2 * sinLambda;
        const double q = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
        sinSigma = std::sqrt(p * p + q * q);
        // Must come before the division by sinSigma below; the result still holds its zero
        // defaults.
        if (sinSigma == 0.0) {
            return result; // coincident points
        }
        cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
        sigma = std::atan2(sinSigma, cosSigma);
        const double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
        cosSqAlpha = 1.0 - sinAlpha * sinAlpha;
        // Both points on the equator: cos^2 alpha is 0.
        cos2SigmaM = cosSqAlpha != 0.0 ? cosSigma - 2.0 * sinU1 * sinU2 / cosSqAlpha : 0.0;
        const double C = f / 16.0 * cosSqAlpha * (4.0 + f * (4.0 - 3.0 * cosSqAlpha));
        const double previous = lambda;
        lambda = L + (1.0 - C) * f * sinAlpha *
                         (sigma +
                          C * sinSigma *
                              (cos2SigmaM + C * cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM)));
        if (std::fabs(lambda - previous) < kConvergence) {
            converged = true;
            break;
        }
    }
    if (!converged) {
        result.distance = std::numeric_limits<double>::quiet_NaN();
        result.initialAzimuth = result.distance;
        result.finalAzimuth = result.distance;
        return result;
    }

    // Along the equator this is 0, so A is 1 and B is 0. There lambda settles at L / (1 - f), and
    // the distance b * lambda comes to a * L, the plain equatorial arc.
    const double uSq = cosSqAlpha * (a * a / (b * b) - 1.0);
    const double A = 1.0 + uSq / 16384.0 * (4096.0 + uSq * (-768.0 + uSq * (320.0 - 175.0 * uSq)));
    const double B = uSq / 1024.0 * (256.0 + uSq * (-128.0 + uSq * (74.0 - 47.0 * uSq)));
    const double deltaSigma =
        B * sinSigma *
        (cos2SigmaM + B / 4.0 *
                          (cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM) -
                           B / 6.0 * cos2SigmaM * (-3.0 + 4.0 * sinSigma * sinSigma) *
                               (-3.0 + 4.0 * cos2SigmaM * cos2SigmaM)));
    result.distance = b * A * (sigma - deltaSigma);
    // sinLambda and cosLambda belong to the lambda before the last update, which differs by less
    // than kConvergence.
    result.initialAzimuth =
        azimuthDegrees(std::atan2(cosU2 * sinLambda, cosU1 * sinU2 - sinU1 * cosU2 * cosLambda));
    result.finalAzimuth =
        azimuthDegrees(std::atan2(cosU1 * sinLambda, -sinU1 * cosU2 + cosU1 * sinU2 * cosLambda));
    return result;
}

} // namespace Zenvarlabs
