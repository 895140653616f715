// Class views of the shared records: an effect lays out the class words of TEffEvent and its own
// parameter block as packed structs with named fields, and copies them in and out here.
#pragma once

#include <cstring>
#include <span>
#include <type_traits>

#include "engine/eff_records.h"

template <class View>
View EventAs(const TEffEvent& event)
{
    static_assert(sizeof(View) == sizeof(TEffEvent) && std::is_trivially_copyable_v<View>);
    View view;
    std::memcpy(&view, &event, sizeof view);
    return view;
}

template <class View>
void StoreEvent(TEffEvent& event, const View& view)
{
    static_assert(sizeof(View) == sizeof(TEffEvent) && std::is_trivially_copyable_v<View>);
    std::memcpy(static_cast<void*>(&event), &view, sizeof view);
}

// The block as the engine holds it, or the defaults when the held one has another size.
template <class Block>
Block BlockAs(std::span<const uint8_t> held, std::span<const uint8_t> defaults)
{
    static_assert(std::is_trivially_copyable_v<Block>);
    Block block{};
    const std::span<const uint8_t> bytes = held.size() == sizeof(Block) ? held : defaults;
    if (bytes.size() == sizeof(Block))
        std::memcpy(&block, bytes.data(), sizeof block);
    return block;
}
