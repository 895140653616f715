// The per-event shape records that Burst, Plop and Crater keep beside their run's events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace shape_records {

// Every record cleared (a record may hold images) and none counted.
template <class Shape>
void Clear(std::vector<Shape>& shapes, int32_t& count)
{
    for (Shape& s : shapes)
        s = Shape{};
    count = 0;
}

// Counts the shape of a new event, growing the records by `growth` when they are full; false,
// with the count as it was, when they cannot grow.
template <class Shape>
bool CountOneMore(std::vector<Shape>& shapes, int32_t& count, size_t growth)
{
    if (count + 1 > int32_t(shapes.size())) {
        try {
            shapes.resize(shapes.size() + growth);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    ++count;
    return true;
}

}  // namespace shape_records
