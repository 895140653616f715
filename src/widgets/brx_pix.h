// BrxPix: the program's named small pictures (icon, button pictures in six sizes, pointers).
#pragma once

#include <QImage>
#include <QPoint>
#include <string>

namespace BrxPix {

inline constexpr int kCount = 63;

// The picture at `index` (0..62) as ARGB32 with alpha; an empty image outside the list.
QImage Get(int index);
// The picture of that exact name; an empty image when there is none.
QImage Get(const std::string& name);
// Hot spot of a pointer-like picture ((0, 0) for the others).
QPoint HotSpot(int index);
std::string Name(int index);

}  // namespace BrxPix

// Index of the picture with exactly this name (letter case counts), or -1.
int BrxPixGet(const std::string& name);
