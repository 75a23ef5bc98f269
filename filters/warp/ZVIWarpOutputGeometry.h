// The output grid of a reprojection or unrotation: how many columns and rows
// the warped image has and where its upper-left reference point lies, from
// the source's size and coordinates and the destination coordinate system.
//
//     ZVIGeoCoord target;              // carries the destination WKT
//     target.setWKT(utmWkt);
//     int32_t width = 0, height = 0;
//     zvComputeWarpOutputGeometry(w, h, source, nullptr, &target, false, 1.0, false,
//                                 &width, &height);
//     ... ZVIGDALWarpFilter::initialize(stage, source, target, width, height, ...)
//
// Bounds are taken between reference points (pixel centres): the output holds
// one reference point at each end, so its pixel counts include both ends.
#pragma once

#include "core/ZVIGeoCoord.h"
#include "core/ZVIRStarTree.h"
#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

// WGS 84 geographic, the intermediate system of the bounds of a Mercator
// destination.
extern const char* const kZVWarpWgs84Wkt;
// Latitudes beyond this are clamped before a Mercator projection.
constexpr double kZVWarpMercatorLatitudeLimit = 85.05112877980659;

// Computes the output grid. On entry `dest` carries the destination WKT (none
// for unrotation) and, with keepDestResolution, the x and y resolutions to
// use. On success it carries the grid: upper-left reference point, the
// resolutions, no rotation, its WKT kept; *width and *height the output size.
// pixelAspect stretches a derived resolution (x by sqrt, y by 1/sqrt); snap
// moves the bounds outward to whole multiples of the resolution.
// 51306 without GDAL data; 51109 destination WKT without a source WKT (or an
// unparsable source WKT); 51110 no destination WKT for a source that is not a
// rotated or flipped one without WKT (or an unparsable destination WKT);
// 51113 no transformer; 51111 a transform call fails; 51112 more than a
// quarter of the 41 x 41 bounds points fail; 8 out of memory; the status of
// zvWktWithNadgrids. On failure dest and the sizes are left as they were.
[[nodiscard]] ZVStatus zvComputeWarpOutputGeometry(int32_t sourceWidth, int32_t sourceHeight,
                                                   const ZVIGeoCoord& source,
                                                   const char* datumGrids, ZVIGeoCoord* dest,
                                                   bool keepDestResolution, double pixelAspect,
                                                   bool snap, int32_t* width, int32_t* height);

// The last step of the computation: the grid over reference-point bounds
// with resolutions rx and ry (ry normally negative). With snap each bound
// moves outward to a whole multiple of its resolution. The size counts the
// reference points from one bound to the other, both included. The WKT of
// dest is kept.
void zvSetWarpOutputGrid(const ZVIGeoRect& bounds, double xRes, double yRes, bool snap,
                         ZVIGeoCoord* dest, int32_t* width, int32_t* height);

// The radius (metres per radian, in the ellipsoid's unit) that turns an
// angular pixel side at latitude phi (radians) into a length of the same
// area: the radii of curvature averaged over the two directions, with the
// cos(phi) shrink of a longitude step folded in.
double zvWarpAreaRadius(double phi, double semiMajor, double semiMinor);

} // namespace Zenvarlabs
