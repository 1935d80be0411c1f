#pragma once
// yelv.time.TimePoint and yelv.time.TimePointSec: the chain's two time types as
// Python classes, made from text, a datetime or a tuple of calendar fields.

#include "python.hpp"

#include "binding.hpp"
#include "types/time.hpp"

namespace yelv::py {

struct PyTimePoint : Object<yelv::TimePoint> {
    static constexpr FixedString name = "yelv.time.TimePoint";
    static constexpr FixedString signature = "TimePoint(dt)";
};

struct PyTimePointSec : Object<yelv::TimePointSec> {
    static constexpr FixedString name = "yelv.time.TimePointSec";
    static constexpr FixedString signature = "TimePointSec(dt)";
};

}  // namespace yelv::py
