// A set of equally sized 2-D sample planes (one per image band), row-major.
// The TG2 subband tree stores its samples in these; single planes are taken
// out of a node, filled and put back while coefficients are decoded.
#pragma once

#include "support/ZVStatusData.h"
#include "tessara/tg2decoder/TG2BufferPool.h"
#include "tessara/tg2decoder/TG2DecodeStatus.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace Zenvarlabs {

template <typename T>
class Array2D {
public:
    // planeCount absent planes of columns x rows samples, allocated from
    // `pool` when one is given (it must outlive the planes).
    Array2D(int32_t planeCount, int32_t columns, int32_t rows, TG2BufferPool<T>* pool = nullptr)
        : planes_(static_cast<size_t>(planeCount > 0 ? planeCount : 0)), columns_(columns),
          rows_(rows), rowStride_(columns), pool_(pool) {}

    // Takes plane `band` out of the source (which keeps an absent plane there);
    // allocates it first when the source has none. Throws 8001 for a band out
    // of range, 9014 when memory runs out.
    Array2D(Array2D& source, int32_t band)
        : planes_(1), columns_(source.columns_), rows_(source.rows_), rowStride_(source.rowStride_),
          pool_(source.pool_) {
        if (band < 0 || band >= source.getPlaneCount()) {
            throw ZVUtilException(ZVI_STS_TG2_BadBand);
        }
        source.allocatePlane(band);
        planes_[0] = std::move(source.planes_[static_cast<size_t>(band)]);
    }

    virtual ~Array2D() = default;
    Array2D(const Array2D&) = delete;
    Array2D& operator=(const Array2D&) = delete;

    [[nodiscard]] int32_t getPlaneCount() const { return static_cast<int32_t>(planes_.size()); }
    [[nodiscard]] int32_t getColumns() const { return columns_; }
    [[nodiscard]] int32_t getRows() const { return rows_; }
    [[nodiscard]] int32_t getRowStride() const { return rowStride_; }
    T* getPlane(int32_t band) const { return planes_[static_cast<size_t>(band)].get(); }

    // Allocates every absent plane, zero-filled. Throws 9014.
    void allocatePlanes() {
        for (int32_t band = 0; band < getPlaneCount(); ++band) {
            allocatePlane(band);
        }
    }

    // Every plane zero-filled, allocating the absent ones. Throws 9014.
    void zeroPlanes() {
        for (int32_t band = 0; band < getPlaneCount(); ++band) {
            if (getPlane(band) == nullptr) {
                allocatePlane(band);
            } else {
                std::fill(getPlane(band), getPlane(band) + planeSize(), T{});
            }
        }
    }

    TG2BufferPool<T>* getPool() const { return pool_; }

    // Copies every plane into the destination with its first sample at
    // (columnOffset, rowOffset), then frees this array's planes. Throws 8018
    // when it does not fit, 8019 when the plane counts differ.
    void copyInto(Array2D& destination, int32_t columnOffset, int32_t rowOffset) {
        if (getPlaneCount() != destination.getPlaneCount()) {
            throw ZVUtilException(ZVI_STS_TG2_CopyBadPlane);
        }
        if (columnOffset < 0 || rowOffset < 0 ||
            int64_t{columnOffset} + columns_ > destination.columns_ ||
            int64_t{rowOffset} + rows_ > destination.rows_) {
            throw ZVUtilException(ZVI_STS_TG2_CopyOutOfRange);
        }
        for (int32_t band = 0; band < getPlaneCount(); ++band) {
            destination.allocatePlane(band);
            const T* from = getPlane(band);
            T* to = destination.getPlane(band) + int64_t{rowOffset} * destination.rowStride_ +
                    columnOffset;
            for (int32_t row = 0; row < rows_; ++row) {
                for (int32_t col = 0; col < columns_; ++col) {
                    to[col] = from == nullptr ? T{} : from[col];
                }
                to += destination.rowStride_;
                if (from != nullptr) {
                    from += rowStride_;
                }
            }
        }
        releasePlanes();
    }

    // Moves a plane out (the array keeps an absent plane) or in.
    TG2Buffer<T> takePlane(int32_t band) { return std::move(planes_[static_cast<size_t>(band)]); }
    void setPlane(int32_t band, TG2Buffer<T> plane) {
        planes_[static_cast<size_t>(band)] = std::move(plane);
    }

    void releasePlanes() {
        for (auto& plane : planes_) {
            plane.reset();
        }
    }

protected:
    // An absent plane allocated, zero-filled unless `zero` is false (for a
    // plane the caller writes whole). Throws 9014.
    void allocatePlane(int32_t band, bool zero = true) {
        auto& plane = planes_[static_cast<size_t>(band)];
        if (plane != nullptr) {
            return;
        }
        plane = TG2BufferPool<T>::take(pool_, planeSize(), zero);
        if (plane == nullptr) {
            throw ZVUtilException(ZVI_STS_TG2_MemAlloc);
        }
    }

    std::size_t planeSize() const {
        const int64_t count = int64_t{rowStride_} * rows_;
        return static_cast<std::size_t>(count > 0 ? count : 0);
    }

private:
    std::vector<TG2Buffer<T>> planes_;
    int32_t columns_;
    int32_t rows_;
    int32_t rowStride_;
    TG2BufferPool<T>* pool_;
};

} // namespace Zenvarlabs
