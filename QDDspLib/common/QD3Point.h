// QD3Point: a point of three doubles; breakpoint envelopes read x and y and keep z at 0.
#pragma once

namespace quendra {

struct QD3Point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

} // namespace quendra
