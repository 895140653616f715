/*
 * Finds class blocks by type code or value name and gives access to their bytes in the engine. A
 * failed search gives -1, which ClassBlockBytes answers with an empty span.
 */
#include "engine/class_blocks.h"

#include "engine/engine.h"

namespace {
constexpr bool BlocksFit()
{
    for (const TClassBlockDef& def : kClassBlocks)
        if (def.Size() > kMaxClassBlockSize)
            return false;
    // An upgrade must name a listed block and end inside it: offset 8 with count 4 needs a Size()
    // of at least 12.
    for (const TClassBlockUpgrade& up : kClassBlockUpgrades) {
        bool found = false;
        for (const TClassBlockDef& def : kClassBlocks)
            if (up.valueName == def.valueName)
                found = up.offset + up.count <= def.Size();
        if (!found)
            return false;
    }
    return true;
}
static_assert(BlocksFit(), "every block and every upgrade fits its storage");
}  // namespace

int ClassBlockIndexOfCode(int32_t typeCode)
{
    for (int i = 0; i < kClassBlockCount; ++i)
        if (kClassBlocks[size_t(i)].typeCode == typeCode)
            return i;
    return -1;
}

int ClassBlockIndexOfName(std::string_view valueName)
{
    for (int i = 0; i < kClassBlockCount; ++i)
        if (valueName == kClassBlocks[size_t(i)].valueName)
            return i;
    return -1;
}

std::span<uint8_t> TQuoEngine::ClassBlockBytes(int index)
{
    if (index < 0 || index >= kClassBlockCount)
        return {};
    // The span covers the block's own Size(), not its whole storage, and writes through it change
    // the engine's copy directly.
    return std::span<uint8_t>(classBlocks[size_t(index)].bytes).first(size_t(kClassBlocks[size_t(index)].Size()));
}

std::span<const uint8_t> TQuoEngine::ClassBlockBytes(int index) const
{
    if (index < 0 || index >= kClassBlockCount)
        return {};
    return std::span<const uint8_t>(classBlocks[size_t(index)].bytes).first(size_t(kClassBlocks[size_t(index)].Size()));
}
