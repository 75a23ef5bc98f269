# shellcheck shell=bash
# The real-scene bench image of the bench scripts: sourced, not run.
#
#   source "$(dirname "$0")/lib/grid_image.sh"
#   SOURCE=$(bench_grid_source)       # the shared scene the grid repeats
#   bench_grid_vrt SOURCE SIDE VRT [HEIGHT]  # SOURCE repeated in a grid,
#                                            # SIDE x SIDE (or SIDE x HEIGHT)
#
# The VRT repeats the source in a grid of simple sources, cut to its size,
# georeferenced from the source's own origin, pixel size and CRS, its three
# bands marked red, green and blue. gdal_translate turns it into the TIFF
# layout a script needs. Needs gdalinfo and python3.

# The shared Landsat scene, $BENCH_DATA/RGB.byte.tif (the shared bench data
# beside the repository unless BENCH_DATA names it); fails, naming it, when
# it is missing.
bench_grid_source() {
    local source
    source=$(realpath -m "${BENCH_DATA:-../shared/bench-data}/RGB.byte.tif")
    if [[ ! -f $source ]]; then
        echo "$(basename "$0" .sh): the bench image source $source is missing" >&2
        return 1
    fi
    echo "$source"
}

bench_grid_vrt() { # source side vrt [height]
    python3 - "$1" "$2" "$3" "${4:-$2}" <<'PY'
import json, subprocess, sys
source, side, vrt, rows = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
info = json.loads(subprocess.run(["gdalinfo", "-json", source], check=True,
                                 capture_output=True, text=True).stdout)
width, height = info["size"]
wkt = info["coordinateSystem"]["wkt"]
gt = info["geoTransform"]
lines = ['<VRTDataset rasterXSize="%d" rasterYSize="%d">' % (side, rows),
         '  <SRS>%s</SRS>' % wkt.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;"),
         '  <GeoTransform>%s</GeoTransform>' % ", ".join(repr(v) for v in gt)]
for band, colour in ((1, "Red"), (2, "Green"), (3, "Blue")):
    lines.append('  <VRTRasterBand dataType="Byte" band="%d">' % band)
    lines.append('    <ColorInterp>%s</ColorInterp>' % colour)
    for y in range(0, rows, height):
        for x in range(0, side, width):
            w, h = min(width, side - x), min(height, rows - y)
            lines += ['    <SimpleSource>',
                      '      <SourceFilename relativeToVRT="0">%s</SourceFilename>' % source,
                      '      <SourceBand>%d</SourceBand>' % band,
                      '      <SrcRect xOff="0" yOff="0" xSize="%d" ySize="%d"/>' % (w, h),
                      '      <DstRect xOff="%d" yOff="%d" xSize="%d" ySize="%d"/>' % (x, y, w, h),
                      '    </SimpleSource>']
    lines.append('  </VRTRasterBand>')
lines.append('</VRTDataset>')
open(vrt, "w").write("\n".join(lines) + "\n")
PY
}
