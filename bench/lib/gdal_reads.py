# GDAL's side of the small-read benches: the rectangles that tessaradecode's
# test read orders ask for, each read with one ReadRaster call of every band
# through GDAL's default block cache.
#
#   python3 gdal_reads.py FILE ORDER SIZE [COL ROW WIDTH HEIGHT]
#
# ORDER "blocks": SIZE x SIZE blocks row by row from the scene's upper left
# corner (-testBlockRowOrder SIZE); "columns", "up" and "shuffled": the same
# blocks column by column, in rows from the bottom up, and shuffled, as
# tests/common/ZVTestBlockOrder.cpp orders them (the same generator, so the
# same order as bench/blockorders/jpeg_block_orders_bench); "rows":
# full-width strips of SIZE rows, the first one row short (-testRowOrder
# SIZE). The scene is the whole image unless given.
import sys

from osgeo import gdal


def blocks(size, col, row, width, height):
    right, bottom = col + width, row + height
    return [(left, top, min(size, right - left), min(size, bottom - top))
            for top in range(row, bottom, size) for left in range(col, right, size)]


def shuffled(items):
    # Fisher-Yates driven by a 64-bit linear congruential generator, seed 7.
    items, state = list(items), 7
    for i in range(len(items), 1, -1):
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        j = (state >> 33) % i
        items[i - 1], items[j] = items[j], items[i - 1]
    return items


def rectangles(order, size, col, row, width, height):
    right, bottom = col + width, row + height
    if order == "blocks":
        yield from blocks(size, col, row, width, height)
    elif order == "columns":
        for left in range(col, right, size):
            for top in range(row, bottom, size):
                yield left, top, min(size, right - left), min(size, bottom - top)
    elif order == "up":
        yield from sorted(blocks(size, col, row, width, height), key=lambda b: -b[1])
    elif order == "shuffled":
        yield from shuffled(blocks(size, col, row, width, height))
    elif order == "rows":
        top, rows = row, max(size - 1, 1)
        while top < bottom:
            rows = min(rows, bottom - top)
            yield col, top, width, rows
            top += rows
            rows = size
    else:
        raise SystemExit("unknown order " + order)


def main():
    gdal.UseExceptions()
    path, order, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    dataset = gdal.Open(path)
    scene = [int(v) for v in sys.argv[4:8]] or [0, 0, dataset.RasterXSize, dataset.RasterYSize]
    reads = 0
    for left, top, cols, rows in rectangles(order, size, *scene):
        if dataset.ReadRaster(left, top, cols, rows) is None:
            raise SystemExit("ReadRaster failed at %d %d" % (left, top))
        reads += 1
    print("%d reads" % reads)


main()
