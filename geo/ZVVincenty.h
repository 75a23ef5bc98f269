// Vincenty's inverse formula: the distance and the azimuths between two
// points on an ellipsoid.
#pragma once

namespace Zenvarlabs {

struct ZVGeodesicInverse {
    // In the units of the semi-axes; 0 for coincident points, NaN when the
    // iteration does not converge (nearly antipodal points).
    double distance = 0.0;
    // Degrees clockwise from north in [0, 360): the direction of travel at
    // the first point, and at the second point on arrival. The azimuth back
    // from the second point to the first is finalAzimuth + 180 (mod 360).
    double initialAzimuth = 0.0;
    double finalAzimuth = 0.0;
};

// Longitudes and latitudes in degrees; a and b are the semi-major and
// semi-minor axes. Iterates at most 200 times, to a change below 1e-12.
ZVGeodesicInverse zvVincentyInverse(double semiMajor, double semiMinor, double longitude1,
                                    double latitude1, double longitude2, double latitude2);

} // namespace Zenvarlabs
